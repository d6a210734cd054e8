// The smart levels of the user's zone, at the period the smart-level commands set.
#include <vector>

#include "client/algo/algo.h"
#include "client/algo/smartlevel/smartlevel.h"
#include "client/passet/passet.h"
#include "client/terminal/client.h"

namespace client {

std::vector<passet::SmartLevelItem> Client::ZoneLevels(int64_t from, int64_t to) const {
  const int64_t tf =
      smartlevel::StepMinutes(indicators.smartLevelTf, indicators.smartLevelTfMultiplier);
  return smartlevel::GetSmartLevelZone(*algo->Weight, from, to, tf);
}

}  // namespace client
