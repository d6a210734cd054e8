#include "client/algo/rulers/rulers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <thread>
#include <vector>

#include "client/algo/weight/weight_fixture.h"
#include "modules/ext/ext.h"

namespace settings {
void PrintTo(const ClusterItem& c, std::ostream* os) {
  *os << "[" << c.PriceBegin << ", " << c.PriceEnd << "] " << c.Delta << " / " << c.DeltaQuote;
}
}  // namespace settings

namespace rulers {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

constexpr int64_t kM = 28'000'000;  // a minute number
int64_t Ms(int64_t minute) { return minute * ext::kMinuteMs; }
double Msd(int64_t minute, int64_t plus = 0) { return static_cast<double>(Ms(minute) + plus); }

std::vector<std::pair<double, double>> Bounds(const std::vector<settings::ClusterItem>& items) {
  std::vector<std::pair<double, double>> out;
  for (const auto& it : items) {
    EXPECT_EQ(it.Delta, 0);
    EXPECT_EQ(it.DeltaQuote, 0);
    out.emplace_back(it.PriceBegin, it.PriceEnd);
  }
  return out;
}

TEST(Bands, EqualAndFibonacci) {
  using B = std::vector<std::pair<double, double>>;
  const B quarters = {{100, 125}, {125, 150}, {150, 175}, {175, 200}};
  const B fibo = {{100, 123.6}, {123.6, 138.2}, {138.2, 150},
                  {150, 161.8}, {161.8, 176.6}, {176.6, 200}};
  struct Case {
    double a, b, zones;
    B want;
  };
  const Case cases[] = {
      {100, 200, 4, quarters},
      {200, 100, 4, quarters},  // drawn downwards: the same bands
      {100, 200, 0, fibo},
      {200, 100, 0, fibo},
      {100, 200, 2.5, {{100, 140}, {140, 180}}},  // does not reach the top
      {100, 200, 0.5, {}},
      {100, 100, 2, {{100, 100}, {100, 100}}},
      {100, 200, -3, fibo},  // clamped to 0
      {100, 200, kNaN, {{100, 120}, {120, 140}, {140, 160}, {160, 180}, {180, 200}}},
  };
  for (const Case& c : cases) {
    const B got = Bounds(Bands(c.a, c.b, c.zones));
    ASSERT_EQ(got.size(), c.want.size()) << c.a << " " << c.b << " " << c.zones;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_DOUBLE_EQ(got[i].first, c.want[i].first) << c.zones << " band " << i;
      EXPECT_DOUBLE_EQ(got[i].second, c.want[i].second) << c.zones << " band " << i;
    }
  }
  // A huge count from the settings file is held at 20 bands.
  const auto many = Bands(0, 1000, 1e12);
  ASSERT_EQ(many.size(), 20u);
  EXPECT_DOUBLE_EQ(many.back().PriceEnd, 1000);
}

TEST(Bands, ClusterZonesClamp) {
  struct Case {
    double in, want;
  };
  for (const Case c : {Case{5, 5}, Case{0, 0}, Case{2.5, 2.5}, Case{20, 20}, Case{21, 20},
                       Case{-1, 0}, Case{kNaN, 5}, Case{kInf, 5}, Case{-kInf, 5}}) {
    EXPECT_EQ(ClampClusterZones(c.in), c.want) << c.in;
  }
}

