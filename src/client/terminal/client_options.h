#pragma once
// What a test may replace in a Client; the defaults are the program's own.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/app/event.h"
#include "client/app/window.h"
#include "client/netapi/netapi.h"
#include "client/terminal/hub_connection.h"
#include "modules/ext/error.h"

namespace app {
class Window;
}  // namespace app

namespace passet {
class PAsset;
}  // namespace passet
namespace runtime {
class TaskRunner;
class TimerService;
class MainQueue;
}  // namespace runtime

namespace client {

// Makes the main window; the program uses App::CreateWindow, tests an offscreen window.
using WindowFactory = std::function<ext::Result<std::shared_ptr<app::Window>>(
    std::string title, int width, int height, int x, int y, app::EventFunc onEvent)>;

// The connected monitors' work areas, the primary's first; the program asks App::WorkAreas.
using WorkAreasSource = std::function<std::vector<app::ScreenRect>()>;

// The display factor the main window opens with; the program asks App::WindowDisplayFactor.
using DisplayFactorSource = std::function<double()>;

struct Options {
  // Hub address and delays of the built-in connection (its tasks default to `tasks` below).
  netapi::NetAPI::Options net;
  // Builds the hub connection instead of a NetAPI (tests record what is sent).
  ConnectionFactory connection;
  // Makes the main window instead of App::CreateWindow.
  WindowFactory window;
  // Where the main window may open instead of App::WorkAreas.
  WorkAreasSource workAreas;
  // The display factor instead of App::WindowDisplayFactor.
  DisplayFactorSource displayFactor;
  runtime::TaskRunner* tasks = nullptr;     // null: runtime::Tasks()
  runtime::TimerService* timers = nullptr;  // null: runtime::Timers()
  runtime::MainQueue* mainQueue = nullptr;  // null: runtime::Main()
  passet::PAsset* prefs = nullptr;          // null: the client's own store
};

}  // namespace client
