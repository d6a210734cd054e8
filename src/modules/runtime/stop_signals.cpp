#include "modules/runtime/stop_signals.h"

#include <signal.h>

#include <atomic>

namespace runtime {
namespace {

// Lock-free, so the handler may touch it.
std::atomic<int> stopSignals{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnStopSignal(int sig) {
  if (stopSignals.fetch_add(1) == 0) return;
  // Asked again while the first request is being served: the user does not want to wait.
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void InstallStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

bool StopRequested() { return stopSignals.load() > 0; }

}  // namespace runtime
