// The history back-fill through the session's entry points, with the analysis of a real client:
// days the hub has nothing for, and day replies carrying a candle of another time.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "client/terminal/analysis.h"
#include "client_fixture.h"
#include "core/market/dayfile.h"
#include "modules/ext/ext.h"
#include "session_replies.h"

namespace clienttest {
namespace {

// A history reply for day d: what the hub serves for it.
using Serve = std::function<PacketHub(int64_t d)>;

class HistorySession : public ClientTest {
 protected:
  // A client connected to a hub that listed A alone, its window widened by zoomOut wheel steps
  // about now.
  client::Client& Listed(double zoomOut) {
    client::Client& c = Make();
    if (zoomOut != 0) c.p->ScrollWheelChart(static_cast<double>(kNow), zoomOut);
    Feed(ListReply({Entry(kA.String(), kDataStart)}));
    Settle();
    return c;
  }

  // Feeds one reply and what follows from it, the first day's chart reset included (as the
  // main loop runs it).
  void Answer(const PacketHub& reply) {
    Feed(reply);
    Settle();
    queue_.Drain();
    Settle();
  }

  // Answers every history request in turn until none follows.
  void AnswerAll(const Serve& serve) {
    for (size_t answered = 0; answered < HistoryDays(*wire_).size(); ++answered) {
      ASSERT_LT(answered, 10u) << "the back-fill does not end";
      Answer(serve(HistoryDays(*wire_)[answered]));
    }
  }

