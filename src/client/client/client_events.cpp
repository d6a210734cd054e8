// Window events: closing the window ends the session, a resize or a move is saved in the
// preferences, and every other event asks for a redraw.
#include "client/app/event.h"
#include "client/app/thread_check.h"
#include "client/app/window.h"
#include "client/client/client.h"
#include "client/pglobal/pglobal.h"
#include "modules/ext/ext.h"

namespace client {

void Client::UpdateEvent(const app::WindowEvent& ev) {
  app::CheckMainThread("Client::UpdateEvent");
  switch (ev.Type) {
    case app::EventWindowClose:
      goTask([this] { Exit(); });
      return;
    case app::EventFramebufferSize:
      if (views.window) {
        const auto [w, h] = views.window->ScreenSize();
        p->SetWinWH(w, h);
      }
      break;
    case app::EventWindowMove:
      p->SetWinXY(ext::ToInt64(ev.Point.X), ext::ToInt64(ev.Point.Y));
      break;
    case app::EventMouseMove:
      return;  // nothing drawn follows the cursor
    default:
      break;
  }
  SetNetNeedUpdate();
}

}  // namespace client
