#pragma once
// The analysis runs: the engine the session feeds with the active instrument's minutes, and
// every background computation made from it (the forecast and impulse tunings, the real-time
// forecasts, the delta search, the ruler clusters). Its members are split over the algo_*.cpp
// files by engine.
//
// Threads: the main thread starts and stops the runs and reads their results for the pass; the
// session calls the switch, the rebuild and the live update from its own threads; the runs
// themselves go to background tasks and the worker pool. Each record below names how other
// threads reach it.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/terminal/client_state.h"
#include "modules/runtime/context.h"

namespace algo {
class Algo;
}  // namespace algo
namespace asset {
class Asset;
}  // namespace asset
namespace forecast {
class Forecast;
}  // namespace forecast
namespace impulse {
struct ImpulseItem;
}  // namespace impulse
namespace market {
struct Candle;
struct Stock;
}  // namespace market
namespace passet {
class PAsset;
}  // namespace passet
namespace pglobal {
class PGlobal;
}  // namespace pglobal
namespace runtime {
class TaskRunner;
}  // namespace runtime
namespace settings {
struct ForecastPref;
struct SmartLevelItem;
}  // namespace settings
namespace weight {
class Weight;
}  // namespace weight

namespace client {

struct RealTimeRun;   // draw_pass.h
struct ImpulseFrame;  // draw_pass.h

// A tuning's state at one moment, for those who show or check it.
struct TuningState {
  bool working = false;
  bool stop = false;
  uint64_t generation = 0;
  double progress = 0;
  double bestProfit = 0;
};

// One background tuning. The main thread starts it and asks it to stop; the worker reports
// progress and the best profit so far. Atomics, any thread.
struct TuningJob {
  std::atomic<bool> working{false};
  std::atomic<bool> stop{false};
  // Bumped to cancel every run started before: a run keeps the value it started with and
  // drops its result when the value has moved on (the instrument changed meanwhile).
  std::atomic<uint64_t> generation{0};
  std::atomic<double> progress{0};
  std::atomic<double> bestProfit{0};

  TuningState State() const {
    return {working.load(), stop.load(), generation.load(), progress.load(), bestProfit.load()};
  }
};

// The runs started in the background. Atomics, any thread.
struct AnalysisRuns {
  // Per forecast engine: a real-time calculation is queued or running. Claimed by one
  // compare-exchange when the pass asks for a calculation, released when it has ended.
  std::array<std::atomic<bool>, 2> realTime{};
  // Raised by every instrument switch; a run that sees it change drops what it made.
  std::atomic<uint64_t> assetGeneration{0};
  // A history load finished while the delta search is on: the next pass searches again even
  // without a new minute. Cleared by the pass that asks for the search.
  std::atomic<bool> deltaSearchForce{false};
  // A recomputation of the ruler clusters is queued or running; claimed like realTime.
  std::atomic<bool> rulerClusters{false};
};

class Analysis {
 public:
  // What the runs use of the client; everything named here outlives the Analysis.
  struct Wiring {
    const runtime::Context& ctx;  // the client's shutdown: ends every run
    passet::PAsset& prefs;        // the active instrument's preferences; locks itself
    pglobal::PGlobal& global;     // locks itself
    // The candle store, which the session may replace before its worker starts.
    const std::unique_ptr<asset::Asset>& store;
    runtime::TaskRunner& tasks;
    std::function<void()> redraw;
    // Holds off an instrument switch (which reloads the preferences) while a tuning checks and
    // stores its result.
    std::function<std::unique_lock<std::mutex>()> lockSwitch;
    // Takes the session's flag that a live update began a new minute (due for a delta search),
    // and raises it again for a search that could not start.
    std::function<bool()> takeNewMinute;
    std::function<void()> markNewMinute;
    // Raises the session's flag that a live update was applied again, for a real-time
    // forecast that could not start.
    std::function<void()> markNewSecond;
    // The main thread's records: the last pass's window, the indicators and the tools. Read
    // only on the main thread.
    const ChartMemory& chart;
    const Indicators& indicators;
    const ChartTools& tools;
  };
  explicit Analysis(Wiring w);
  // Cancels a running impulse tuning and waits for it to drain.
  ~Analysis();
  Analysis(const Analysis&) = delete;
  Analysis& operator=(const Analysis&) = delete;

  // ---- the engine and the session's calls (analysis.cpp) --------------------------------

