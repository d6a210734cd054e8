#include "modules/ui/col/col.h"

#include <charconv>
#include <string_view>

#include "modules/ext/ext.h"

namespace col {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint8_t HexPair(std::string_view s) {
  int hi = HexDigit(s[0]);
  int lo = HexDigit(s[1]);
  if (hi < 0 || lo < 0) return 0;
  return static_cast<uint8_t>(hi * 16 + lo);
}

std::string_view TrimBlanks(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  size_t b = s.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(kBlanks);
  return s.substr(b, e - b + 1);
}

// A decimal number filling the whole text; anything else (also out of range) counts as 0.
double ReadNumber(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return 0;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

// Truncated toward zero, then the low 8 bits.
uint8_t Channel(double v) { return static_cast<uint8_t>(ext::ToInt64(v)); }

double hueToRgb(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6.0) return p + (q - p) * 6 * t;
  if (t < 1.0 / 2.0) return q;
  if (t < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - t) * 6;
  return p;
}

Color hslToRgb(double h, double s, double l) {
  if (s == 0) {
    uint8_t v = Channel(l * 255);
    return {v, v, v, 255};
  }
  double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  double p = 2 * l - q;
  double hk = h / 360;
  return {Channel(hueToRgb(p, q, hk + 1.0 / 3.0) * 255), Channel(hueToRgb(p, q, hk) * 255),
          Channel(hueToRgb(p, q, hk - 1.0 / 3.0) * 255), 255};
}

}  // namespace

Color HexColor(std::string_view text) {
  if (text.size() == 7) {
    return {HexPair(text.substr(1, 2)), HexPair(text.substr(3, 2)), HexPair(text.substr(5, 2)),
            255};
  }
  if (text.size() == 9) {
    return {HexPair(text.substr(1, 2)), HexPair(text.substr(3, 2)), HexPair(text.substr(5, 2)),
            HexPair(text.substr(7, 2))};
  }
  return {0, 0, 0, 255};
}

Color HslColor(std::string_view text) {
  if (text.starts_with("hsl(")) text.remove_prefix(4);
  if (text.ends_with(")")) text.remove_suffix(1);
  std::string_view parts[3];
  size_t n = 0;
  while (true) {
    size_t comma = text.find(',');
    if (n == 3) return {0, 0, 0, 255};
    parts[n++] = text.substr(0, comma);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (n != 3) return {0, 0, 0, 255};
  auto percent = [](std::string_view p) {
    if (p.ends_with("%")) p.remove_suffix(1);
    return ReadNumber(TrimBlanks(p));
  };
  double h = ReadNumber(TrimBlanks(parts[0]));
  double s = percent(parts[1]);
  double l = percent(parts[2]);
  return hslToRgb(h, s / 100, l / 100);
}

}  // namespace col
