#pragma once
// Helpers shared by the series and the level readers of the weight store.
#include <algorithm>
#include <cstdint>
#include <limits>

namespace weight::internal {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A minute count cut into the signed 32-bit range of the stored minutes: a range bound far
// outside it still means "everything before" or "everything after".
inline int32_t ClampMinute(int64_t m) {
  return static_cast<int32_t>(std::clamp<int64_t>(m, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace weight::internal
