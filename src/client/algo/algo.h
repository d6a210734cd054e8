#pragma once
// The analysis engine: the one object through which the client feeds the active instrument's
// one-minute candles to its indicators. It owns the weight store, the two forecast engines and
// one zigzag tracker per deviation level.
//
// Pure: candles and settings in, results out; the caller reads the preferences and the
// candle store. The trackers and the last-update time sit behind a reader-writer lock: the
// live update, the history rebuild and the instrument reset write, readers hold a Reader. A
// rebuild builds its trackers without that lock and takes it only to swap them in.
// Lock order: the writers' lock, then the candle store's mutex (a rebuild reads the candles
// under the writers' lock) or this engine's lock, then the weight store's mutex.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <vector>

#include "client/algo/extremum.h"
#include "client/algo/forecast/forecast.h"
#include "client/algo/prediction.h"
#include "client/algo/settings/settings.h"
#include "client/algo/weight/weight.h"
#include "core/market/candle.h"
#include "modules/runtime/worker_pool.h"

namespace algo {

// The trackers' deviations in percent, in tracker order. They equal the prediction levels'
// deviations, so a level finds its tracker by exact comparison.
inline constexpr std::array<float, 23> kDeviations = {
    0.5f,  1.0f,  2.0f,  3.0f,  4.0f,  5.0f,  6.0f,  7.0f,  8.0f,  9.0f,  10.0f, 11.0f,
    12.0f, 13.0f, 14.0f, 15.0f, 16.0f, 17.0f, 18.0f, 19.0f, 20.0f, 25.0f, 30.0f};

// The instrument's indicator settings the engine takes on an instrument switch.
struct AssetSettings {
  settings::DmaPref Dma1;
  settings::DmaPref Dma2;
  settings::AbsorbPref Absorb;
};

class Algo {
 public:
  // History rebuilds run their trackers on pool's workers and the calling thread.
  explicit Algo(runtime::WorkerPool& pool);
  Algo(const Algo&) = delete;
  Algo& operator=(const Algo&) = delete;

  // Which instrument the data belong to: each switch has a generation (a number that only
  // grows). The weight store keeps the previous instrument's minutes until the new one's
  // rebuild, so results read before it would be another instrument's.
  //
  // A switch to generation has begun: from now on the data belong to no instrument until a
  // rebuild for generation ends, and rebuilds for earlier ones are dropped. Takes no lock,
  // so it does not wait for a rebuild that runs.
  void BeginSwitch(uint64_t generation);
  // True when the weight store and the trackers hold the rebuilt history of the instrument
  // of this generation (the one named by the last reset or switch). Any thread, no lock.
  bool HasHistory(uint64_t generation) const;

  // Takes the new instrument's settings into the weight store (its series follow at the next
  // rebuild), empties every tracker and forgets the newest live minute taken. The forecast
  // engines are left alone. The data belong to generation, not yet rebuilt; without one, to
  // the current generation.
  void ResetToNewAsset(const AssetSettings& settings, uint64_t generation);
  void ResetToNewAsset(const AssetSettings& settings);
  // Empties every tracker, forgets the newest live minute and keeps the weight store's
  // settings.
  void ResetToNewAsset();

