#pragma once
// The chart overlays, each drawn into the views from the pass's input and its chart frame, and
// the menu, rebuilt from the same input after the pass. Main thread.
#include "client/client/client_draw.h"

namespace client {

// Lines the user drew, then rulers with their clusters (draw_lines.cpp).
void DrawLinesAndRulers(const FrameInput& in, const ChartFrame& f, const MainViews& v);
// Delta-search marks (draw_levels.cpp).
void DrawDeltaSearch(const FrameInput& in, const ChartFrame& f, const MainViews& v);
// Forecast engine 1, then engine 2 (draw_forecasts.cpp).
void DrawForecasts(const FrameInput& in, const ChartFrame& f, const MainViews& v);
// Prediction lines and their intersection marks, then the selected line (draw_predictions.cpp).
void DrawPredictions(const FrameInput& in, const ChartFrame& f, const MainViews& v);
// Moving averages 1 and 2, then absorption, with their level callouts (draw_weights.cpp).
void DrawWeights(const FrameInput& in, const ChartFrame& f, const MainViews& v);
// Impulses, the smart level zone, then the smart levels (draw_levels.cpp).
void DrawImpulsesAndLevels(const FrameInput& in, const ChartFrame& f, const MainViews& v);

// The menu view, rebuilt from the instrument list and the preferences on every pass while the
// menu is open (draw_menu.cpp).
void DrawMenu(const FrameInput& in, const MainViews& v);

}  // namespace client
