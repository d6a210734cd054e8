// The smart levels of the user's zone, at the period the smart-level commands set.
#include <vector>

#include "client/algo/algo.h"
#include "client/algo/smartlevel/smartlevel.h"
#include "client/passet/passet.h"
#include "client/terminal/analysis.h"

namespace client {

std::vector<passet::SmartLevelItem> Analysis::ZoneLevels(int64_t from, int64_t to) const {
  const int64_t tf =
      smartlevel::StepMinutes(w_.indicators.smartLevelTf, w_.indicators.smartLevelTfMultiplier);
  return smartlevel::GetSmartLevelZone(*algo_->Weight, from, to, tf);
}

}  // namespace client
