#pragma once
// The client's state, grouped by the thread that owns it. Each record says who writes it and
// how the other threads reach it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/market/stock.h"
#include "modules/base/base.h"
#include "modules/ext/ext.h"

namespace market {
struct Candle;
}  // namespace market
namespace settings {
struct SmartLevelItem;
}  // namespace settings
namespace deltasearch {
struct DeltaSearchItem;
}  // namespace deltasearch
namespace algo {
class IntersectionIndex;
}  // namespace algo

namespace client {

// A candle list handed between threads and kept across frames; replaced whole, never edited.
using CandleList = std::shared_ptr<const std::vector<market::Candle>>;
// Results handed to the drawing pass the same way.
using SmartLevelList = std::shared_ptr<const std::vector<settings::SmartLevelItem>>;
using DeltaSearchList = std::shared_ptr<const std::vector<deltasearch::DeltaSearchItem>>;

// What the session shows the user. Written by the hub worker and the session's tasks under
// the session's status lock (HubSession::EditStatus); every reader takes a copy
// (HubSession::Status).
struct SessionStatus {
  bool appIsLoading = true;
  // Filled while the client is built.
  std::vector<std::string> appLoadingMessages;
  bool ErrorConnection = false;
  std::string ErrorConnectionText;
  // Set by an access-status reply; stays set for the rest of the process.
  bool ResponceInfo = false;
  std::string ResponceInfoText;
  int64_t ExpireTS = 0;  // access expiry of the latest reply
  // The status bar's message line: what the user should know of the session; empty: nothing.
  std::string Message;
};

// Flags of the main loop any thread raises. Atomics, any thread.
struct ShellFlags {
  std::atomic<int32_t> needUpdate{0};  // the redraw flag, 0 or 1
  std::atomic<bool> ExitProcess{false};
};

enum DrawState : int32_t {
  DrawStateIdle = 0,
  DrawStateDrawing = 1,
};

// The entry a tool is drawing. Automatic rulers are appended to the same list while the user
// draws and ids repeat after deletions, so the entry is found by its place, checked against
// what it was when it was made (instrument, id, start point, not automatic), and searched for
// when the list has moved under it.
struct DrawHandle {
  DrawState state = DrawStateIdle;
  market::Stock stock;
  size_t index = 0;
  int64_t id = 0;
  base::Point origin;
};

// The ruler and line tools and the automatic rulers. Main thread: window events, commands and
// the settings file; the drawing pass gets a copy.
struct ChartTools {
  bool rullerChartAuto = false;
  bool rulerClusterMode = false;
  double clusterZones = 5;  // equal price bands of a ruler cluster; 0: Fibonacci bands
  DrawHandle ruler;
  DrawHandle line;
  // Why the last press of a tool's key drew nothing (a list at its limit), for the status bar;
  // empty once a tool acts again.
  std::string notice;
};

// The rows of one of the menu's delete columns ("RULER", "LINES"): the first one shown, which
// the wheel over the column moves, and where the last menu pass put the column and how many of
// its rows it showed.
struct MenuRows {
  size_t first = 0;
  double x1 = 0, x2 = 0;  // the column's left and right edges; equal while it is not shown
  size_t shown = 0;
  size_t total = 0;
};
// Main thread: the menu pass and the wheel over the menu; the pass gets a copy.
struct MenuToolRows {
  MenuRows rulers;
  MenuRows lines;
};

// What the last drawing pass showed. Main thread: replaced by each pass's result and by the
// reset for a new instrument; the next pass gets a copy.
struct ChartMemory {
  CandleList candles;  // the window's candles at the current time frame
  // The visible window of the last pass; 0 before the first.
  int64_t autoFindLeftTime = 0;
  int64_t autoFindRightTime = 0;
  // The automatic ruler lines between the window's extremes, earlier extreme first.
  base::Line leftMinMax, rightMinMax;
  // The prediction line under the crosshair; a zero line when there is none.
  base::Line selectPredictionLine;
  // The smart levels of the visible window, recomputed only by a pass after a live update.
  SmartLevelList smartLevels;
  // The window's one-minute candles indexed for the intersection marks, kept while the store
  // hands out the same list; none while no mark is asked for.
  std::shared_ptr<const algo::IntersectionIndex> intersections;
};

// Indicator switches and their settings. Main thread: commands and the settings file; the
// drawing pass gets a copy.
struct Indicators {
  bool smartLevelOn = true;
  int64_t smartLevelTf = 1;                         // count of smartLevelTfMultiplier
  int64_t smartLevelTfMultiplier = ext::kMinuteMs;  // unit: minute, hour, day or week
  bool impulseOn = false;
  bool impulseSeriesMode = false;
  double seriesFee = 0;  // per cent per trade, subtracted by the series and tunings
};

// The menu's numeric field being edited. Main thread: the "INPUT" clicks and the keys; the
// drawing pass gets a copy of the identifier and the text.
struct InputState {
  bool inputObjectMode = false;
  std::string inputObjectID;  // empty outside input mode
  // The text being typed; the record keeps the field's value until it is confirmed.
  std::string text;
  // The instrument the field was opened on: after a switch its keys edit nothing.
  market::Stock stock;
};

}  // namespace client
