// The impulse engine's runs: the marks the pass shows, and the tuning on the worker pool with
// the instrument and the run it belongs to.
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "client/algo/impulse/impulse.h"
#include "client/app/thread_check.h"
#include "client/asset/asset.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/client.h"
#include "client/terminal/draw_pass.h"
#include "modules/ext/ext.h"
#include "modules/logger/logger.h"
#include "modules/runtime/worker_pool.h"

namespace client {

namespace {

using Marks = std::shared_ptr<const std::vector<impulse::ImpulseItem>>;

// A dropped client waits this long for its tuning's last evaluations.
constexpr int64_t kDrainBoundMs = 30'000;

Marks NoMarks() { return std::make_shared<const std::vector<impulse::ImpulseItem>>(); }

}  // namespace

// Main thread, apart from the engine, which locks itself.
struct Client::ImpulseRuns {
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

std::shared_ptr<Client::ImpulseRuns> Client::newImpulseRuns() {
  return std::make_shared<ImpulseRuns>();
}

bool Client::StartImpulseTuning() {
  app::CheckMainThread("Client::StartImpulseTuning");
  const int64_t left = chart.autoFindLeftTime;
  const int64_t right = chart.autoFindRightTime;
  if (left == 0 || right == 0) return false;
  // A run cancelled by a switch may still be draining: it keeps the engine until then.
  if (impulseTuning.working.load() || !ImpulseTuningDrained()) return false;
  // The switch count first, then the settings, the instrument and the candles: should a
  // switch come between, they may be of the new instrument (or mixed), and every result is
  // dropped.
  const uint64_t switches = analysis.assetGeneration.load();
  const passet::ImpulsePref settings = prefs->GetImpulse();
  const int64_t tf = impulse::TimeFrameMs(settings);
  if (tf <= 0) return false;
  const market::Stock started = asset->GetStock();
  const asset::CandleList candles = asset->GetReversedCandles(tf, false, left, right);

  const uint64_t token = impulseTuning.generation.fetch_add(1) + 1;
  impulseTuning.progress.store(0);
  impulseTuning.bestProfit.store(0);
  impulseTuning.stop.store(false);
  impulseTuning.working.store(true);
  // Writes into the instrument's settings only for this run, while it is the current one and
  // no switch came since it started, not even one back to the same instrument; false when it
  // wrote nothing. A switch counts and reloads the preferences under the switch lock, so the check
  // and the write see the same instrument.
  auto write = [this, token, switches](auto&& fn) {
    const auto lk = hub().LockSwitch();
    if (ctx.Done() || impulseTuning.generation.load() != token ||
        analysis.assetGeneration.load() != switches) {
      return false;
    }
    fn(*prefs);
    return true;
  };
  auto onImprove = [this, write](const impulse::TuningResult& best) {
    write([&](passet::PAsset& pa) {
      pa.SetImpulse(best.Settings);
      impulseTuning.bestProfit.store(best.Profit);
    });
  };
  auto done = [this, write, token, started](const impulse::TuningResult& best) {
    const bool stored = write([&](passet::PAsset& pa) {
      pa.SetImpulse(best.Settings);
      pa.Save();
      impulseTuning.bestProfit.store(best.Profit);
      impulseTuning.progress.store(impulse_->engine.ProgressBar());
    });
    if (!stored) {
      logger::Info("impulse tuning result dropped: the run for", started.String(), "was cancelled");
    }
    if (impulseTuning.generation.load() == token) {
      impulseTuning.stop.store(false);
      impulseTuning.working.store(false);
    }
  };
  runtime::Context run;
  if (!impulse_->engine.ImpulseAutoTuning(*candles, settings, indicators.seriesFee,
                                          runtime::Workers(), run, std::move(onImprove),
                                          std::move(done))) {
    impulseTuning.working.store(false);
    return false;
  }
  impulse_->cancelOnExit.reset();
  impulse_->run = run;
  impulse_->cancelOnExit.emplace(ctx.Token(), [run]() mutable { run.Cancel(); });
  return true;
}

void Client::StopImpulseTuning() {
  impulseTuning.stop.store(true);
  // The engine forgets a stop asked while nothing runs, and a start clears the flag: it cannot
  // end the next run at its first row.
  impulse_->engine.ForceStop();
}

bool Client::ImpulseTuningDrained() const { return !impulse_->engine.IsWorking(); }

void Client::ResetImpulses() {
  app::CheckMainThread("Client::ResetImpulses");
  impulseTuning.generation.fetch_add(1);
  impulse_->run.Cancel();
  impulseTuning.working.store(false);
  impulseTuning.stop.store(false);
  impulse_->items = NoMarks();
}

ImpulseFrame Client::impulseFrame(bool liveUpdate) {
  ImpulseFrame f;
  f.working = impulseTuning.working.load();
  if (f.working) {
    impulseTuning.progress.store(impulse_->engine.ProgressBar());
  } else if (indicators.impulseOn) {
    f.items = ImpulseMarks(liveUpdate);
  }
  f.progress = impulseTuning.progress.load();
  f.bestProfit = impulseTuning.bestProfit.load();
  return f;
}

std::shared_ptr<const std::vector<impulse::ImpulseItem>> Client::ImpulseMarks(bool liveUpdate) {
  app::CheckMainThread("Client::ImpulseMarks");
  const passet::ImpulsePref s = prefs->GetImpulse();
  if (!s.Tuned) return NoMarks();
  if (!liveUpdate) return impulse_->items;
  const int64_t tf = impulse::TimeFrameMs(s);
  if (tf <= 0) return impulse_->items;
  // The window of the pass about to run, from an hour before its left edge.
  const asset::CandleList candles =
      asset->GetReversedCandles(tf, false, p->TimeLeftI() - ext::kHourMs, p->TimeRightI());
  impulse_->items =
      std::make_shared<const std::vector<impulse::ImpulseItem>>(impulse::GetImpulse(*candles, s));
  return impulse_->items;
}

}  // namespace client
