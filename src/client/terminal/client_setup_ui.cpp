// The main window and its six views.
#include <algorithm>
#include <climits>
#include <cmath>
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
  const auto [x, y, w, h] = p->WinXYWH();
  const bool saved = p->WinSaved();
  // A place saved on a monitor that is gone (or beyond a smaller screen) would open the window
  // where no one can see or reach it.
  std::vector<app::ScreenRect> areas;
  if (opts_->workAreas) {
    areas = opts_->workAreas();
  } else if (app != nullptr && !opts_->window) {
    areas = app->WorkAreas();
  }
  app::ScreenRect place;
  if (saved && w > 0 && h > 0) {
    // Saved in screen units as the window was: opened as it is, never scaled again.
    place = app::PlaceOnScreen({ToInt(x), ToInt(y), ToInt(w), ToInt(h)}, areas,
                               static_cast<int>(pglobal::kDefaultWinX),
                               static_cast<int>(pglobal::kDefaultWinY));
  } else {
    // The default size is in logical pixels: the display's are the factor times as many, so
    // that a double-density screen shows what a plain one does.
    double factor = 1;
    if (opts_->displayFactor) {
      factor = opts_->displayFactor();
    } else if (app != nullptr && !opts_->window) {
      factor = app->WindowDisplayFactor();
    }
    // A saved size no window can take opens at the corner it always did.
    const int64_t cornerX = saved ? 50 : pglobal::kDefaultWinX;
    const int64_t cornerY = saved ? 50 : pglobal::kDefaultWinY;
    place = app::PlaceOnPrimary(ToInt(std::llround(pglobal::kDefaultWinW * factor)),
                                ToInt(std::llround(pglobal::kDefaultWinH * factor)), areas,
                                ToInt(cornerX), ToInt(cornerY));
  }
  ext::Error err;
  auto win = createMainWindow(WindowTitle(clientVersion), place.W, place.H, place.X, place.Y, err);
  if (err || !win) {
    return ext::Error("failed to create main window: " +
                      (err ? err.message() : std::string("no window")));
  }
  // The file holds the built-in size until the user moves or resizes the window: the next save
  // stores the window as it opened instead, so that the next start shows it so.
  if (!saved) {
    const auto [openW, openH] = win->ScreenSize();
    p->SetFirstWin(place.X, place.Y, openW, openH);
  }
  views = AddMainViews(win);
  return {};
}

}  // namespace client
