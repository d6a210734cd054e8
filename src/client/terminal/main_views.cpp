// The main window's views, laid out and resized by the rules of layout.h.
#include "client/terminal/main_views.h"

#include <utility>

#include "client/app/view.h"
#include "client/app/window.h"
#include "client/terminal/layout.h"

namespace client {

MainViews AddMainViews(const std::shared_ptr<app::Window>& win) {
  MainViews views;
  views.window = win;
  // Fixed at set-up: resizing keeps the strip and axis sizes of this display factor.
  const LayoutUnits units = MakeLayoutUnits(win->Dpx);
  // Must list the members in MainViewLayout's order, since layout[i] is stored through fields[i].
  std::shared_ptr<app::View>* fields[] = {&views.loading, &views.status, &views.chart,
                                          &views.price,   &views.date,   &views.menu};
  const auto layout = MainViewLayout(win->Width, win->Height, units);
  for (size_t i = 0; i < layout.size(); ++i) {
    const ViewRect& r = layout[i];
    auto v = win->AddView(r.Name, r.X, r.Y, r.Width, r.Height, r.Left, r.Right, r.Top, r.Bottom);
    v->Interactive = r.Interactive;
    // The units are captured by value. The callback rebuilds the view's current rectangle and
    // range, applies its resize rule against the owning window's new size, and does nothing once
    // the window is gone.
    v->SetResizeCallback([units](app::View& view) {
      const auto owner = view.window();
      if (!owner) return;
      const ViewRect cur{view.name(), view.X,       view.Y,     view.Width,    view.Height,
                         view.left(), view.right(), view.top(), view.bottom(), view.Interactive};
      const ViewRect next = ResizeViewRect(cur, owner->Width, owner->Height, units);
      view.X = next.X;
      view.Y = next.Y;
      view.Width = next.Width;
      view.Height = next.Height;
      // The projection is only reset when the rule changed the range, so the chart, price and date
      // views, whose rules touch no range, keep whatever range they hold.
      if (next.Left != cur.Left || next.Right != cur.Right || next.Top != cur.Top ||
          next.Bottom != cur.Bottom) {
        view.UpdateViewProjection(next.Left, next.Right, next.Top, next.Bottom);
      }
    });
    *fields[i] = std::move(v);
  }
  return views;
}

}  // namespace client
