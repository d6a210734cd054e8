// Prediction lines, their backward extensions and intersection marks.
#include "client/client/draw_overlays.h"

namespace client {

void DrawPredictions(const FrameInput&, const ChartFrame&, const MainViews&) {}

}  // namespace client
