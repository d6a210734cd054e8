// Delta-search marks, the smart level zone and the smart levels.
#include "client/client/draw_overlays.h"

namespace client {

void DrawDeltaSearch(const FrameInput&, const ChartFrame&, const MainViews&) {}

void DrawImpulsesAndLevels(const FrameInput& in, const ChartFrame& f, const MainViews& v) {
  DrawImpulses(in, f, v);
}

}  // namespace client
