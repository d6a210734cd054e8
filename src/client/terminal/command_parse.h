#pragma once
// Command strings ("prefix|parameter") and the arithmetic of the stepping commands and keys:
// pure functions, so every bound is checked without a client.
#include <cstdint>
#include <string>
#include <string_view>

#include "modules/ext/error.h"
#include "modules/ext/ext.h"

namespace client {

struct ModeParam {
  std::string prefix;
  std::string param;
};

// Splits an object identifier at its first '|' into two non-empty parts.
ext::Result<ModeParam> StringToModeParam(std::string_view text);
// Decimal digits only, at most 4294967295.
ext::Result<uint32_t> ParamToUint32(std::string_view text);
// "prefix|number".
std::string PID(std::string_view prefix, uint32_t number);

// The longest time frame the keys and the menu offer, four weeks.
inline constexpr int64_t kLongestTimeframe = 4 * ext::kWeekMs;
// Time-frame keys: the next larger and smaller frame in ms. Smaller returns tf itself at one
// minute; larger goes no further than kLongestTimeframe, and keeps a longer tf as it is.
int64_t NextTimeframe(int64_t tf);
int64_t PrevTimeframe(int64_t tf);

// Ruler-cluster bands: 0..5 by one, then by five up to 20.
double ClusterZonesUp(double z);
double ClusterZonesDown(double z);

// The smart-level period, a count of a unit in ms.
struct SmartLevelPeriod {
  int64_t count = 1;
  int64_t unit = 60'000;
  bool operator==(const SmartLevelPeriod&) const = default;
};
SmartLevelPeriod SmartLevelPeriodUp(SmartLevelPeriod p);
SmartLevelPeriod SmartLevelPeriodDown(SmartLevelPeriod p);
SmartLevelPeriod SmartLevelNextUnit(SmartLevelPeriod p);

// Fee per trade in percent: steps of 0.01 below 0.5, of 0.1 from there; never below 0.
double SeriesFeeUp(double fee);
double SeriesFeeDown(double fee);

// Delta-search amount: 1, 2, ... 9, 10, 20, ... 90, 100, 200, ...; down never below 1.
double DeltaAmountUp(double amount);
double DeltaAmountDown(double amount);

}  // namespace client
