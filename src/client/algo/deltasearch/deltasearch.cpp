#include "client/algo/deltasearch/deltasearch.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace deltasearch {

namespace {

// Starts are searched side by side, 16 at a time in four vectors of four lanes: their
// stretches are independent chains of float operations, and one chain alone would leave the
// processor waiting on each addition and division. Every lane does the same IEEE operations
// in the same order as a one-start-at-a-time walk, so the marks are the same bit for bit.
using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));
constexpr int64_t kWidth = 4;
constexpr int64_t kVectors = 4;
constexpr int64_t kGroup = kWidth * kVectors;

F4 Load(const float* p) {
  F4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

F4 Abs(F4 v) { return std::bit_cast<F4>(std::bit_cast<I4>(v) & 0x7fffffff); }

// True when every lane of a comparison result is set.
bool AllSet(I4 m) {
#if defined(__SSE2__)
  return _mm_movemask_ps(std::bit_cast<__m128>(m)) == 0xF;
#else
  return (m[0] & m[1] & m[2] & m[3]) != 0;
#endif
}

// WeightAverage32 lane by lane. Both parts nearly always have weight, so the plain weighted
// mean is taken alone when every lane has.
F4 WeightAverage(F4 a, F4 wa, F4 b, F4 wb) {
  const F4 zero{};
  const I4 both = (wa > zero) & (wb > zero);
  if (AllSet(both)) return (a * wa + b * wb) / (wa + wb);
  const F4 one = zero + 1.0f;
  const F4 weighted = (a * wa + b * wb) / (both ? wa + wb : one);
  const I4 ap = a > zero;
  const I4 bp = b > zero;
  const F4 single = ap ? a : (bp ? b : zero);
  return both ? weighted : ((ap & bp) ? (a + b) * 0.5f : single);
}

// The packed per-candle values, newest first, with a group's worth of zeros after the end so
// that lanes past the end read harmless values.
struct Flows {
  std::vector<float> buy, sell, price, weight;
};

// A group is a tail when some lane has no start or may run into the oldest candle; only then
// does each lane need its own end. A mark is NaN until the lane hits: a hit's value never is,
// as a NaN delta or weighted price fails the test.
template <bool Quote, bool Tail>
void SearchGroup(const Flows& f, int64_t r0, int64_t starts, int64_t lastEntry, int64_t steps,
                 float amount, std::vector<std::pair<int64_t, float>>& hits) {
  const F4 amt = F4{} + amount;
  const F4 none = F4{} + std::numeric_limits<float>::quiet_NaN();
  F4 buy[kVectors], sell[kVectors], price[kVectors], mark[kVectors];
  I4 limit[kVectors];
  I4 done[kVectors];  // tail groups only: hit, past the end, or no start

  auto test = [&](int64_t v) {
    const F4 d = buy[v] - sell[v];
    const F4 ad = Abs(d);
    const I4 t = Quote ? (ad * price[v] >= amt) : (ad >= amt);
    const I4 open = Tail ? ~done[v] : (mark[v] != mark[v]);
    mark[v] = (t & open) ? (Quote ? d * price[v] : d) : mark[v];
    if constexpr (Tail) done[v] |= t;
  };

  for (int64_t v = 0; v < kVectors; ++v) {
    const auto base = static_cast<size_t>(r0 + v * kWidth);
    buy[v] = Load(&f.buy[base]);
    sell[v] = Load(&f.sell[base]);
    price[v] = Load(&f.price[base]);
    mark[v] = none;
    if constexpr (Tail) {
      // The last step each lane may take; -1 for a lane without a start.
      I4 lanes{};
      for (int64_t l = 0; l < kWidth; ++l) {
        const int64_t r = r0 + v * kWidth + l;
        lanes[l] = r < starts ? static_cast<int32_t>(std::min(lastEntry - r, kMaxMin)) : -1;
      }
      limit[v] = lanes;
      done[v] = limit[v] < 0;
    }
    test(v);
  }

  for (int64_t k = 1; k <= steps; ++k) {
    I4 all = I4{} - 1;
    for (int64_t v = 0; v < kVectors; ++v) {
      if constexpr (Tail) done[v] |= (I4{} + static_cast<int32_t>(k)) > limit[v];
      const auto at = static_cast<size_t>(r0 + v * kWidth + k);
      if constexpr (Quote) {
        price[v] =
            WeightAverage(price[v], Abs(buy[v] - sell[v]), Load(&f.price[at]), Load(&f.weight[at]));
      }
      buy[v] += Load(&f.buy[at]);
      sell[v] += Load(&f.sell[at]);
      test(v);
      all &= Tail ? done[v] : (mark[v] == mark[v]);
    }
    if (AllSet(all)) break;
  }

  for (int64_t v = 0; v < kVectors; ++v) {
    for (int64_t l = 0; l < kWidth; ++l) {
      if (!std::isnan(mark[v][l])) hits.emplace_back(r0 + v * kWidth + l, mark[v][l]);
    }
  }
}

template <bool Quote>
void SearchGroup(const Flows& f, int64_t r0, int64_t starts, int64_t lastEntry, int64_t maxLen,
                 float amount, std::vector<std::pair<int64_t, float>>& hits) {
  const int64_t steps = std::min(maxLen - 1, lastEntry - r0);
  const int64_t oldest = r0 + kGroup - 1;
  if (oldest >= starts || oldest + steps > lastEntry) {
    SearchGroup<Quote, true>(f, r0, starts, lastEntry, steps, amount, hits);
  } else {
    SearchGroup<Quote, false>(f, r0, starts, lastEntry, steps, amount, hits);
  }
}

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

  // Entry r is candle n - 1 - r; the oldest candle (entry n - 1) is never read.
  const int64_t lastEntry = n - 2;
  const auto size = static_cast<size_t>(lastEntry + 1 + kGroup);
  Flows f{std::vector<float>(size), std::vector<float>(size), std::vector<float>(size),
          std::vector<float>(size)};
  for (int64_t r = 0; r <= lastEntry; ++r) {
    const market::Candle& c = candles[static_cast<size_t>(n - 1 - r)];
    const auto i = static_cast<size_t>(r);
    f.buy[i] = c.BuyFlow;
    f.sell[i] = c.SellFlow;
    f.price[i] = c.WeightPrice;
    f.weight[i] = c.AbsDelta32();
  }

  const int64_t starts = std::min(lastEntry + 1, kMaxStarts);
  std::vector<std::pair<int64_t, float>> hits;
  for (int64_t r0 = 0; r0 < starts; r0 += kGroup) {
    // Polled once per group of starts: a stop lands within some microseconds.
    if (ctx.Done()) return std::nullopt;
    if (isQuote) {
      SearchGroup<true>(f, r0, starts, lastEntry, maxLen, amount, hits);
    } else {
      SearchGroup<false>(f, r0, starts, lastEntry, maxLen, amount, hits);
    }
  }

  out.reserve(hits.size());
  for (const auto& [r, delta] : hits) {
    const market::Candle& c = candles[static_cast<size_t>(n - 1 - r)];
    out.push_back({static_cast<double>(c.CloseTs), static_cast<double>(c.ClosePrice),
                   static_cast<double>(delta)});
  }
  return out;
}

}  // namespace deltasearch