  // The engine the pass and the overlays read; locks itself.
  const algo::Algo& engine() const;
  // The weight store, for the recomputations the input fields ask for; locks itself.
  weight::Weight& weightStore() const;
  // The engine side of an instrument switch, in two halves, both under the switch lock:
  // BeginSwitch before the active instrument changes (the engine's minutes stop counting as
  // any instrument's); EndSwitch once the new instrument's preferences are loaded (the engine
  // takes its weight settings, forecast step and depth, and the switch is counted).
  void BeginSwitch();
  void EndSwitch();
  // The switch count; read before the instrument of a live update is compared. Any thread.
  uint64_t SwitchGeneration() const;
  // Live one-minute candles of the instrument active at generation. Any thread.
  void LiveUpdate(std::span<const market::Candle> live, uint64_t generation);
  // Rebuilds the engine from the store's whole history (the session calls it once that covers
  // the view), warms the shown prediction levels, counts the rebuild and, while the delta
  // search is on, forces the next one. Background task.
  void RebuildHistory();
  // Rebuilds from the whole history so far (for tests of the back-fill).
  uint64_t HistoryRebuildCount() const { return rebuilds_.load(); }
  // The switch generation of the active instrument when the analysis engine holds its rebuilt
  // history; none while it holds another instrument's minutes or the rebuild has not ended.
  // Nothing made from the engine is stored or drawn without it. Any thread.
  std::optional<uint64_t> AnalysisGeneration() const;

  // ---- forecasts and weight series (algo_forecast.cpp, algo_weight.cpp) -------------------

  // Forecast engine 0 (the instrument's first forecast) or 1 (the second).
  forecast::Forecast& forecastEngine(int engine) const;
  // Starts the engine's tuning on the worker pool over the one-minute candles of the window the
  // last pass showed, newest first, with seriesFee. Its result is stored in the preferences of
  // the instrument it started for, and only while that instrument is still the active one. True
  // when it started: nothing starts before the first pass, while the engine tunes, or with too
  // few candles. Main thread.
  bool StartForecastTuning(int engine);
  // Asks the engine's running tuning to finish early; it still stores its best result.
  void StopForecastTuning(int engine);
  // Why the engine's last tuning could not start or found no profitable setting, and what its
  // Step and Depth need; shown where its progress shows. Empty once another tuning starts, the
  // engine's Step or Depth change or the instrument switches. sinceNs, when given, gets when
  // it was given (the runtime clock's monotonic time). Any thread.
  std::string ForecastTuningNote(int engine, int64_t* sinceNs = nullptr) const;
  // Off, on, on with series, off again. Main thread.
  void CycleForecast(int engine);
  // Forgets both engines' real-time signals (a new instrument's first candles). Main thread.
  void ResetForecastCaches();
  // Starts a real-time forecast calculation the pass asked for on a background task; while one
  // of that engine is queued or running, leaves the live update's flag for the next pass.
  void startForecastRealTime(const RealTimeRun& run);
  // A real-time calculation of the engine is queued or running. Any thread.
  bool RealTimeQueued(int engine) const;
  // The weight series' switches; each saves the instrument's preferences. Main thread.
  enum class WeightSeries { Dma1, Dma2, Absorb };
  // On or off; switching on recomputes the series.
  void ToggleWeightSeries(WeightSeries s);
  void ToggleWeightLevels(WeightSeries s);
  void ToggleWeightCrosshair(WeightSeries s);
  // Absorption counted in quote units or not; recomputes the series.
  void ToggleAbsorbQuote();

  // ---- rulers and levels (algo_rulers.cpp, algo_levels.cpp) ------------------------------

  // Removes the automatic rulers and, with add, appends the two along the last pass's extremes
  // (leftMinMax, rightMinMax), numbered above every other ruler. Nothing is saved. Main thread.
  void RulerClusterAuto(bool add);
  // Unfreezes every ruler's cluster so that each is computed again. Main thread.
  void RulerClustersRecalcFlag();
  // In cluster mode, recomputes the due ruler clusters on a background task, one run at a time,
  // from a copy of the rulers; the results go back into the instrument's rulers by identity and
  // the chart is redrawn. Main thread.
  void startRulerClusters();
  // The zone's levels, at the smart-level period. Main thread.
  std::vector<settings::SmartLevelItem> ZoneLevels(int64_t from, int64_t to) const;

  // ---- delta search (algo_deltasearch.cpp) ------------------------------------------------

