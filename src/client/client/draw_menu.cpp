// The menu view: instrument lists, time frames, modes, tools and indicator settings.
#include "client/client/draw_overlays.h"

namespace client {

void DrawMenu(const FrameInput&, const MainViews&) {}

}  // namespace client
