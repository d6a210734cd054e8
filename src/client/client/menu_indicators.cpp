// The menu's indicator column: switches, parameters and tunings of every analysis engine.
#include "client/client/menu.h"

namespace client::menu {

void IndicatorColumn(const FrameInput&, const Units&, app::View&, double) {}

}  // namespace client::menu
