// Window events: the close request, the saved geometry, the crosshair and the tools that
// follow the cursor, dragging and zooming the chart, and the hot keys.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/algo/algo.h"
#include "client/algo/smartlevel/smartlevel.h"
#include "client/app/event.h"
#include "client/app/thread_check.h"
#include "client/app/view.h"
#include "client/app/window.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/client.h"
#include "client/terminal/command_table.h"
#include "client/terminal/input_edit.h"
#include "client/terminal/menu.h"
#include "modules/ext/ext.h"
#include "modules/logger/logger.h"

namespace client {

namespace {

bool IsAutoEntry(const passet::LineDraw&) { return false; }
bool IsAutoEntry(const passet::RulerDraw& r) { return r.IsAuto; }

template <class E>
bool IsDrawnEntry(const DrawHandle& h, const E& e) {
  return !IsAutoEntry(e) && e.ID == h.id && e.Line.Origin == h.origin;
}

// The entry h is drawing in list, or null; h goes idle when its entry is gone (deleted, or
// the instrument changed) and follows its entry when the list moved under it.
template <class E>
E* DrawnEntry(DrawHandle& h, const market::Stock& stock, std::vector<E>& list) {
  if (h.state != DrawStateDrawing) return nullptr;
  if (stock.Equal(h.stock)) {
    if (h.index < list.size() && IsDrawnEntry(h, list[h.index])) return &list[h.index];
    for (size_t i = list.size(); i-- > 0;) {
      if (IsDrawnEntry(h, list[i])) {
        h.index = i;
        return &list[i];
      }
    }
  }
  h.state = DrawStateIdle;
  return nullptr;
}

template <class E>
int64_t NextID(const std::vector<E>& list) {
  return list.empty() ? 1 : list.back().ID + 1;
}

// Starts drawing a new entry at `at` and returns its handle.
template <class E>
DrawHandle StartEntry(const market::Stock& stock, std::vector<E>& list, const base::Point& at) {
  E e;
  e.ID = NextID(list);
  e.Line.Origin = at;
  e.Line.Target = at;
  list.push_back(e);
  return DrawHandle{DrawStateDrawing, stock, list.size() - 1, e.ID, at};
}

// Entries the user drew; automatic rulers come and go with the chart.
template <class E>
size_t UserEntries(const std::vector<E>& list) {
  return static_cast<size_t>(
      std::count_if(list.begin(), list.end(), [](const E& e) { return !IsAutoEntry(e); }));
}

// A list holds at most as many entries as a file keeps when it is loaded.
std::string LimitNotice(size_t max, const char* what) {
  return std::to_string(max) + " " + what + " at most: delete one to draw another";
}

// A tool's key: starts an entry at `at`, or ends the one being drawn there (the tool goes
// idle); an entry ending where it started is dropped. A tool whose entry is gone (deleted, or
// another instrument) counts as idle. False when a start was refused: the list holds `max`.
template <class E>
bool ToolKey(DrawHandle& tool, const market::Stock& stock, std::vector<E>& list,
             const base::Point& at, size_t max) {
  E* e = DrawnEntry(tool, stock, list);
  if (e == nullptr) {
    if (UserEntries(list) >= max) return false;
    tool = StartEntry(stock, list, at);
    return true;
  }
  tool.state = DrawStateIdle;
  if (at == e->Line.Origin) {
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(tool.index));
  } else {
    e->Line.Target = at;
  }
  return true;
}

// Keeps h on its entry after list[removed] was erased.
void AfterRemoval(DrawHandle& h, size_t removed) {
  if (h.state != DrawStateDrawing) return;
  if (removed == h.index) {
    h.state = DrawStateIdle;
  } else if (removed < h.index) {
    --h.index;
  }
}

// Erases the first entry with that id; the tool drawing in list (of `stock`) keeps its entry.
template <class E>
void EraseByID(std::vector<E>& list, int64_t id, const market::Stock& stock, DrawHandle& tool) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].ID == id) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      if (stock.Equal(tool.stock)) AfterRemoval(tool, i);
      return;
    }
  }
}

bool IsChartSideView(const std::string& v) {
  return v == kDateViewName || v == kChartViewName || v == kPriceViewName || v == kStatusViewName;
}

}  // namespace

