// The impulse engine's runs: the marks the pass shows, and the tuning on the worker pool with
// the instrument and the run it belongs to.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "client/algo/impulse/impulse.h"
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

namespace {

using Marks = std::shared_ptr<const std::vector<impulse::ImpulseItem>>;

// A dropped Analysis waits this long for its tuning's last evaluations.
constexpr int64_t kDrainBoundMs = 30'000;

Marks NoMarks() { return std::make_shared<const std::vector<impulse::ImpulseItem>>(); }

}  // namespace

// Main thread, apart from the engine, which locks itself.
struct Analysis::ImpulseRuns {
  impulse::Tuning engine;
  // The current run's cancellation; raised by an instrument switch and by Exit.
  runtime::Context run;
  std::optional<std::stop_callback<std::function<void()>>> cancelOnExit;
  // The marks of the last live update; emptied by the reset for a new instrument.
  Marks items = NoMarks();

  ~ImpulseRuns() {
    run.Cancel();
    if (!engine.WaitIdle(kDrainBoundMs)) logger::Error("impulse tuning did not drain");
  }
};

std::shared_ptr<Analysis::ImpulseRuns> Analysis::newImpulseRuns() {
  return std::make_shared<ImpulseRuns>();
}

bool Analysis::StartImpulseTuning() {
  app::CheckMainThread("Analysis::StartImpulseTuning");
  if (impulseTuning_.working.load()) return false;  // its banner shows
  const auto refuse = [this](const char* why) {
    setImpulseNote(std::string("Impulse tuning cannot start: ") + why);
    return false;
  };
  setImpulseNote("");
  const int64_t left = w_.chart.autoFindLeftTime;
  const int64_t right = w_.chart.autoFindRightTime;
  if (left == 0 || right == 0) return refuse("the window has no candles");
  // A run cancelled by a switch may still be draining: it keeps the engine until then.
  if (!ImpulseTuningDrained()) return refuse("the previous tuning is still ending");
  // The switch count first, then the settings, the instrument and the candles: should a
  // switch come between, they may be of the new instrument (or mixed), and every result is
  // dropped.
  const uint64_t switches = runs_.assetGeneration.load();
  const passet::ImpulsePref settings = w_.prefs.GetImpulse();
  const int64_t tf = impulse::TimeFrameMs(settings);
  if (tf <= 0) return refuse("its time frame \"TF:\" is not set");
  const market::Stock started = store().GetStock();
  const asset::CandleList candles = store().GetReversedCandles(tf, false, left, right);

  const uint64_t token = impulseTuning_.generation.fetch_add(1) + 1;
  impulseTuning_.progress.store(0);
  impulseTuning_.bestProfit.store(0);
  impulseTuning_.stop.store(false);
  impulseTuning_.working.store(true);
  // Writes into the instrument's settings only for this run, while it is the current one and
  // no switch came since it started, not even one back to the same instrument; false when it
  // wrote nothing. A switch counts and reloads the preferences under the switch lock, so the check
  // and the write see the same instrument.
  auto write = [this, token, switches](auto&& fn) {
    const auto lk = w_.lockSwitch();
    if (w_.ctx.Done() || impulseTuning_.generation.load() != token ||
        runs_.assetGeneration.load() != switches) {
      return false;
    }
    fn(w_.prefs);
    return true;
  };
  auto onImprove = [this, write](const impulse::TuningResult& best) {
    write([&](passet::PAsset& pa) {
      pa.SetImpulse(best.Settings);
      impulseTuning_.bestProfit.store(best.Profit);
    });
  };
  auto done = [this, write, token, started](const impulse::TuningResult& best) {
    const bool stored = write([&](passet::PAsset& pa) {
      pa.SetImpulse(best.Settings);
      pa.Save();
      impulseTuning_.bestProfit.store(best.Profit);
      impulseTuning_.progress.store(impulse_->engine.ProgressBar());
    });
    if (!stored) {
      logger::Info("impulse tuning result dropped: the run for", started.String(), "was cancelled");
    }
    if (impulseTuning_.generation.load() == token) {
      impulseTuning_.stop.store(false);
      impulseTuning_.working.store(false);
    }
  };
  runtime::Context run;
  if (!impulse_->engine.ImpulseAutoTuning(*candles, settings, w_.indicators.seriesFee,
                                          runtime::Workers(), run, std::move(onImprove),
                                          std::move(done))) {
    impulseTuning_.working.store(false);
    return refuse("the previous tuning is still ending");
  }
  impulse_->cancelOnExit.reset();
  impulse_->run = run;
  impulse_->cancelOnExit.emplace(w_.ctx.Token(), [run]() mutable { run.Cancel(); });
  return true;
}

void Analysis::StopImpulseTuning() {
  impulseTuning_.stop.store(true);
  // The engine forgets a stop asked while nothing runs, and a start clears the flag: it cannot
  // end the next run at its first row.
  impulse_->engine.ForceStop();
}

bool Analysis::ImpulseTuningDrained() const { return !impulse_->engine.IsWorking(); }

void Analysis::ResetImpulses() {
  app::CheckMainThread("Analysis::ResetImpulses");
  impulseTuning_.generation.fetch_add(1);
  impulse_->run.Cancel();
  impulseTuning_.working.store(false);
  impulseTuning_.stop.store(false);
  impulse_->items = NoMarks();
  setImpulseNote("");
}

ImpulseFrame Analysis::impulseFrame(bool liveUpdate) {
  ImpulseFrame f;
  f.working = impulseTuning_.working.load();
  if (f.working) {
    impulseTuning_.progress.store(impulse_->engine.ProgressBar());
  } else if (w_.indicators.impulseOn) {
    f.items = ImpulseMarks(liveUpdate);
  }
  f.note = ImpulseTuningNote(&f.noteSinceNs);
  f.progress = impulseTuning_.progress.load();
  f.bestProfit = impulseTuning_.bestProfit.load();
  return f;
}

std::shared_ptr<const std::vector<impulse::ImpulseItem>> Analysis::ImpulseMarks(bool liveUpdate) {
  app::CheckMainThread("Analysis::ImpulseMarks");
  const passet::ImpulsePref s = w_.prefs.GetImpulse();
  if (!s.Tuned) return NoMarks();
  if (!liveUpdate) return impulse_->items;
  const int64_t tf = impulse::TimeFrameMs(s);
  if (tf <= 0) return impulse_->items;
  // The window of the pass about to run, from an hour before its left edge.
  const asset::CandleList candles = store().GetReversedCandles(
      tf, false, w_.global.TimeLeftI() - ext::kHourMs, w_.global.TimeRightI());
  impulse_->items =
      std::make_shared<const std::vector<impulse::ImpulseItem>>(impulse::GetImpulse(*candles, s));
  return impulse_->items;
}

TuningState Analysis::ImpulseTuningState() const { return impulseTuning_.State(); }

void Analysis::setImpulseNote(std::string text) {
  const int64_t now = runtime::clock().MonotonicNs();
  std::lock_guard lk(notesMu_);
  impulseNote_ = {.text = std::move(text), .sinceNs = now};
}

std::string Analysis::ImpulseTuningNote(int64_t* sinceNs) const {
  std::lock_guard lk(notesMu_);
  if (sinceNs != nullptr) *sinceNs = impulseNote_.sinceNs;
  return impulseNote_.text;
}

}  // namespace client
