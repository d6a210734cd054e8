#pragma once
// The delta search: for each recent one-minute candle, walk back over a short stretch of
// candles ending there and mark the candle when the summed delta (in quote mode: the summed
// delta times the stretch's running weighted price) reaches a threshold in absolute value.
//
// A pure engine: candles and settings in, marks out. The caller runs Calc on a background
// task with a context of its own for each run; cancelling that context ends the run without a
// result, so a stop meant for one run can never end the next. The caller also remembers which
// instrument a run was started for and drops a result that arrives after a switch.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/market/candle.h"
#include "modules/ext/ext.h"
#include "modules/runtime/context.h"

namespace deltasearch {

// At most this many candles (the newest) start a stretch.
inline constexpr int64_t kMaxStarts = 10080;
// The longest stretch, in candles; longer settings are cut to it.
inline constexpr int64_t kMaxMin = 1440;
// How far back from the end of the window the candles are taken.
inline constexpr int64_t kMaxSpanMs = ext::kWeekMs;

struct DeltaSearchItem {
  double TS = 0;     // close time (Unix ms) of the candle the stretch ends at
  double Price = 0;  // that candle's close price
  double Delta = 0;  // signed summed delta, or in quote mode that times the weighted price
  bool operator==(const DeltaSearchItem&) const = default;
};

// Weighted price of two parts, each weighted by its own weight when both weights are
// positive; otherwise the mean of the positive prices, or 0 when neither is positive.
float WeightAverage32(float a, float wa, float b, float wb);

// Start of the candles to search for a window [from, to] (Unix ms): at most a week before to.
int64_t SpanFrom(int64_t from, int64_t to);

// The threshold in single precision; magnitudes beyond the float range become infinite.
float AmountToFloat(double amount);

// Marks over one-minute candles with trades, oldest first, the newest start first. The oldest
// candle is neither a start nor summed. amount <= 0 marks every start at its own candle; a
// NaN amount marks nothing. min < 1 acts as 1. Returns nothing when ctx is cancelled before
// the search ends.
std::optional<std::vector<DeltaSearchItem>> Calc(float amount, int64_t min, bool isQuote,
                                                 std::span<const market::Candle> candles,
                                                 const runtime::Context& ctx);

}  // namespace deltasearch
