#include "client/app/thread_check.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace app {

namespace {
// Static initialisation runs on the process's first thread, before main.
const std::thread::id kMainThread = std::this_thread::get_id();
}  // namespace

bool OnMainThread() { return std::this_thread::get_id() == kMainThread; }

#ifndef NDEBUG
void CheckMainThread(const char* what) {
  if (OnMainThread()) return;
  std::fprintf(stderr, "%s called off the main thread\n", what);
  std::abort();
}
#endif

}  // namespace app
