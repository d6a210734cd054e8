// Key names.
#include <gtest/gtest.h>

#include <string>

#include "client/app/window.h"

namespace app {
namespace {

constexpr int kShift = 0x1, kCtrl = 0x2, kAlt = 0x4, kSuper = 0x8, kCaps = 0x10, kNum = 0x20;

TEST(KeyToStringTest, Table) {
  struct Case {
    int key, mods;
    std::string want;
  };
  const Case cases[] = {
      {65, 0, "a"},
      {90, 0, "z"},
      {65, kShift, "A"},
      {65, kCaps, "A"},
      {65, kCtrl, "CTRL_A"},
      {65, kCtrl | kShift, "CTRL_A"},
      {88, kCtrl | kAlt, "CTRL_ALT_X"},
      {88, kSuper | kAlt | kCtrl, "CTRL_ALT_SUPER_X"},
      {88, kAlt, "ALT_x"},
      {65, kNum, "a"},
      {48, 0, "0"},
      {57, 0, "9"},
      {48, kShift, ")"},
      {49, kShift, "!"},
      {50, kShift, "@"},
      {51, kShift, "#"},
      {52, kShift, "$"},
      {53, kShift, "%"},
      {54, kShift, "^"},
      {55, kShift, "&"},
      {56, kShift, "*"},
      {57, kShift, "("},
      {50, kCaps, "2"},
      {290, 0, "F1"},
      {294, kAlt, "ALT_F5"},
      {314, 0, "F25"},
      {32, 0, "SPACE"},
      {32, kShift, "SPACE"},
      {39, 0, "'"},
      {39, kShift, "\""},
      {44, kShift, "<"},
      {45, 0, "-"},
      {45, kShift, "_"},
      {46, kShift, ">"},
      {47, kShift, "?"},
      {59, kShift, ":"},
      {61, 0, "="},
      {61, kShift, "+"},
      {91, 0, "["},
      {91, kShift, "{"},
      {93, 0, "]"},
      {93, kShift, "}"},
      {92, 0, "\\"},
      {92, kShift, "|"},
      {96, 0, "`"},
      {96, kShift, "~"},
      {257, 0, "ENTER"},
      {258, 0, "TAB"},
      {259, kShift, "BACKSPACE"},
      {256, 0, "ESC"},
      {256, kCtrl, "CTRL_ESC"},
      {261, 0, "DEL"},
      {260, 0, "INS"},
      {268, 0, "HOME"},
      {269, 0, "END"},
      {266, 0, "PGUP"},
      {267, 0, "PGDN"},
      {265, 0, "UP"},
      {264, 0, "DOWN"},
      {263, kShift, "LEFT"},
      {262, 0, "RIGHT"},
      {280, 0, "CAPS"},
      {281, 0, "SCROLL"},
      {282, 0, "NUM"},
      {283, 0, "PRTSC"},
      {284, 0, "PAUSE"},
      {320, 0, "0"},
      {325, kShift, "5"},
      {329, 0, "9"},
      {330, 0, "."},
      {331, 0, "/"},
      {332, 0, "*"},
      {333, 0, "-"},
      {334, 0, "+"},
      {335, 0, "ENTER"},
      {336, 0, "="},
      {340, 0, "Key340"},
      {340, kShift, "Key340"},
      {347, 0, "Key347"},
      {348, 0, "Key348"},
      {161, kCtrl, "CTRL_Key161"},
      {-1, 0, "Key-1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Window::keyToString(c.key, c.mods), c.want) << c.key << " mods " << c.mods;
  }
}

}  // namespace
}  // namespace app
