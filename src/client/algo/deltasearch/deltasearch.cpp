#include "client/algo/deltasearch/deltasearch.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>

namespace deltasearch {

namespace {

// The per-candle values the search reads, packed and newest first so that neighbouring
// starts read neighbouring entries.
struct Flow {
  float buy;
  float sell;
  float price;   // weighted price
  float weight;  // |buy - sell|
};

// Starts searched side by side: their stretches are independent chains of float operations,
// and interleaving them keeps the processor busy instead of waiting on one chain.
constexpr int64_t kLanes = 8;

struct Lane {
  float buy;
  float sell;
  float price;
  bool alive;
  bool hit;
  float delta;  // the mark's value once hit
};

}  // namespace

float WeightAverage32(float a, float wa, float b, float wb) {
  if (wa > 0.0f && wb > 0.0f) return (a * wa + b * wb) / (wa + wb);
  if (a > 0.0f && b > 0.0f) return (a + b) * 0.5f;
  if (a > 0.0f) return a;
  if (b > 0.0f) return b;
  return 0.0f;
}

int64_t SpanFrom(int64_t from, int64_t to) {
  int64_t earliest = 0;
  if (__builtin_sub_overflow(to, kMaxSpanMs, &earliest))
    earliest = std::numeric_limits<int64_t>::min();
  return std::max(from, earliest);
}

float AmountToFloat(double amount) {
  // Round to nearest as the hardware does, without converting an out-of-range value (which
  // C++ leaves undefined): beyond the midpoint above the largest float lies infinity.
  constexpr double kLargest = static_cast<double>(FLT_MAX);
  constexpr double kMidpoint = kLargest + 0x1p103;
  const double m = std::fabs(amount);
  if (m > kLargest) {
    const float big = m >= kMidpoint ? std::numeric_limits<float>::infinity() : FLT_MAX;
    return amount < 0 ? -big : big;
  }
  return static_cast<float>(amount);
}

std::optional<std::vector<DeltaSearchItem>> Calc(float amount, int64_t min, bool isQuote,
                                                 std::span<const market::Candle> candles,
                                                 const runtime::Context& ctx) {
  std::vector<DeltaSearchItem> out;
  const auto n = static_cast<int64_t>(candles.size());
  if (ctx.Done()) return std::nullopt;
  if (n < 2) return out;
  const int64_t maxLen = std::clamp<int64_t>(min, 1, kMaxMin);

  // Entry r is candle n - 1 - r. The oldest candle (entry n - 1) is never read.
  std::vector<Flow> flow(static_cast<size_t>(n - 1));
  for (int64_t r = 0; r < n - 1; ++r) {
    const market::Candle& c = candles[static_cast<size_t>(n - 1 - r)];
    flow[static_cast<size_t>(r)] = {c.BuyFlow, c.SellFlow, c.WeightPrice, c.AbsDelta32()};
  }
  const int64_t starts = std::min(n - 1, kMaxStarts);
  const int64_t lastEntry = n - 2;

  auto test = [&](Lane& s) {
    const float d = s.buy - s.sell;
    const float ad = std::fabs(d);
    const bool hit = isQuote ? ad * s.price >= amount : ad >= amount;
    if (hit) {
      s.hit = true;
      s.alive = false;
      s.delta = isQuote ? d * s.price : d;
    }
  };

  std::array<Lane, kLanes> lanes{};
  for (int64_t r0 = 0; r0 < starts; r0 += kLanes) {
    // Polled once per group of starts: a stop lands within a few microseconds.
    if (ctx.Done()) return std::nullopt;
    const int64_t count = std::min(kLanes, starts - r0);
    int64_t alive = 0;
    for (int64_t l = 0; l < count; ++l) {
      const Flow& f = flow[static_cast<size_t>(r0 + l)];
      Lane& s = lanes[static_cast<size_t>(l)];
      s = {f.buy, f.sell, f.price, true, false, 0.0f};
      test(s);
      if (s.alive) ++alive;
    }
    for (int64_t k = 1; k < maxLen && alive > 0; ++k) {
      for (int64_t l = 0; l < count; ++l) {
        Lane& s = lanes[static_cast<size_t>(l)];
        if (!s.alive) continue;
        const int64_t r = r0 + l + k;
        if (r > lastEntry) {
          s.alive = false;
          --alive;
          continue;
        }
        const Flow& f = flow[static_cast<size_t>(r)];
        if (isQuote)
          s.price = WeightAverage32(s.price, std::fabs(s.buy - s.sell), f.price, f.weight);
        s.buy += f.buy;
        s.sell += f.sell;
        test(s);
        if (!s.alive) --alive;
      }
    }
    for (int64_t l = 0; l < count; ++l) {
      const Lane& s = lanes[static_cast<size_t>(l)];
      if (!s.hit) continue;
      const market::Candle& c = candles[static_cast<size_t>(n - 1 - (r0 + l))];
      out.push_back({static_cast<double>(c.CloseTs), static_cast<double>(c.ClosePrice),
                     static_cast<double>(s.delta)});
    }
  }
  return out;
}

}  // namespace deltasearch
