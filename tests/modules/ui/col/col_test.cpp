#include "modules/ui/col/col.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace col {

void PrintTo(const Color& c, std::ostream* os) {
  *os << "(" << int(c.R) << ", " << int(c.G) << ", " << int(c.B) << ", " << int(c.A) << ")";
}

namespace {

struct PaletteRow {
  const char* name;
  const Color& colour;
  const char* text;
  Color want;
};

// Expected channels worked out by hand from the defining texts; the HSL ones truncate.
TEST(PaletteTest, EveryColourFromItsDefiningText) {
  const std::vector<PaletteRow> rows = {
      {"White", White, "#ffffff", {255, 255, 255, 255}},
      {"Black", Black, "#000000", {0, 0, 0, 255}},
      {"Red", Red, "#ff0000", {255, 0, 0, 255}},
      {"Yellow", Yellow, "#ffff00", {255, 255, 0, 255}},
      {"OrangeRed", OrangeRed, "#ff4500", {255, 69, 0, 255}},
      {"LightGray", LightGray, "#d3d3d3", {211, 211, 211, 255}},
      {"DarkGray", DarkGray, "#4f4f4f", {79, 79, 79, 255}},
      {"Transparent", Transparent, "#00000000", {0, 0, 0, 0}},
      {"Background", Background, "#06070a", {6, 7, 10, 255}},
      {"Gray", Gray, "#808080", {128, 128, 128, 255}},
      {"PanelDark", PanelDark, "hsl(24, 10%, 14%)", {39, 34, 32, 255}},
      {"PanelMid", PanelMid, "hsl(24, 5%, 28%)", {74, 70, 67, 255}},
      {"PanelLight", PanelLight, "hsl(24, 28%, 40%)", {130, 96, 73, 255}},
      {"Accent", Accent, "hsl(24, 60%, 48%)", {195, 107, 48, 255}},
      {"Copper", Copper, "hsl(16, 80%, 40%)", {183, 63, 20, 255}},
      {"Olive", Olive, "hsl(78, 100%, 28%)", {99, 142, 0, 255}},
      {"MutedGreen", MutedGreen, "hsl(120, 35%, 34%)", {56, 117, 56, 255}},
      {"MutedRed", MutedRed, "hsl(0, 35%, 34%)", {117, 56, 56, 255}},
      {"Green", Green, "hsl(120, 100%, 25%)", {0, 127, 0, 255}},
      {"DeepRed", DeepRed, "hsl(0, 100%, 25%)", {127, 0, 0, 255}},
      {"SoftGreen", SoftGreen, "hsl(120, 33%, 38%)", {64, 128, 64, 255}},
      {"SoftRed", SoftRed, "hsl(0, 33%, 38%)", {128, 64, 64, 255}},
      {"LeafGreen", LeafGreen, "hsl(108, 46%, 35%)", {64, 130, 48, 255}},
      {"Vermilion", Vermilion, "hsl(15, 80%, 50%)", {229, 76, 25, 255}},
      {"LightYellow", LightYellow, "hsl(60, 100%, 70%)", {254, 255, 101, 255}},
      {"Orange", Orange, "hsl(20, 100%, 55%)", {255, 102, 25, 255}},
      {"NightGreen", NightGreen, "hsl(120, 45%, 10%)", {14, 36, 14, 255}},
      {"NightRed", NightRed, "hsl(0, 45%, 10%)", {36, 14, 14, 255}},
  };
  ASSERT_EQ(rows.size(), 28u);
  for (const auto& r : rows) {
    EXPECT_EQ(r.colour, r.want) << r.name;
    std::string text = r.text;
    Color made = text[0] == '#' ? HexColor(text) : HslColor(text);
    EXPECT_EQ(made, r.want) << r.name << " from " << text;
  }
}

struct TextCase {
  std::string text;
  Color want;
};

TEST(HexColorTest, Texts) {
  const std::vector<TextCase> cases = {
      {"#FFffFF", {255, 255, 255, 255}},     // either letter case
      {"x12ab9f", {0x12, 0xab, 0x9f, 255}},  // the first character is skipped, whatever it is
      {"#0000007f", {0, 0, 0, 127}},
      {"#11223344", {0x11, 0x22, 0x33, 0x44}},
      {"ffffff", {0, 0, 0, 255}},  // six characters: neither 7 nor 9 long
      {"#fffffff", {0, 0, 0, 255}},
      {"#ffffffffff", {0, 0, 0, 255}},
      {"", {0, 0, 0, 255}},
      {"#zz80g0", {0, 128, 0, 255}},  // a pair that is not hexadecimal gives 0
      {"#+f8080", {0, 128, 128, 255}},
      {"# f8080", {0, 128, 128, 255}},
  };
  for (const auto& c : cases) EXPECT_EQ(HexColor(c.text), c.want) << '"' << c.text << '"';
}

TEST(HslColorTest, Texts) {
  const std::vector<TextCase> cases = {
      {"hsl(0, 0%, 50%)", {127, 127, 127, 255}},  // 127.5 truncated
      {"0, 0%, 50%", {127, 127, 127, 255}},       // wrapper optional
      {"hsl(0,100%,50%)", {255, 0, 0, 255}},
      {"hsl(120, 100, 50)", {0, 255, 0, 255}},  // "%" optional
      {"hsl(240, 100%, 50%)", {0, 0, 255, 255}},
      {"hsl(360, 100%, 50%)", {255, 0, 0, 255}},  // wraps like 0
      {"hsl(0, 0%, 100%)", {255, 255, 255, 255}},
      {"hsl(1, 2%, 3%, 4%)", {0, 0, 0, 255}},  // four parts
      {"hsl(1, 2%)", {0, 0, 0, 255}},
      {"", {0, 0, 0, 255}},
      {"hsl(abc, 100%, 50%)", {255, 0, 0, 255}},       // unreadable hue counts as 0
      {"hsl(120, x%, 50%)", {127, 127, 127, 255}},     // unreadable saturation: grey
      {"hsl(120, 100% , 50%)", {127, 127, 127, 255}},  // "%" is removed before the blanks
      {"hsl(0, 100%, 1000%)", {255, 237, 237, 255}},   // 4845 keeps its low 8 bits
      {"hsl(0, 0%, -10%)", {231, 231, 231, 255}},      // -25.5 -> -25 -> low 8 bits
      {"hsl(0, 0%, nan%)", {0, 0, 0, 255}},
      {"hsl(0, 0%, 1e400%)", {0, 0, 0, 255}},  // out of range: unreadable
  };
  for (const auto& c : cases) EXPECT_EQ(HslColor(c.text), c.want) << '"' << c.text << '"';
}

}  // namespace
}  // namespace col
