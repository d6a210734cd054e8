// The menu pass over a hub list of 2,000 instruments on four exchanges, each with its four
// statistics candles, one instrument selected: lists, statistics, the sort by the 1-hour change
// and every column's objects (no GL). The list is built once, as the hub hands it over; the pass
// computes everything else from it each time, as on every redraw while the menu is shown.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client/app/view.h"
#include "client/app/window.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/draw_overlays.h"
#include "client/terminal/draw_pass.h"
#include "client/terminal/layout.h"
#include "common/stat_candle.h"
#include "core/market/asset_list.h"
#include "draw_world.h"
#include "modules/ext/ext.h"
#include "modules/files/files.h"
#include "modules/runtime/task_runner.h"
#include "modules/runtime/timer_service.h"

namespace {

constexpr int64_t kNow = 1'725'000'000'000;

struct Exchange {
  const char* name;
  const char* type;
  const char* quote;
  int count;
};
constexpr Exchange kExchanges[] = {
    {"BINANCE", "SP", "USDT", 800},
    {"BYBIT", "FU", "USDT", 500},
    {"INDEXCME", "SP", "USD", 300},
    {"MOEX", "SH", "RUB", 400},
};

}  // namespace

namespace benchdraw {

client::MarketList HubList() {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> letter('A', 'Z');
  const int64_t windows[] = {15, 60, 240, 1440};
  auto list = std::make_shared<std::vector<market::AssetList>>();
  for (const Exchange& e : kExchanges) {
    for (int i = 0; i < e.count; ++i) {
      std::string base;
      for (int k = 0; k < 3; ++k) base += static_cast<char>(letter(rng));
      base += std::to_string(i);
      market::AssetList a;
      a.Stock = {e.name, e.type, base, e.quote};
      a.StartDataTS = kNow - 400 * ext::kDayMs;
      for (const int64_t minutes : windows) {
        a.StateCandles.push_back(benchdata::StatCandle(rng, kNow, minutes));
      }
      list->push_back(std::move(a));
    }
  }
  return list;
}

}  // namespace benchdraw

namespace {

void BM_DrawMenu(benchmark::State& state) {
  // The preferences save into the executable's folder: a folder of the bench's own, and the
  // folder before it given back afterwards.
  const auto before = files::GetExecutableDir();
  char tmpl[] = "/tmp/bench_menu_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  files::SetExecutableDirForTesting(tmpl);
  (void)files::CreateDir(files::JoinPath(tmpl, "config"));
  {
    runtime::TaskRunner tasks;
    runtime::TimerService timers{tasks};
    std::shared_ptr<pglobal::PGlobal> p = pglobal::NewPref(0, timers);
    passet::PAsset prefs;  // a fresh store: the switches at their defaults
    const client::MarketList list = benchdraw::HubList();
    p->SetActive((*list)[123].Stock, 0);  // a BINANCE instrument: 800 bases in 26 columns
    p->SetStatSort(pglobal::StatSortPercent);
    p->SetStatNextTime();  // 1 hour

    auto win = app::Window::NewOffscreen("bench", 1920, 1080, 1, nullptr);
    client::FrameInput in;
    in.views = client::AddMainViews(win);
    in.p = p.get();
    in.pa = &prefs;
    in.status.appIsLoading = false;
    in.stocks = list;
    app::View& menu = *in.views.menu;
    for (auto _ : state) {
      menu.ClearObjects();
      client::DrawMenu(in, in.views);
      benchmark::DoNotOptimize(menu.texts().data());
    }
    state.counters["instruments"] = static_cast<double>(list->size());
    state.counters["objects"] = static_cast<double>(menu.texts().size() + menu.rects().size());
    timers.Shutdown();
    tasks.Shutdown(-1);
  }
  if (!before.err) files::SetExecutableDirForTesting(before.value);
  (void)files::RemoveDirAll(tmpl);
}
BENCHMARK(BM_DrawMenu)->Unit(benchmark::kMicrosecond);

}  // namespace
