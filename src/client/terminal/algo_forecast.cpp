// The forecast engines' runs: tunings on the worker pool, real-time calculations on background
// tasks, and the switches of the forecast display.
#include <memory>
#include <mutex>
#include <string>

#include "client/algo/algo.h"
#include "client/app/thread_check.h"
#include "client/asset/asset.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/analysis.h"
#include "client/terminal/draw_pass.h"
#include "modules/ext/ext.h"
#include "modules/logger/logger.h"
#include "modules/runtime/clock.h"
#include "modules/runtime/worker_pool.h"

namespace client {

forecast::Forecast& Analysis::forecastEngine(int engine) const {
  return engine == 1 ? *algo_->Forecast2 : *algo_->Forecast;
}

namespace {

std::string TunedName(int engine) { return engine == 1 ? "Forecast2 tuning" : "Forecast tuning"; }

// What the engine's Step and Depth need of the window, and what it holds.
std::string NeedText(const forecast::Forecast& f, int64_t candles) {
  return "Step " + ext::FormatFromMinutes(f.StepMin()) + " and Depth " +
         ext::FormatFromMinutes(f.MaxDepthMin() - 1) + " need more than " +
         ext::FormatFromMinutes(f.TuningCandlesNeeded() - 1) +
         " of candles in the window, it holds " + ext::FormatFromMinutes(candles);
}

}  // namespace

bool Analysis::StartForecastTuning(int engine) {
  app::CheckMainThread("Analysis::StartForecastTuning");
  forecast::Forecast& f = forecastEngine(engine);
  if (f.IsWorking()) return false;  // its banner shows
  setForecastNote(engine, "");
  const int64_t left = w_.chart.autoFindLeftTime;
  const int64_t right = w_.chart.autoFindRightTime;
  const std::string noCandles = TunedName(engine) + " cannot start: the window has no candles";
  if (left == 0 || right == 0) {
    setForecastNote(engine, noCandles);
    return false;
  }
  // The store's instrument, read before its candles: should a switch come between the two,
  // the candles are of the new instrument and the result is dropped.
  const market::Stock started = store().GetStock();
  const asset::CandleList candles = store().GetReversedCandles(ext::kMinuteMs, false, left, right);
  const auto count = static_cast<int64_t>(candles->size());
  const int64_t maxDepth = f.MaxDepthMin();
  // The engine copies the candles into its working form before it returns.
  const bool ok =
      f.AutoTuning(*candles, w_.indicators.seriesFee, runtime::Workers(), w_.ctx,
                   [this, engine, started, count, maxDepth](const passet::ForecastPref& best) {
                     storeForecastTuning(engine, started, best, count, maxDepth);
                   });
  if (!ok && !f.IsWorking()) {
    setForecastNote(engine, count > 0 && count < f.TuningCandlesNeeded()
                                ? TunedName(engine) + " cannot start: " + NeedText(f, count)
                                : noCandles);
  }
  return ok;
}

void Analysis::StopForecastTuning(int engine) { forecastEngine(engine).ForceStop(); }

void Analysis::storeForecastTuning(int engine, const market::Stock& started,
                                   const passet::ForecastPref& best, int64_t candles,
                                   int64_t maxDepthMin) {
  if (w_.ctx.Done()) return;
  // The instrument switch reloads the preferences under this lock, so the check and the store
  // see the same instrument.
  const auto lk = w_.lockSwitch();
  passet::PAsset& pa = w_.prefs;
  if (!pa.GetStock().Equal(started)) {
    logger::Info("forecast tuning result dropped: instrument", started.String(),
                 "is no longer active");
    return;
  }
  passet::ForecastPref stored = best;
  // No anchor: nothing earned more than 0. The depth searched with stays beside the tuning's
  // own step, rather than a depth the search never tried, so the menu shows what the note
  // names and what the next tuning searches.
  if (best.TS == 0) {
    stored.DepthMin = maxDepthMin - 1;
    stored.DepthStr = ext::IntToString(stored.DepthMin);
  }
  if (engine == 1) {
    pa.SetForecast2(stored);
  } else {
    pa.SetForecast(stored);
  }
  pa.Save();
  const forecast::Forecast& f = forecastEngine(engine);
  // A Step or Depth confirmed while it ran makes its figures stale: no note.
  if (best.TS == 0 && f.StepMin() == best.StepMin && f.MaxDepthMin() == maxDepthMin) {
    std::string text = TunedName(engine) + " found no profitable setting";
    if (candles < f.TuningCandlesNeeded()) {
      text += ": " + NeedText(f, candles);
    } else {
      text += " in the window's " + ext::FormatFromMinutes(candles) +
              " of candles: try a wider window or another Step and Depth";
    }
    setForecastNote(engine, std::move(text));
  }
}

void Analysis::setForecastNote(int engine, std::string text) {
  const forecast::Forecast& f = forecastEngine(engine);
  const int64_t now = runtime::clock().MonotonicNs();
  std::lock_guard lk(notesMu_);
  forecastNotes_[static_cast<size_t>(engine)] = {std::move(text), now, f.StepMin(),
                                                 f.MaxDepthMin()};
}

std::string Analysis::ForecastTuningNote(int engine, int64_t* sinceNs) const {
  if (engine < 0 || engine > 1) return {};
  const forecast::Forecast& f = forecastEngine(engine);
  const int64_t step = f.StepMin(), depth = f.MaxDepthMin();
  std::lock_guard lk(notesMu_);
  const TuningNote& n = forecastNotes_[static_cast<size_t>(engine)];
  if (n.stepMin != step || n.maxDepthMin != depth) return {};
  if (sinceNs != nullptr) *sinceNs = n.sinceNs;
  return n.text;
}

void Analysis::CycleForecast(int engine) {
  app::CheckMainThread("Analysis::CycleForecast");
  const bool on = engine == 1 ? w_.global.ForecastOn2() : w_.global.ForecastOn();
  const bool series =
      engine == 1 ? w_.global.ForecastSeriesMode2() : w_.global.ForecastSeriesMode();
  const auto setOn = [&](bool b) {
    engine == 1 ? w_.global.SetForecastOn2(b) : w_.global.SetForecastOn(b);
  };
  const auto setSeries = [&](bool b) {
    engine == 1 ? w_.global.SetForecastSeriesMode2(b) : w_.global.SetForecastSeriesMode(b);
  };
  if (!on) {
    setOn(true);
    setSeries(false);
  } else if (!series) {
    setSeries(true);
  } else {
    setOn(false);  // the series flag stays for the next cycle's second step
  }
}

void Analysis::startForecastRealTime(const RealTimeRun& run) {
  if (run.engine < 0 || run.engine > 1) return;
  std::atomic<bool>& busy = runs_.realTime[static_cast<size_t>(run.engine)];
  bool idle = false;
  if (!busy.compare_exchange_strong(idle, true)) {
    // The pass took the update's flag, and the calculation under way may have read its candles
    // before that update: the next pass asks again.
    w_.markNewSecond();
    return;
  }
  // Released when the task ends, and also when the runner drops it unstarted at shutdown.
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag.store(false); }
  };
  auto release = std::make_shared<Release>(busy);
  const uint64_t generation = runs_.assetGeneration.load();
  goTask([this, run, generation, release] {
    const asset::CandleList candles =
        store().GetReversedCandles(ext::kMinuteMs, false, run.From, run.To);
    if (runs_.assetGeneration.load() != generation) return;
    forecast::Forecast& engine = forecastEngine(run.engine);
    engine.CalcRealTime(run.settings, *candles);
    // A switch during the calculation: its signals belong to the previous instrument.
    if (runs_.assetGeneration.load() != generation) engine.ResetCache();
  });
}

void Analysis::ResetForecastCaches() {
  algo_->Forecast->ResetCache();
  algo_->Forecast2->ResetCache();
}

bool Analysis::RealTimeQueued(int engine) const {
  return runs_.realTime[static_cast<size_t>(engine)].load();
}

}  // namespace client
