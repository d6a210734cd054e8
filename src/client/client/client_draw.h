#pragma once
// The drawing pass of the main window: it composes every object of the six views from the
// preferences, the candle store and the client's state, from scratch, on the main thread.
// It never renders and never waits: the window renders the objects right after it.
//
// The pass works on a DrawContext rather than on the client itself, so that it can be run and
// checked by the objects it leaves in the views without a GL window or a hub connection. The
// client fills a context from its own fields before each pass and takes the written fields
// back afterwards.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "client/app/view.h"
#include "client/app/window.h"
#include "client/asset/asset.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "core/market/candle.h"
#include "core/market/stock.h"
#include "modules/base/base.h"
#include "modules/ui/col/col.h"

namespace client {

class Client;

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

// The views of the main window, as the client holds them.
struct DrawViews {
  std::shared_ptr<app::Window> window;
  std::shared_ptr<app::View> loading;
  std::shared_ptr<app::View> status;
  std::shared_ptr<app::View> chart;
  std::shared_ptr<app::View> price;
  std::shared_ptr<app::View> date;
  std::shared_ptr<app::View> menu;
};

// Everything one pass reads and writes besides the views and the stores.
struct DrawContext {
  DrawViews views;
  pglobal::PGlobal* p = nullptr;
  asset::Asset* asset = nullptr;
  passet::PAsset* pa = nullptr;  // the active instrument's preferences
  Client* client = nullptr;      // the client whose pass this is; null in tests of the frame

  // Read (copies of the client's fields taken before the pass).
  bool appIsLoading = false;
  std::vector<std::string> appLoadingMessages;
  bool rullerChartAuto = false;
  bool ResponceInfo = false;
  std::string ResponceInfoText;
  bool ErrorConnection = false;
  std::string ErrorConnectionText;
  int64_t ExpireTS = 0;
  bool smartLevelOn = false;
  bool impulseOn = false;
  market::Stock stock;  // the candle store's instrument

  // Shared with the hub session: set here when a history request starts, cleared there.
  std::atomic<bool>* HistoryReqIsProcess = nullptr;

  // Read and written (the client copies them back after the pass).
  asset::CandleList candles;
  int64_t autoFindLeftTime = 0;
  int64_t autoFindRightTime = 0;
  base::Line leftMinMax;
  base::Line rightMinMax;

  // Calls into the rest of the client. Each may be empty (nothing happens).
  // Starts the history request for day on a background task; never waits.
  std::function<void(const market::Stock& stock, int64_t day)> startHistory;
  std::function<void(bool)> RulerClusterAuto;
  std::function<void()> viewMenuUpdate;

  // Set by the pass when it ran to its end: the two recompute flags are to be cleared.
  bool clearUpdateFlags = false;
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
  asset::CandleList candles;
  ChartArea area;
  double lastClose = 0;
  bool labels = false;
};

// One drawing pass over a context. Run performs the steps in their order; the steps are public
// so the parts that fill them in later, and tests, can reach them.
class DrawPass {
 public:
  explicit DrawPass(DrawContext& ctx) : ctx_(ctx) {}

  void Run();

  void updateLoadingView();
  // Visible window, candles, coarser time frame, history back-fill, extremes and automatic
  // ruler lines, price fit, time auto-centring, projections, background.
  void chartFrame();
  void systemStatus();
  void fiboLevels();
  void timeAxis();
  void volumes();
  void candles();
  void crosshair();
  void lastPrice();

  // Overlays composed by other parts of the client; empty until they are filled in.
  void drawLinesAndRulers() {}
  void drawDeltaSearch() {}
  void drawForecasts() {}
  void drawPredictions() {}
  void drawWeights() {}
  void drawImpulsesAndLevels() {}

  const ChartFrame& frame() const { return f_; }

 private:
  void historyBackfill();
  void extremesAndRulerLines();
  void priceFit();
  void projections();

  DrawContext& ctx_;
  ChartFrame f_;
};

// Fits the visible window to the first one-minute candles of a new instrument: both autos on,
// time and price re-centred, the price window set from the candles when there are any.
// Returns the candles read. Main thread (it changes the window the pass reads).
asset::CandleList ResetChartForNewAsset(pglobal::PGlobal& p, asset::Asset& a);

}  // namespace client
