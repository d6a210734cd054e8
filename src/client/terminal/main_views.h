#pragma once
// The main window and its six views. Main thread only: set by Client::SetupUI, filled by the
// drawing pass and the menu pass.
#include <memory>

namespace app {
class Window;
class View;
}  // namespace app

namespace client {

// The views' names, which events and object lookups are addressed by.
inline constexpr const char* kLoadingViewName = "LoadingView";
inline constexpr const char* kStatusViewName = "StatusView";
inline constexpr const char* kChartViewName = "ChartView";
inline constexpr const char* kPriceViewName = "PriceView";
inline constexpr const char* kDateViewName = "DateView";
inline constexpr const char* kMenuViewName = "MenuView";

struct MainViews {
  std::shared_ptr<app::Window> window;
  std::shared_ptr<app::View> loading, status, chart, price, date, menu;
};

// Adds the six views of the main window's layout to win, each with its resize rule; the strip
// and axis sizes stay those of the window's display factor at this call.
MainViews AddMainViews(const std::shared_ptr<app::Window>& win);

}  // namespace client
