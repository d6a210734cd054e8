// The terminal's clock a few minutes apart from the hub's (the fake hub's clock set ahead or
// behind): the hub's live minutes reach the chart as with clocks in step, the difference is said
// once in the log, and the day cache holds only days the hub had finished. And the terminal's
// own wall clock put right while it runs (libfaketime): the live poll goes on.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/market/dayfile.h"
#include "e2e_harness.h"

namespace {

using namespace e2e;

class ClockApart : public EndToEnd {
 protected:
  // Pixels of minute t's candle (body, wicks and volume, green or red), for the window of
  // `range` that follows now.
  static int CandleAt(const e2e::Image& img, int64_t now, int64_t range, int64_t t) {
    const int64_t left = LeftEdge(now, range);
    const auto x = [&](int64_t u) { return static_cast<int>((u - left) * kChartX1 / range); };
    return img.Count(std::max(x(t) + 1, 0), kChartY0, std::min(x(t + kMinuteMs) - 1, kChartX1),
                     kChartY1, [](Rgb p) {
                       return (p.g >= 40 && p.r < 16 && p.b < 16) ||
                              (p.r >= 40 && p.g < 16 && p.b < 16);
                     });
  }

  void Run(int64_t offset, const std::string& said);
};

void ClockApart::Run(int64_t offset, const std::string& said) {
  constexpr int64_t kRange = 60 * kMinuteMs;  // a minute is 18 pixels wide
  hub_.SetClockOffset(offset);
  ASSERT_NO_FATAL_FAILURE(SeedWindow(kMinuteMs, kRange));
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const int64_t started = NowMs();
  ASSERT_NO_FATAL_FAILURE(StartAndShowChart(LeftEdge(started, kRange), DayOf(started), 30, 40));
  const uint64_t win = win_;

  // A minute the hub begins after the history came reaches the terminal by the live poll only.
  const int64_t hubMinute = (NowMs() + offset) / kMinuteMs * kMinuteMs;
  ASSERT_TRUE(WaitUntil([&] { return NowMs() + offset >= hubMinute + kMinuteMs + 3'000; }, 75s));
  int64_t t = 0;
  int at = 0, later = 0;
  const bool shown = WaitUntil(
      [&] {
        const int64_t before = NowMs();
        const e2e::Image img = Screenshot();
        const int64_t now = NowMs();
        // The window moved on meanwhile, or the hub's new minute may not be polled yet.
        if (before / kMinuteMs != now / kMinuteMs || (before + offset) % kMinuteMs < 3'000) {
          return false;
        }
        t = (before + offset) / kMinuteMs * kMinuteMs;
        at = CandleAt(img, now, kRange, t);
        later = CandleAt(img, now, kRange, t + 2 * kMinuteMs);
        if (at > 5 && later == 0) return true;
        img.SavePpm(dir_ + "/chart.ppm");  // the last look, for a failure
        return false;
      },
      20s);
  EXPECT_TRUE(shown) << "the hub's minute " << t << ": " << at << " pixels of its candle, " << later
                     << " two minutes on\n"
                     << Log();

  // Said once, whatever the minute the difference was judged in.
  const std::string log = Log();
  size_t count = 0;
  for (size_t p = log.find(said); p != std::string::npos; p = log.find(said, p + 1)) ++count;
  EXPECT_EQ(count, 1u) << log;

  // Each cached day holds the whole day the hub serves, never the day the hub is in.
  const std::string cache = dir_ + "/cache/" + kStock;
  const int64_t hubToday = DayOf(NowMs() + offset);
  if (std::filesystem::exists(cache)) {
    for (const auto& f : std::filesystem::directory_iterator(cache)) {
      SCOPED_TRACE(f.path().string());
      const auto file = market::LoadCandlesSlice(f.path().string());
      ASSERT_FALSE(file.err);
      ASSERT_FALSE(file.value.empty());
      const int64_t day = DayOf(file.value.front().OpenTs);
      EXPECT_LT(day, hubToday);
      const std::vector<market::Candle> whole = ServedMinutes({day}, day + 2 * kDayMs);
      EXPECT_EQ(file.value.size(), whole.size());
    }
  }
  CloseAndExpectCleanExit(win);
}

TEST_F(ClockApart, TerminalSevenMinutesBehindTheHub) {
  Run(7 * kMinuteMs, " min behind the hub's");
}

TEST_F(ClockApart, TerminalSevenMinutesAheadOfTheHub) {
  Run(-7 * kMinuteMs, " min ahead of the hub's");
}

// The terminal runs with its wall clock moved by libfaketime through a file it reads again each
// second; its monotonic clock is left alone. The test's own clock may be moved already (the
// clock sweep runs everything under faketime with an offset in FAKETIME): the terminal's offset
// is taken from there.
class TerminalClockStep : public EndToEnd {
 protected:
  static std::optional<std::string> FakeTimeLibrary() {
    for (const char* p :
         {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
          "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
          "/usr/lib/faketime/libfaketime.so.1", "/usr/local/lib/faketime/libfaketime.so.1"}) {
      if (fs::exists(p)) return p;
    }
    return std::nullopt;
  }

  // The offset, in seconds, faketime gave this process; none when its form is not "[+-]N".
  static std::optional<int64_t> OwnOffset() {
    const char* f = std::getenv("FAKETIME");
    if (f == nullptr || *f == 0) return 0;
    const std::string s = f;
    const size_t digits = s[0] == '+' || s[0] == '-' ? 1 : 0;
    if (digits == s.size() || s.find_first_not_of("0123456789", digits) != std::string::npos) {
      return std::nullopt;
    }
    return std::stoll(s);
  }

  // The terminal's wall clock from now on: this far (ms, whole seconds) from the test's. The file
  // is replaced whole, so the terminal never reads half of it.
  void SetTerminalClock(int64_t ms) {
    const int64_t s = own_ + ms / 1000;
    const std::string path = dir_ + "/faketime.rc";
    std::ofstream(path + ".new") << (s >= 0 ? "+" : "") << s << "\n";
    fs::rename(path + ".new", path);
  }

  void StartTerminalWithClock(int64_t ms) {
    const auto lib = FakeTimeLibrary();
    ASSERT_TRUE(lib) << "no libfaketime: install faketime (scripts/install-deps.sh)";
    const auto own = OwnOffset();
    ASSERT_TRUE(own) << "FAKETIME=" << std::getenv("FAKETIME") << " is no offset in seconds";
    own_ = *own;
    SetTerminalClock(ms);
    std::map<std::string, std::string> env = SanitizerEnvironment();
#if defined(__SANITIZE_ADDRESS__)
    // The preloaded library comes before AddressSanitizer's runtime, which would refuse to start.
    env["ASAN_OPTIONS"] += ":verify_asan_link_order=0";
#endif
    env["DISPLAY"] = x_.Display();
    env["SSL_CERT_FILE"] = dir_ + "/hub-ca.pem";
    env["LD_PRELOAD"] = *lib;
    env["FAKETIME_TIMESTAMP_FILE"] = dir_ + "/faketime.rc";
    env["FAKETIME_CACHE_DURATION"] = "1";
    env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1";
    ASSERT_TRUE(terminal_.Start({dir_ + "/quilmon"},
                                Environment(env, {"XAUTHORITY", "WAYLAND_DISPLAY", "FAKETIME"}),
                                dir_ + "/terminal.log"));
  }

  size_t Polls() const { return Requests(assethub::PacketClientUpdate).size(); }

  int64_t own_ = 0;
};

// The terminal's clock 8 minutes fast is put right while the session runs: the poll goes on
// about once a second on the same connection.
TEST_F(TerminalClockStep, ClockPutRightMidSessionKeepsThePollAndTheConnection) {
  constexpr int64_t kFast = 8 * kMinuteMs;
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const int64_t started = NowMs();
  ASSERT_NO_FATAL_FAILURE(StartTerminalWithClock(kFast));
  ASSERT_NO_FATAL_FAILURE(FindTerminalWindow(30s));
  ASSERT_TRUE(WaitUntil([&] { return Polls() >= 5; }, 60s)) << Log();
  // The terminal's first log line bears its own time: 8 minutes ahead.
  bool fast = false;
  const std::string first = Log().substr(0, 19);
  for (int64_t t = started - 2'000; t <= NowMs() + 2'000 && !fast; t += 1'000) {
    fast = ext::TimestampToStringWithFormat(t + kFast, "02/01/2006 15:04:05") == first;
  }
  ASSERT_TRUE(fast) << Log();
  const int accepted = hub_.Server().Accepted();

  SetTerminalClock(0);
  // Within the file's second of caching the step has reached the terminal.
  std::this_thread::sleep_for(3s);
  const size_t before = Polls();
  std::this_thread::sleep_for(20s);
  const size_t after = Polls();
  EXPECT_GE(after - before, 15u) << "polls in the 20 s after the step\n" << Log();
  EXPECT_EQ(hub_.Server().Accepted(), accepted) << Log();
  EXPECT_EQ(Log().find("DISCONNECT"), std::string::npos) << Log();
  CloseAndExpectCleanExit(win_);
}

}  // namespace
