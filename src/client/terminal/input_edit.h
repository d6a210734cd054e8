#pragma once
// The menu's numeric fields, their editors and the bounds of the values they confirm: pure
// functions over key names (already upper-cased) and the text being typed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/terminal/commands.h"

namespace client {

// A field edits one value of the active instrument's preferences in a row under its
// indicator's toggle, shown while that indicator is on.
struct InputField {
  std::string_view id;     // after "INPUT|"
  std::string_view label;  // drawn before the value or the text being typed
  bool amount;             // typed with the amount editor, else with the time editor
  Command indicator;
};
// The field of that identifier; null for one the menu does not have.
const InputField* InputFieldOf(std::string_view id);
// A field's row, label and text together, in characters.
inline constexpr size_t kInputFieldWidth = 16;
// The text after one key typed into the field: its editor's, but never longer than the row
// leaves after the label (which also keeps every text within the range of the value).
std::string TypeKey(const InputField& field, std::string_view key, const std::string& text);

// Time fields: digits, and each of W, D and H once, in any order; "BACKSPACE" removes the last
// byte. Every other key leaves the text as it is (the grammar is judged on confirming).
std::string proccessKeyTime(std::string_view key, std::string buffer);
// Amount fields: digits, one of B, K and M, and one "." (typed as "." or ","); "BACKSPACE" as
// above.
std::string proccessKeyAmount(std::string_view key, std::string buffer);

// The minutes of a confirmed time text; a text that does not parse (empty, out of the 64-bit
// range) and a negative total give 0.
int64_t FieldMinutes(std::string_view text);
// The number of a confirmed amount text; a text that does not parse (also one beyond the
// double range) and a negative number give 0.
double FieldAmount(std::string_view text);

// A forecast step is kept between one hour and eight weeks.
inline constexpr int64_t kForecastStepMinMinutes = 60;
inline constexpr int64_t kForecastStepMaxMinutes = 80'640;
int64_t BoundForecastStep(int64_t minutes);
// A forecast depth is kept between 0 and the engine's step.
int64_t BoundForecastDepth(int64_t minutes, int64_t step);

}  // namespace client
