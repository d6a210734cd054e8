#include "client/algo/algo.h"

#include <algorithm>

namespace algo {

Algo::Algo(runtime::WorkerPool& pool)
    : Weight(weight::NewWeight()),
      Forecast(forecast::NewForecast(1440, 720, 0)),
      Forecast2(forecast::NewForecast(1440, 720, 1)),
      pool_(pool) {
  extremums_.reserve(kDeviations.size());
  for (float d : kDeviations) {
    extremums_.push_back(NewExtremum(d));
    predictions_.push_back(std::make_unique<PredictionCache>());
  }
}

void Algo::BeginSwitch(uint64_t generation) { data_.store(tag(generation, false)); }

bool Algo::HasHistory(uint64_t generation) const { return data_.load() == tag(generation, true); }

void Algo::ResetToNewAsset(const AssetSettings& settings, uint64_t generation) {
  std::unique_lock lock(mu_);
  Weight->SetDma1(settings.Dma1.DepthMin);
  Weight->SetDma2(settings.Dma2.DepthMin);
  Weight->SetAbsorb(settings.Absorb.Depth);
  Weight->SetAbsorbIsQuote(settings.Absorb.IsQuote);
  resetFor(generation);
}

void Algo::ResetToNewAsset(const AssetSettings& settings) {
  ResetToNewAsset(settings, data_.load() >> 1);
}

void Algo::ResetToNewAsset() {
  std::unique_lock lock(mu_);
  resetFor(data_.load() >> 1);
}

void Algo::resetFor(uint64_t generation) {
  resetTrackers();
  // The live path starts afresh: a newest minute kept from before would hold back every live
  // minute older than it.
  lastUpdateTS_ = 0;
  data_.store(tag(generation, false));
}

void Algo::resetTrackers() {
  for (auto& t : extremums_) t->reset();
}

void Algo::Update(std::span<const market::Candle> candles) { Update(candles, data_.load() >> 1); }

void Algo::Update(std::span<const market::Candle> candles, uint64_t generation) {
  std::lock_guard write(writeMu_);
  std::unique_lock lock(mu_);
  if (data_.load() >> 1 != generation) return;
  for (const market::Candle& c : candles) {
    if (lastUpdateTS_ > c.OpenTs) continue;
    lastUpdateTS_ = c.OpenTs;
    Weight->AppendOrUpdateCandle(c);
    // The same filter as the rebuild: a minute without trades carries no usable prices and
    // must not move the candidates (a zero low would confirm a swing to 0).
    if (c.IsEmpty()) continue;
    for (auto& t : extremums_) t->update(c);
  }
}

void Algo::UpdateNewHistory(std::span<const market::Candle> candles) {
  const std::span<const market::Candle> one[] = {candles};
  UpdateNewHistory(one);
}

void Algo::UpdateNewHistory(std::span<const std::span<const market::Candle>> pieces) {
  UpdateNewHistory(pieces, data_.load() >> 1);
}

void Algo::UpdateNewHistory(std::span<const std::span<const market::Candle>> pieces,
                            uint64_t generation) {
  // One writer at a time, so live candles wait for the rebuild and follow it.
  std::lock_guard write(writeMu_);
  rebuild(pieces, generation);
}

void Algo::UpdateNewHistoryFrom(const std::function<CandlePieces()>& read, uint64_t generation) {
  std::lock_guard write(writeMu_);
  if (data_.load() >> 1 != generation) return;
  const CandlePieces lists = read();
  std::vector<std::span<const market::Candle>> pieces;
  pieces.reserve(lists.size());
  for (const auto& l : lists) pieces.emplace_back(*l);
  rebuild(pieces, generation);
}

void Algo::rebuild(std::span<const std::span<const market::Candle>> pieces, uint64_t generation) {
  // The new state is built without the engine's lock and swapped in at the end: readers and a
  // reset wait only for the swap. Candles read before a switch are the previous instrument's.
  if (data_.load() >> 1 != generation) return;
  std::vector<std::unique_ptr<Extremum>> built(kDeviations.size());
  // Job 0, the longest, rebuilds the weight store (which swaps itself in); the others one
  // tracker each.
  const runtime::Context never;
  pool_.ParallelFor(static_cast<int64_t>(built.size()) + 1, never, [&](int64_t i) {
    if (i == 0) {
      Weight->SetCandles(pieces);
    } else {
      const auto k = static_cast<size_t>(i - 1);
      built[k] = NewExtremum(kDeviations[k]);
      built[k]->recalc(pieces);
    }
  });
  int64_t newest = 0;
  for (const auto& piece : pieces) {
    for (const market::Candle& c : piece) newest = std::max(newest, c.OpenTs);
  }
  std::vector<std::unique_ptr<PredictionCache>> caches;
  caches.reserve(built.size());
  for (size_t k = 0; k < built.size(); ++k) caches.push_back(std::make_unique<PredictionCache>());
  {
    std::unique_lock lock(mu_);
    // A reset since the start keeps its empty trackers: these are the previous instrument's.
    if (data_.load() >> 1 != generation) return;
    extremums_.swap(built);
    predictions_.swap(caches);
    // The rebuild has fed every minute up to its newest one: a live reply still carrying
    // those older minutes must not feed them a second time.
    lastUpdateTS_ = std::max(lastUpdateTS_, newest);
    // A switch that began meanwhile keeps the data unclaimed.
    uint64_t unbuilt = tag(generation, false);
    data_.compare_exchange_strong(unbuilt, tag(generation, true));
  }
  // The previous trackers are freed here, without the lock.
}

const Extremum* Algo::Reader::Tracker(float deviation) const {
  for (const auto& t : algo_->extremums_) {
    if (t->Deviation() == deviation) return t.get();
  }
  return nullptr;
}

std::optional<std::span<const ExtremumItem>> Algo::Reader::GetExtremum(float deviation,
                                                                       int64_t count) const {
  const Extremum* t = Tracker(deviation);
  if (t == nullptr) return std::nullopt;
  std::span<const ExtremumItem> all(t->Extremums());
  if (count < 0) return all.first(0);
  if (count == 0 || static_cast<uint64_t>(count) >= all.size()) return all;
  return all.last(static_cast<size_t>(count));
}

std::optional<std::vector<ExtremumItem>> Algo::GetExtremum(float deviation, int64_t count) const {
  const Reader r = Read();
  const auto items = r.GetExtremum(deviation, count);
  if (!items) return std::nullopt;
  return std::vector<ExtremumItem>(items->begin(), items->end());
}

std::shared_ptr<Algo> NewAlgo() { return std::make_shared<Algo>(runtime::Workers()); }

std::shared_ptr<Algo> NewAlgo(runtime::WorkerPool& pool) { return std::make_shared<Algo>(pool); }

}  // namespace algo
