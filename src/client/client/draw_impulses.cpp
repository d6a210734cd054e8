// Impulse marks and the impulse series on the chart.
#include "client/client/draw_overlays.h"

namespace client {

void DrawImpulses(const FrameInput&, const ChartFrame&, const MainViews&) {}

}  // namespace client
