/*
 * Turns a display factor into whole-pixel sizes, s for the status strip and date axis and q for
 * the price axis. It then places the six main views for a window size, or re-places one view after
 * a resize. The chart fills what the top and bottom strips of height s and the right column of
 * width q leave.
 */
#include "client/terminal/layout.h"

#include "client/terminal/client.h"

namespace client {

LayoutUnits MakeLayoutUnits(double dpx) {
  // The factor is whole and at least 1 in practice; truncation covers the rest.
  const int d = static_cast<int>(dpx >= 1 && dpx < 1e6 ? dpx : 1);
  return {20 * d, 108 * d};
}

std::array<ViewRect, 6> MainViewLayout(int W, int H, const LayoutUnits& u) {
  const int s = u.s, q = u.q;
  return {{
      {kLoadingViewName, 0, 0, W, H, 0, double(W), 0, double(H), false},
      {kStatusViewName, 0, 0, W, s, 0, double(W), 0, double(s), true},
      {kChartViewName, 0, s, W - q, H - 2 * s, 0, double(W - q), double(s), double(H - 2 * s),
       false},
      {kPriceViewName, W - q, s, q, H - 2 * s, 0, double(q), double(s), double(H - 2 * s), false},
      {kDateViewName, 0, H - s, W - q, s, 0, double(W - q), 0, double(s), false},
      {kMenuViewName, 0, s, W, H - s, 0, double(W), 0, double(H - s), true},
  }};
}

// The price view keeps its width and the date view its height, moving to the right and bottom
// edges. The chart's data range is left as it is, and an unknown name returns v unchanged.
ViewRect ResizeViewRect(const ViewRect& v, int W, int H, const LayoutUnits& u) {
  const int s = u.s, q = u.q;
  ViewRect r = v;
  if (v.Name == kLoadingViewName) {
    r.Width = W;
    r.Height = H;
    r.Left = 0, r.Right = W, r.Top = 0, r.Bottom = H;
  } else if (v.Name == kStatusViewName) {
    r.Width = W;
    r.Left = 0, r.Right = W, r.Top = 0, r.Bottom = r.Height;
  } else if (v.Name == kChartViewName) {
    r.Width = W - q;
    r.Height = H - 2 * s;
  } else if (v.Name == kPriceViewName) {
    r.X = W - r.Width;
    r.Height = H - 2 * s;
  } else if (v.Name == kDateViewName) {
    r.Width = W - q;
    r.Y = H - r.Height;
  } else if (v.Name == kMenuViewName) {
    r.Y = s;
    r.Width = W;
    r.Height = H - s;
    r.Left = 0, r.Right = W, r.Top = 0, r.Bottom = H - s;
  }
  return r;
}

}  // namespace client
