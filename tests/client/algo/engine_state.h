#pragma once
// What an analysis engine holds, for comparing two engines: every tracker's running state, the
// weight store's size and DMA series (prices as bits: a window without flow holds NaN; at depth
// 0 a DMA holds each entry's own price and delta) and the newest live minute taken. The absorb
// series is left out: a live minute keeps its first valid index, so after live minutes it need
// not be what a rebuild gives.
#include <bit>
#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "client/algo/algo.h"

namespace algotest {

struct TrackerState {
  std::vector<algo::ExtremumItem> extremums;
  std::vector<algo::CacheDataExtremum> cache;
  algo::Extremum::Candidate high, low;
  int64_t updateMax = 0, updateMin = 0;
  algo::ExtremumType last = algo::ExtremumNone;
  bool operator==(const TrackerState&) const = default;
};

inline void PrintTo(const TrackerState& s, std::ostream* os) {
  *os << "{" << s.extremums.size() << " extremums, " << s.cache.size() << " cached";
  if (!s.cache.empty()) *os << " up to " << s.cache.back().TS;
  *os << ", last type " << s.last << "}";
}

inline TrackerState StateOf(const algo::Extremum& e) {
  return {e.Extremums(),   e.CacheData(),   e.High(),    e.Low(),
          e.UpdateMaxTS(), e.UpdateMinTS(), e.LastType()};
}

inline std::vector<TrackerState> StatesOf(const algo::Algo& a) {
  const auto r = a.Read();
  std::vector<TrackerState> out;
  for (float d : algo::kDeviations) out.push_back(StateOf(*r.Tracker(d)));
  return out;
}

using SeriesBits = std::vector<std::pair<uint64_t, uint64_t>>;

inline SeriesBits Bits(const weight::Weight::SeriesCopy& s) {
  SeriesBits out;
  for (const weight::WeightDma& v : s.values) {
    out.emplace_back(std::bit_cast<uint64_t>(v.WeightPrice), std::bit_cast<uint64_t>(v.Delta));
  }
  return out;
}

struct EngineState {
  std::vector<TrackerState> trackers;
  size_t weightEntries = 0;
  SeriesBits dma1, dma2;
  int64_t lastUpdateTS = 0;
  bool operator==(const EngineState&) const = default;
};

inline void PrintTo(const EngineState& s, std::ostream* os) {
  *os << "{weight entries " << s.weightEntries << ", last update " << s.lastUpdateTS
      << ", tracker 0.5% ";
  if (!s.trackers.empty()) PrintTo(s.trackers.front(), os);
  *os << "}";
}

inline EngineState EngineOf(const algo::Algo& a) {
  return {StatesOf(a), a.Weight->Size(), Bits(a.Weight->Dma1Series()), Bits(a.Weight->Dma2Series()),
          a.Read().LastUpdateTS()};
}

}  // namespace algotest
