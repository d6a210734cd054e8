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

}  // namespace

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
