#include <string>

#include "client/app/gl.h"
#include "client/app/window.h"

namespace app {

namespace {

struct NamedKey {
  int key;
  const char* name;
  const char* shifted;
};

// Keypad keys give the same names as the main keys.
constexpr NamedKey kNamedKeys[] = {
    {GLFW_KEY_SPACE, "SPACE", "SPACE"},
    {GLFW_KEY_APOSTROPHE, "'", "\""},
    {GLFW_KEY_COMMA, ",", "<"},
    {GLFW_KEY_MINUS, "-", "_"},
    {GLFW_KEY_PERIOD, ".", ">"},
    {GLFW_KEY_SLASH, "/", "?"},
    {GLFW_KEY_SEMICOLON, ";", ":"},
    {GLFW_KEY_EQUAL, "=", "+"},
    {GLFW_KEY_LEFT_BRACKET, "[", "{"},
    {GLFW_KEY_RIGHT_BRACKET, "]", "}"},
    {GLFW_KEY_BACKSLASH, "\\", "|"},
    {GLFW_KEY_GRAVE_ACCENT, "`", "~"},
    {GLFW_KEY_ENTER, "ENTER", "ENTER"},
    {GLFW_KEY_TAB, "TAB", "TAB"},
    {GLFW_KEY_BACKSPACE, "BACKSPACE", "BACKSPACE"},
    {GLFW_KEY_ESCAPE, "ESC", "ESC"},
    {GLFW_KEY_DELETE, "DEL", "DEL"},
    {GLFW_KEY_INSERT, "INS", "INS"},
    {GLFW_KEY_HOME, "HOME", "HOME"},
    {GLFW_KEY_END, "END", "END"},
    {GLFW_KEY_PAGE_UP, "PGUP", "PGUP"},
    {GLFW_KEY_PAGE_DOWN, "PGDN", "PGDN"},
    {GLFW_KEY_UP, "UP", "UP"},
    {GLFW_KEY_DOWN, "DOWN", "DOWN"},
    {GLFW_KEY_LEFT, "LEFT", "LEFT"},
    {GLFW_KEY_RIGHT, "RIGHT", "RIGHT"},
    {GLFW_KEY_CAPS_LOCK, "CAPS", "CAPS"},
    {GLFW_KEY_SCROLL_LOCK, "SCROLL", "SCROLL"},
    {GLFW_KEY_NUM_LOCK, "NUM", "NUM"},
    {GLFW_KEY_PRINT_SCREEN, "PRTSC", "PRTSC"},
    {GLFW_KEY_PAUSE, "PAUSE", "PAUSE"},
    {GLFW_KEY_KP_0, "0", "0"},
    {GLFW_KEY_KP_1, "1", "1"},
    {GLFW_KEY_KP_2, "2", "2"},
    {GLFW_KEY_KP_3, "3", "3"},
    {GLFW_KEY_KP_4, "4", "4"},
    {GLFW_KEY_KP_5, "5", "5"},
    {GLFW_KEY_KP_6, "6", "6"},
    {GLFW_KEY_KP_7, "7", "7"},
    {GLFW_KEY_KP_8, "8", "8"},
    {GLFW_KEY_KP_9, "9", "9"},
    {GLFW_KEY_KP_DECIMAL, ".", "."},
    {GLFW_KEY_KP_DIVIDE, "/", "/"},
    {GLFW_KEY_KP_MULTIPLY, "*", "*"},
    {GLFW_KEY_KP_SUBTRACT, "-", "-"},
    {GLFW_KEY_KP_ADD, "+", "+"},
    {GLFW_KEY_KP_ENTER, "ENTER", "ENTER"},
    {GLFW_KEY_KP_EQUAL, "=", "="},
};

constexpr const char* kShiftedDigits[10] = {")", "!", "@", "#", "$", "%", "^", "&", "*", "("};

}  // namespace

std::string KeyToString(int key, int mods) {
  std::string s;
  if (mods & GLFW_MOD_CONTROL) s += "CTRL_";
  if (mods & GLFW_MOD_ALT) s += "ALT_";
  if (mods & GLFW_MOD_SUPER) s += "SUPER_";
  const bool shift = (mods & GLFW_MOD_SHIFT) != 0;

  if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) {
    const bool upper = (mods & (GLFW_MOD_CONTROL | GLFW_MOD_SHIFT | GLFW_MOD_CAPS_LOCK)) != 0;
    s += static_cast<char>((upper ? 'A' : 'a') + (key - GLFW_KEY_A));
    return s;
  }
  if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9) {
    if (shift) {
      s += kShiftedDigits[key - GLFW_KEY_0];
    } else {
      s += static_cast<char>('0' + (key - GLFW_KEY_0));
    }
    return s;
  }
  if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F25) {
    return s + "F" + std::to_string(key - 289);
  }
  for (const NamedKey& k : kNamedKeys) {
    if (k.key == key) return s + (shift ? k.shifted : k.name);
  }
  return s + "Key" + std::to_string(key);
}

}  // namespace app
