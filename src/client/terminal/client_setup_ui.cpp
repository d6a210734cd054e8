// The main window and its six views.
#include <algorithm>
#include <climits>
#include <vector>

#include "client/app/app.h"
#include "client/app/thread_check.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/client.h"
#include "client/terminal/client_options.h"
#include "client/terminal/layout.h"
#include "modules/ext/ext.h"

namespace client {

namespace {

int ToInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

}  // namespace

std::string Client::WindowTitle(const std::string& version) {
  auto shown = ext::GetDateVersion(version);
  return "Quilmon   v" + (shown.err ? std::string("unknown") : shown.value);
}

std::shared_ptr<app::Window> Client::createMainWindow(const std::string& title, int w, int h, int x,
                                                      int y, ext::Error& err) {
  app::EventFunc onEvent = [this](const app::WindowEvent& ev) { UpdateEvent(ev); };
  ext::Result<std::shared_ptr<app::Window>> r;
  if (opts_->window) {
    r = opts_->window(title, w, h, x, y, std::move(onEvent));
  } else if (app != nullptr) {
    r = app->CreateWindow(title, w, h, x, y, std::move(onEvent));
  } else {
    r.err = ext::Error("no window framework");
  }
  err = r.err;
  return r.err ? nullptr : r.value;
}

ext::Error Client::SetupUI() {
  app::CheckMainThread("Client::SetupUI");
  auto [x, y, w, h] = p->WinXYWH();
  if (w <= 0 || h <= 0) {
    x = 50, y = 50, w = 1200, h = 675;
  }
  // A place saved on a monitor that is gone (or beyond a smaller screen) would open the window
  // where no one can see or reach it.
  std::vector<app::ScreenRect> areas;
  if (opts_->workAreas) {
    areas = opts_->workAreas();
  } else if (app != nullptr && !opts_->window) {
    areas = app->WorkAreas();
  }
  const app::ScreenRect place = app::PlaceOnScreen({ToInt(x), ToInt(y), ToInt(w), ToInt(h)}, areas,
                                                   static_cast<int>(pglobal::kDefaultWinX),
                                                   static_cast<int>(pglobal::kDefaultWinY));
  ext::Error err;
  auto win = createMainWindow(WindowTitle(clientVersion), place.W, place.H, place.X, place.Y, err);
  if (err || !win) {
    return ext::Error("failed to create main window: " +
                      (err ? err.message() : std::string("no window")));
  }
  views = AddMainViews(win);
  return {};
}

}  // namespace client