void Client::UpdateEvent(const app::WindowEvent& ev) {
  app::CheckMainThread("Client::UpdateEvent");
  // The hub may have switched the instrument since the last event: a key is a hot key then.
  endHiddenInput();
  switch (static_cast<int32_t>(ev.Type)) {
    case 0:  // 0, 1 and 15 have no name: the window never sends them
    case 1:
    case app::EventLeftDown:
    case app::EventLeftUp:
    case app::EventRightDown:
    case app::EventKeyUp:
    case app::EventIconify:
    case 15:
      break;
    case app::EventWindowClose:
      goTask([this] { Exit(); });
      return;
    case app::EventFramebufferSize:
      // Saved in screen units, the unit the window is created with at the next start: a
      // framebuffer size would grow the window by the display's scale on every restart.
      if (views.window) {
        const auto [w, h] = views.window->ScreenSize();
        p->SetWinWH(w, h);
      }
      break;
    case app::EventWindowMove:
      p->SetWinXY(ext::ToInt64(ev.Point.X), ext::ToInt64(ev.Point.Y));
      break;
    case app::EventMouseMove:
      if (!mouseMove(ev)) return;
      break;
    case app::EventMouseDrag:
      MouseShift(ev);
      break;
    case app::EventRightUp:
      userLineFromPrediction();
      break;
    case app::EventScroll:
      scrollWheel(ev);
      break;
    case app::EventKeyDown:
      // While a numeric field is edited every key is its own, none is a hot key.
      if (input.inputObjectMode) {
        buttonKeyEvent(ev);
      } else {
        KeyDown(ev);
      }
      break;
    case app::EventObjectClick:
    case 17:  // never sent either
      buttonEvent(ev);
      break;
    default:
      logger::Panic("unexpected Event.Type: " + std::to_string(static_cast<int32_t>(ev.Type)));
  }
  // A field is edited in its row of the menu: closing the menu, hiding the row or switching the
  // instrument, whichever way, ends the edit as Esc does.
  endHiddenInput();
  SetNetNeedUpdate();
}

bool Client::mouseMove(const app::WindowEvent& ev) {
  if (ev.ViewName != kChartViewName) return false;
  const auto [on, time, price] = p->GetCrosshair();
  bool changed = (on && ext::ToInt64(ev.Point.X) != ext::ToInt64(time)) || ev.Point.Y != price;
  p->SetCrosshair(ev.Point.X, ev.Point.Y);
  if (tools.ruler.state == DrawStateDrawing || tools.line.state == DrawStateDrawing) {
    prefs->Edit([&](passet::Record& r) {
      // A tool whose entry is gone has gone idle and moves nothing.
      if (auto* e = DrawnEntry(tools.ruler, r.Stock, r.RulersDraw)) {
        e->Line.Target = ev.Point;
        changed = true;
      }
      if (auto* e = DrawnEntry(tools.line, r.Stock, r.LinesDraw)) {
        e->Line.Target = ev.Point;
        changed = true;
      }
    });
  }
  return changed;
}

void Client::MouseShift(const app::WindowEvent& ev) {
  if (ev.ViewName != kChartViewName) return;
  p->SetPriceAuto(false);
  p->SetTimeAuto(false);
  p->Shift(-ev.Point.X, -ev.Point.Y);
}

void Client::scrollWheel(const app::WindowEvent& ev) {
  if (menuWheel(ev)) return;
  if (ev.ViewName == kChartViewName) {
    p->ScrollWheelChart(ev.Point.X, ev.ScrollWheel.Y);
  } else if (ev.ViewName == kPriceViewName) {
    p->ScrollWheelPrice(ev.Point.Y, ev.ScrollWheel.Y);
  }
}

// The open menu lies over the other views, which the window finds first under the cursor: the
// wheel over one of the menu's delete columns moves through that column's rows.
bool Client::menuWheel(const app::WindowEvent& ev) {
  if (!p->ModeMenu() || !views.menu) return false;
  for (const auto& v : {views.status, views.chart, views.price, views.date, views.menu}) {
    if (!v || v->name() != ev.ViewName) continue;
    const base::Point px = v->viewProjection().ToScreen(ev.Point.X, ev.Point.Y);
    const app::ViewPoint at = views.menu->PointInView(px.X, px.Y);
    if (!at.inside) return false;
    for (MenuRows* rows : {&menuRows.rulers, &menuRows.lines}) {
      if (at.point.X >= rows->x1 && at.point.X < rows->x2) {
        rows->first = menu::WheelRows(*rows, ev.ScrollWheel.Y);
        return true;
      }
    }
    return false;
  }
  return false;
}

