// A start in the folder of an earlier run (its cache and preferences kept), a reconnection and a
// switch back to an instrument, each with the first replies in every order: the analysis is
// built once the loaded days cover the window, and no day is asked for that it does not need.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "client/terminal/analysis.h"
#include "client/terminal/main_views.h"
#include "client_fixture.h"
#include "modules/ext/ext.h"
#include "session_replies.h"

namespace clienttest {
namespace {

class RestartSession : public ClientTest {
 protected:
  // A client that draws, connected to a hub that has not listed its instruments yet.
  client::Client& Connected() {
    client::Client& c = Make();
    EXPECT_FALSE(c.SetupUI());
    c.hub().hubMessageHandler(netapi::MessageConnect);
    Settle();
    queue_.Drain();
    return c;
  }

  void List() {
    Feed(ListReply({Entry(kA.String(), kDataStart), Entry(kB.String(), kDataStart)}));
    Settle();
  }

  // What the main loop runs at its next turn (the chart reset), and what that sets off.
  void MainTurn() {
    queue_.Drain();
    Settle();
  }

  void Draw() {
    c_->updateDraw();
    Settle();
    MainTurn();
  }

  // Answers the polls sent since the last call, each for the instrument it asked for: the minute
  // before its sending and the one in progress.
  void AnswerPolls() {
    const std::vector<assethub::PacketClient> polls = wire_->OfKind(PacketClientUpdate);
    const std::vector<int64_t> times = wire_->TimesOf(PacketClientUpdate);
    for (; polled_ < polls.size(); ++polled_) {
      const int64_t minute = ext::Module(times[polled_], kMinuteMs);
      Feed(UpdateReply(polls[polled_].S, Minutes(minute - kMinuteMs, minute + kMinuteMs)));
      Settle();
    }
  }

