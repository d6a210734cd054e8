// Signals and series of the two forecast engines on the chart.
#include "client/client/draw_overlays.h"

namespace client {

void DrawForecasts(const FrameInput&, const ChartFrame&, const MainViews&) {}

}  // namespace client
