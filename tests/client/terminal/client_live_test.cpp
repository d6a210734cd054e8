// Live candles on their way from a hub reply through the store into the analysis engine:
// against a history rebuild that runs at the same time, and with times that do not belong.
#include <cmath>
#include <span>
#include <vector>

#include "analysis_peer.h"
#include "client/algo/algo.h"
#include "client/algo/engine_state.h"
#include "client/passet/passet.h"
#include "client_fixture.h"
#include "modules/ext/ext.h"
#include "modules/runtime/worker_pool.h"
#include "session_replies.h"

namespace clienttest {
namespace {

using algotest::EngineOf;
using algotest::EngineState;

// Minute t of a market that swings a few percent over the hours, so that the narrow trackers
// confirm swings; v moves the prices, as a later send of the same minute would.
market::Candle Swing(int64_t t, float v = 0) {
  const float i = static_cast<float>((t - kDay0) / kMinuteMs);
  const float mid = 100.0f + 4.0f * std::sin(i / 40.0f) + 0.3f * std::sin(i / 3.0f) + v;
  return Minute(t, {.open = mid - 0.1f,
                    .close = mid + 0.1f,
                    .high = mid + 0.4f + v,
                    .low = mid - 0.4f - v,
                    .weight = mid,
                    .buy = 1.0f + 0.5f * std::sin(i / 7.0f) + v,
                    .sell = 1.0f + 0.5f * std::cos(i / 5.0f)});
}

std::vector<market::Candle> Swings(int64_t from, int64_t to) {
  std::vector<market::Candle> out;
  for (int64_t t = from; t < to; t += kMinuteMs) out.push_back(Swing(t));
  return out;
}

class Live : public ClientTest {
 protected:
  // A client on A whose engine was rebuilt from today's minutes up to the current one (by the
  // hub's clock: before upTo).
  client::Client& Rebuilt(int64_t upTo = kNow) {
    client::Client& c = Make();
    c.p->ScrollWheelChart(static_cast<double>(kNow), -7);  // under sixteen hours: today covers it
    c.hub().hubMessageHandler(netapi::MessageConnect);
    Feed(ListReply({Entry(kA.String(), kDataStart)}));
    Settle();
    // DMA1 at depth 0 holds each weight entry's own price and delta; DMA2 a short window.
    Engine(c).Weight->SetDma1(0);
    Engine(c).Weight->SetDma2(30);
    Feed(HistoryReply(kA, Swings(kDay0, upTo)));
    Settle();
    queue_.Drain();  // the chart reset the rebuild waits for
    Settle();
    EXPECT_EQ(c.analysis().HistoryRebuildCount(), 1u);
    EXPECT_EQ(EngineOf(Engine(c)), Fresh(c));
    return c;
  }

  static algo::Algo& Engine(client::Client& c) {
    return client::AnalysisPeer::Engine(c.analysis());
  }

  // An engine built afresh from what the store holds now, with the same settings.
  EngineState Fresh(client::Client& c) {
    algo::Algo fresh(pool_);
    algo::AssetSettings s{.Dma1 = prefs_.Dma1(), .Dma2 = prefs_.Dma2(), .Absorb = prefs_.Absorb()};
    s.Dma1.DepthMin = 0;
    s.Dma2.DepthMin = 30;
    fresh.ResetToNewAsset(s);
    const auto chunks = c.asset->GetAllCandleChunks();
    std::vector<std::span<const market::Candle>> pieces;
    for (const auto& chunk : chunks) pieces.emplace_back(*chunk);
    fresh.UpdateNewHistory(pieces);
    return EngineOf(fresh);
  }

