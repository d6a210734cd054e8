// The hub's instrument list at 10^5 entries: the statistics reply taken into the stored list
// (on the hub worker, every minute) and the menu's four lists with the base sort (on the main
// thread, every pass while the menu is shown). Half the instruments are on one exchange with
// two types, the rest on a thousand others; quotes come from five thousand, bases from fifty
// thousand names, so the lists hold thousands of distinct items.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "client/pglobal/pglobal.h"
#include "client/terminal/hub_session.h"
#include "client/terminal/menu_lists.h"
#include "common/stat_candle.h"
#include "core/market/asset_list.h"

namespace {

constexpr int64_t kNow = 1'725'000'000'000;

// n distinct instruments with their four statistics candles.
std::vector<market::AssetList> HubList(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<market::AssetList> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    market::AssetList a;
    const bool big = i % 2 == 0;
    a.Stock.E = big ? "BINANCE" : "EX" + std::to_string(rng() % 1000);
    a.Stock.T = i % 4 == 0 ? "SP" : "FU";
    a.Stock.B = "B" + std::to_string(rng() % 50'000) + "_" + std::to_string(i);
    a.Stock.Q = "Q" + std::to_string(rng() % 5'000);
    a.StartDataTS = kNow - 400LL * 86'400'000;
    for (const int64_t m : {15, 60, 240, 1440})
      a.StateCandles.push_back(benchdata::StatCandle(rng, kNow, m));
    out.push_back(std::move(a));
  }
  return out;
}

// The stored list copied and the reply's statistics taken into it, as each statistics reply
// does; the reply lists the same instruments in another order.
void BM_StatisticsMerge(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const std::vector<market::AssetList> stored = HubList(n, 1);
  std::vector<market::AssetList> reply = HubList(n, 1);
  std::shuffle(reply.begin(), reply.end(), std::mt19937(2));
  for (auto _ : state) {
    std::vector<market::AssetList> next = stored;
    client::TakeStatistics(next, reply);
    benchmark::DoNotOptimize(next.data());
  }
  state.counters["instruments"] = static_cast<double>(n);
}
BENCHMARK(BM_StatisticsMerge)->Arg(100'000)->Unit(benchmark::kMillisecond);

// One menu pass's lists over the big exchange's spot instruments, sorted by the 1-hour change.
void BM_MenuLists(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const std::vector<market::AssetList> list = HubList(n, 3);
  const market::Stock filter = list.front().Stock;
  size_t items = 0;
  for (auto _ : state) {
    const auto exchanges = client::menu::UniqueExchanges(list);
    const auto types = client::menu::UniqueTypes(list, filter);
    const auto quotes = client::menu::UniqueQuotes(list, filter);
    auto bases = client::menu::UniqueBases(list, filter, types.size(), quotes.size());
    client::menu::SortBases(bases, pglobal::StatSortPercent, pglobal::StatTime1Hour);
    items = exchanges.size() + types.size() + quotes.size() + bases.size();
    benchmark::DoNotOptimize(bases.data());
  }
  state.counters["instruments"] = static_cast<double>(n);
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_MenuLists)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
