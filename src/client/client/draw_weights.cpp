// The two moving-average series and the absorption series with their level callouts.
#include "client/client/draw_overlays.h"

namespace client {

void DrawWeights(const FrameInput&, const ChartFrame&, const MainViews&) {}

}  // namespace client
