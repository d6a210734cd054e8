#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "modules/ext/ext.h"

namespace ext {

std::string AppendSpaceTo(std::string_view s, int64_t n) {
  std::string out(s);
  if (n > static_cast<int64_t>(s.size())) out.append(static_cast<size_t>(n) - s.size(), ' ');
  return out;
}

std::string PrependSpaceTo(std::string_view s, int64_t n) {
  if (n <= static_cast<int64_t>(s.size())) return std::string(s);
  std::string out(static_cast<size_t>(n) - s.size(), ' ');
  out += s;
  return out;
}

Rune DecodeRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t b0 = b(0);
  if (b0 < 0x80) return {b0, 1};
  // Length and the allowed range of the second byte, which rules out overlong forms,
  // surrogates (ED A0..BF) and values beyond U+10FFFF.
  size_t len;
  uint8_t lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {kRuneError, 1};
  }
  if (s.size() < len || b(1) < lo || b(1) > hi) return {kRuneError, 1};
  for (size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return {kRuneError, 1};
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  return {cp, len};
}

std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const Rune r = DecodeRune(s);
    out.push_back(r.value);
    s.remove_prefix(r.size);
  }
  return out;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(DecodeRune(s).size);
    ++n;
  }
  return n;
}

std::vector<std::string> WrapWords(std::string_view text, size_t width) {
  width = std::max<size_t>(width, 1);
  std::vector<std::string> lines;
  std::string line;
  size_t n = 0;  // code points of line
  const auto put = [&](std::string_view word, size_t w) {
    if (n > 0 && n + 1 + w > width) {
      lines.push_back(std::move(line));
      line.clear();
      n = 0;
    }
    if (n > 0) {
      line += ' ';
      ++n;
    }
    line += word;
    n += w;
  };
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find(' ', at), text.size());
    std::string_view word = text.substr(at, end - at);
    at = end + 1;
    while (!word.empty()) {
      // Up to a line's width of code points, each invalid byte one, as RuneCount counts.
      size_t bytes = 0, w = 0;
      while (bytes < word.size() && w < width) {
        bytes += std::max<size_t>(DecodeRune(word.substr(bytes)).size, 1);
        ++w;
      }
      put(word.substr(0, bytes), w);
      word.remove_prefix(bytes);
    }
  }
  if (n > 0) lines.push_back(std::move(line));
  return lines;
}

}  // namespace ext