  runtime::WorkerPool pool_{2};
};

// A live reply handled while a rebuild is about to take the engine's lock (the hub worker and
// a history task at once) is neither lost nor fed twice: the engine ends as a fresh build from
// the store, and the next send of the finished minute still counts.
TEST_F(Live, AReplyDuringARebuildIsKept) {
  client::Client& c = Rebuilt();
  const int64_t last = kNow - kMinuteMs;  // the newest minute the history brought
  int holds = 0;
  client::AnalysisPeer::HoldRebuild(c.analysis(), [&] {
    if (holds++ > 0) return;
    Feed(UpdateReply(kA, {Swing(last, 0.7f), Swing(kNow, 0.2f)}));
  });
  c.analysis().RebuildHistory();
  client::AnalysisPeer::HoldRebuild(c.analysis(), {});
  Settle();
  ASSERT_EQ(holds, 1);
  EXPECT_EQ(c.analysis().HistoryRebuildCount(), 2u);
  EXPECT_EQ(Engine(c).Read().LastUpdateTS(), kNow);
  EXPECT_EQ(EngineOf(Engine(c)), Fresh(c)) << "after the rebuild";

  // The hub sends the finished minute again with the next one.
  Feed(UpdateReply(kA, {Swing(kNow, 1.1f), Swing(kNow + kMinuteMs)}));
  Settle();
  EXPECT_EQ(EngineOf(Engine(c)), Fresh(c)) << "after the next reply";
}

// A live reply carrying one time that does not belong next to the current minute: the store
// keeps the good minute and the engine takes it as the store holds it, the poll goes on, and
// the next live minute still reaches the engine.
struct Case {
  const char* name;
  int64_t stray;  // OpenTs of the stray candle
};

TEST_F(Live, AStrayTimeStopsNothing) {
  const Case cases[] = {
      {"year_9999", 253'402'300'740'000},  // 9999-12-31 23:59 UTC
      {"before_1970", -5 * kMinuteMs},
      {"before_the_data_start", kDataStart - kDayMs},
      {"three_hours_ahead", kNow + 3 * kHourMs},
      // Not stray in its minute, only off its start: stored as the current minute.
      {"off_the_minute_start", kNow + 30'250},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    client::Client& c = Rebuilt();
    const size_t polls = wire_->OfKind(PacketClientUpdate).size();
    ASSERT_GT(polls, 0u);

    Feed(UpdateReply(kA, {Swing(kNow), Swing(tc.stray, 0.5f)}));
    Settle();
    const auto stored = c.asset->GetAllCandles();
    EXPECT_EQ(stored->size(), static_cast<size_t>((kNow - kDay0) / kMinuteMs) + 1);
    EXPECT_EQ(stored->back().OpenTs, kNow);
    EXPECT_EQ(Engine(c).Read().LastUpdateTS(), kNow);
    EXPECT_EQ(EngineOf(Engine(c)), Fresh(c));

    clock_.AdvanceMs(1'001);
    Settle();
    EXPECT_EQ(wire_->OfKind(PacketClientUpdate).size(), polls + 1) << "the poll goes on";

    Feed(UpdateReply(kA, {Swing(kNow + kMinuteMs)}));
    Settle();
    EXPECT_EQ(Engine(c).Read().LastUpdateTS(), kNow + kMinuteMs);
    EXPECT_EQ(EngineOf(Engine(c)), Fresh(c)) << "the next live minute";
    Restart();
    clock_.SetMs(kNow);
  }
}

// The hub's clock up to an hour ahead of this machine's or behind it: every second the poll
// brings its last finished minute and the one in progress, and each reaches the store and the
// engine as with clocks in step. A difference beyond the tolerance is said once, in the status
// bar's message line and the log.
TEST_F(Live, MinutesOfAHubWhoseClockDiffersReachTheEngine) {
  struct Skew {
    int64_t minutes;  // how far the hub's clock runs ahead
    const char* message;
  };
  const Skew cases[] = {
      {0, ""},
      {4, ""},
      {6, "This machine's clock is 6 min behind the hub's"},
      {10, "This machine's clock is 10 min behind the hub's"},
      {60, "This machine's clock is 60 min behind the hub's"},
      {-4, ""},
      {-10, "This machine's clock is 10 min ahead of the hub's"},
      {-60, "This machine's clock is 60 min ahead of the hub's"},
  };
  for (const Skew& tc : cases) {
    SCOPED_TRACE(testing::Message() << "hub clock " << tc.minutes << " min ahead");
    const int64_t skew = tc.minutes * kMinuteMs;
    LogCapture log;
    client::Client& c = Rebuilt(kNow + skew);
    // Across a turn of the minute, by which the hub's clock is judged.
    for (int poll = 0; poll < 75; ++poll) {
      const int64_t m = ext::Module(clock_.NowMs() + skew, kMinuteMs);
      Feed(UpdateReply(kA, {Swing(m - kMinuteMs, 0.3f), Swing(m, 0.1f)}));
      Settle();
      ASSERT_EQ(Engine(c).Read().LastUpdateTS(), m) << "poll " << poll;
      ASSERT_EQ(c.asset->GetAllCandles()->back().OpenTs, m) << "poll " << poll;
      clock_.AdvanceMs(1'000);
      Settle();
    }
    EXPECT_EQ(EngineOf(Engine(c)), Fresh(c));
    EXPECT_EQ(c.hub().Status().Message, tc.message);
    EXPECT_EQ(log.Count("This machine's clock"), *tc.message == 0 ? 0u : 1u);
    Restart();
    clock_.SetMs(kNow);
  }
}

// A stray time put first in today's history reply: the rebuild takes nothing of it, so the
// engine's live path takes the next live minute.
TEST_F(Live, AStrayTimeInTodaysHistoryHoldsNoLiveMinuteBack) {
  const Case cases[] = {
      {"year_9999", 253'402'300'740'000},
      {"before_1970", -5 * kMinuteMs},
      {"before_the_data_start", kDataStart - kDayMs},
      {"minute_before_midnight", kDay0 - kMinuteMs},
      {"three_hours_ahead", kNow + 3 * kHourMs},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    client::Client& c = Make();
    c.p->ScrollWheelChart(static_cast<double>(kNow), -7);  // today covers the window
    c.hub().hubMessageHandler(netapi::MessageConnect);
    Feed(ListReply({Entry(kA.String(), kDataStart)}));
    Settle();
    std::vector<market::Candle> today = Swings(kDay0, kNow);
    today.insert(today.begin(), Swing(tc.stray, 0.5f));
    Feed(HistoryReply(kA, today));
    Settle();
    queue_.Drain();
    Settle();
    ASSERT_EQ(c.analysis().HistoryRebuildCount(), 1u);
    EXPECT_EQ(c.asset->GetAllCandles()->back().OpenTs, kNow - kMinuteMs);

    Feed(UpdateReply(kA, {Swing(kNow)}));
    Settle();
    EXPECT_EQ(Engine(c).Read().LastUpdateTS(), kNow) << "the next live minute";
    Restart();
  }
}

}  // namespace
}  // namespace clienttest
