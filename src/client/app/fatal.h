#pragma once
// The window framework's fatal stop: a damaged build (shader or atlas) cannot draw anything.
#include <ctime>
#include <string>
#include <string_view>

namespace app {

// "2006/01/02 15:04:05 message" in local time, ending in exactly one newline.
std::string FatalLine(std::string_view message, std::time_t now);

// Writes FatalLine(message, now) to standard error in one write and ends the process with
// status 1 at once (no static destructors: background threads may still be running).
[[noreturn]] void Fatal(std::string_view message);

}  // namespace app