  // The last delta-search marks, newest candle first; starts a search in the background when
  // none runs and a new minute began or force is set. A window without candles empties the
  // marks at once. Main thread.
  DeltaSearchList GetDeltaSearch(bool force, double amount, int64_t min, bool isQuote, int64_t from,
                                 int64_t to);
  // The search itself, on the background task GetDeltaSearch starts: stores its marks unless
  // run is cancelled (a stop, the shutdown) or the instrument changed since generation.
  void deltaSearchCalc(runtime::Context run, std::span<const market::Candle> candles, float amount,
                       int64_t min, bool isQuote, uint64_t generation);
  // The last marks; any thread.
  DeltaSearchList DeltaSearchItems() const;
  // Ends a running search without a result. Main thread.
  void StopDeltaSearch();
  // Empties the marks (a new instrument's first candles). Main thread.
  void ResetDeltaSearch();
  // Takes the request a history load left for the next search. Main thread.
  bool TakeDeltaSearchForce();
  TuningState DeltaSearchState() const;

  // ---- impulses (algo_impulse.cpp) ----------------------------------------------------------

  // Starts the impulse tuning on the worker pool over the candles of the window the last pass
  // showed, at the time frame of the instrument's impulse settings, with seriesFee. Each new
  // best goes into the preferences of the instrument it started for (unsaved), the final best
  // is saved there; nothing is written once the run is cancelled or that instrument is no
  // longer active. True when it started: nothing starts before the first pass, while a
  // tuning is working, or while a cancelled one has not drained. Main thread.
  bool StartImpulseTuning();
  // Asks the running impulse tuning to end after its current rows; it still stores its best.
  void StopImpulseTuning();
  // An instrument switch: the impulse tuning is cancelled (it stores nothing more) and the
  // marks are emptied. Main thread.
  void ResetImpulses();
  // True when no impulse run, cancelled or not, still evaluates: a new one may start.
  bool ImpulseTuningDrained() const;
  TuningState ImpulseTuningState() const;
  // Why the last impulse tuning could not start; empty once one starts or the instrument
  // switches. sinceNs as for the forecasts' notes. Any thread.
  std::string ImpulseTuningNote(int64_t* sinceNs = nullptr) const;
  // The impulse marks of the visible window for this pass: recomputed after a live update
  // (liveUpdate: one came since the last pass), the previous ones otherwise; none while the
  // settings were never tuned. Main thread.
  std::shared_ptr<const std::vector<impulse::ImpulseItem>> ImpulseMarks(bool liveUpdate);
  // The impulse share of the next pass; refreshes the tuning's progress. Main thread.
  ImpulseFrame impulseFrame(bool liveUpdate);

 private:
  // Tests set the run records through it.
  friend struct AnalysisPeer;

  // A finished tuning's result, for the instrument it started for; candles: how many the
  // tuning read, maxDepthMin: the engine's depth bound it searched with.
  void storeForecastTuning(int engine, const market::Stock& started,
                           const settings::ForecastPref& best, int64_t candles,
                           int64_t maxDepthMin);
  // Sets (or, with an empty text, clears) an engine's note, for its current Step and Depth.
  void setForecastNote(int engine, std::string text);
  asset::Asset& store() const { return *w_.store; }
  void goTask(std::function<void()> fn);

  Wiring w_;
  std::shared_ptr<algo::Algo> algo_;  // locks itself
  TuningJob impulseTuning_;           // any thread
  TuningJob deltaSearch_;             // any thread
  AnalysisRuns runs_;                 // any thread

  // What the last tunings that started nothing or found nothing have to say, and since when
  // (the runtime clock's monotonic time: it shows over the chart for a while).
  struct TuningNote {
    std::string text;
    int64_t sinceNs = 0;
    int64_t stepMin = 0;  // the engine's Step and Depth the text is about
    int64_t maxDepthMin = 0;
  };
  // Sets (or, with an empty text, clears) the impulse tuning's note.
  void setImpulseNote(std::string text);
  mutable std::mutex notesMu_;
  std::array<TuningNote, 2> forecastNotes_;
  TuningNote impulseNote_;

  // The delta search's last marks and the stop signal of the run in progress.
  mutable std::mutex deltaSearchMu_;
  DeltaSearchList deltaSearchItems_;
  runtime::Context deltaSearchRun_;

  std::atomic<uint64_t> rebuilds_{0};
  // Tests hold a rebuild here, just before the engine's writers' lock; empty in the program.
  std::function<void()> beforeRebuildLock_;

  // The impulse engine's runs and last marks (algo_impulse.cpp). Declared last, so it is
  // destroyed first: it cancels a running tuning and waits for it while the rest of the
  // object, which the tuning's callbacks use, still exists.
  struct ImpulseRuns;
  static std::shared_ptr<ImpulseRuns> newImpulseRuns();
  std::shared_ptr<ImpulseRuns> impulse_ = newImpulseRuns();
};

}  // namespace client
