#pragma once
// The drawing pass of the main window: it composes every object of the six views from the
// preferences, the candle store and the client's state, from scratch, on the main thread.
// It never renders and never waits: the window renders the objects right after it.
//
// The pass reads one FrameInput and returns a FrameResult; it touches no client field, so it
// runs and is checked by the objects it leaves in the views without a GL window or a hub.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/algo/impulse/impulse.h"
#include "client/passet/passet.h"
#include "client/terminal/client_state.h"
#include "client/terminal/main_views.h"
#include "core/market/asset_list.h"
#include "core/market/candle.h"
#include "core/market/stock.h"
#include "modules/ui/col/col.h"

namespace algo {
class Algo;
}  // namespace algo
namespace asset {
class Asset;
}  // namespace asset
namespace passet {
class PAsset;
}  // namespace passet
namespace pglobal {
class PGlobal;
}  // namespace pglobal

namespace client {

// Extremes of one candle list.
struct ChartArea {
  int64_t TimeMin = 0;  // LowTs of the lowest low, floored to the minute
  int64_t TimeMax = 0;  // HighTs of the highest high, floored to the minute
  double PriceMin = 1'000'000'000;
  double PriceMax = 0;
  double AbsDeltaMax = 0;
  double AbsDeltaMaxQ = 0;
  double VolumeMax = 0;
  double VolumeMaxQ = 0;
  // Candles that were not empty; 0 leaves every other field at its initial value.
  int64_t Count = 0;
};

// Empty candles are skipped; ties keep the earlier candle.
ChartArea NewChartArea(std::span<const market::Candle> candles);

// More candles than this in view switch to a coarser time frame, one step per pass.
inline constexpr size_t kMaxCandlesInView = 5040;
// Candle and volume value labels are drawn only up to this many candles.
inline constexpr size_t kMaxLabelledCandles = 240;

// The next coarser time frame after tf (ms): the first of 1, 5, 10, 15, 60, 120, 240, 480,
// 720, 1440, 10080 minutes above it, else twice tf.
int64_t CoarserTimeframe(int64_t tf);

// Body colour of a candle: green or red by the sign of its delta, brighter with a larger
// share of the window's largest |delta|; dark grey without volume. A zero (or unusable)
// largest |delta| gives the dimmest shade.
col::Color CandleColor(const market::Candle& c, double absDeltaMax);
// Colour of a delta bar.
col::Color VolumeDeltaColor(const market::Candle& c);

// The price range a projection is built from: low and high themselves, or, when they are
// equal or not finite, a range around the price they give, so no view divides by zero.
struct PriceRange {
  double Low = 0;
  double High = 0;
};
PriceRange ProjectionRange(double low, double high);

// The seven Fibonacci levels from high down to low; empty when high - low <= 0.
std::vector<double> calcFiboLevels(double low, double high);
// Five ticks: from, three middle ticks rounded down to the step for the span, to.
std::vector<int64_t> GenerateTimeStampsSuperSimple(int64_t from, int64_t to);
// The rounding step (ms) for a quarter of the visible span (ms); always positive.
int64_t getRoundMod(int64_t quarter);

// "1 week 2 day 3 hour 4 min", parts above 0 only; empty below one minute.
std::string TimeframeText(int64_t timeframe);

// The hub's instrument list with its statistics candles; the hub worker replaces it whole.
using MarketList = std::shared_ptr<const std::vector<market::AssetList>>;

// The impulse display's share of a pass: the marks of the instrument's settings and the
// state of the impulse tuning (which the menu shows too).
struct ImpulseFrame {
  // Never null; empty while the settings were never tuned.
  std::shared_ptr<const std::vector<impulse::ImpulseItem>> items =
      std::make_shared<const std::vector<impulse::ImpulseItem>>();
  bool working = false;     // a tuning runs: only its banner is drawn
  double progress = 0;      // per cent of the grid evaluated
  double bestProfit = 0;    // best series profit found so far, per cent
  std::string note;         // why the last tuning could not start; empty when it could
  int64_t noteSinceNs = 0;  // when it was given, the runtime clock's monotonic time
};

// What one drawing pass reads, built by the client once per pass; the pass changes none of
// it. Client state arrives as copies of whole records, so a new piece of drawn state is one
// field in its record.
struct FrameInput {
  MainViews views;
  // Stores that lock themselves. The pass moves the visible window through the global
  // preferences' setters (coarser time frame, price fit, time centring): later steps of the
  // same pass and the next passes read it back from there.
  pglobal::PGlobal* p = nullptr;
  asset::Asset* asset = nullptr;
  const passet::PAsset* pa = nullptr;  // the active instrument's preferences
  market::Stock stock;                 // the candle store's instrument
  SessionStatus status;
  ChartTools tools;
  Indicators indicators;
  MenuToolRows menuRows;
  ChartMemory last;              // what the previous pass showed
  bool historyInFlight = false;  // an earlier-day history request is outstanding
  // The analysis engine (locks itself); null leaves the analysis overlays out.
  const algo::Algo* algo = nullptr;
  // The engine holds the active instrument's rebuilt history; until then its weight store
  // may hold another instrument's minutes, and nothing is read from it.
  bool algoHasHistory = true;
  bool updateNewSecond = false;  // a live update was applied since the last pass
  MarketList stocks;             // for the menu
  DeltaSearchList deltaSearch;   // the last finished delta search
  // The menu: the numeric field being edited (empty outside input mode) and the tunings that
  // run, per forecast engine (the impulse tuning's is in `impulse`).
  std::string inputObjectID;
  std::string inputText;     // what is typed into that field
  market::Stock inputStock;  // the instrument it was opened on
  std::array<bool, 2> forecastTuning{};
  // Per forecast engine: why its last tuning could not start or found nothing; empty if not;
  // and when it was given, the runtime clock's monotonic time.
  std::array<std::string, 2> forecastNotes;
  std::array<int64_t, 2> forecastNoteSinceNs{};
  ImpulseFrame impulse;
};

// The delta search a pass asks for while it is on: the settings and the window [From, To]
// (the visible one with a day more on the left). The client starts it when due.
struct DeltaSearchRun {
  double amount = 0;
  int64_t min = 0;
  bool isQuote = false;
  int64_t From = 0;
  int64_t To = 0;
};

// A real-time forecast calculation the pass asks for: engine 0 or 1, the settings it read,
// and the minutes [From, To] whose one-minute candles the calculation takes.
struct RealTimeRun {
  int engine = 0;
  passet::ForecastPref settings;
  int64_t From = 0;
  int64_t To = 0;
};

// What the pass wants changed in the client, applied by the client after the pass.
struct FrameResult {
  ChartMemory chart;  // replaces the client's; the previous one when the pass drew no chart
  // Start of the day before the loaded history, to be asked for when no request is in flight.
  std::optional<int64_t> historyDay;
  // The window's extremes moved while the automatic rulers are on: rebuild them.
  bool rulerClusterAuto = false;
  bool menu = false;      // the menu view is to be rebuilt
  bool complete = false;  // the pass ran to its end: clear the recompute flags
  // Real-time forecast calculations to start in the background, at most one per engine.
  std::vector<RealTimeRun> realTime;
  // The intersection marks took the instrument's one-shot force request: clear it and save.
  bool predictionForceTaken = false;
  // Set while the delta search is on.
  std::optional<DeltaSearchRun> deltaSearch;
};

// The frame values of one pass, fixed once the chart frame is computed; every overlay uses
// them.
struct ChartFrame {
  int64_t L = 0;  // left edge, Unix ms
  int64_t R = 0;  // right edge
  double fittedLow = 0;
  double fittedHigh = 0;
  double viewBottom = 0;
  double viewTop = 0;
  CandleList candles;
  ChartArea area;
  double lastClose = 0;
  bool labels = false;
};

// One drawing pass over an input. Run performs the steps in their order; the steps are public
// so tests can run one alone.
class DrawPass {
 public:
  explicit DrawPass(const FrameInput& in);

  FrameResult Run();

  void updateLoadingView();
  // Visible window, candles, coarser time frame, history back-fill, extremes and automatic
  // ruler lines, price fit, time auto-centring, projections, background.
  void chartFrame();
  // The bar, and after it its message line.
  void systemStatus();
  void fiboLevels();
  void timeAxis();
  void volumes();
  void candles();
  void crosshair();
  void lastPrice();

  const ChartFrame& frame() const { return f_; }
  const FrameResult& result() const { return out_; }

 private:
  void historyBackfill();
  void extremesAndRulerLines();
  void priceFit();
  void projections();
  void messageLine();

  const FrameInput& in_;
  FrameResult out_;
  ChartFrame f_;
};

// Fits the visible window to the first one-minute candles of a new instrument: both autos on,
// time and price re-centred, the price window set from the candles when there are any.
// Returns the candles read. Main thread (it changes the window the pass reads).
CandleList ResetChartForNewAsset(pglobal::PGlobal& p, asset::Asset& a);

}  // namespace client