TEST(Freezing, WaitsForTheNextMinuteAndAnIdleTool) {
  const int64_t right = Ms(kM);
  struct Case {
    int64_t now;
    bool idle;
    bool frozen;
  };
  const Case cases[] = {
      {right + 59'999, true, false},  // the ruler's last minute is still forming
      {right + 60'000, true, true},  {right + 60'000, false, false},
      {right - 1, true, false},      {right + 86'400'000, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Freezes(c.now, right, c.idle), c.frozen) << c.now - right << " " << c.idle;
  }
  EXPECT_FALSE(Freezes(kMax, kMax - 10, true));  // no overflow past the end of time
}

TEST(Freezing, RefreshAtMostOncePerSecond) {
  settings::Cluster c;
  c.LastUpdateTS = 5'000;
  EXPECT_FALSE(Due(c, 5'999));
  EXPECT_TRUE(Due(c, 6'000));
  c.DontUpdate = true;
  EXPECT_FALSE(Due(c, 60'000));
  c = {};
  c.LastUpdateTS = kMax - 10;
  EXPECT_FALSE(Due(c, kMax));
  // A refresh stamped after now: the clock was put back since (or the stamp came from a clock
  // ahead), and waiting for the stamp would hold the clusters for as long as the step.
  c.LastUpdateTS = 5'000 + 8 * 60'000;
  EXPECT_TRUE(Due(c, 5'000));
  EXPECT_TRUE(Due(c, 5'000 + 8 * 60'000 - 1));
}

// Minutes kM..kM+3 at 110, 130, 160, 110 with deltas 3, -1, 4, 100.
class Clusters : public ::testing::Test {
 protected:
  void SetUp() override {
    w_.SetCandles(weighttest::Minutes(kM, {3, -1, 4, 100}, {110, 130, 160, 110}));
  }
  // A ruler from 10 s into minute kM at 100 to 30 s into minute kM+2 at 200.
  static settings::RulerDraw Ruler(int64_t id, bool up = true) {
    settings::RulerDraw r;
    r.ID = id;
    r.Line = {{Msd(kM, 10'000), up ? 100.0 : 200.0}, {Msd(kM + 2, 30'000), up ? 200.0 : 100.0}};
    return r;
  }
  weight::Weight w_;
};

TEST_F(Clusters, PastRulerIsComputedOnceThenFrozen) {
  std::vector<settings::RulerDraw> live = {Ruler(1), Ruler(2, false)};
  const int64_t now = Ms(kM + 3);  // minute kM+2 has passed
  const auto res = ComputeClusters(live, w_, 4, now, true);
  ASSERT_EQ(res.size(), 2u);
  const std::vector<settings::ClusterItem> want = {
      {100, 125, 3, 330}, {125, 150, -1, -130}, {150, 175, 4, 640}, {175, 200, 0, 0}};
  for (const ClusterResult& r : res) {
    EXPECT_EQ(r.Cluster.Items, want) << r.ID;
    EXPECT_EQ(r.Cluster.SummDelta, 6);
    EXPECT_EQ(r.Cluster.SummDeltaQuote, 840);
    EXPECT_EQ(r.Cluster.LastUpdateTS, now);
    EXPECT_TRUE(r.Cluster.DontUpdate);
    EXPECT_EQ(r.ClusterX, Msd(kM + 2));
  }
  ApplyClusters(live, res);
  EXPECT_EQ(live[0].Cluster, res[0].Cluster);
  EXPECT_EQ(live[1].ClusterX, Msd(kM + 2));
  EXPECT_TRUE(ComputeClusters(live, w_, 4, now + 10'000, true).empty());

  // A new band count unfreezes and recomputes.
  UnfreezeAll(live);
  const auto fibo = ComputeClusters(live, w_, 0, now + 20'000, true);
  ASSERT_EQ(fibo.size(), 2u);
  EXPECT_EQ(fibo[0].Cluster.Items.size(), 6u);
  EXPECT_EQ(fibo[0].Cluster.SummDelta, 6);
}

TEST_F(Clusters, CurrentRulerRefreshesEverySecond) {
  std::vector<settings::RulerDraw> live = {Ruler(1)};
  int64_t now = Ms(kM + 2) + 30'000;
  auto res = ComputeClusters(live, w_, 4, now, true);
  ASSERT_EQ(res.size(), 1u);
  EXPECT_FALSE(res[0].Cluster.DontUpdate);
  ApplyClusters(live, res);
  EXPECT_TRUE(ComputeClusters(live, w_, 4, now + 999, true).empty());
  now += 1'000;
  res = ComputeClusters(live, w_, 4, now, true);
  ASSERT_EQ(res.size(), 1u);
  EXPECT_FALSE(res[0].Cluster.DontUpdate);
  ApplyClusters(live, res);
  // The minute has passed: the next refresh is the last.
  now = Ms(kM + 3);
  res = ComputeClusters(live, w_, 4, now, true);
  ASSERT_EQ(res.size(), 1u);
  EXPECT_TRUE(res[0].Cluster.DontUpdate);
}

TEST_F(Clusters, NothingFreezesWhileARulerIsDrawn) {
  const std::vector<settings::RulerDraw> live = {Ruler(1)};
  const auto res = ComputeClusters(live, w_, 4, Ms(kM + 10), false);
  ASSERT_EQ(res.size(), 1u);
  EXPECT_FALSE(res[0].Cluster.DontUpdate);
}

TEST_F(Clusters, RulersWithoutFinitePointsAreLeftAlone) {
  for (double bad : {kNaN, kInf}) {
    settings::RulerDraw r = Ruler(1);
    r.Line.Target.Y = bad;
    settings::RulerDraw t = Ruler(2);
    t.Line.Origin.X = -bad;
    const std::vector<settings::RulerDraw> live = {r, t, Ruler(3)};
    const auto res = ComputeClusters(live, w_, 4, Ms(kM + 10), true);
    ASSERT_EQ(res.size(), 1u);
    EXPECT_EQ(res[0].ID, 3);
  }
}

TEST_F(Clusters, ResultsGoBackByIdentity) {
  const int64_t now = Ms(kM + 10);
  std::vector<settings::RulerDraw> copy = {Ruler(1), Ruler(2), Ruler(2)};
  copy[2].Line.Target.Y = 300;  // a second ruler numbered 2 (a hand-edited file)
  const auto res = ComputeClusters(copy, w_, 4, now, true);
  ASSERT_EQ(res.size(), 3u);

  // Meanwhile ruler 1 was removed, a ruler 4 is being drawn, and the second ruler 2 moved.
  std::vector<settings::RulerDraw> live = {copy[2], copy[1], Ruler(4)};
  live[0].Line.Target.X += 120'000;
  const auto moved = live[0].Line;
  ApplyClusters(live, res);
  EXPECT_EQ(live[1].Cluster, res[1].Cluster);  // found past its moved namesake
  EXPECT_TRUE(live[1].Cluster.DontUpdate);
  EXPECT_EQ(live[0].Line, moved);  // keeps its moving end
  EXPECT_EQ(live[0].Cluster.Items, res[2].Cluster.Items);
  EXPECT_FALSE(live[0].Cluster.DontUpdate);  // computed for its old line: not final
  EXPECT_EQ(live[2].Cluster, settings::Cluster{});
  // The moved ruler is computed again at its next refresh.
  const auto again = ComputeClusters(live, w_, 4, now + 1'000, true);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].Line, moved);
}

// Results go back by identity, whatever their order: every ruler of a long list gets its own.
// (How long that takes while the preferences' write lock is held: BM_ApplyClusters.)
TEST(ApplyClusters, ManyRulersEachGetTheirOwnResult) {
  constexpr int64_t kRulers = 100'000;
  std::vector<settings::RulerDraw> live(kRulers);
  std::vector<ClusterResult> res(kRulers);
  for (int64_t i = 0; i < kRulers; ++i) {
    live[static_cast<size_t>(i)].ID = i + 1;
    live[static_cast<size_t>(i)].Line = {{1, 2}, {3, static_cast<double>(i)}};
    // Results in the reverse order, each for its ruler's line.
    ClusterResult& r = res[static_cast<size_t>(kRulers - 1 - i)];
    r.ID = i + 1;
    r.Line = live[static_cast<size_t>(i)].Line;
    r.Cluster.SummDelta = static_cast<double>(i);
    r.ClusterX = static_cast<double>(i) + 0.5;
  }
  ApplyClusters(live, res);
  for (int64_t i = 0; i < kRulers; i += 9'999) {
    EXPECT_EQ(live[static_cast<size_t>(i)].Cluster.SummDelta, static_cast<double>(i));
    EXPECT_EQ(live[static_cast<size_t>(i)].ClusterX, static_cast<double>(i) + 0.5);
  }
}

TEST_F(Clusters, ComputesWhileTheStoreTakesLiveMinutes) {
  const std::vector<settings::RulerDraw> copy = {Ruler(1), Ruler(2, false)};
  std::thread feeder([&] {
    for (int64_t m = kM + 4; m < kM + 400; ++m) {
      w_.AppendOrUpdateCandle(weighttest::MinuteCandle(m, 150, 1));
    }
  });
  for (int i = 0; i < 100; ++i) {
    const auto res = ComputeClusters(copy, w_, 4, Ms(kM + 10) + i * 1'000, true);
    ASSERT_EQ(res.size(), 2u);
    EXPECT_EQ(res[0].Cluster.SummDelta, 6);
  }
  feeder.join();
}

TEST(AutoRulers, NumberedAboveTheLargestId) {
  const base::Line left{{1, 10}, {2, 20}};
  const base::Line right{{2, 20}, {3, 10}};
  auto user = [](int64_t id) {
    settings::RulerDraw r;
    r.ID = id;
    return r;
  };
  std::vector<settings::RulerDraw> rulers = {user(3), user(7), user(5)};
  SetAutoRulers(rulers, true, left, right);
  ASSERT_EQ(rulers.size(), 5u);
  EXPECT_EQ(rulers[3].ID, 8);
  EXPECT_EQ(rulers[4].ID, 9);
  EXPECT_TRUE(rulers[3].IsAuto && rulers[4].IsAuto);
  EXPECT_EQ(rulers[3].Line, left);
  EXPECT_EQ(rulers[4].Line, right);
  EXPECT_EQ(rulers[3].Cluster, settings::Cluster{});

  // The ruler tool numbers the next ruler after the last entry; the automatic ones are then
  // replaced above it. No number repeats.
  rulers.push_back(user(rulers.back().ID + 1));
  rulers[3].Cluster.DontUpdate = true;
  SetAutoRulers(rulers, true, right, left);
  std::vector<int64_t> ids;
  for (const auto& r : rulers) ids.push_back(r.ID);
  EXPECT_EQ(ids, (std::vector<int64_t>{3, 7, 5, 10, 11, 12}));
  EXPECT_EQ(rulers[4].Line, right);
  EXPECT_FALSE(rulers[4].Cluster.DontUpdate);

  SetAutoRulers(rulers, false, left, right);
  ids.clear();
  for (const auto& r : rulers) ids.push_back(r.ID);
  EXPECT_EQ(ids, (std::vector<int64_t>{3, 7, 5, 10}));

  std::vector<settings::RulerDraw> none;
  SetAutoRulers(none, true, left, right);
  ASSERT_EQ(none.size(), 2u);
  EXPECT_EQ(none[0].ID, 1);
  EXPECT_EQ(none[1].ID, 2);

  std::vector<settings::RulerDraw> huge = {user(kMax)};
  SetAutoRulers(huge, true, left, right);
  EXPECT_EQ(huge[2].ID, kMax);
}

}  // namespace
}  // namespace rulers
