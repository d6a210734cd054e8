// Lines and rulers the user drew on the chart, with the rulers' delta clusters.
#include "client/client/draw_overlays.h"

namespace client {

void DrawLinesAndRulers(const FrameInput&, const ChartFrame&, const MainViews&) {}

}  // namespace client
