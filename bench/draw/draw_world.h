#pragma once
// The drawing benchmarks' world (bench_draw.cpp): 180 days of one-minute candles in the store,
// the analysis engines over them and their overlays switched on, for the benchmarks of single
// overlays in the same program.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "client/algo/algo.h"
#include "client/algo/weight/weight.h"
#include "client/app/window.h"
#include "client/asset/asset.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/draw_pass.h"

namespace benchdraw {

// A real 1200 x 675 window of the display, or none (the benchmark skipped) without one.
std::shared_ptr<app::Window> WindowUnderX(benchmark::State& state);
// The pass's input over the world for win, its views added, with 5,040 minutes in view at
// timeframe (ms); with days > 0 the window is then widened by the wheel, one notch at a time,
// until it spans that many days, as a user zooms out. No engine: the caller sets `algo` for the
// analysis overlays.
client::FrameInput Input(const std::shared_ptr<app::Window>& win, int64_t timeframe,
                         int64_t days = 0);
algo::Algo& Engine();
pglobal::PGlobal& Global();
// The instrument's preferences, the pass input's `pa`.
passet::PAsset& Prefs();
asset::Asset& Store();
// The weight store the engines were rebuilt with.
const weight::Weight& WeightStore();

// 20 lines and 20 day-long rulers spread over the window [left, right] in the instrument's
// preferences, the rulers' clusters computed with zones bands as the background run leaves them
// (bench_draw_rulers.cpp).
void DrawTools(int64_t left, int64_t right, double low, double high, double zones);
// A hub list of 2,000 instruments on four exchanges, four statistics candles each (15 minutes to
// one day) (bench_draw_menu.cpp).
client::MarketList HubList();

}  // namespace benchdraw
