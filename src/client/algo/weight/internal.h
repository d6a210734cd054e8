#pragma once
// Helpers shared by the series and the level readers of the weight store.
#include <algorithm>
#include <cstdint>
#include <limits>

namespace weight::internal {

// Window sums over entries. Only entries with a non-zero delta take part, and nonZero counts
// them: a window without any is weightless, decided exactly instead of by a rounded sum.
struct Sums {
  double wabs = 0;  // sum of WeightPrice * |Delta|
  double abs = 0;   // sum of |Delta|
  double delta = 0;
  int64_t nonZero = 0;
};

// The sums of a moving average's newest window without its newest entry, kept while live
// updates of that entry arrive; `last` is the newest entry's index, -1 when nothing is kept.
struct LiveBase {
  int64_t last = -1;
  int64_t depth = -1;
  Sums sums;
};

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A minute count cut into the signed 32-bit range of the stored minutes: a range bound far
// outside it still means "everything before" or "everything after".
inline int32_t ClampMinute(int64_t m) {
  return static_cast<int32_t>(std::clamp<int64_t>(m, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace weight::internal