  // The times of the minutes the store holds before the current one.
  std::vector<int64_t> StoredMinutes() {
    std::vector<int64_t> out;
    const asset::CandleList all = c_->asset->GetAllCandles();
    for (const market::Candle& c : *all) {
      if (!c.IsEmpty() && c.OpenTs < kNow) out.push_back(c.OpenTs);
    }
    return out;
  }
};

std::vector<int64_t> MinuteTimes(int64_t from, int64_t to) {
  std::vector<int64_t> out;
  for (int64_t t = from; t < to; t += kMinuteMs) out.push_back(t);
  return out;
}

// The candles the hub holds from `first` on, of day d (today up to now).
std::vector<market::Candle> HeldOf(int64_t d, int64_t first) {
  const int64_t from = std::max(d, first);
  const int64_t to = std::min(d + kDayMs, kNow);
  return from < to ? Minutes(from, to) : std::vector<market::Candle>{};
}

// A day the hub has nothing for ends the back-fill there; the analysis is built from what was
// stored and no day is asked for again.
TEST_F(HistorySession, DayWithoutDataEndsTheBackFillAndTheAnalysisIsBuilt) {
  const int64_t yesterday = kDay0 - kDayMs;
  const int64_t twoDaysBack = kDay0 - 2 * kDayMs;
  const Serve noData = [](int64_t) { return HistoryReply(kA, {}, assethub::HubCodeNoData); };
  struct Case {
    const char* name;
    double zoomOut;  // 0: the default window, whose left edge lies in yesterday
    Serve serve;
    std::vector<int64_t> asked;
  };
  const Case cases[] = {
      // Listed two months back, the first trade ten hours ago.
      {"listed_before_its_first_trade",
       0,
       [&](int64_t d) {
         if (d != kDay0) return noData(d);
         return HistoryReply(kA, HeldOf(d, kNow - 10 * kHourMs));
       },
       {kDay0, yesterday}},
      // The window reaches two days back; the hub lost the day before yesterday only.
      {"outage_day_inside_the_window",
       10,
       [&](int64_t d) {
         if (d == twoDaysBack) return noData(d);
         return HistoryReply(kA, HeldOf(d, kDataStart));
       },
       {kDay0, yesterday, twoDaysBack}},
      // Yesterday answered without candles and without "no data".
      {"empty_day",
       0,
       [&](int64_t d) {
         return HistoryReply(kA, d == kDay0 ? HeldOf(d, kDataStart) : std::vector<market::Candle>{},
                             assethub::HubCodeOK);
       },
       {kDay0, yesterday}},
      // Yesterday answered with one candle of another year only: nothing of the day.
      {"only_a_candle_of_another_day",
       0,
       [&](int64_t d) {
         if (d != kDay0) return HistoryReply(kA, {Minute(253'402'300'740'000)});
         return HistoryReply(kA, HeldOf(d, kDataStart));
       },
       {kDay0, yesterday}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    client::Client& c = Listed(tc.zoomOut);
    ASSERT_NO_FATAL_FAILURE(AnswerAll(tc.serve));
    EXPECT_EQ(HistoryDays(*wire_), tc.asked);
    EXPECT_GE(c.analysis().HistoryRebuildCount(), 1u);
    EXPECT_TRUE(c.analysis().AnalysisGeneration().has_value()) << "the analysis has no history";
    const auto start = c.asset->GetStartTS();
    ASSERT_FALSE(start.err);
    EXPECT_TRUE(c.hub().historyCovers(start.value));
    // The day without data is not asked for again: its request stays in flight, and a drawing
    // pass that finds the flag cleared (by a later cache load) is refused that day too.
    EXPECT_TRUE(c.hub().HistoryInFlight());
    c.hub().SetHistoryInFlight(false);
    EXPECT_FALSE(c.hub().requestEarlierHistory(kA, ext::Module(start.value, kDayMs) - kDayMs));
    for (int i = 0; i < 20; ++i) {
      clock_.AdvanceMs(1'000);
      Settle();
    }
    EXPECT_EQ(HistoryDays(*wire_), tc.asked);
    EXPECT_FALSE(wire_->OfKind(PacketClientUpdate).empty()) << "the live poll runs";
    Restart();
  }
}

// One candle of another time put first in a day's reply: the day's minutes are stored and
// cached without it, the back-fill goes on from the day asked for and the live poll runs.
TEST_F(HistorySession, StrayCandleInADaysReplyIsLeftOut) {
  const int64_t yesterday = kDay0 - kDayMs;
  struct Stray {
    const char* name;
    std::function<int64_t(int64_t d)> at;  // its time in the reply for day d
  };
  const Stray strays[] = {
      {"year_9999", [](int64_t) { return 253'402'300'740'000; }},
      {"before_1970", [](int64_t) { return -400 * kDayMs + 7 * kMinuteMs; }},
      {"before_the_data_start", [](int64_t) { return kDataStart - 3 * kDayMs; }},
      {"minute_before_midnight", [](int64_t d) { return d - kMinuteMs; }},
      {"three_hours_ahead", [](int64_t) { return kNow + 3 * kHourMs; }},
  };
  for (const Stray& s : strays) {
    for (const int64_t strayDay : {kDay0, yesterday}) {
      SCOPED_TRACE(std::string(s.name) +
                   (strayDay == kDay0 ? " in today's reply" : " in yesterday's"));
      // The window reaches into the day before yesterday.
      client::Client& c = Listed(10);
      const auto reply = [&](int64_t d) {
        std::vector<market::Candle> day = Day(d);
        if (d == strayDay) day.insert(day.begin(), Minute(s.at(d)));
        return HistoryReply(kA, day);
      };

      Answer(reply(kDay0));
      auto start = c.asset->GetStartTS();
      ASSERT_FALSE(start.err);
      EXPECT_EQ(start.value, kDay0);
      EXPECT_EQ(StoredMinutes(), MinuteTimes(kDay0, kNow));
      EXPECT_EQ(HistoryDays(*wire_), (std::vector<int64_t>{kDay0, yesterday}));
      EXPECT_EQ(wire_->OfKind(PacketClientUpdate).size(), 1u) << "the live poll runs";

      Answer(reply(yesterday));
      start = c.asset->GetStartTS();
      ASSERT_FALSE(start.err);
      EXPECT_EQ(start.value, yesterday);
      EXPECT_EQ(StoredMinutes(), MinuteTimes(yesterday, kNow));
      EXPECT_EQ(HistoryDays(*wire_), (std::vector<int64_t>{kDay0, yesterday, yesterday - kDayMs}));
      // Yesterday's file holds its own minutes, and no other day has one.
      auto file = market::LoadCandlesSlice(DayFile(dir_, kA, yesterday));
      EXPECT_FALSE(file.err);
      EXPECT_EQ(file.value, Day(yesterday));
      const auto dayFiles = std::distance(
          std::filesystem::directory_iterator(files::JoinPath(dir_, "cache", kA.String())),
          std::filesystem::directory_iterator());
      EXPECT_EQ(dayFiles, 1);
      Restart();
    }
  }
}

// Two days asked for at once and answered out of turn, each led by the minute before its
// midnight: each reply finds its own request, yesterday's is cached as it was asked, and the
// later day does not move the store's start past the earlier one.
TEST_F(HistorySession, RepliesOutOfTurnFindTheirOwnRequests) {
  const int64_t yesterday = kDay0 - kDayMs;
  client::Client& c = Listed(0);
  c.hub().apiGetHistory(kA, yesterday);
  ASSERT_EQ(HistoryDays(*wire_), (std::vector<int64_t>{kDay0, yesterday}));
  const auto ledByTheMinuteBefore = [](int64_t d) {
    std::vector<market::Candle> day = Day(d);
    day.insert(day.begin(), Minute(d - kMinuteMs));
    return HistoryReply(kA, day);
  };

  Answer(ledByTheMinuteBefore(yesterday));
  auto file = market::LoadCandlesSlice(DayFile(dir_, kA, yesterday));
  EXPECT_FALSE(file.err);
  EXPECT_EQ(file.value, Day(yesterday));
  EXPECT_FALSE(files::ReadFromFile(DayFile(dir_, kA, yesterday - kDayMs)).err.ok());

  Answer(ledByTheMinuteBefore(kDay0));
  const auto start = c.asset->GetStartTS();
  ASSERT_FALSE(start.err);
  EXPECT_EQ(start.value, yesterday);
  EXPECT_EQ(StoredMinutes(), MinuteTimes(yesterday, kNow));
  EXPECT_EQ(HistoryDays(*wire_), (std::vector<int64_t>{kDay0, yesterday})) << "yesterday covers";
  EXPECT_TRUE(c.analysis().AnalysisGeneration().has_value());
}

}  // namespace
}  // namespace clienttest
