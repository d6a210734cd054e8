// The delta search's runs: one background task at a time over the one-minute candles of the
// window the pass asked for, its marks handed to the pass as a snapshot.
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "client/algo/deltasearch/deltasearch.h"
#include "client/app/thread_check.h"
#include "client/asset/asset.h"
#include "client/terminal/analysis.h"
#include "modules/ext/ext.h"

namespace client {

namespace {

const DeltaSearchList& NoMarks() {
  static const DeltaSearchList empty =
      std::make_shared<const std::vector<deltasearch::DeltaSearchItem>>();
  return empty;
}

}  // namespace

DeltaSearchList Analysis::DeltaSearchItems() const {
  std::lock_guard lk(deltaSearchMu_);
  return deltaSearchItems_ ? deltaSearchItems_ : NoMarks();
}

void Analysis::ResetDeltaSearch() {
  std::lock_guard lk(deltaSearchMu_);
  deltaSearchItems_ = NoMarks();
}

void Analysis::StopDeltaSearch() {
  if (!deltaSearch_.working.load()) return;
  deltaSearch_.stop.store(true);
  std::lock_guard lk(deltaSearchMu_);
  deltaSearchRun_.Cancel();
}

DeltaSearchList Analysis::GetDeltaSearch(bool force, double amount, int64_t min, bool isQuote,
                                         int64_t from, int64_t to) {
  app::CheckMainThread("Analysis::GetDeltaSearch");
  // Taken when read, like the pass does, so that a minute arriving meanwhile is not cleared
  // unseen; while a search runs the request waits for the next call.
  const bool due = force || w_.takeNewMinute();
  bool idle = false;
  if (due && !deltaSearch_.working.compare_exchange_strong(idle, true)) {
    w_.markNewMinute();
  } else if (due) {
    const uint64_t generation = runs_.assetGeneration.load();
    CandleList candles =
        store().GetCandles(ext::kMinuteMs, false, deltasearch::SpanFrom(from, to), to);
    if (!candles || candles->empty()) {
      ResetDeltaSearch();
      deltaSearch_.working.store(false);
      return NoMarks();
    }
    // A stop asked of an earlier run (one that ended meanwhile) must not end this one.
    deltaSearch_.stop.store(false);
    runtime::Context run;
    {
      std::lock_guard lk(deltaSearchMu_);
      deltaSearchRun_ = run;
    }
    // Released when the task ends, and also when the runner drops it unstarted at shutdown.
    struct Release {
      std::atomic<bool>& flag;
      ~Release() { flag.store(false); }
    };
    auto release = std::make_shared<Release>(deltaSearch_.working);
    const float threshold = deltasearch::AmountToFloat(amount);
    goTask([this, run, candles, threshold, min, isQuote, generation, release] {
      deltaSearchCalc(run, *candles, threshold, min, isQuote, generation);
    });
  }
  return DeltaSearchItems();
}

void Analysis::deltaSearchCalc(runtime::Context run, std::span<const market::Candle> candles,
                               float amount, int64_t min, bool isQuote, uint64_t generation) {
  const std::stop_callback onExit(w_.ctx.Token(), [run]() mutable { run.Cancel(); });
  std::optional<std::vector<deltasearch::DeltaSearchItem>> marks =
      deltasearch::Calc(amount, min, isQuote, candles, run);
  if (!marks) {
    deltaSearch_.stop.store(false);
    return;
  }
  auto list = std::make_shared<const std::vector<deltasearch::DeltaSearchItem>>(std::move(*marks));
  std::lock_guard lk(deltaSearchMu_);
  // Marks of an instrument no longer active never replace the new one's.
  if (runs_.assetGeneration.load() != generation) return;
  deltaSearchItems_ = std::move(list);
}

bool Analysis::TakeDeltaSearchForce() { return runs_.deltaSearchForce.exchange(false); }

TuningState Analysis::DeltaSearchState() const { return deltaSearch_.State(); }

}  // namespace client
