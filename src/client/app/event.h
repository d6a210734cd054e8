#pragma once
// Window events: GLFW callbacks turned into records addressed by view name and object id.
#include <cstdint>
#include <functional>
#include <string>

#include "modules/base/base.h"

namespace app {

enum Type : int32_t {
  EventWindowClose = 2,
  EventFramebufferSize = 3,  // Point = new framebuffer size
  EventWindowMove = 4,       // Point = content area's top left, screen coordinates
  EventMouseMove = 5,        // Point = cursor in the view's data units
  EventMouseDrag = 6,        // Point = movement in data units
  EventLeftDown = 7,         // Point = cursor in framebuffer pixels (also 8 to 10)
  EventLeftUp = 8,
  EventRightDown = 9,
  EventRightUp = 10,
  EventScroll = 11,   // Point = cursor in data units; ScrollWheel = offsets
  EventKeyDown = 12,  // Point = cursor in data units; Code = Key = key name
  EventKeyUp = 13,
  EventIconify = 14,      // Key = "hide" or "unhide"
  EventObjectClick = 16,  // ObjectID = the object's IDName; Point = framebuffer pixels
};

struct WindowEvent {
  std::string ViewName;
  std::string ObjectID;
  app::Type Type{};
  base::Point Point;
  std::string Code;
  std::string Key;
  base::Point ScrollWheel;
  // A key event the keyboard's auto-repeat sent while the key is held, not its press.
  bool Repeat = false;
};

using EventFunc = std::function<void(const WindowEvent&)>;

}  // namespace app
