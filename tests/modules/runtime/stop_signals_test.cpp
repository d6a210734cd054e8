#include "modules/runtime/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace {

// Each case runs in a child process started afresh (other tests leave threads behind): the
// handlers and the flag are the whole process's.
class StopSignals : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Raises sig and gives its handler a few seconds to have run (a sanitizer holds a signal back
// until the thread next enters the system): until the flag is up and, for a second signal,
// until the process has ended.
void RaiseAndWait(int sig) {
  const bool first = !runtime::StopRequested();
  raise(sig);
  for (int i = 0; i < 5000 && (first ? !runtime::StopRequested() : true); ++i) usleep(1000);
}

// The first signal only raises the flag; the process goes on and leaves by its own way.
TEST_P(StopSignals, FirstRaisesTheFlag) {
  const int sig = GetParam();
  EXPECT_EXIT(
      {
        if (runtime::StopRequested()) _exit(1);
        runtime::InstallStopSignals();
        RaiseAndWait(sig);
        _exit(runtime::StopRequested() ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

// A second one ends the process by the signal's own default action.
TEST_P(StopSignals, SecondEndsTheProcess) {
  const int sig = GetParam();
  EXPECT_EXIT(
      {
        runtime::InstallStopSignals();
        RaiseAndWait(sig);
        RaiseAndWait(sig);
        _exit(0);
      },
      ::testing::KilledBySignal(sig), "");
}

INSTANTIATE_TEST_SUITE_P(Each, StopSignals, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

}  // namespace
