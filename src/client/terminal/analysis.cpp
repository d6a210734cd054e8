// The engine's side of the session: the instrument switch, the history rebuild and the live
// update, and the switch count every run checks its results against.
#include "client/terminal/analysis.h"

#include <utility>

#include "client/algo/algo.h"
#include "client/asset/asset.h"
#include "client/passet/passet.h"
#include "modules/runtime/task_runner.h"

namespace client {

Analysis::Analysis(Wiring w) : w_(std::move(w)), algo_(algo::NewAlgo()) {}

Analysis::~Analysis() = default;

const algo::Algo& Analysis::engine() const { return *algo_; }

weight::Weight& Analysis::weightStore() const { return *algo_->Weight; }

void Analysis::goTask(std::function<void()> fn) { w_.tasks.Start(std::move(fn)); }

void Analysis::BeginSwitch() {
  // The engine's minutes stop counting as any instrument's before the preferences change, so
  // no result made from them reaches the new instrument's file.
  algo_->BeginSwitch(runs_.assetGeneration.load() + 1);
}

void Analysis::EndSwitch() {
  const uint64_t generation = runs_.assetGeneration.load() + 1;
  // The new instrument's preferences are loaded: take its weight settings from there before
  // the engine's lock is taken.
  passet::PAsset& prefs = w_.prefs;
  const algo::AssetSettings settings{
      .Dma1 = prefs.Dma1(), .Dma2 = prefs.Dma2(), .Absorb = prefs.Absorb()};
  algo_->ResetToNewAsset(settings, generation);
  // Counted once the engine is reset: a rebuild that reads this count reads the new
  // instrument's candles into a reset engine.
  runs_.assetGeneration.store(generation);
  const passet::ForecastPref f1 = prefs.GetForecast();
  const passet::ForecastPref f2 = prefs.GetForecast2();
  algo_->Forecast->SetStepDepth(f1.StepMin, f1.DepthMin);
  algo_->Forecast2->SetStepDepth(f2.StepMin, f2.DepthMin);
  // What the last tunings said was about the previous instrument's window.
  for (int e : {0, 1}) setForecastNote(e, "");
}

uint64_t Analysis::SwitchGeneration() const { return runs_.assetGeneration.load(); }

void Analysis::LiveUpdate(std::span<const market::Candle> live, uint64_t generation) {
  algo_->Update(live, generation);
}

void Analysis::RebuildHistory() {
  // Counted before the candles are read: candles of an instrument switched away from since
  // are dropped by the engine.
  const uint64_t generation = runs_.assetGeneration.load();
  if (beforeRebuildLock_) beforeRebuildLock_();
  // Day pieces that never change: the rebuild reads them without the store's lock while live
  // updates and an instrument switch go on, and only the days written since the last rebuild
  // are copied. They are taken under the engine's writers' lock, so that a live reply the
  // hub worker handles meanwhile is either in them or follows the rebuild.
  algo_->UpdateNewHistoryFrom([this] { return store().GetAllCandleChunks(); }, generation);
  // Counting every prediction line's hits from scratch takes tens of milliseconds on a busy
  // market: done here for the levels shown, not in the first redraw on the main thread.
  const passet::Prediction shown = w_.prefs.GetPrediction();
  if (shown.On) {
    for (const passet::PredDev& d : shown.Deviations) {
      if (d.On) (void)algo_->GetPrediction(d.Deviation, 0, shown.FilterDeviation);
    }
  }
  rebuilds_.fetch_add(1);
  if (w_.prefs.DeltaSearch()) runs_.deltaSearchForce.store(true);
}

std::optional<uint64_t> Analysis::AnalysisGeneration() const {
  const uint64_t generation = runs_.assetGeneration.load();
  if (!algo_->HasHistory(generation)) return std::nullopt;
  return generation;
}

}  // namespace client
