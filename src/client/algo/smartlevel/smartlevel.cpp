/*
 * Turns the weight store's three strongest merged runs into chart levels, and moves the bounds of
 * the user's zone. FromRuns drops missing runs, makes one dashed level per run, adds two pair
 * levels only when all three exist, and orders the result. GetSmartLevel and GetSmartLevelZone
 * differ only in the zone flag. The zone functions take the zone by value and return the changed
 * copy.
 */
#include "client/algo/smartlevel/smartlevel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "modules/ext/ext.h"

namespace smartlevel {

namespace {

struct Row {
  const char* name;
  float segment;
};

// The dashed levels by strength; all share a gap of 4.
constexpr Row kRuns[3] = {{" HI-Liq", 4.0f}, {" MD-Liq", 3.0f}, {" LO-Liq", 2.0f}};
constexpr float kZoneFirstSegment = 6.0f;
constexpr float kGap = 4.0f;

// |delta|-weighted mean of two levels' prices.
double PairPrice(const settings::SmartLevelItem& x, const settings::SmartLevelItem& y) {
  const double wx = std::fabs(x.MaxSmartDelta);
  const double wy = std::fabs(y.MaxSmartDelta);
  // Two weightless levels give 0/0, a NaN that AddPair drops.
  return (x.SmartPrice * wx + y.SmartPrice * wy) / (wx + wy);
}

void AddPair(std::vector<settings::SmartLevelItem>& out, const char* name,
             const settings::SmartLevelItem& newer, const settings::SmartLevelItem& older) {
  const double price = PairPrice(newer, older);
  if (!std::isfinite(price)) return;
  settings::SmartLevelItem p;
  p.Show = true;
  p.MaxSmartDelta = newer.MaxSmartDelta + older.MaxSmartDelta;
  p.SmartPrice = price;
  // A pair level takes the time of the newer of its two levels.
  p.SmartTS = newer.SmartTS;
  p.Name = name;
  out.push_back(std::move(p));
}

int64_t Truncate(double x) { return ext::ToInt64(x); }

int64_t PlusMinute(int64_t ts) {
  int64_t r = 0;
  // Saturates instead of wrapping, so a bound near the int64 maximum stays the largest time.
  if (__builtin_add_overflow(ts, ext::kMinuteMs, &r)) return std::numeric_limits<int64_t>::max();
  return r;
}

}  // namespace

int64_t StepMinutes(int64_t count, int64_t unitMs) {
  int64_t ms = 0;
  if (__builtin_mul_overflow(count, unitMs, &ms)) {
    ms = (count < 0) != (unitMs < 0) ? std::numeric_limits<int64_t>::min()
                                     : std::numeric_limits<int64_t>::max();
  }
  // For example, 5 units of 60000 ms give 5, and 1 unit of 1000 ms gives 0, raised to 1; a
  // negative saturated product also ends at 1.
  return std::max<int64_t>(ms / ext::kMinuteMs, 1);
}

std::vector<settings::SmartLevelItem> FromRuns(const std::array<weight::Merge, 3>& runs,
                                               bool zone) {
  std::vector<settings::SmartLevelItem> out;
  out.reserve(5);
  for (size_t p = 0; p < runs.size(); ++p) {
    const weight::Merge& m = runs[p];
    if (m.TS <= 0 || !std::isfinite(m.WeightPrice) || !std::isfinite(m.Delta)) continue;
    settings::SmartLevelItem l;
    l.Show = true;
    l.MaxSmartDelta = m.Delta;
    l.SmartPrice = m.WeightPrice;
    // Merge times are in minutes; levels carry milliseconds.
    l.SmartTS = static_cast<int64_t>(m.TS) * ext::kMinuteMs;
    l.Name = kRuns[p].name;
    l.IsDash = true;
    // runs[0] is the strongest run, so only it gets the longer zone dash.
    l.Segment = zone && p == 0 ? kZoneFirstSegment : kRuns[p].segment;
    l.Gap = kGap;
    out.push_back(std::move(l));
  }

  // A missing run leaves no neighbours to pair, so pair levels need all three.
  if (out.size() == 3) {
    // Newest first; runs of the same minute keep their strength order.
    std::array<settings::SmartLevelItem, 3> t = {out[0], out[1], out[2]};
    std::stable_sort(t.begin(), t.end(),
                     [](const auto& x, const auto& y) { return x.SmartTS > y.SmartTS; });
    AddPair(out, " P1-Liq", t[0], t[1]);
    AddPair(out, " P2-Liq", t[1], t[2]);
  }

  // Sorting before the partition leaves each group ordered by |delta|, largest first.
  std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) {
    return std::fabs(x.MaxSmartDelta) > std::fabs(y.MaxSmartDelta);
  });
  // Dashed levels come first, then the two pair levels.
  std::stable_partition(out.begin(), out.end(), [](const auto& l) { return l.IsDash; });
  return out;
}

std::vector<settings::SmartLevelItem> GetSmartLevel(const weight::Weight& w, int64_t from,
                                                    int64_t to, int64_t tf) {
  // A tf of 1 or less makes the store fold single minutes without buckets.
  return FromRuns(w.GetSmartLevel(from, to, std::max<int64_t>(tf, 1)), false);
}

std::vector<settings::SmartLevelItem> GetSmartLevelZone(const weight::Weight& w, int64_t from,
                                                        int64_t to, int64_t tf) {
  return FromRuns(w.GetSmartLevel(from, to, std::max<int64_t>(tf, 1)), true);
}

settings::SmartLevelZone ZoneLeftAt(settings::SmartLevelZone z, double x) {
  z.ON = true;
  z.LeftZoneI = Truncate(x);
  return z;
}

settings::SmartLevelZone ZoneRightAt(settings::SmartLevelZone z, double x) {
  z.ON = true;
  z.RightZoneI = Truncate(x);
  return z;
}

settings::SmartLevelZone ZoneFromExtremes(settings::SmartLevelZone z, const base::Line& extremes) {
  z.ON = true;
  const int64_t origin = Truncate(extremes.Origin.X);
  const int64_t target = Truncate(extremes.Target.X);
  z.LeftZoneI = origin;
  z.RightZoneI = PlusMinute(target);
  // Ordering is checked after the minute is added; when it fails, the bounds swap and the minute
  // is added past origin instead.
  if (z.RightZoneI < z.LeftZoneI) {
    z.LeftZoneI = target;
    z.RightZoneI = PlusMinute(origin);
  }
  return z;
}

// Equal bounds give no span.
bool HasSpan(const settings::SmartLevelZone& z) { return z.LeftZoneI < z.RightZoneI; }

}  // namespace smartlevel
