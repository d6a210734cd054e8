// The history back-fill through the session's entry points, with the analysis of a real client:
// days the hub has nothing for, and day replies carrying a candle of another time.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/terminal/analysis.h"
#include "client/terminal/main_views.h"
#include "client_fixture.h"
#include "core/market/dayfile.h"
#include "modules/ext/ext.h"
#include "session_replies.h"
#include "testutil/file_opens.h"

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

  // A connected client that draws, before its instrument list came; the window widened by
  // zoomOut wheel steps about now.
  client::Client& Drawing(double zoomOut) {
    client::Client& c = Make();
    EXPECT_FALSE(c.SetupUI());
    if (zoomOut != 0) c.p->ScrollWheelChart(static_cast<double>(kNow), zoomOut);
    c.hub().hubMessageHandler(netapi::MessageConnect);
    Settle();
    queue_.Drain();
    return c;
  }

  // A drawing pass as the main loop runs it, with the work it posts.
  void Draw() {
    c_->updateDraw();
    Settle();
    queue_.Drain();
    Settle();
  }

  // Answers the update requests sent since the last call, each with what serve gives for the
  // time it was sent.
  void AnswerPolls(const std::function<PacketHub(int64_t sentAt)>& serve) {
    const std::vector<int64_t> times = wire_->TimesOf(PacketClientUpdate);
    for (; polled_ < times.size(); ++polled_) {
      Feed(serve(times[polled_]));
      Settle();
    }
  }
  size_t polled_ = 0;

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

// A history answer, by the name of its form.
struct AnswerForm {
  const char* name;
  PacketHub reply;
};

