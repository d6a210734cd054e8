#pragma once
// The world of the drawing-pass benchmarks: a store of 180 days of one-minute candles, the
// preferences, and every analysis engine engaged; built once per process.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "client/algo/algo.h"
#include "client/app/window.h"
#include "client/asset/asset.h"
#include "client/client/client_draw.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "common/random_walk.h"
#include "modules/ext/ext.h"
#include "modules/files/files.h"
#include "modules/runtime/clock.h"
#include "modules/runtime/task_runner.h"
#include "modules/runtime/timer_service.h"

namespace benchdraw {

inline constexpr int64_t kDays = 180;
inline constexpr int64_t kStart = 1'709'510'400'000;  // Monday 2024-03-04 00:00 UTC
inline constexpr int64_t kEnd = kStart + kDays * ext::kDayMs;
inline constexpr int64_t kInView = 5040;

extern runtime::FakeClock g_clock;
// The bench's executable folder (cache and preference files), removed before leaving main.
extern std::string g_dir;

// The stores and preferences, built once.
struct World {
  runtime::TaskRunner tasks;
  runtime::TimerService timers{tasks};
  std::unique_ptr<asset::Asset> store = asset::NewAsset();
  std::shared_ptr<pglobal::PGlobal> p;
  market::Stock stock = market::NewStock("BENCH_SP_BTC_USD");
  std::shared_ptr<algo::Algo> algo = algo::NewAlgo();

  World() {
    char tmpl[] = "/tmp/bench_draw_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    g_dir = tmpl;
    files::SetExecutableDirForTesting(g_dir);
    (void)files::CreateDir(files::JoinPath(g_dir, "config"));  // the preference file
    runtime::SetClock(&g_clock);
    store->SetNewAsset(stock, kStart);
    benchdata::RandomWalk walk;
    for (int64_t d = 0; d < kDays; ++d) {
      store->Update(stock, walk.Minutes(kStart + d * ext::kDayMs, ext::kDayMinutes));
    }
    p = pglobal::NewPref(0, timers);
    p->SetActive(stock, kStart);
    EngageEngines();
  }

  // Every analysis engine on, with the default weight depths, levels and crosshair levels
  // shown; forecast 1 as signals on an hourly grid, forecast 2 as a series on a 4-hour grid.
  void EngageEngines() {
    passet::PAsset& pa = *passet::S();
    const passet::WeightPref def = passet::NewDmaPref();
    passet::DmaPref d1 = def.Dma1, d2 = def.Dma2;
    passet::AbsorbPref ab = def.Absorb;
    d1.On = d2.On = ab.On = true;
    d1.ShowLevels = d2.ShowLevels = ab.ShowLevels = true;
    d1.ShowCrosshair = d2.ShowCrosshair = ab.ShowCrosshair = true;
    pa.SaveDma1(d1);
    pa.SaveDma2(d2);
    pa.SaveAbsorb(ab);
    algo->ResetToNewAsset({.Dma1 = d1, .Dma2 = d2, .Absorb = ab});
    // As the client rebuilds: over the store's day pieces, which the store keeps.
    const auto chunks = store->GetAllCandleChunks();
    std::vector<std::span<const market::Candle>> pieces;
    for (const auto& c : chunks) pieces.emplace_back(*c);
    algo->UpdateNewHistory(pieces);

    const passet::ForecastPref f1{.StepMin = 60,
                                  .DepthMin = 60,
                                  .TS = kStart,
                                  .Reverse = 0.5,
                                  .StepStr = "60",
                                  .DepthStr = "60"};
    const passet::ForecastPref f2{.StepMin = 240,
                                  .DepthMin = 120,
                                  .TS = kStart,
                                  .Reverse = 1,
                                  .StepStr = "240",
                                  .DepthStr = "120"};
    pa.SetForecast(f1);
    pa.SetForecast2(f2);
    algo->Forecast->SetStepDepth(f1.StepMin, f1.DepthMin);
    algo->Forecast2->SetStepDepth(f2.StepMin, f2.DepthMin);
    const auto recent =
        store->GetReversedCandles(ext::kMinuteMs, false, kEnd - 14 * ext::kDayMs, kEnd);
    algo->Forecast->CalcRealTime(f1, *recent);
    algo->Forecast2->CalcRealTime(f2, *recent);
    p->SetForecastOn(true);
    p->SetForecastOn2(true);
    p->SetForecastSeriesMode2(true);
    p->SetCrosshair(static_cast<double>(kEnd - ext::kDayMs), 0);
  }

  // A window with exactly kInView minutes of candles before now (time auto-centring puts now
  // three quarters of the way across).
  void SetWindow(int64_t timeframe) {
    p->SetTimeframe(kInView * 4 / 3 / 60 * ext::kMinuteMs);
    p->ChartToDefault();
    p->SetTimeframe(timeframe);
    p->SetTimePointAuto();
  }
};

// The world, built on the first call.
World& W();
// Ends the world before the clock, a static, goes away.
void EndWorld();
// Input of a pass over the world into the views of win.
client::FrameInput MakeInput(const std::shared_ptr<app::Window>& win);

}  // namespace benchdraw
