#pragma once
// Ruler clusters: the delta traded inside price bands of each ruler over its time span, taken
// from the weight store's minutes; and the two automatic rulers that follow the visible lowest
// low and highest high.
//
// Pure: the computation works on a copy of the rulers and hands back results that the caller
// writes into the live list under the preferences' lock (ApplyClusters), so a ruler that is
// being drawn meanwhile keeps its moving end. Times are passed in; nothing here reads a clock.
#include <cstdint>
#include <span>
#include <vector>

#include "client/algo/settings/settings.h"
#include "client/algo/weight/weight.h"
#include "modules/base/base.h"

namespace rulers {

inline constexpr double kDefaultClusterZones = 5;
inline constexpr double kMaxClusterZones = 20;
// A profile is refreshed at most once per this many ms.
inline constexpr int64_t kRefreshMs = 1'000;
// Bounds of the Fibonacci bands in percent of the ruler's span from its low end.
inline constexpr double kFiboBounds[] = {0, 23.6, 38.2, 50, 61.8, 76.6, 100};

// All four coordinates are finite numbers. A line or ruler from a hand-edited file that is not
// is neither computed nor drawn, and stays in the file.
bool FinitePoints(const base::Line& l);

// The band count a setting stands for: within [0, 20] (0 selects the Fibonacci bands); a value
// that is not a number, or infinite, gives the default.
double ClampClusterZones(double zones);

// The empty bands over the span between two prices (either order): zones equal bands built by
// adding the step to a running bound, as many as zones truncated to a whole number (so a
// fractional count does not reach the top), or the six Fibonacci bands for zones 0. zones is
// clamped as by ClampClusterZones.
std::vector<settings::ClusterItem> Bands(double priceA, double priceB, double zones);

// A profile becomes final once the ruler's later minute (right, on the minute grid) has
// passed and no ruler is being drawn.
bool Freezes(int64_t nowMs, int64_t right, bool toolIdle);

// The profile is not final and its last refresh is at least kRefreshMs old, or stamped after
// now (the clock was put back).
bool Due(const settings::Cluster& c, int64_t nowMs);

// The new profile of one ruler, with the ruler as it was when computed.
struct ClusterResult {
  int64_t ID = 0;
  bool IsAuto = false;
  base::Line Line;
  settings::Cluster Cluster;
  double ClusterX = 0;
};

// Refreshes the due profiles of rulers (a copy of the instrument's list). A ruler whose points
// are not finite numbers is left alone.
std::vector<ClusterResult> ComputeClusters(std::span<const settings::RulerDraw> rulers,
                                           const weight::Weight& w, double zones, int64_t nowMs,
                                           bool toolIdle);

// Writes results into the live list, each into the ruler with the same ID and kind. A ruler
// whose line has moved since (the one being drawn) takes the profile but is not frozen, so it
// is computed again for its new line. Rulers without a result stay as they are.
void ApplyClusters(std::vector<settings::RulerDraw>& rulers,
                   std::span<const ClusterResult> results);

// Unfreezes every profile so that each is computed again at its next refresh.
void UnfreezeAll(std::vector<settings::RulerDraw>& rulers);

// Removes the automatic rulers, keeping the others in order, and with add appends two new
// ones with empty profiles along left and right, numbered above the largest remaining ID.
void SetAutoRulers(std::vector<settings::RulerDraw>& rulers, bool add, const base::Line& left,
                   const base::Line& right);

}  // namespace rulers
