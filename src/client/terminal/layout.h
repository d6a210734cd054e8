#pragma once
// The main window's six views: their rectangles, first data ranges and resize rules, as plain
// arithmetic so they can be checked without a display.
#include <array>
#include <string>

namespace client {

struct ViewRect {
  std::string Name;
  int X = 0, Y = 0, Width = 0, Height = 0;
  double Left = 0, Right = 0, Top = 0, Bottom = 0;  // data range
  bool Interactive = false;

  bool operator==(const ViewRect&) const = default;
};

// Strip and axis sizes for a display factor: s (status strip and date axis height) and
// q (price axis width), from the factor cut to a whole number.
struct LayoutUnits {
  int s = 0;
  int q = 0;
};
LayoutUnits MakeLayoutUnits(double dpx);

// The six views of a W x H window in their order: loading, status, chart, price, date, menu.
std::array<ViewRect, 6> MainViewLayout(int W, int H, const LayoutUnits& u);

// The view after the window became W x H: the fields its rule names change, the rest stays.
ViewRect ResizeViewRect(const ViewRect& v, int W, int H, const LayoutUnits& u);

}  // namespace client
