#pragma once
// The main window and its six views. Main thread only: set by Client::SetupUI, filled by the
// drawing pass and the menu pass.
#include <memory>

namespace app {
class Window;
class View;
}  // namespace app

namespace client {

struct MainViews {
  std::shared_ptr<app::Window> window;
  std::shared_ptr<app::View> loading, status, chart, price, date, menu;
};

}  // namespace client