void Client::KeyDown(const app::WindowEvent& ev) {
  const Press press{UpperKey(ev.Key), ev.Point};
  if (const CommandRow* row = KeyRow(press.key, IsChartSideView(ev.ViewName))) {
    if (!ev.Repeat || row->repeats) row->run(*this, press);
  }
  (void)saveConfig();
}

// ---- tools ---------------------------------------------------------------------------------

// The line and ruler edits are saved with the record they were made in, before a switch can
// reload it: each reaches the file of the instrument it was made on.

void Client::rulerKey(const base::Point& at) {
  bool drawn = true;
  prefs->EditAndSave([&](passet::Record& r) {
    drawn = ToolKey(tools.ruler, r.Stock, r.RulersDraw, at, passet::kMaxRulers);
    return drawn && tools.ruler.state == DrawStateIdle;
  });
  tools.notice = drawn ? "" : LimitNotice(passet::kMaxRulers, "rulers");
}

void Client::lineKey(const base::Point& at) {
  bool drawn = true;
  prefs->EditAndSave([&](passet::Record& r) {
    drawn = ToolKey(tools.line, r.Stock, r.LinesDraw, at, passet::kMaxLines);
    return drawn && tools.line.state == DrawStateIdle;
  });
  tools.notice = drawn ? "" : LimitNotice(passet::kMaxLines, "lines");
}

void Client::removeLastLine() {
  tools.line.state = DrawStateIdle;
  tools.notice.clear();
  prefs->EditAndSave([](passet::Record& r) {
    if (!r.LinesDraw.empty()) r.LinesDraw.pop_back();
    return true;
  });
}

void Client::removeLastUserRuler() {
  tools.ruler.state = DrawStateIdle;
  tools.notice.clear();
  prefs->EditAndSave([](passet::Record& r) {
    for (size_t i = r.RulersDraw.size(); i-- > 0;) {
      if (!r.RulersDraw[i].IsAuto) {
        r.RulersDraw.erase(r.RulersDraw.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    return true;
  });
}

void Client::removeByID(bool ruler, int64_t id) {
  tools.notice.clear();
  prefs->EditAndSave([&](passet::Record& r) {
    if (ruler) {
      EraseByID(r.RulersDraw, id, r.Stock, tools.ruler);
    } else {
      EraseByID(r.LinesDraw, id, r.Stock, tools.line);
    }
    return true;
  });
}

void Client::idleTools() {
  tools.ruler.state = DrawStateIdle;
  tools.line.state = DrawStateIdle;
  tools.notice.clear();
}

void Client::userLineFromPrediction() {
  const base::Line line = chart.selectPredictionLine;
  if (line.IsZero()) return;
  bool drawn = true;
  prefs->EditAndSave([&](passet::Record& r) {
    drawn = r.LinesDraw.size() < passet::kMaxLines;
    if (!drawn) return false;
    passet::LineDraw d;
    d.ID = NextID(r.LinesDraw);
    d.Line = line;
    r.LinesDraw.push_back(d);
    return true;
  });
  tools.notice = drawn ? "" : LimitNotice(passet::kMaxLines, "lines");
}

// The levels are computed outside the preferences' lock (the weight store is never locked
// under it) and the zone is saved with the record it was read from, all under the switch lock:
// the edit reaches the file of the instrument it was made on.
void Client::zoneKey(char edge, const base::Point& at) {
  const auto switching = hub().LockSwitch();
  // The zone's levels would come from another instrument's minutes before the rebuild.
  const std::optional<uint64_t> generation = analysis().AnalysisGeneration();
  if (!generation) return;
  passet::PAsset* pa = prefs;
  const auto [stock, zone] =
      pa->View([](const passet::Record& r) { return std::pair(r.Stock, r.SmartLevelZone); });
  passet::SmartLevelZone z = zone;
  if (edge == 'Z') {
    z = smartlevel::ZoneLeftAt(std::move(z), at.X);
  } else if (edge == 'X') {
    z = smartlevel::ZoneRightAt(std::move(z), at.X);
  } else {
    z = smartlevel::ZoneFromExtremes(std::move(z), chart.leftMinMax);
  }
  const bool save = edge == 'C' || smartlevel::HasSpan(z);
  if (save) z.ZoneItems = analysis().ZoneLevels(z.LeftZoneI, z.RightZoneI);
  const auto store = [&](passet::Record& r) {
    if (!r.Stock.Equal(stock) || analysis().AnalysisGeneration() != generation) return false;
    r.SmartLevelZone = std::move(z);
    return true;
  };
  if (save) {
    pa->EditAndSave(store);
  } else {
    pa->Edit(store);
  }
}

}  // namespace client
