// Window events. For now: closing the window ends the session, size and position are saved,
// and every other event asks for a redraw; the commands come with the menus and hot keys.
#include "client/client/client.h"
#include "modules/ext/ext.h"

namespace client {

void Client::UpdateEvent(const app::WindowEvent& ev) {
  switch (ev.Type) {
    case app::EventWindowClose:
      goTask([this] { Exit(); });
      return;
    case app::EventFramebufferSize:
      if (mainWindow) {
        const auto [w, h] = mainWindow->ScreenSize();
        p->SetWinWH(w, h);
      }
      break;
    case app::EventWindowMove:
      p->SetWinXY(ext::ToInt64(ev.Point.X), ext::ToInt64(ev.Point.Y));
      break;
    case app::EventMouseMove:
      return;  // nothing follows the cursor yet
    default:
      break;
  }
  SetNetNeedUpdate();
}

}  // namespace client