  // Live one-minute candles, oldest first. A candle older than the newest one taken so far
  // (by a live update or a rebuild) is skipped; the newest minute may come again and again.
  void Update(std::span<const market::Candle> candles);
  // The same for candles of generation's instrument; dropped once another switch began.
  void Update(std::span<const market::Candle> candles, uint64_t generation);
  // Rebuilds the weight store and every tracker from the store's complete list of one-minute
  // candles, oldest first. The list must not change until the call returns.
  void UpdateNewHistory(std::span<const market::Candle> candles);
  // The same over the list's consecutive pieces, in order (the store's day chunks), so the
  // list need not be joined into one copy. The pieces must not change until the call returns.
  void UpdateNewHistory(std::span<const std::span<const market::Candle>> pieces);
  // A rebuild from the candles of generation's instrument; nothing happens when a switch
  // to another generation came since they were read. The two above rebuild for the current one.
  void UpdateNewHistory(std::span<const std::span<const market::Candle>> pieces,
                        uint64_t generation);
  // The store's candles as consecutive lists, oldest first, each kept alive by the caller.
  using CandlePieces = std::vector<std::shared_ptr<const std::vector<market::Candle>>>;
  // The same, with the candles read by read under the writers' lock: a live update lands
  // either before the read (its candles are in it) or after the swap (onto the new state),
  // never in between, where the swap would drop it. read is not called when a switch to
  // another generation came since the count.
  void UpdateNewHistoryFrom(const std::function<CandlePieces()>& read, uint64_t generation);

  // Read access to the trackers; holds the engine's read lock while it lives. Lists and
  // spans it hands out are valid only as long as the Reader. A thread holding one must not
  // take a second one (nor call GetExtremum below): a waiting writer would block it.
  class Reader {
   public:
    // The tracker with exactly this deviation, or null.
    const Extremum* Tracker(float deviation) const;
    // The last min(count, size) extremums of that tracker, oldest first; all of them for
    // count 0, none for count < 0. Nothing when no tracker has this deviation.
    std::optional<std::span<const ExtremumItem>> GetExtremum(float deviation, int64_t count) const;
    int64_t LastUpdateTS() const { return algo_->lastUpdateTS_; }

   private:
    friend class Algo;
    explicit Reader(const Algo& a) : lock_(a.mu_), algo_(&a) {}
    std::shared_lock<std::shared_mutex> lock_;
    const Algo* algo_;
  };
  Reader Read() const { return Reader(*this); }

  // A copy of Read().GetExtremum(deviation, count), for holding across frames.
  std::optional<std::vector<ExtremumItem>> GetExtremum(float deviation, int64_t count) const;
  // The prediction lines of the tracker with this deviation at depth count (0 = all its
  // extremums), hits counted with the instrument's filter deviation; no lines when no
  // tracker has this deviation. Holds the read lock while it runs.
  Prediction GetPrediction(float deviation, int64_t count, float filterDeviation) const;

  std::shared_ptr<weight::Weight> Weight;
  std::shared_ptr<forecast::Forecast> Forecast;   // engine 0, the instrument's Forecast
  std::shared_ptr<forecast::Forecast> Forecast2;  // engine 1, the instrument's Forecast2

 private:
  void resetTrackers();
  // The rebuild itself; writeMu_ held.
  void rebuild(std::span<const std::span<const market::Candle>> pieces, uint64_t generation);

  // generation << 1 | rebuilt: one word, so that a reader sees both of the same moment.
  static uint64_t tag(uint64_t generation, bool rebuilt) {
    return generation << 1 | (rebuilt ? 1 : 0);
  }
  void resetFor(uint64_t generation);

  runtime::WorkerPool& pool_;
  // Serialises the writers of candles (live updates and rebuilds); taken before mu_. The
  // reset does not take it, so a click never waits for a rebuild.
  std::mutex writeMu_;
  // Guards the published trackers and lastUpdateTS_, held only briefly by writers.
  mutable std::shared_mutex mu_;
  std::atomic<uint64_t> data_{0};
  // OpenTs of the newest candle taken; grows until a reset, which starts it afresh.
  int64_t lastUpdateTS_ = 0;
  std::vector<std::unique_ptr<Extremum>> extremums_;
  // One per tracker, in tracker order: its lines and hits between redraws.
  std::vector<std::unique_ptr<PredictionCache>> predictions_;
};

// An engine whose rebuilds use the process-wide worker pool.
std::shared_ptr<Algo> NewAlgo();
std::shared_ptr<Algo> NewAlgo(runtime::WorkerPool& pool);

}  // namespace algo
