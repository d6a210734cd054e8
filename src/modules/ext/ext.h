#pragma once
// Pure helpers every subsystem uses: the shared time grid, number, amount, price, time-frame,
// time and version texts, the one double-to-integer conversion and the UTF-8 decoder.
// Everything here is safe to call from any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "modules/ext/error.h"

namespace ext {

// ---- time -------------------------------------------------------------------------------

// Monday 1970-01-05 00:00 UTC: every minute, day and week bucket is laid out from it.
inline constexpr int64_t kGridAnchorMs = 345'600'000;

// Lengths of the time units the terminal counts in.
inline constexpr int64_t kSecondMs = 1'000;
inline constexpr int64_t kMinuteMs = 60 * kSecondMs;
inline constexpr int64_t kHourMs = 60 * kMinuteMs;
inline constexpr int64_t kDayMs = 24 * kHourMs;
inline constexpr int64_t kWeekMs = 7 * kDayMs;
inline constexpr int64_t kDayMinutes = kDayMs / kMinuteMs;
inline constexpr int64_t kWeekMinutes = kWeekMs / kMinuteMs;

// ts moved onto the grid of step tf: (ts - anchor) / tf * tf + anchor, the division
// truncating toward zero (times before the anchor move up toward it). A step of 0 or less
// returns ts unchanged.
int64_t Module(int64_t ts, int64_t tf);

// Current Unix time in milliseconds, read through the runtime clock (injectable in tests).
int64_t Timestamp();

// ts (Unix ms) in the machine's local time zone, written with a layout of date tokens:
// "2006" year, "06" two-digit year, "01" month, "Jan" English month name, "02" day,
// "15" hour 00-23, "04" minute, "05" second; every other character is copied.
std::string TimestampToStringWithFormat(int64_t ts, std::string_view layout);

// ---- numbers and amounts -------------------------------------------------------------------

// Short amount text with a T/B/M/K suffix ("1.5K", "15K", "-2.5M", "0.26").
std::string AmountToString(double v);

// Price text with decimals chosen by magnitude ("25000", "1234.6", "1.5000", "0.00500000").
std::string PriceToString(double v);

// "%.Nf" of v, rounded from the exact binary value (ties to even); never exponent form.
// Non-finite values give "NaN", "+Inf" and "-Inf".
std::string FormatFixed(double v, int decimals);

// Shortest fixed-point text that reads back as the same double (1.5, 0.25, 1234567);
// never exponent form. Non-finite values give "NaN", "+Inf" and "-Inf".
std::string FormatShortest(double v);

// Number text with a B/M/K suffix ("1.5K", "2B", "123.456K"); v <= 0 gives "0".
std::string FormatFromNumber(double v);

// True when s is a number text: digits with at most one inner ".", then an optional
// upper-case K, M or B; no leading zeros.
bool ValidateNumber(std::string_view s);

// Value of a number text. Errors: "invalid number format: <s>" (also when the value does
// not fit a double) and "failed to parse number part: <cause>".
Result<double> ParseToNumber(std::string_view s);

// Plain decimal text, a minus sign for negatives.
std::string IntToString(int64_t n);

// The one conversion of a double to a signed integer: NaN gives 0, values beyond the range
// (infinities included) give the nearest limit, everything else truncates toward zero.
int64_t ToInt64(double v);
int32_t ToInt32(double v);

// ---- time frames ---------------------------------------------------------------------------

// True when s is a time-frame text: groups of digits each closed by W, D or H; a last
// group may have no unit (minutes). No leading zeros; upper-case units only.
bool Validate(std::string_view s);

// Minutes of a time-frame text ("1H30" gives 90). Error "invalid time format: <s>" when
// the grammar rejects s or the total does not fit signed 64 bits; the value is then 0.
Result<int64_t> ParseToMinutes(std::string_view s);

// Time-frame text of m minutes ("1D1H", "1H30", "1W", "45"); m <= 0 gives "0".
std::string FormatFromMinutes(int64_t m);

// ---- padding -------------------------------------------------------------------------------

// s with blanks appended (or prepended) until it is n bytes long; never cut.
std::string AppendSpaceTo(std::string_view s, int64_t n);
std::string PrependSpaceTo(std::string_view s, int64_t n);

// ---- versions ------------------------------------------------------------------------------

// Display version of a build version text "2006_01_02_15" (UTC): "<year-2025+1>.<month>.
// <day*100+hour>", so "2026_05_18_14" gives "2.5.1814". On a reading error the text is empty.
Result<std::string> GetDateVersion(std::string_view v);

// The version text without its "_" read as a signed decimal ("2026_05_18_14" gives
// 2026051814). On a reading error the value is 0.
Result<int64_t> GetVersionAsInt64(std::string_view v);

// ---- UTF-8 ---------------------------------------------------------------------------------

inline constexpr char32_t kRuneError = U'\uFFFD';

// One decoded code point and the bytes it took.
struct Rune {
  char32_t value = kRuneError;
  size_t size = 0;
};

// The first code point of s. An invalid byte (bad lead byte, truncated sequence, overlong
// form, encoded surrogate, beyond U+10FFFF) gives {U+FFFD, 1}; an empty s gives {U+FFFD, 0}.
Rune DecodeRune(std::string_view s);

// All code points of s; each invalid byte becomes one U+FFFD.
std::u32string DecodeUtf8(std::string_view s);

// Number of code points of s, counting each invalid byte as one.
size_t RuneCount(std::string_view s);

// text over lines of at most width code points (at least one), broken at spaces; a word longer
// than a line is broken inside it, so nothing is lost.
std::vector<std::string> WrapWords(std::string_view text, size_t width);

}  // namespace ext