  // The first poll's reply for the active instrument; one is sent first when none is out.
  void AnswerFirstPoll() {
    const std::vector<assethub::PacketClient> polls = wire_->OfKind(PacketClientUpdate);
    const bool out = std::any_of(polls.begin() + static_cast<std::ptrdiff_t>(polled_), polls.end(),
                                 [&](const auto& p) { return p.S == c_->p->Active(); });
    if (!out) {
      clock_.AdvanceMs(1'001);
      Settle();
    }
    AnswerPolls();
  }

  // Answers the history requests not answered yet (only today's with todayOnly) with every
  // minute the hub holds of the day asked for: all of a past day, today's up to now.
  void AnswerHistory(bool todayOnly) {
    const std::vector<assethub::PacketClient> asked = wire_->OfKind(PacketClientHistory);
    const int64_t now = clock_.NowMs();
    for (size_t i = 0; i < asked.size(); ++i) {
      const int64_t d = asked[i].T;
      if (answered_.count(i) != 0 || (todayOnly && d != ext::Module(now, kDayMs))) continue;
      answered_.insert(i);
      Feed(HistoryReply(asked[i].S, Minutes(d, std::min(d + kDayMs, ext::Module(now, kMinuteMs)))));
      Settle();
    }
  }

  // The main loop and the hub for a few seconds: every request answered, the chart drawn.
  void RunOn() {
    for (int i = 0; i < 6; ++i) {
      clock_.AdvanceMs(1'000);
      Settle();
      AnswerPolls();
      AnswerHistory(false);
      MainTurn();
      Draw();
    }
  }

  // A fresh start; with fresh, in a new folder, else in the folder the last run left.
  void StartAgain(bool fresh) {
    Restart(fresh);
    polled_ = 0;
    answered_.clear();
  }

  // The user drags the chart back by ms.
  void DragBack(int64_t ms) {
    app::WindowEvent drag;
    drag.Type = app::EventMouseDrag;
    drag.ViewName = client::kChartViewName;
    drag.Point = {static_cast<double>(ms), 0};
    c_->UpdateEvent(drag);
  }

  // How the session whose first replies are ordered began.
  enum class Start {
    kFirst,           // a fresh folder
    kRestart,         // the folder of an earlier run on the same instrument
    kRestartDragged,  // the same, the chart dragged by hand when it ended (auto time off)
    kDraggedLoading,  // the same, the chart dragged two days back before the list came
    kReconnection,    // the connection lost and made again
    kSwitchBack,      // from the menu, to another instrument and back
  };

  // A client whose store for A has just been emptied, with today's history and a poll asked
  // for, begun as start says.
  client::Client& Begin(Start start) {
    client::Client* c = &Connected();
    askedBefore_ = 0;
    List();
    if (start == Start::kFirst) return *c;
    RunOn();
    switch (start) {
      case Start::kFirst:
        break;
      case Start::kRestart:
      case Start::kRestartDragged:
      case Start::kDraggedLoading:
        if (start == Start::kRestartDragged) DragBack(kHourMs);
        c->p->Flush();
        StartAgain(/*fresh=*/false);
        c = &Connected();
        if (start == Start::kDraggedLoading) DragBack(2 * kDayMs);
        askedBefore_ = 0;
        List();
        break;
      case Start::kReconnection:
        c->hub().hubMessageHandler(netapi::MessageDisconnect);
        c->hub().hubMessageHandler(netapi::MessageConnect);
        Settle();
        askedBefore_ = HistoryDays(*wire_).size();
        List();
        break;
      case Start::kSwitchBack:
        c->selectStockRequest(kB);
        Settle();
        RunOn();
        askedBefore_ = HistoryDays(*wire_).size();
        c->selectStockRequest(kA);
        Settle();
        break;
    }
    return *c;
  }

  size_t polled_ = 0;
  std::set<size_t> answered_;  // history requests answered, by their place among them
  size_t askedBefore_ = 0;     // history requests sent before the store was last emptied
};

TEST_F(RestartSession, AnalysisIsBuiltWhateverOrderTheFirstRepliesComeIn) {
  struct StartCase {
    const char* name;
    Start start;
  };
  const StartCase starts[] = {
      {"first start", Start::kFirst},
      {"restart", Start::kRestart},
      {"restart, chart dragged", Start::kRestartDragged},
      {"restart, chart dragged while loading", Start::kDraggedLoading},
      {"reconnection", Start::kReconnection},
      {"switch back", Start::kSwitchBack},
  };
  enum Step { kPoll, kToday, kReset, kDraw };
  const char* const stepNames[] = {"poll", "today", "reset", "draw"};
  std::vector<Step> order = {kPoll, kToday, kReset, kDraw};
  do {
    std::string orderName;
    for (const Step s : order) orderName += std::string(stepNames[s]) + " ";
    for (const StartCase& sc : starts) {
      SCOPED_TRACE(orderName + sc.name);
      client::Client& c = Begin(sc.start);
      ASSERT_EQ(c.p->Active(), kA);
      const int64_t leftAtStart = c.p->TimeLeftI();
      for (const Step s : order) {
        switch (s) {
          case kPoll:
            AnswerFirstPoll();
            break;
          case kToday:
            AnswerHistory(/*todayOnly=*/true);
            break;
          case kReset:
            MainTurn();
            break;
          case kDraw:
            Draw();
            break;
        }
      }
      RunOn();

      EXPECT_TRUE(c.analysis().AnalysisGeneration().has_value()) << "the analysis has no history";
      EXPECT_TRUE(c.chart.smartLevels != nullptr) << "no smart levels drawn";
      const auto start = c.asset->GetStartTS();
      ASSERT_FALSE(start.err);
      EXPECT_TRUE(c.hub().historyCovers(start.value));
      // Today from the hub, and the days back to the window's left edge from the hub on a first
      // start, from the cache of the earlier run otherwise; beyond what the earlier run cached,
      // at most the days back to where the user had dragged the chart, each once.
      const int64_t today = ext::Module(clock_.NowMs(), kDayMs);
      std::vector<int64_t> want = {today};
      if (sc.start == Start::kFirst) {
        for (int64_t d = today - kDayMs; d >= ext::Module(c.p->TimeLeftI(), kDayMs); d -= kDayMs) {
          want.push_back(d);
        }
      }
      const std::vector<int64_t> days = HistoryDays(*wire_);
      std::vector<int64_t> asked(days.begin() + static_cast<std::ptrdiff_t>(askedBefore_),
                                 days.end());
      if (sc.start == Start::kDraggedLoading) {
        for (const int64_t d : asked) {
          EXPECT_GE(d, ext::Module(leftAtStart, kDayMs)) << "a day beyond the dragged chart";
          EXPECT_EQ(std::count(asked.begin(), asked.end(), d), 1);
        }
        asked.resize(std::min<size_t>(asked.size(), 1));
      }
      EXPECT_EQ(asked, want);
      StartAgain(/*fresh=*/true);
      clock_.SetMs(kNow);
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

}  // namespace
}  // namespace clienttest