// The answers that carry nothing of the day asked for.
std::vector<AnswerForm> WithoutData() {
  return {{"no_data", HistoryReply(kA, {}, assethub::HubCodeNoData)},
          {"empty", HistoryReply(kA, {}, assethub::HubCodeOK)}};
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

// An instrument whose exchange opens later today: today's history is "no data" or empty while
// the store holds nothing. Whatever the order of the list reply, a poll, that answer and a
// drawing pass, the days before are asked for down to the view's left edge or the data start,
// the poll runs all along, and the first traded minute reaches the store within two seconds.
TEST_F(HistorySession, TodayWithoutTradesYetStillLoadsThePastAndPolls) {
  const int64_t yesterday = kDay0 - kDayMs;
  const int64_t twoDaysBack = kDay0 - 2 * kDayMs;
  const int64_t opens = kNow + 10'000;  // today's first trade
  const int64_t firstMinute = ext::Module(opens, kMinuteMs);
  // The window's left edge lies in the day before yesterday, whether centred on now or placed
  // as a drawing pass follows the time.
  constexpr double kZoomOut = 11;
  struct Past {
    const char* name;
    int64_t dataStart;
    bool yesterdayTraded;
    std::vector<int64_t> asked;
  };
  const Past pasts[] = {
      {"traded_yesterday", kDataStart, true, {kDay0, yesterday, twoDaysBack}},
      {"closed_yesterday", kDataStart, false, {kDay0, yesterday, twoDaysBack}},
      {"listed_yesterday", yesterday + 6 * kHourMs, true, {kDay0, yesterday}},
      {"listed_today", kDay0 + 6 * kHourMs, false, {kDay0}},
  };
  const std::vector<AnswerForm> forms = WithoutData();
  // The last finished minute and the one in progress.
  const auto poll = [&](int64_t at) {
    if (at < opens) return UpdateReply(kA, {}, assethub::HubCodeNoData);
    const int64_t minute = ext::Module(at, kMinuteMs);
    return UpdateReply(kA, Minutes(std::max(firstMinute, minute - kMinuteMs), minute + kMinuteMs));
  };
  enum Step { kList, kPoll, kToday, kDraw };
  const char* const stepNames[] = {"list", "poll", "today", "draw"};
  std::vector<Step> order = {kList, kPoll, kToday, kDraw};
  do {
    // Today's answer needs its request, which the list reply sends.
    if (std::find(order.begin(), order.end(), kToday) <
        std::find(order.begin(), order.end(), kList)) {
      continue;
    }
    std::string orderName;
    for (const Step s : order) orderName += std::string(stepNames[s]) + " ";
    for (const Past& past : pasts) {
      for (const AnswerForm& form : forms) {
        SCOPED_TRACE(orderName + past.name + " " + form.name);
        const Serve serve = [&](int64_t d) {
          if (d == yesterday && !past.yesterdayTraded) {
            return HistoryReply(kA, {}, assethub::HubCodeNoData);
          }
          // Two hours of trading from the day's start or the data start.
          const int64_t from = std::max(d, past.dataStart);
          return HistoryReply(kA, Minutes(from, from + 2 * kHourMs));
        };
        client::Client& c = Drawing(kZoomOut);
        for (const Step s : order) {
          switch (s) {
            case kList:
              Feed(ListReply({Entry(kA.String(), past.dataStart)}));
              Settle();
              break;
            case kPoll:
              clock_.AdvanceMs(1'000);
              Settle();
              AnswerPolls(poll);
              break;
            case kToday:
              Answer(form.reply);
              break;
            case kDraw:
              Draw();
              break;
          }
        }
        EXPECT_EQ(c.asset->GetCandlesCount(), 0);
        EXPECT_FALSE(wire_->OfKind(PacketClientUpdate).empty())
            << "no poll while the store holds no candle";
        // The past, answered in turn; today's request was answered above.
        for (size_t answered = 1; answered < HistoryDays(*wire_).size(); ++answered) {
          ASSERT_LT(answered, 10u) << "the back-fill does not end";
          Answer(serve(HistoryDays(*wire_)[answered]));
          Draw();
        }
        EXPECT_EQ(HistoryDays(*wire_), past.asked);
        // On to two seconds past the opening, and longer than the connection's read deadline
        // (15 s) after the start, drawing now and then.
        bool shown = false;
        for (int i = 0; clock_.NowMs() < kNow + 20'000; ++i) {
          clock_.AdvanceMs(1'000);
          Settle();
          AnswerPolls(poll);
          if (i % 5 == 0) Draw();
          if (clock_.NowMs() == opens + 2'000) {
            const asset::CandleList all = c.asset->GetAllCandles();
            shown = std::any_of(all->begin(), all->end(),
                                [&](const market::Candle& m) { return m.OpenTs == firstMinute; });
          }
        }
        EXPECT_TRUE(shown) << "the first traded minute is not in the store two seconds on";
        EXPECT_EQ(HistoryDays(*wire_), past.asked);
        EXPECT_TRUE(c.analysis().AnalysisGeneration().has_value()) << "the analysis has no history";
        // The hub is asked something at least every two seconds: it never falls silent for
        // the connection's read deadline.
        const std::vector<int64_t> sent = [&] {
          std::lock_guard lk(wire_->mu);
          return wire_->sentAt;
        }();
        for (size_t i = 1; i < sent.size(); ++i) {
          EXPECT_LE(sent[i] - sent[i - 1], 2'000) << "nothing sent after " << sent[i - 1];
        }
        EXPECT_LE(clock_.NowMs() - sent.back(), 2'000);
        polled_ = 0;
        Restart();
        clock_.SetMs(kNow);
      }
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

// A switch from the menu to an instrument not traded yet today takes the same path: its days
// before are asked for, and the poll goes on for it while its store holds nothing.
TEST_F(HistorySession, MenuSwitchToAnInstrumentNotTradedYetLoadsItsPast) {
  const int64_t yesterday = kDay0 - kDayMs;
  for (const AnswerForm& form : WithoutData()) {
    SCOPED_TRACE(form.name);
    client::Client& c = Drawing(0);
    Feed(ListReply({Entry(kA.String(), kDataStart), Entry(kB.String(), kDataStart)}));
    Settle();
    Answer(HistoryReply(kA, Day(kDay0)));
    Answer(HistoryReply(kA, Day(yesterday)));
    wire_->Clear();
    c.selectStockRequest(kB);
    Settle();
    PacketHub today = form.reply;
    today.S = kB;
    Answer(today);
    clock_.AdvanceMs(1'001);
    Settle();
    EXPECT_EQ(c.asset->GetCandlesCount(), 0);
    const auto polls = wire_->OfKind(PacketClientUpdate);
    ASSERT_FALSE(polls.empty()) << "no poll while the store holds no candle";
    EXPECT_EQ(polls.back().S, kB);
    EXPECT_EQ(HistoryDays(*wire_), (std::vector<int64_t>{kDay0, yesterday}));
    Answer(HistoryReply(kB, Day(yesterday)));
    Draw();
    EXPECT_EQ(HistoryDays(*wire_), (std::vector<int64_t>{kDay0, yesterday}));
    EXPECT_GT(c.asset->GetCandlesCount(), 0);
    EXPECT_TRUE(c.analysis().AnalysisGeneration().has_value()) << "the analysis has no history";
    Restart();
    clock_.SetMs(kNow);
  }
}

// An instrument closed for days, its store without a candle, whose hub answers the polls with
// nothing to store (or "no data") and the days with "no data" or a day without trading: the
// user's drag and zoom stay, also as the days the dragged view reaches are answered. The first
// candle stored resets the view, and only that one.
TEST_F(HistorySession, UserZoomWhileTheStoreIsEmptyAndPollsAnswerOk) {
  const struct {
    const char* name;
    Serve serve;
  } pasts[] = {
      {"days_no_data", [](int64_t) { return HistoryReply(kA, {}, assethub::HubCodeNoData); }},
      {"days_without_trading",
       [](int64_t d) {
         return HistoryReply(kA, {Minute(d, {.buy = 0, .sell = 0})}, assethub::HubCodeOK);
       }},
  };
  const struct {
    const char* name;
    std::function<PacketHub(int64_t at)> poll;
  } forms[] = {
      {"polls_no_data", [](int64_t) { return UpdateReply(kA, {}, assethub::HubCodeNoData); }},
      {"polls_ok_without_candles", [](int64_t) { return UpdateReply(kA, {}); }},
      {"polls_ok_flowless_minute",
       [](int64_t at) {
         return UpdateReply(kA, {Minute(ext::Module(at, kMinuteMs), {.buy = 0, .sell = 0})});
       }},
  };
  const auto traded = [](int64_t at) {
    return UpdateReply(kA, {Minute(ext::Module(at, kMinuteMs))});
  };
  for (const auto& past : pasts) {
    for (const auto& form : forms) {
      SCOPED_TRACE(std::string(past.name) + " " + form.name);
      client::Client& c = Drawing(0);
      size_t answered = 0;
      const auto answerDays = [&] {
        for (; answered < HistoryDays(*wire_).size(); ++answered) {
          Answer(past.serve(HistoryDays(*wire_)[answered]));
        }
      };
      Feed(ListReply({Entry(kA.String(), kDataStart)}));
      Settle();
      answerDays();
      AnswerPolls(form.poll);
      Draw();
      ASSERT_EQ(c.asset->GetCandlesCount(), 0);

      // Forty days back by a drag, past the month the back-fill walks while the store is empty,
      // then zoomed out about the middle of the view.
      const auto userMoves = [&] {
        app::WindowEvent drag;
        drag.Type = app::EventMouseDrag;
        drag.ViewName = client::kChartViewName;
        drag.Point = {static_cast<double>(40 * kDayMs), 0};
        c.UpdateEvent(drag);
        app::WindowEvent wheel;
        wheel.Type = app::EventScroll;
        wheel.ViewName = client::kChartViewName;
        wheel.Point = {(c.p->TimeLeft() + c.p->TimeRight()) / 2, 0};
        wheel.ScrollWheel = {0, 2};
        c.UpdateEvent(wheel);
        return std::pair{c.p->TimeLeftI(), c.p->TimeRightI()};
      };
      // Three seconds of polls answered by serve, of the days the view asks for, and drawing.
      const auto threeSeconds = [&](const std::function<PacketHub(int64_t at)>& serve) {
        for (int i = 0; i < 3; ++i) {
          clock_.AdvanceMs(1'000);
          Settle();
          AnswerPolls(serve);
          Draw();
          answerDays();
        }
      };
      const size_t askedBefore = HistoryDays(*wire_).size();
      const auto moved = userMoves();
      threeSeconds(form.poll);
      EXPECT_GT(HistoryDays(*wire_).size(), askedBefore) << "the dragged view asked for no day";
      EXPECT_EQ(std::pair(c.p->TimeLeftI(), c.p->TimeRightI()), moved);
      EXPECT_FALSE(c.p->TimeAuto());

      // The first traded minute: the view is reset for the new candles, once.
      threeSeconds(traded);
      ASSERT_GT(c.asset->GetCandlesCount(), 0);
      EXPECT_TRUE(c.p->TimeAuto());
      const auto movedAgain = userMoves();
      threeSeconds(traded);
      EXPECT_EQ(std::pair(c.p->TimeLeftI(), c.p->TimeRightI()), movedAgain);
      EXPECT_FALSE(c.p->TimeAuto());
      polled_ = 0;
      Restart();
      clock_.SetMs(kNow);
    }
  }
}

// The first live minute comes before today's history answer (the poll now runs from the list
// reply on), also just after midnight with the last minute of yesterday: every day is asked for
// once, and yesterday is not skipped.
TEST_F(HistorySession, LiveMinutesBeforeAnyHistoryLeaveNoDaySkippedOrAskedTwice) {
  const int64_t yesterday = kDay0 - kDayMs;
  struct Case {
    const char* name;
    int64_t at;  // the clock at the list reply
    bool todayTraded;
    bool drawFirst;  // a drawing pass between the live minute and today's answer
  };
  std::vector<Case> cases;
  for (const int64_t at : {kNow, kDay0 + 30'000}) {
    for (const bool traded : {true, false}) {
      for (const bool draw : {true, false}) cases.push_back({"", at, traded, draw});
    }
  }
  for (const Case& tc : cases) {
    SCOPED_TRACE(std::string(tc.at == kNow ? "noon" : "just after midnight") +
                 (tc.todayTraded ? ", today answered" : ", today \"no data\"") +
                 (tc.drawFirst ? ", a pass first" : ""));
    clock_.SetMs(tc.at);
    client::Client& c = Drawing(0);
    Feed(ListReply({Entry(kA.String(), kDataStart)}));
    Settle();
    // The last finished minute and the one in progress.
    AnswerPolls([](int64_t t) {
      const int64_t minute = ext::Module(t, kMinuteMs);
      return UpdateReply(kA, Minutes(minute - kMinuteMs, minute + kMinuteMs));
    });
    ASSERT_GT(c.asset->GetCandlesCount(), 0) << "the live minute was not taken";
    if (tc.drawFirst) Draw();
    Answer(tc.todayTraded ? HistoryReply(kA, Minutes(kDay0, tc.at))
                          : HistoryReply(kA, {}, assethub::HubCodeNoData));
    for (size_t answered = 1; answered < HistoryDays(*wire_).size(); ++answered) {
      ASSERT_LT(answered, 10u) << "the back-fill does not end";
      const int64_t d = HistoryDays(*wire_)[answered];
      Answer(HistoryReply(kA, Minutes(d, d + kDayMs)));
      Draw();
    }
    std::vector<int64_t> asked = HistoryDays(*wire_);
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked[0], kDay0);
    EXPECT_EQ(asked[1], yesterday);
    for (size_t i = 1; i < asked.size(); ++i) EXPECT_EQ(asked[i], asked[i - 1] - kDayMs);
    const asset::CandleList all = c.asset->GetAllCandles();
    EXPECT_EQ(std::count_if(all->begin(), all->end(),
                            [&](const market::Candle& m) {
                              return !m.IsEmpty() && m.OpenTs >= yesterday && m.OpenTs < kDay0;
                            }),
              kDayMs / kMinuteMs)
        << "yesterday is not whole";
    EXPECT_TRUE(c.analysis().AnalysisGeneration().has_value()) << "the analysis has no history";
    polled_ = 0;
    Restart();
  }
  clock_.SetMs(kNow);
}

// An instrument listed today at 10:00 whose first trade came at 10:05: however the hub answers
// for the day before (nothing, or a record of a day without trading, or a trade before the
// listed start), the back-fill ends there and the analysis is built; no day is asked for, or
// read from the cache, again and again, neither by this start nor by the next one.
TEST_F(HistorySession, DayBeforeAListingInMidDayEndsTheBackFill) {
  const int64_t listed = kDay0 + 10 * kHourMs;
  const int64_t firstTrade = listed + 5 * kMinuteMs;
  const int64_t dayBefore = kDay0 - kDayMs;
  std::vector<AnswerForm> forms = WithoutData();
  forms.insert(
      forms.end(),
      {
          {"day_without_trading",
           HistoryReply(kA, {Minute(dayBefore, {.buy = 0, .sell = 0})}, assethub::HubCodeOK)},
          {"trade_before_the_listed_start", HistoryReply(kA, {Minute(dayBefore + 15 * kHourMs)})},
      });
  const std::string dayFile = market::TimestampToDayNumber(dayBefore);
  for (const AnswerForm& form : forms) {
    for (const bool again : {false, true}) {
      SCOPED_TRACE(std::string(form.name) + (again ? ", the next start" : ", the first start"));
      client::Client& c = Drawing(0);
      const std::string cache = files::JoinPath(dir_, "cache", kA.String());
      ASSERT_FALSE(files::CreateDir(cache));
      testutil::FileOpens opens(cache);
      Feed(ListReply({Entry(kA.String(), listed)}));
      Settle();
      Answer(HistoryReply(kA, Minutes(firstTrade, kNow)));
      for (size_t answered = 1; answered < HistoryDays(*wire_).size(); ++answered) {
        ASSERT_LT(answered, 3u) << "the back-fill does not end";
        Answer(form.reply);
      }
      const std::vector<int64_t> asked = HistoryDays(*wire_);
      if (again) {
        // Asked for once more only when nothing of it was cached.
        EXPECT_LE(std::count(asked.begin(), asked.end(), dayBefore), 1);
      } else {
        EXPECT_EQ(asked, (std::vector<int64_t>{kDay0, dayBefore}));
      }
      EXPECT_TRUE(c.analysis().AnalysisGeneration().has_value()) << "the analysis has no history";
      const auto start = c.asset->GetStartTS();
      ASSERT_FALSE(start.err);
      EXPECT_TRUE(c.hub().historyCovers(start.value));
      // A minute of drawing, as the main loop does, with the mouse moving.
      for (int i = 0; i < 60; ++i) {
        clock_.AdvanceMs(1'000);
        Settle();
        Draw();
        Draw();
      }
      EXPECT_EQ(HistoryDays(*wire_), asked);
      EXPECT_LE(opens.Count(dayFile), 1) << "the day before the listing is read again and again";
      // The next start keeps the folder, and with it what the first one cached.
      Restart(again);
      clock_.SetMs(kNow);
    }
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

// A pick in the menu's ASSETS while a day's history is on its way: the instrument shown, or
// another one and straight back. However the hub answers that day and wherever the reply to the
// request made before the pick lands among the later ones, the back-fill, the store and the
// cache end as on a start without the pick, and a wider view still asks for the days before.
TEST_F(HistorySession, PickWhileADayIsOnItsWayEndsAsWithoutThePick) {
  const int64_t yesterday = kDay0 - kDayMs;
  const Serve traded = [](int64_t d) { return HistoryReply(kA, Day(d)); };
  const PacketHub noData = HistoryReply(kA, {}, assethub::HubCodeNoData);
  const struct {
    const char* name;
    Serve serve;
  } hubs[] = {
      {"traded", traded},
      {"led_by_the_minute_before_midnight",
       [](int64_t d) {
         std::vector<market::Candle> day = Day(d);
         day.insert(day.begin(), Minute(d - kMinuteMs));
         return HistoryReply(kA, day);
       }},
      {"yesterday_no_data", [&](int64_t d) { return d == kDay0 ? traded(d) : noData; }},
      {"yesterday_without_trading",
       [&](int64_t d) {
         return d != yesterday
                    ? traded(d)
                    : HistoryReply(kA, {Minute(d, {.buy = 0, .sell = 0})}, assethub::HubCodeOK);
       }},
      {"yesterday_only_a_candle_of_another_day",
       [&](int64_t d) {
         return d != yesterday ? traded(d) : HistoryReply(kA, {Minute(253'402'300'740'000)});
       }},
      // Today and yesterday without trading: the empty days are walked to the last traded one.
      {"closed_two_days",
       [&](int64_t d) {
         return d >= yesterday ? noData
                               : HistoryReply(kA, Minutes(d + 8 * kHourMs, d + 16 * kHourMs));
       }},
  };
  struct Outcome {
    std::vector<int64_t> asked;  // A's days asked for from the pick on (all without a pick)
    std::vector<int64_t> stored;
    // A's day files: their size and a hash of their bytes.
    std::map<std::string, std::pair<size_t, size_t>> cached;
    std::vector<int64_t> askedWider;  // asked for once the view is widened
  };
  enum class Pick { kNone, kShown, kAwayAndBack };
  const auto askedOfA = [&] {
    std::vector<int64_t> out;
    for (const auto& p : wire_->OfKind(PacketClientHistory)) {
      if (p.S.Equal(kA)) out.push_back(p.T);
    }
    return out;
  };
  // oldAt: how many replies to requests made after the pick land before the one to the request
  // out at the pick; -1: that one lands while the other instrument is active.
  const auto run = [&](const Serve& serve, Pick pick, int oldAt) {
    Outcome o;
    client::Client& c = Drawing(0);
    Feed(ListReply({Entry(kA.String(), kDataStart), Entry(kB.String(), kDataStart)}));
    Settle();
    size_t answered = 0;
    std::optional<PacketHub> old;
    if (pick != Pick::kNone) {
      Answer(serve(kDay0));
      Draw();
      answered = askedOfA().size();
      EXPECT_EQ(answered, 2u);
      old = serve(askedOfA().back());
      if (pick == Pick::kAwayAndBack) {
        c.selectStockRequest(kB);
        Settle();
        if (oldAt < 0) {
          Answer(*old);
          old.reset();
        }
      }
      c.selectStockRequest(kA);
      Settle();
      if (pick == Pick::kAwayAndBack) {
        PacketHub other = traded(kDay0);
        other.S = kB;
        Answer(other);
      }
    }
    const size_t from = answered;
    // Every request in turn, the old reply among them, until none follows.
    const auto answerAll = [&] {
      for (int n = 0; answered < askedOfA().size() || old; ++n) {
        if (n >= 40) {
          ADD_FAILURE() << "the back-fill does not end";
          return;
        }
        if (old && (static_cast<int>(answered - from) == oldAt || answered == askedOfA().size())) {
          Answer(*old);
          old.reset();
        } else {
          Answer(serve(askedOfA()[answered++]));
        }
        Draw();
      }
    };
    answerAll();
    const std::vector<int64_t> all = askedOfA();
    o.asked.assign(all.begin() + static_cast<ptrdiff_t>(from), all.end());
    o.stored = StoredMinutes();
    c.p->ScrollWheelChart(static_cast<double>(kNow), 10);
    Draw();
    answerAll();
    const std::vector<int64_t> wider = askedOfA();
    o.askedWider.assign(wider.begin() + static_cast<ptrdiff_t>(all.size()), wider.end());
    const std::string cache = files::JoinPath(dir_, "cache", kA.String());
    for (const auto& e : std::filesystem::directory_iterator(cache)) {
      const auto bytes = files::ReadFromFile(e.path().string());
      const std::string text = bytes.err ? "" : std::string(bytes.value.begin(), bytes.value.end());
      o.cached[e.path().filename().string()] = {text.size(), std::hash<std::string>{}(text)};
    }
    polled_ = 0;
    Restart();
    clock_.SetMs(kNow);
    return o;
  };
  for (const auto& hub : hubs) {
    const Outcome want = run(hub.serve, Pick::kNone, 0);
    for (const Pick pick : {Pick::kShown, Pick::kAwayAndBack}) {
      for (int oldAt = pick == Pick::kShown ? 0 : -1; oldAt <= 3; ++oldAt) {
        SCOPED_TRACE(testing::Message()
                     << hub.name
                     << (pick == Pick::kShown ? ", the shown one picked" : ", away and back")
                     << ", the old reply after " << oldAt << " new ones");
        const Outcome got = run(hub.serve, pick, oldAt);
        EXPECT_EQ(got.asked, want.asked);
        EXPECT_EQ(got.stored, want.stored);
        EXPECT_EQ(got.cached, want.cached);
        EXPECT_EQ(got.askedWider, want.askedWider);
      }
    }
  }
}

// An instrument closed since the evening of its last traded day (a holiday, a weekend), whose hub
// answers each poll in one of the ways a closed hub may: whatever the order of the first poll
// reply and the history answers for the closed days, the back-fill walks them one by one and the
// last traded day is asked for, stored whole and cached.
TEST_F(HistorySession, PollOfTheLastTradedDayWhileEmptyDaysAreWalked) {
  // Each traded day: 08:00 to 16:00.
  const auto traded = [](int64_t d) { return Minutes(d + 8 * kHourMs, d + 16 * kHourMs); };
  // How the hub answers for a day without trading.
  std::vector<std::pair<const char*, Serve>> closedForms;
  for (const AnswerForm& f : WithoutData()) {
    closedForms.emplace_back(f.name, [reply = f.reply](int64_t) { return reply; });
  }
  closedForms.emplace_back("day_without_trading", [](int64_t d) {
    return HistoryReply(kA, {Minute(d, {.buy = 0, .sell = 0})}, assethub::HubCodeOK);
  });
  struct PollForm {
    const char* name;
    std::function<PacketHub(int64_t sentAt, int64_t lastTraded)> reply;
  };
  const PollForm polls[] = {
      {"no_data", [](int64_t, int64_t) { return UpdateReply(kA, {}, assethub::HubCodeNoData); }},
      {"ok_without_candles", [](int64_t, int64_t) { return UpdateReply(kA, {}); }},
      {"ok_flowless_minute",
       [](int64_t at, int64_t) {
         return UpdateReply(kA, {Minute(ext::Module(at, kMinuteMs), {.buy = 0, .sell = 0})});
       }},
      {"newest_minutes_of_the_last_traded_day",
       [](int64_t, int64_t d) {
         return UpdateReply(kA, Minutes(d + 16 * kHourMs - 2 * kMinuteMs, d + 16 * kHourMs));
       }},
  };
  for (const int closedDays : {1, 2}) {  // today included
    const int64_t lastTraded = kDay0 - closedDays * kDayMs;
    std::vector<int64_t> walked;
    for (int64_t d = kDay0; d >= lastTraded; d -= kDayMs) walked.push_back(d);
    for (const auto& [closedName, closed] : closedForms) {
      const Serve serve = [&](int64_t d) {
        return d <= lastTraded ? HistoryReply(kA, traded(d)) : closed(d);
      };
      for (const PollForm& poll : polls) {
        // The history answer before which the first poll reply lands.
        for (int firstPoll = 0; firstPoll <= closedDays + 1; ++firstPoll) {
          // The default window reaches into yesterday; the narrow one lies in today (tried with
          // the polls that bring minutes).
          for (const double zoom : {0.0, -7.0}) {
            if (zoom != 0 && &poll != &polls[std::size(polls) - 1]) continue;
            SCOPED_TRACE(std::to_string(closedDays) + " closed day(s), closed days " + closedName +
                         ", polls " + poll.name + ", first poll reply before history answer " +
                         std::to_string(firstPoll) + (zoom == 0 ? "" : ", a window of today"));
            client::Client& c = Drawing(zoom);
            Feed(ListReply({Entry(kA.String(), kDataStart)}));
            Settle();
            const auto answerPolls = [&] {
              AnswerPolls([&](int64_t at) { return poll.reply(at, lastTraded); });
            };
            for (int answered = 0; answered < static_cast<int>(HistoryDays(*wire_).size());
                 ++answered) {
              ASSERT_LT(answered, 10) << "the back-fill does not end";
              clock_.AdvanceMs(1'001);
              Settle();
              if (answered >= firstPoll) answerPolls();
              Answer(serve(HistoryDays(*wire_)[static_cast<size_t>(answered)]));
              Draw();
            }
            for (int i = 0; i < 3; ++i) {
              clock_.AdvanceMs(1'001);
              Settle();
              answerPolls();
              Draw();
            }
            const std::vector<int64_t> asked = HistoryDays(*wire_);
            const auto walkedSize = static_cast<ptrdiff_t>(std::min(asked.size(), walked.size()));
            EXPECT_EQ(std::vector<int64_t>(asked.begin(), asked.begin() + walkedSize), walked);
            for (size_t i = 1; i < asked.size(); ++i) EXPECT_EQ(asked[i], asked[i - 1] - kDayMs);
            const asset::CandleList all = c.asset->GetAllCandles();
            EXPECT_EQ(std::count_if(all->begin(), all->end(),
                                    [&](const market::Candle& m) {
                                      return !m.IsEmpty() && m.OpenTs >= lastTraded &&
                                             m.OpenTs < lastTraded + kDayMs;
                                    }),
                      8 * 60)
                << "the last traded day is not whole";
            const auto file = market::LoadCandlesSlice(DayFile(dir_, kA, lastTraded));
            EXPECT_FALSE(file.err) << "the last traded day is not cached";
            EXPECT_EQ(file.value, traded(lastTraded));
            EXPECT_TRUE(c.analysis().AnalysisGeneration().has_value())
                << "the analysis has no history";
            polled_ = 0;
            Restart();
            clock_.SetMs(kNow);
          }
        }
      }
    }
  }
}

// An instrument the hub has nothing for, day after day, since long before the view: the days
// without trading are walked one at a time to a month before the view's left edge, no further,
// and the poll goes on.
TEST_F(HistorySession, DaysWithoutTradingAreWalkedToAMonthBeforeTheView) {
  for (const AnswerForm& form : WithoutData()) {
    SCOPED_TRACE(form.name);
    client::Client& c = Drawing(0);
    Feed(ListReply({Entry(kA.String(), kDataStart)}));
    Settle();
    for (size_t answered = 0; answered < HistoryDays(*wire_).size(); ++answered) {
      ASSERT_LT(answered, 40u) << "the walk does not end";
      Answer(form.reply);
      Draw();
    }
    const std::vector<int64_t> asked = HistoryDays(*wire_);
    ASSERT_FALSE(asked.empty());
    for (size_t i = 1; i < asked.size(); ++i) EXPECT_EQ(asked[i], asked[i - 1] - kDayMs);
    const int64_t left = c.p->TimeLeftI();
    EXPECT_LT(asked.back() + 31 * kDayMs, left);
    EXPECT_GE(asked.back() + 32 * kDayMs, left);
    clock_.AdvanceMs(1'001);
    Settle();
    EXPECT_FALSE(wire_->OfKind(PacketClientUpdate).empty()) << "the live poll runs";
    EXPECT_EQ(HistoryDays(*wire_), asked);
    Restart();
    clock_.SetMs(kNow);
  }
}

// A hub whose clock runs ahead into its next day while this machine's has not reached it: a
// start, and a reconnection, in those minutes before the local midnight. Once the hub's clock is
// known, every minute the hub has of its new day is in the store, and so is the local day.
TEST_F(HistorySession, HubAheadInItsNextDayLeavesNoMinuteOfItOut) {
  struct Case {
    int64_t skewMin;         // how far the hub's clock runs ahead
    int64_t startBeforeMin;  // the start, this many minutes before the local midnight
  };
  const Case cases[] = {{30, 20}, {10, 5}, {60, 55}, {60, 1}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(testing::Message() << "hub " << tc.skewMin << " min ahead, start "
                                    << tc.startBeforeMin << " min before midnight");
    const int64_t skew = tc.skewMin * kMinuteMs;
    const int64_t hubDay = kDay0 + kDayMs;
    const auto hubMinute = [&] { return ext::Module(clock_.NowMs() + skew, kMinuteMs); };
    clock_.SetMs(hubDay - tc.startBeforeMin * kMinuteMs + 7'000);
    // Trades every minute; a day's history runs up to the hub's minute in progress.
    const Serve serve = [&](int64_t d) {
      return HistoryReply(kA, Minutes(d, std::min(d + kDayMs, hubMinute() + kMinuteMs)));
    };
    const auto poll = [&](int64_t) {
      return UpdateReply(kA, Minutes(hubMinute() - kMinuteMs, hubMinute() + kMinuteMs));
    };
    client::Client& c = Drawing(0);
    size_t answered = 0;
    const auto run = [&](int seconds) {
      for (int i = 0; i < seconds; ++i) {
        clock_.AdvanceMs(1'000);
        Settle();
        AnswerPolls(poll);
        for (; answered < HistoryDays(*wire_).size(); ++answered) {
          ASSERT_LT(answered, 10u) << "the back-fill does not end";
          Answer(serve(HistoryDays(*wire_)[answered]));
        }
        if (i % 5 == 0) Draw();
      }
    };
    const auto storedOf = [&](int64_t from, int64_t to) {
      const asset::CandleList all = c.asset->GetAllCandles();
      return std::count_if(all->begin(), all->end(), [&](const market::Candle& m) {
        return !m.IsEmpty() && m.OpenTs >= from && m.OpenTs < to;
      });
    };
    Feed(ListReply({Entry(kA.String(), kDataStart)}));
    Settle();
    // The hub's clock is learnt from its minutes moving on with the local ones.
    ASSERT_NO_FATAL_FAILURE(run(150));
    ASSERT_EQ(c.asset->HubClockSkew(), skew);
    EXPECT_EQ(storedOf(hubDay, hubMinute() + kMinuteMs), (hubMinute() - hubDay) / kMinuteMs + 1)
        << "a minute of the hub's day is missing";
    EXPECT_EQ(storedOf(kDay0, hubDay), kDayMs / kMinuteMs) << "the local day is not whole";
    // A reconnection, the hub's clock known: the store is filled again from nothing.
    c.hub().hubMessageHandler(netapi::MessageDisconnect);
    c.hub().hubMessageHandler(netapi::MessageConnect);
    Settle();
    Feed(ListReply({Entry(kA.String(), kDataStart)}));
    Settle();
    ASSERT_NO_FATAL_FAILURE(run(5));
    if (clock_.NowMs() < hubDay) {
      EXPECT_EQ(storedOf(hubDay, hubMinute() + kMinuteMs), (hubMinute() - hubDay) / kMinuteMs + 1)
          << "a minute of the hub's day is missing after the reconnection";
    }
    EXPECT_EQ(storedOf(kDay0, hubDay), kDayMs / kMinuteMs) << "the local day is not whole";
    polled_ = 0;
    Restart();
    clock_.SetMs(kNow);
  }
}

}  // namespace
}  // namespace clienttest
