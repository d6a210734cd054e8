#pragma once
// Smart liquidity levels: the three strongest same-signed delta runs of a time span, found by
// the weight store, as dashed levels (" HI-Liq", " MD-Liq", " LO-Liq"), and two solid pair
// levels between them in time (" P1-Liq", " P2-Liq") at the |delta|-weighted mean price of
// each neighbouring pair. The same levels serve the visible window and the user's zone.
//
// Pure: the store and a span in, a fresh list out. Caching the window's levels between live
// updates and saving the zone are the caller's.
#include <array>
#include <cstdint>
#include <vector>

#include "client/algo/settings/settings.h"
#include "client/algo/weight/weight.h"
#include "modules/base/base.h"

namespace smartlevel {

// The period in minutes of count units of unitMs milliseconds: count x unitMs / 60000,
// whole-number division, never below 1 (also when the product overflows negative or a unit
// below a minute would give 0).
int64_t StepMinutes(int64_t count, int64_t unitMs);

// Levels of three runs (largest |delta| first; a run with time 0 or less is missing). A run
// whose price or delta is not a finite number counts as missing, and a pair level whose
// price is not finite is left out. In the zone the strongest level has a longer dash.
std::vector<settings::SmartLevelItem> FromRuns(const std::array<weight::Merge, 3>& runs, bool zone);

// The levels of the visible window [from, to] (Unix ms) at a period of tf minutes.
std::vector<settings::SmartLevelItem> GetSmartLevel(const weight::Weight& w, int64_t from,
                                                    int64_t to, int64_t tf);
// The same for the user's zone.
std::vector<settings::SmartLevelItem> GetSmartLevelZone(const weight::Weight& w, int64_t from,
                                                        int64_t to, int64_t tf);

// The zone keys. Each switches the zone on and moves its bounds, leaving its levels as they
// were; the caller recomputes and saves the levels when HasSpan holds (left and right bound
// keys) or always (the visible extremes).
// The left bound at chart time x (ms, truncated).
settings::SmartLevelZone ZoneLeftAt(settings::SmartLevelZone z, double x);
// The right bound at chart time x (ms, truncated).
settings::SmartLevelZone ZoneRightAt(settings::SmartLevelZone z, double x);
// The span from the earlier to the later of the visible extremes, one minute past the later.
settings::SmartLevelZone ZoneFromExtremes(settings::SmartLevelZone z, const base::Line& extremes);
bool HasSpan(const settings::SmartLevelZone& z);

}  // namespace smartlevel
