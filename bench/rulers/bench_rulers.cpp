// Cluster recomputation of 20 rulers, each spanning one day, over a weight store of 180 days
// of minutes: equal bands (the default 5 and the most, 20) and the Fibonacci bands; handing
// results back to many rulers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "client/algo/rulers/rulers.h"
#include "client/algo/weight/weight.h"
#include "common/random_walk.h"
#include "modules/ext/ext.h"

namespace {

using benchdata::kStart;
constexpr int64_t kMinutes = benchdata::kHalfYearMinutes;

const std::vector<market::Candle>& History() { return benchdata::HalfYear(); }

weight::Weight& Store() {
  static weight::Weight* w = [] {
    auto* s = new weight::Weight;
    s->SetCandles(History());
    return s;
  }();
  return *w;
}

// Ruler i spans day 160 + i from its lowest to its highest price.
std::vector<settings::RulerDraw> Rulers() {
  const auto& c = History();
  std::vector<settings::RulerDraw> out;
  for (int64_t i = 0; i < 20; ++i) {
    const size_t first = static_cast<size_t>((160 + i) * ext::kDayMinutes);
    float lo = c[first].LowPrice, hi = c[first].HighPrice;
    for (size_t k = first; k < first + static_cast<size_t>(ext::kDayMinutes); ++k) {
      lo = std::min(lo, c[k].LowPrice);
      hi = std::max(hi, c[k].HighPrice);
    }
    settings::RulerDraw r;
    r.ID = i + 1;
    r.Line = {{static_cast<double>(c[first].OpenTs), lo},
              {static_cast<double>(c[first].OpenTs + ext::kDayMs - 1), hi}};
    out.push_back(r);
  }
  return out;
}

void BM_Recompute20Rulers(benchmark::State& state) {
  const weight::Weight& w = Store();
  std::vector<settings::RulerDraw> rulers = Rulers();
  const double zones = static_cast<double>(state.range(0));
  int64_t now = kStart + kMinutes * ext::kMinuteMs;
  size_t computed = 0;
  for (auto _ : state) {
    now += rulers::kRefreshMs;
    // Unfrozen again each round, as a change of the band count leaves them.
    rulers::UnfreezeAll(rulers);
    auto res = rulers::ComputeClusters(rulers, w, zones, now, true);
    computed = res.size();
    rulers::ApplyClusters(rulers, res);
    benchmark::DoNotOptimize(rulers.data());
  }
  state.counters["rulers"] = static_cast<double>(computed);
}
BENCHMARK(BM_Recompute20Rulers)->Arg(5)->Arg(20)->Arg(0)->Unit(benchmark::kMillisecond);

// Handing n results back to n rulers, in the reverse order, as the preferences' write lock is
// held meanwhile (a file may hold many rulers).
void BM_ApplyClusters(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  std::vector<settings::RulerDraw> rulers(n);
  std::vector<rulers::ClusterResult> res(n);
  for (size_t i = 0; i < n; ++i) {
    rulers[i].ID = static_cast<int64_t>(i) + 1;
    rulers[i].Line = {{1, 2}, {3, static_cast<double>(i)}};
    res[n - 1 - i].ID = rulers[i].ID;
    res[n - 1 - i].Line = rulers[i].Line;
  }
  for (auto _ : state) {
    rulers::ApplyClusters(rulers, res);
    benchmark::DoNotOptimize(rulers.data());
  }
}
BENCHMARK(BM_ApplyClusters)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
