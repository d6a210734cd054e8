// The terminal's clock a few minutes apart from the hub's (the fake hub's clock set ahead or
// behind): the hub's live minutes reach the chart as with clocks in step, the difference is said
// once in the log, and the day cache holds only days the hub had finished.
#include <algorithm>
#include <cstdint>
#include <filesystem>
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

}  // namespace
