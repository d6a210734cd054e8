// The termination signals a service stop or a logout sends: the first ends the terminal the way
// closing its window does, with what the user just changed saved; a second one ends it at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "client/pglobal/pglobal_file.h"
#include "e2e_harness.h"
#include "x_display.h"

namespace {

using namespace e2e;

// The settings file's inode: every key press writes the file anew (temporary file and rename),
// so a new inode shows that the terminal has handled the key.
std::optional<ino_t> SettingsInode(const std::string& dir) {
  struct stat st {};
  if (stat((dir + "/quilmon_config_w_1.json").c_str(), &st) != 0) return std::nullopt;
  return st.st_ino;
}

class Signals : public EndToEnd {
 protected:
  // The terminal started, its history loaded and its chart drawn, the pointer over the chart.
  // Until the main thread has taken in the connection the loading view lies over the window,
  // and a key there does nothing but write the settings file; candles show that it is gone.
  void StartShown() {
    const int64_t started = NowMs();
    ASSERT_NO_FATAL_FAILURE(StartTerminal());
    ASSERT_TRUE(WaitForHistory(LeftEdge(started), DayOf(started))) << AskedDays() << Log();
    ASSERT_NO_FATAL_FAILURE(FindTerminalWindow(30s));
    display_.PointerTo(win_, 500, 300);
    ASSERT_TRUE(
        WaitUntil([&] { return CandlesIn(Screenshot(), 0, kChartY0, kChartX1, kChartY1); }, 15s))
        << Log();
  }

  // Sends SIGTERM and expects the program to end normally, as after a close request.
  void TermAndExpectNormalExit() {
    ASSERT_EQ(kill(terminal_.Pid(), SIGTERM), 0);
    const std::optional<int> status = terminal_.Wait(20s);
    ASSERT_TRUE(status.has_value()) << "still running after SIGTERM\n" << Log();
    ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status << "\n" << Log();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << Log();
  }

  // Presses key and waits until the terminal has handled it; held runs between the press and
  // the release.
  void Press(const char* key, const std::function<void()>& held = nullptr) {
    const std::optional<ino_t> before = SettingsInode(dir_);
    ASSERT_TRUE(display_.Key(key, held));
    ASSERT_TRUE(WaitUntil([&] { return SettingsInode(dir_) != before; }, 10s))
        << "key " << key << " not handled\n"
        << Log();
  }
};

// Smart candles on and the one-hour time frame, then SIGTERM before the 2-second save of the
// global preferences is due: the program leaves as after a close request and the file holds
// both changes.
TEST_F(Signals, TermSavesWhatTheUserJustChanged) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  ASSERT_NO_FATAL_FAILURE(StartShown());
  ASSERT_NO_FATAL_FAILURE(Press("s"));
  ASSERT_NO_FATAL_FAILURE(Press("4"));
  const auto early = GlobalPrefs(dir_);
  ASSERT_FALSE(early && early->Mode && early->Mode->SmartCandle)
      << "the debounced save ran before the signal; nothing left to show";
  ASSERT_NO_FATAL_FAILURE(TermAndExpectNormalExit());
  const std::string log = Log();
  EXPECT_NE(log.find("Starting graceful shutdown..."), std::string::npos) << log;
  EXPECT_NE(log.find("Shutdown completed"), std::string::npos) << log;

  const auto saved = GlobalPrefs(dir_);
  ASSERT_TRUE(saved.has_value()) << log;
  ASSERT_TRUE(saved->Mode.has_value());
  EXPECT_TRUE(saved->Mode->SmartCandle) << log;
  ASSERT_TRUE(saved->TF.has_value());
  EXPECT_EQ(saved->TF->Timeframe, 60 * kMinuteMs);
}

// A key tapped while the X server is slow, so that it gets to the release only after its
// auto-repeat delay (660 ms), as on a loaded machine: still one press. "-" from the one-hour
// time frame, released a second after the server took the press, is one step down; a key of
// no effect after it shows that everything before it was handled.
TEST_F(Signals, TapThatTheServerGetsToLateIsOnePress) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  ASSERT_NO_FATAL_FAILURE(StartShown());
  ASSERT_NO_FATAL_FAILURE(Press("4"));
  ASSERT_NO_FATAL_FAILURE(Press("minus", [] { std::this_thread::sleep_for(1s); }));
  ASSERT_NO_FATAL_FAILURE(Press("y"));
  ASSERT_NO_FATAL_FAILURE(TermAndExpectNormalExit());
  const auto saved = GlobalPrefs(dir_);
  ASSERT_TRUE(saved.has_value() && saved->TF.has_value()) << Log();
  EXPECT_EQ(saved->TF->Timeframe, 59 * kMinuteMs);
}

// A file the disk will not take (a folder stands where the global preferences go): the signal
// still ends the program normally, and the log names the file that was not saved.
TEST_F(Signals, TermNamesTheFileThatCouldNotBeSaved) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const std::string prefs = dir_ + "/config/quilmon.conf";
  ASSERT_TRUE(fs::create_directories(prefs));
  ASSERT_NO_FATAL_FAILURE(StartShown());
  ASSERT_NO_FATAL_FAILURE(Press("s"));
  ASSERT_NO_FATAL_FAILURE(TermAndExpectNormalExit());
  const std::string log = Log();
  EXPECT_NE(log.find("not saved: " + prefs + "\n"), std::string::npos) << log;
  // Besides that line, only the refusal itself, once.
  size_t named = 0;
  for (size_t at = log.find(prefs); at != std::string::npos; at = log.find(prefs, at + 1)) ++named;
  EXPECT_EQ(named, 2u) << log;
  EXPECT_NE(log.find("Shutdown completed"), std::string::npos) << log;
}

// Two different signals held while the program is stopped arrive together on SIGCONT (two of
// one kind would merge into one): the first starts the shutdown, the second ends the process
// by its default action before that shutdown completes.
TEST_F(Signals, SecondSignalEndsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  ASSERT_NO_FATAL_FAILURE(StartTerminal());
  ASSERT_NO_FATAL_FAILURE(FindTerminalWindow(30s));

  const pid_t pid = terminal_.Pid();
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  ASSERT_EQ(kill(pid, SIGCONT), 0);

  const std::optional<int> status = terminal_.Wait(20s);
  ASSERT_TRUE(status.has_value()) << "still running after two signals\n" << Log();
  ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status << "\n" << Log();
  EXPECT_TRUE(WTERMSIG(*status) == SIGTERM || WTERMSIG(*status) == SIGHUP) << WTERMSIG(*status);
  EXPECT_EQ(Log().find("Shutdown completed"), std::string::npos) << Log();
}

}  // namespace
