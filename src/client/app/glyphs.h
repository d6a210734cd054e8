#pragma once
// The glyph list and cell layout shared by the atlas generator and the text batch: cell k of an
// atlas holds glyph k of this list, so both sides must read it from here.
#include <array>
#include <cstddef>
#include <string_view>

namespace app {

// Every glyph is followed by U+FE0E (text presentation), which is dropped before use.
// "]" has no glyph and the backslash stands after "&".
inline constexpr std::string_view kGlyphListText =
    " \uFE0E!\uFE0E\"\uFE0E#\uFE0E$\uFE0E%\uFE0E&\uFE0E\\\uFE0E"
    "'\uFE0E(\uFE0E)\uFE0E*\uFE0E+\uFE0E,\uFE0E-\uFE0E.\uFE0E"
    "/\uFE0E0\uFE0E1\uFE0E2\uFE0E3\uFE0E4\uFE0E5\uFE0E6\uFE0E"
    "7\uFE0E8\uFE0E9\uFE0E:\uFE0E;\uFE0E<\uFE0E=\uFE0E>\uFE0E"
    "?\uFE0E@\uFE0EA\uFE0EB\uFE0EC\uFE0ED\uFE0EE\uFE0EF\uFE0E"
    "G\uFE0EH\uFE0EI\uFE0EJ\uFE0EK\uFE0EL\uFE0EM\uFE0EN\uFE0E"
    "O\uFE0EP\uFE0EQ\uFE0ER\uFE0ES\uFE0ET\uFE0EU\uFE0EV\uFE0E"
    "W\uFE0EX\uFE0EY\uFE0EZ\uFE0E[\uFE0E^\uFE0E_\uFE0E`\uFE0E"
    "a\uFE0Eb\uFE0Ec\uFE0Ed\uFE0Ee\uFE0Ef\uFE0Eg\uFE0Eh\uFE0E"
    "i\uFE0Ej\uFE0Ek\uFE0El\uFE0Em\uFE0En\uFE0Eo\uFE0Ep\uFE0E"
    "q\uFE0Er\uFE0Es\uFE0Et\uFE0Eu\uFE0Ev\uFE0Ew\uFE0Ex\uFE0E"
    "y\uFE0Ez\uFE0E{\uFE0E|\uFE0E}\uFE0E~\uFE0E"
    "\u0410\uFE0E\u0411\uFE0E\u0412\uFE0E\u0413\uFE0E\u0414\uFE0E\u0415\uFE0E"
    "\u0416\uFE0E\u0417\uFE0E\u0418\uFE0E\u0419\uFE0E\u041A\uFE0E\u041B\uFE0E"
    "\u041C\uFE0E\u041D\uFE0E\u041E\uFE0E\u041F\uFE0E\u0420\uFE0E\u0421\uFE0E"
    "\u0422\uFE0E\u0423\uFE0E\u0424\uFE0E\u0425\uFE0E\u0426\uFE0E\u0427\uFE0E"
    "\u0428\uFE0E\u0429\uFE0E\u042A\uFE0E\u042B\uFE0E\u042C\uFE0E\u042D\uFE0E"
    "\u042E\uFE0E\u042F\uFE0E\u0430\uFE0E\u0431\uFE0E\u0432\uFE0E\u0433\uFE0E"
    "\u0434\uFE0E\u0435\uFE0E\u0436\uFE0E\u0437\uFE0E\u0438\uFE0E\u0439\uFE0E"
    "\u043A\uFE0E\u043B\uFE0E\u043C\uFE0E\u043D\uFE0E\u043E\uFE0E\u043F\uFE0E"
    "\u0440\uFE0E\u0441\uFE0E\u0442\uFE0E\u0443\uFE0E\u0444\uFE0E\u0445\uFE0E"
    "\u0446\uFE0E\u0447\uFE0E\u0448\uFE0E\u0449\uFE0E\u044A\uFE0E\u044B\uFE0E"
    "\u044C\uFE0E\u044D\uFE0E\u044E\uFE0E\u044F\uFE0E";

inline constexpr std::size_t kGlyphCount = 158;

namespace glyphs_detail {
// The list above is our own, well-formed text of one- to three-byte sequences.
constexpr std::array<char32_t, kGlyphCount + 1> Decode() {
  std::array<char32_t, kGlyphCount + 1> out{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < kGlyphListText.size();) {
    const auto b0 = static_cast<unsigned char>(kGlyphListText[i]);
    char32_t cp = 0;
    if (b0 < 0x80) {
      cp = b0;
      i += 1;
    } else if (b0 < 0xE0) {
      cp = (char32_t{b0} & 0x1F) << 6 | (static_cast<unsigned char>(kGlyphListText[i + 1]) & 0x3F);
      i += 2;
    } else {
      cp = (char32_t{b0} & 0x0F) << 12 |
           (char32_t{static_cast<unsigned char>(kGlyphListText[i + 1])} & 0x3F) << 6 |
           (static_cast<unsigned char>(kGlyphListText[i + 2]) & 0x3F);
      i += 3;
    }
    if (cp == 0xFE0E) continue;
    if (n < out.size()) out[n] = cp;
    ++n;
  }
  out[kGlyphCount] = static_cast<char32_t>(n);  // count, checked below
  return out;
}
}  // namespace glyphs_detail

// The glyphs in cell order, selectors removed.
inline constexpr std::array<char32_t, kGlyphCount> kGlyphs = [] {
  constexpr auto all = glyphs_detail::Decode();
  static_assert(all[kGlyphCount] == kGlyphCount, "glyph list must hold 158 glyphs");
  std::array<char32_t, kGlyphCount> g{};
  for (std::size_t i = 0; i < kGlyphCount; ++i) g[i] = all[i];
  return g;
}();

// One atlas image: a single row of fixed cells.
struct AtlasLayout {
  const char* name;
  int imageWidth;
  int cellWidth;
  int cellHeight;
};

inline constexpr AtlasLayout kAtlas1x{"assets/2304_14_24.png", 2304, 14, 24};
inline constexpr AtlasLayout kAtlas2x{"assets/4608_28_48.png", 4608, 28, 48};

}  // namespace app
