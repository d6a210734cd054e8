// Delta-search marks, impulse marks and series, the smart level zone and the smart levels.
#include "client/client/draw_overlays.h"

namespace client {

void DrawDeltaSearch(const FrameInput&, const ChartFrame&, const MainViews&) {}

void DrawImpulsesAndLevels(const FrameInput&, const ChartFrame&, const MainViews&) {}

}  // namespace client
