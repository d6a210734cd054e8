/*
 * Turns key presses into the text of the terminal's number input fields and reads that text back
 * as values. A field is looked up by id in a fixed table, and its amount flag decides whether
 * TypeKey edits it with the amount rules or the time rules. A key whose result would be wider than
 * the field leaves the text as it was. The readers turn text that fails to parse, or a negative
 * value, into 0.
 */
#include "client/terminal/input_edit.h"

#include <algorithm>

#include "modules/ext/ext.h"

namespace client {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "BACKSPACE" drops the last byte; true when the key was handled that way.
bool Backspace(std::string_view key, std::string& buffer) {
  if (key != "BACKSPACE") return false;
  if (!buffer.empty()) buffer.pop_back();
  return true;
}

// Only ABSORB_DEPTH takes amount keys; each forecast command owns a step field and a depth field.
constexpr InputField kFields[] = {
    {"FORECAST_STEP", "Step:", false, Command::Forecast1},
    {"FORECAST_DEPTH", "Depth:", false, Command::Forecast1},
    {"FORECAST_STEP2", "Step:", false, Command::Forecast2},
    {"FORECAST_DEPTH2", "Depth:", false, Command::Forecast2},
    {"DMA1_DEPTH", "Depth:", false, Command::Dma1},
    {"DMA2_DEPTH", "Depth:", false, Command::Dma2},
    {"ABSORB_DEPTH", "Amo:", true, Command::Absorb},
};

}  // namespace

const InputField* InputFieldOf(std::string_view id) {
  for (const InputField& f : kFields) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

// The label and the typed text share kInputFieldWidth, so a longer label leaves fewer characters
// for the value.
std::string TypeKey(const InputField& field, std::string_view key, const std::string& text) {
  std::string typed = field.amount ? proccessKeyAmount(key, text) : proccessKeyTime(key, text);
  if (field.label.size() + typed.size() > kInputFieldWidth) return text;
  return typed;
}

// Digits may repeat, but each of W, D and H is taken only once, and keys longer than one byte are
// ignored.
std::string proccessKeyTime(std::string_view key, std::string buffer) {
  if (Backspace(key, buffer) || key.size() != 1) return buffer;
  const char c = key[0];
  if (IsDigit(c)) {
    buffer += c;
  } else if ((c == 'W' || c == 'D' || c == 'H') && buffer.find(c) == std::string::npos) {
    buffer += c;
  }
  return buffer;
}

// Only one of B, K or M is ever taken, and a comma is stored as '.', with at most one decimal
// point.
std::string proccessKeyAmount(std::string_view key, std::string buffer) {
  if (Backspace(key, buffer) || key.size() != 1) return buffer;
  const char c = key[0];
  if (IsDigit(c)) {
    buffer += c;
  } else if ((c == 'B' || c == 'K' || c == 'M') &&
             buffer.find_first_of("BKM") == std::string::npos) {
    buffer += c;
  } else if ((c == ',' || c == '.') && buffer.find('.') == std::string::npos) {
    buffer += '.';
  }
  return buffer;
}

int64_t FieldMinutes(std::string_view text) {
  const auto r = ext::ParseToMinutes(text);
  if (r.err || r.value < 0) return 0;
  return r.value;
}

double FieldAmount(std::string_view text) {
  const auto r = ext::ParseToNumber(text);
  // The negated test also turns a NaN into 0.
  if (r.err || !(r.value >= 0)) return 0;
  return r.value;
}

int64_t BoundForecastStep(int64_t minutes) {
  return std::clamp(minutes, kForecastStepMinMinutes, kForecastStepMaxMinutes);
}

int64_t BoundForecastDepth(int64_t minutes, int64_t step) {
  // A step below 0 (from a damaged file) still leaves no negative depth.
  return std::max<int64_t>(0, std::min(minutes, step));
}

}  // namespace client
