#pragma once
// The fixed palette every view draws with. Each colour is made from its hexadecimal or HSL
// text by the conversions below (HSL results are truncated, not rounded), once, before
// anything draws; afterwards the colours are read-only.
#include <cstdint>
#include <string_view>

namespace col {

// Four 8-bit channels; A = 255 is opaque, 0 fully transparent.
struct Color {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  uint8_t A = 0;

  friend bool operator==(const Color&, const Color&) = default;
};

// "#rrggbb" (A = 255) or "#rrggbbaa"; the first character is skipped whatever it is. Any
// other length (the empty text too) gives opaque black; a pair that is not two hexadecimal
// digits gives 0 for its channel.
Color HexColor(std::string_view text);

// "hsl(h, s%, l%)": hue in degrees, saturation and lightness in percent. Not exactly three
// comma-separated parts gives opaque black; a part that cannot be read counts as 0.
Color HslColor(std::string_view text);

// Inline variables: each is initialised before any later static of a file that includes
// this header, so static tables elsewhere may use them.
inline const Color White = HexColor("#ffffff");
inline const Color Black = HexColor("#000000");
inline const Color Red = HexColor("#ff0000");
inline const Color Yellow = HexColor("#ffff00");
inline const Color OrangeRed = HexColor("#ff4500");
inline const Color LightGray = HexColor("#d3d3d3");
inline const Color DarkGray = HexColor("#4f4f4f");
inline const Color Transparent = HexColor("#00000000");
inline const Color Background = HexColor("#06070a");
inline const Color Gray = HexColor("#808080");
inline const Color PanelDark = HslColor("hsl(24, 10%, 14%)");
inline const Color PanelMid = HslColor("hsl(24, 5%, 28%)");
inline const Color PanelLight = HslColor("hsl(24, 28%, 40%)");
inline const Color Accent = HslColor("hsl(24, 60%, 48%)");
inline const Color Copper = HslColor("hsl(16, 80%, 40%)");
inline const Color Olive = HslColor("hsl(78, 100%, 28%)");
inline const Color MutedGreen = HslColor("hsl(120, 35%, 34%)");
inline const Color MutedRed = HslColor("hsl(0, 35%, 34%)");
inline const Color Green = HslColor("hsl(120, 100%, 25%)");
inline const Color DeepRed = HslColor("hsl(0, 100%, 25%)");
inline const Color SoftGreen = HslColor("hsl(120, 33%, 38%)");
inline const Color SoftRed = HslColor("hsl(0, 33%, 38%)");
inline const Color LeafGreen = HslColor("hsl(108, 46%, 35%)");
inline const Color Vermilion = HslColor("hsl(15, 80%, 50%)");
inline const Color LightYellow = HslColor("hsl(60, 100%, 70%)");
inline const Color Orange = HslColor("hsl(20, 100%, 55%)");
inline const Color NightGreen = HslColor("hsl(120, 45%, 10%)");
inline const Color NightRed = HslColor("hsl(0, 45%, 10%)");

}  // namespace col
