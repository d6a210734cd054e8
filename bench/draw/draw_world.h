#pragma once
// The world of the drawing benchmarks (bench_draw.cpp): a store of 180 days of one-minute
// candles with the analysis engines rebuilt over it, built once for the whole program.
#include <cstdint>
#include <memory>

#include "client/algo/weight/weight.h"
#include "client/app/window.h"
#include "client/client/client_draw.h"

namespace benchdraw {

// Sets the visible window to the last 5,040 minutes at timeframe (ms).
void SetWindow(int64_t timeframe);
// A pass's input over the world with the main window's views in win; no analysis engines.
client::FrameInput MakeInput(const std::shared_ptr<app::Window>& win);
// The weight store the engines were rebuilt with.
const weight::Weight& WeightStore();

}  // namespace benchdraw
