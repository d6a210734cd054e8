#pragma once
// glfwTerminate unloads Mesa's driver; blocks that only its static data still pointed to then
// look leaked to LeakSanitizer, without a module to suppress them by. Keeping the driver loaded
// until the process ends, as a run without glfwTerminate would, avoids those false reports.
// Call before the first window is made.
#include <dlfcn.h>

namespace testutil {

inline void PinGlDriver() {
  static const bool pinned = [] {
    return dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                  RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) != nullptr;
  }();
  (void)pinned;
}

}  // namespace testutil
