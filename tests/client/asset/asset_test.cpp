#include "client/asset/asset.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <latch>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/market/dayfile.h"
#include "modules/ext/ext.h"
#include "modules/files/files.h"
#include "modules/logger/logger.h"
#include "modules/runtime/clock.h"
#include "testutil/candles.h"
#include "testutil/log_capture.h"
#include "testutil/temp_dir.h"

namespace {

using asset::Asset;
using asset::CandleList;
using market::Candle;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinTs = std::numeric_limits<int64_t>::min();

// Monday 2024-03-04 00:00 UTC.
constexpr int64_t kMonday = 1709510400000;

// A one-minute candle with trades; price marks the open, close, high, low and weighted price.
Candle C(int64_t openTs, float buy = 1.0f, float sell = 0.5f, float price = 100.0f) {
  return testutil::Minute(openTs, {.open = price,
                                   .close = price + 0.5f,
                                   .high = price + 1.0f,
                                   .low = price - 1.0f,
                                   .weight = price,
                                   .buy = buy,
                                   .sell = sell});
}

std::vector<int64_t> OpenTimes(const CandleList& list) {
  std::vector<int64_t> out;
  for (const Candle& c : *list) out.push_back(c.OpenTs);
  return out;
}

class AssetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files::SetExecutableDirForTesting(dir_);
    clock_.SetMs(kMonday + 10 * ext::kDayMs + 12 * ext::kHourMs);
    runtime::SetClock(&clock_);
    stock_ = market::NewStock("INDEXCME_SP_BTC_USD");
  }
  void TearDown() override { runtime::SetClock(nullptr); }

  std::string CachePath(const market::Stock& s) const {
    return files::JoinPath(dir_, "cache", s.String());
  }
  std::string DayFile(const market::Stock& s, int64_t day) const {
    return files::JoinPath(CachePath(s), market::TimestampToDayNumber(day));
  }
  static bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
  }
  // Moves into a fresh second so that no result cache answers.
  void NextSecond() { clock_.AdvanceMs(1000); }
  void KeptScenario(int64_t start, int64_t mid, const std::vector<struct KeptKey>& keys);

  testutil::TempDir tmp_{"asset_test"};
  std::string dir_ = tmp_.Path();
  runtime::FakeClock clock_;
  market::Stock stock_;
};

using testutil::LogCapture;

// ---- slots ----------------------------------------------------------------------------

TEST_F(AssetTest, NewStoreIsEmpty) {
  std::unique_ptr<Asset> a = asset::NewAsset();
  EXPECT_TRUE(a->IsEmpty());
  EXPECT_EQ(a->GetCandlesCount(), 0);
  ext::Result<int64_t> start = a->GetStartTS();
  EXPECT_EQ(start.value, 0);
  EXPECT_EQ(start.err.message(), "empty candles");
  ASSERT_NE(a->GetAllCandles(), nullptr);
  EXPECT_TRUE(a->GetAllCandles()->empty());
  ASSERT_NE(a->GetCandles(ext::kMinuteMs, false, 0, kMax), nullptr);
  EXPECT_TRUE(a->GetCandles(ext::kMinuteMs, false, 0, kMax)->empty());
  EXPECT_TRUE(a->GetReversedCandles(ext::kMinuteMs, true, 0, kMax)->empty());
  // No instrument was set, so nothing may be stored.
  EXPECT_FALSE(a->Update(stock_, std::vector<Candle>{C(kMonday)}));
  EXPECT_TRUE(a->IsEmpty());
}

// Where one candle lands: its slot time, or dropped.
TEST_F(AssetTest, SlotTable) {
  const int64_t noon = kMonday + 12 * ext::kHourMs;
  struct Case {
    const char* name;
    int64_t dataStart;
    int64_t openTs;
    int64_t storedAt;  // -1: dropped
  };
  const Case cases[] = {
      {"floored to its minute", kMonday, noon + 30250, noon},
      {"exact minute", kMonday, noon, noon},
      {"first slot", kMonday, kMonday, kMonday},
      {"minute before the data start", kMonday, kMonday - ext::kMinuteMs, -1},
      {"unaligned start, same minute", noon + 30000, noon + 10000, noon},
      {"unaligned start, minute before", noon + 30000, noon - 15000, -1},
      {"negative time", kMonday, -5 * ext::kDayMs, -1},
      {"lowest time", kMonday, kMinTs, -1},
      {"highest time", kMonday, kMax, -1},
      {"ten years ahead", kMonday, kMonday + 3650 * ext::kDayMs, -1},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Asset a;
    a.SetNewAsset(stock_, tc.dataStart);
    EXPECT_TRUE(a.Update(stock_, std::vector<Candle>{C(tc.openTs)}));
    if (tc.storedAt < 0) {
      EXPECT_TRUE(a.IsEmpty());
      EXPECT_EQ(a.GetCandlesCount(), 0);
      continue;
    }
    ASSERT_EQ(a.GetCandlesCount(), 1);
    const Candle got = a.GetAllCandles()->at(0);
    EXPECT_EQ(got.OpenTs, tc.storedAt);
    EXPECT_EQ(got.CloseTs, tc.storedAt + 59999);
    EXPECT_EQ(got.HighTs, tc.openTs + 10);  // every other field as received
    // The range starts at the slot's own time, counted from the data start.
    EXPECT_EQ(a.GetStartTS().value,
              tc.dataStart + (tc.storedAt - tc.dataStart) / ext::kMinuteMs * ext::kMinuteMs);
    ASSERT_EQ(a.GetCandles(ext::kMinuteMs, false, kMinTs, kMax)->size(), 1u);
  }
}

TEST_F(AssetTest, UpdateReportsEmptyBeforeAndReplacesTheMinuteWhole) {
  Asset a;
  a.SetNewAsset(stock_, kMonday);
  const int64_t t = kMonday + ext::kHourMs;
  EXPECT_TRUE(a.Update(stock_, std::vector<Candle>{C(t, 5.0f, 4.0f, 100.0f)}));
  // The later candle of the same minute wins even with smaller flows.
  EXPECT_FALSE(a.Update(stock_, std::vector<Candle>{C(t + 5000, 0.25f, 0.0f, 90.0f)}));
  // An empty candle changes nothing.
  EXPECT_FALSE(a.Update(stock_, std::vector<Candle>{Candle{}}));
  ASSERT_EQ(a.GetCandlesCount(), 1);
  const Candle got = a.GetAllCandles()->at(0);
  EXPECT_EQ(got.BuyFlow, 0.25f);
  EXPECT_EQ(got.SellFlow, 0.0f);
  EXPECT_EQ(got.OpenPrice, 90.0f);
  EXPECT_EQ(got.OpenTs, t);

  // Later and earlier minutes widen the range; the slots between stay empty.
  a.Update(stock_, std::vector<Candle>{C(t + 3 * ext::kMinuteMs), C(t - 2 * ext::kMinuteMs)});
  EXPECT_EQ(a.GetCandlesCount(), 6);
  EXPECT_EQ(a.GetStartTS().value, t - 2 * ext::kMinuteMs);
  EXPECT_TRUE(a.GetAllCandles()->at(1).IsEmpty());
}

// A live minute of a day before the store's first one does not move the start there, or the
// back-fill, which asks for the day before the start's, would skip that day. So in the first
// minute of a day, when history for today holds only that minute while the poll also brings the
// last minute of yesterday; and for an instrument closed today, whose hub has nothing for today
// (or a record of a day without trading) and answers each poll with yesterday's last minutes.
TEST_F(AssetTest, LiveMinuteOfAnEarlierDayDoesNotMoveTheStartBeforeItsHistory) {
  const int64_t today = kMonday + 10 * ext::kDayMs;
  const int64_t yesterday = today - ext::kDayMs;
  struct Case {
    const char* name;
    int64_t now;
    std::function<void(Asset&)> startToday;
    std::vector<int64_t> today;  // what the store holds of today in the end
  };
  const Case cases[] = {
      {"first_minute_of_today",
       today + 20'000,
       [&](Asset& a) {
         a.UpdateHistory(stock_, today, std::vector<Candle>{C(today)}, false, today + 5'000);
       },
       {today}},
      {"today_without_data",
       today + 12 * ext::kHourMs,
       [&](Asset& a) { EXPECT_TRUE(a.MarkDayWithoutData(stock_, today)); },
       {}},
      {"today_a_day_without_trading",
       today + 12 * ext::kHourMs,
       [&](Asset& a) {
         a.UpdateHistory(stock_, today, std::vector<Candle>{C(today, 0.0f, 0.0f)}, false,
                         today + 5'000);
       },
       {}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    clock_.SetMs(tc.now);
    Asset a;
    a.SetNewAsset(stock_, kMonday);
    tc.startToday(a);
    a.Update(stock_, std::vector<Candle>{C(today - 2 * ext::kMinuteMs), C(today - ext::kMinuteMs)});
    EXPECT_EQ(a.GetStartTS().value, today);
    EXPECT_EQ(a.GetCandlesCount(), static_cast<int64_t>(tc.today.size()));
    // Yesterday's history then brings those minutes.
    a.UpdateHistory(
        stock_, yesterday,
        std::vector<Candle>{C(yesterday), C(today - 2 * ext::kMinuteMs), C(today - ext::kMinuteMs)},
        false, tc.now);
    EXPECT_EQ(a.GetStartTS().value, yesterday);
    std::vector<int64_t> times = {yesterday, today - 2 * ext::kMinuteMs, today - ext::kMinuteMs};
    times.insert(times.end(), tc.today.begin(), tc.today.end());
    EXPECT_EQ(OpenTimes(a.GetCandles(ext::kMinuteMs, false, kMinTs, kMax)), times);
    NextSecond();
  }
}

TEST_F(AssetTest, LiveCandlePastTheSlotsGrowsTheListOnce) {
  Asset a;
  const int64_t start = kMonday;
  clock_.SetMs(start);
  a.SetNewAsset(stock_, start);  // exactly one block of slots
  const int64_t firstPast = start + Asset::kSlotBlock * ext::kMinuteMs;

  LogCapture log;
  clock_.SetMs(firstPast + ext::kHourMs);  // 31 days and an hour later
  a.Update(stock_, std::vector<Candle>{C(start)});
  EXPECT_FALSE(a.Update(stock_, std::vector<Candle>{C(firstPast + ext::kHourMs)}));
  EXPECT_EQ(a.GetAllCandles()->back().OpenTs, firstPast + ext::kHourMs);

  // A history candle past the slots is dropped (history never grows the list).
  Asset h;
  clock_.SetMs(start);
  h.SetNewAsset(stock_, start);
  clock_.SetMs(firstPast + ext::kHourMs);
  h.UpdateHistory(stock_, firstPast + ext::kMinuteMs,
                  std::vector<Candle>{C(firstPast + ext::kMinuteMs)}, false, 0);
  EXPECT_TRUE(h.IsEmpty());

  // Beyond one block past the end, or far past the current minute: dropped, logged once.
  a.Update(stock_, std::vector<Candle>{C(firstPast + 2 * Asset::kSlotBlock * ext::kMinuteMs),
                                       C(firstPast + 3 * Asset::kSlotBlock * ext::kMinuteMs)});
  a.Update(stock_, std::vector<Candle>{C(kMax)});
  EXPECT_EQ(a.GetAllCandles()->back().OpenTs, firstPast + ext::kHourMs);
  EXPECT_EQ(log.Count("dropped"), 2u);  // once per store
}

TEST_F(AssetTest, LiveCandleMayNotRunAheadOfTheClock) {
  Asset a;
  clock_.SetMs(kMonday);
  a.SetNewAsset(stock_, kMonday);
  // Just past the slots, but more than a month ahead of the clock: not a reason to grow.
  const int64_t ahead = kMonday + (Asset::kSlotBlock + 1) * ext::kMinuteMs;
  EXPECT_TRUE(a.Update(stock_, std::vector<Candle>{C(ahead)}));
  EXPECT_TRUE(a.IsEmpty());
}

// What a live update hands back is what it stored, as stored: the analysis engine takes
// exactly that. A minute more than a few minutes ahead of the clock is no live minute, unless
// it is the one after the newest minute taken: a hub whose clock runs ahead.
TEST_F(AssetTest, LiveUpdateHandsBackWhatItStored) {
  const int64_t now = kMonday + 10 * ext::kDayMs + 12 * ext::kHourMs + 20'000;
  const int64_t minute = ext::Module(now, ext::kMinuteMs);
  clock_.SetMs(now);
  Asset a;
  a.SetNewAsset(stock_, kMonday);
  Candle spiky = C(minute - ext::kMinuteMs);
  spiky.HighPrice = std::numeric_limits<float>::infinity();
  const std::vector<Candle> sent = {
      C(kMonday - 2 * ext::kMinuteMs),  // before the data start
      spiky,
      C(minute + 30'250),  // off its minute's start
      Candle{},            // no trades
      C(minute + Asset::kLiveAheadMs),
      C(minute + Asset::kLiveAheadMs + ext::kMinuteMs),
      C(minute + 3 * ext::kHourMs),
  };
  std::vector<Candle> taken;
  EXPECT_TRUE(a.Update(stock_, sent, &taken));
  ASSERT_EQ(OpenTimes(std::make_shared<const std::vector<Candle>>(taken)),
            (std::vector<int64_t>{minute - ext::kMinuteMs, minute, minute + Asset::kLiveAheadMs,
                                  minute + Asset::kLiveAheadMs + ext::kMinuteMs}));
  EXPECT_TRUE(std::isnan(taken[0].HighPrice));
  EXPECT_EQ(taken[1].CloseTs, minute + ext::kMinuteMs - 1);
  const CandleList stored = a.GetAllCandles();
  EXPECT_EQ(stored->back().OpenTs, minute + Asset::kLiveAheadMs + ext::kMinuteMs);
  EXPECT_EQ(a.GetCandlesCount(), 8) << "from the minute before now through six ahead";
  EXPECT_EQ(stored->at(1), taken[1]);
}

// The hub's clock may run up to an hour ahead of this machine's or behind it. Today's history
// comes up to the hub's minute in progress, then every second a poll brings its last finished
// minute and the one in progress: all of them are stored and handed on, as with clocks in step.
TEST_F(AssetTest, LiveMinutesOfAHubWhoseClockDiffersAreStored) {
  const int64_t today = kMonday + 10 * ext::kDayMs;
  const int64_t local = today + 12 * ext::kHourMs + 20'000;
  for (const int64_t skewMin : {0, 4, 6, 10, 60, -4, -10, -60}) {
    SCOPED_TRACE(testing::Message() << "hub clock " << skewMin << " min off");
    const int64_t skew = skewMin * ext::kMinuteMs;
    const auto hubMinute = [skew](int64_t now) { return ext::Module(now + skew, ext::kMinuteMs); };
    clock_.SetMs(local);
    Asset a;
    a.SetNewAsset(stock_, kMonday);
    std::vector<Candle> day;
    for (int64_t t = today; t <= hubMinute(local); t += ext::kMinuteMs) day.push_back(C(t));
    a.UpdateHistory(stock_, today, day, false, local);
    EXPECT_EQ(a.GetAllCandles()->back().OpenTs, hubMinute(local)) << "today's history is whole";

    int64_t now = local;
    for (int poll = 0; poll < 150; ++poll, now += 1'000) {
      clock_.SetMs(now);
      const int64_t m = hubMinute(now);
      std::vector<Candle> taken;
      a.Update(stock_, std::vector<Candle>{C(m - ext::kMinuteMs), C(m, 2.0f)}, &taken);
      ASSERT_EQ(OpenTimes(std::make_shared<const std::vector<Candle>>(taken)),
                (std::vector<int64_t>{m - ext::kMinuteMs, m}))
          << "poll " << poll;
    }
    const int64_t last = hubMinute(now - 1'000);
    EXPECT_EQ(a.GetAllCandles()->back().OpenTs, last);
    EXPECT_EQ(a.GetCandlesCount(), (last - today) / ext::kMinuteMs + 1) << "no minute missing";
  }
}

// A hub ahead by more than the tolerance whose instrument had no trade for a while: its next
// minutes come with a gap after the newest one stored. Once they have moved on with the clock
// for a minute they are the hub's clock, and are stored; one time that comes alone is not.
TEST_F(AssetTest, HubAheadIsLearntFromMinutesThatMoveOnWithTheClock) {
  const int64_t today = kMonday + 10 * ext::kDayMs;
  const int64_t local = today + 12 * ext::kHourMs + 20'000;
  const int64_t skew = 10 * ext::kMinuteMs;
  clock_.SetMs(local);
  Asset a;
  a.SetNewAsset(stock_, kMonday);
  a.UpdateHistory(stock_, today, std::vector<Candle>{C(today), C(local - ext::kHourMs)}, false,
                  local);
  EXPECT_EQ(a.HubClockSkew(), 0);

  // One stray time half an hour ahead, and one that never moves: neither is taken.
  for (int poll = 0; poll < 180; ++poll) {
    const int64_t now = local + poll * 1'000;
    clock_.SetMs(now);
    std::vector<Candle> reply{C(local + 40 * ext::kMinuteMs)};
    if (poll == 0) reply.push_back(C(now + 30 * ext::kMinuteMs));
    std::vector<Candle> taken;
    a.Update(stock_, reply, &taken);
    EXPECT_TRUE(taken.empty()) << "poll " << poll;
  }
  EXPECT_EQ(a.GetAllCandles()->back().OpenTs, ext::Module(local - ext::kHourMs, ext::kMinuteMs));
  EXPECT_EQ(a.HubClockSkew(), 0);

  // The hub's minutes in progress, ten minutes ahead: taken from the second minute on.
  int64_t firstTaken = 0;
  for (int poll = 0; poll < 150; ++poll) {
    const int64_t now = local + 5 * ext::kMinuteMs + poll * 1'000;
    clock_.SetMs(now);
    const int64_t m = ext::Module(now + skew, ext::kMinuteMs);
    std::vector<Candle> taken;
    a.Update(stock_, std::vector<Candle>{C(m)}, &taken);
    if (!taken.empty() && firstTaken == 0) firstTaken = now;
    if (firstTaken != 0) {
      ASSERT_EQ(taken.size(), 1u) << "poll " << poll;
      EXPECT_EQ(taken[0].OpenTs, m);
    }
  }
  EXPECT_NE(firstTaken, 0);
  EXPECT_LE(firstTaken, local + 7 * ext::kMinuteMs);
  EXPECT_EQ(a.HubClockSkew(), skew);
}

// With this machine's clock ahead of the hub's, a request for yesterday just after the local
// midnight gets a day the hub has not finished: it is kept but not cached. It is cached once the
// hub has sent a minute of a later day, or once the local clock is past the day's end by more
// than the hub's clock may differ.
TEST_F(AssetTest, ADayIsCachedOnlyOnceTheHubHasFinishedIt) {
  const int64_t today = kMonday + 10 * ext::kDayMs;
  const int64_t yesterday = today - ext::kDayMs;
  struct Case {
    const char* name;
    int64_t requestTS;
    int64_t hubNewest;  // the newest minute the hub sent before the reply; 0: none
    bool cached;
  };
  const Case cases[] = {
      {"hub ten minutes behind, its day not over", today + 3 * ext::kMinuteMs,
       today - 11 * ext::kMinuteMs, false},
      {"nothing from the hub yet", today + 3 * ext::kMinuteMs, 0, false},
      {"hub sent the first minute of today", today + 12 * ext::kMinuteMs, today, true},
      {"local clock past the day's end by more than an hour", today + 61 * ext::kMinuteMs, 0, true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    (void)files::RemoveDirAll(files::JoinPath(dir_, "cache"));
    clock_.SetMs(tc.requestTS + 500);
    Asset a;
    a.SetNewAsset(stock_, kMonday);
    if (tc.hubNewest != 0) a.Update(stock_, std::vector<Candle>{C(tc.hubNewest)});
    std::vector<Candle> day;
    for (int64_t t = yesterday; t < yesterday + ext::kDayMs && t <= today - 11 * ext::kMinuteMs;
         t += ext::kHourMs) {
      day.push_back(C(t));
    }
    a.UpdateHistory(stock_, yesterday, day, true, tc.requestTS);
    EXPECT_EQ(Exists(DayFile(stock_, yesterday)), tc.cached);
    EXPECT_EQ(a.GetAllCandles()->front().OpenTs, yesterday) << "kept in memory all the same";
  }
}

// ---- hostile data starts and ranges -----------------------------------------------------

TEST_F(AssetTest, DataStartsOutOfRangeAreClamped) {
  const int64_t now = kMonday + 10 * ext::kDayMs;
  clock_.SetMs(now);
  struct Case {
    const char* name;
    int64_t dataStart;
    bool currentStored;
  };
  const Case cases[] = {
      {"lowest", kMinTs, true}, {"before 1970", -ext::kDayMs * 365 * 40, true},
      {"epoch", 0, true},       {"a year ahead", now + 365 * ext::kDayMs, false},
      {"highest", kMax, false}, {"unaligned", now - 3 * ext::kDayMs + 1234, true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Asset a;
    a.SetNewAsset(stock_, tc.dataStart);
    a.Update(stock_, std::vector<Candle>{C(now - ext::kMinuteMs), C(now)});
    EXPECT_EQ(!a.IsEmpty(), tc.currentStored);
    if (tc.currentStored) {
      EXPECT_EQ(OpenTimes(a.GetCandles(ext::kMinuteMs, false, now - ext::kHourMs, now)),
                (std::vector<int64_t>{now - ext::kMinuteMs, now}));
      EXPECT_EQ(a.GetCandlesCount(), 2);
    }
    // History and cache loads at the far ends: no crash, no overflow.
    a.UpdateHistory(stock_, kMinTs, std::vector<Candle>{C(kMinTs)}, true, now);
    a.UpdateHistory(stock_, kMax, std::vector<Candle>{C(kMax)}, true, now);
    EXPECT_FALSE(a.LoadFromCache(stock_, kMinTs));
    EXPECT_FALSE(a.LoadFromCache(stock_, kMax));
    (void)a.GetCandles(ext::kMinuteMs, true, kMinTs, kMax);
    (void)a.GetReversedCandles(kMax, false, kMax, kMinTs);
    (void)a.GetAllCandles();
  }
}

TEST_F(AssetTest, DayOfEmptyCandlesWithDayStartReadsAsEmpty) {
  Asset a;
  a.SetNewAsset(stock_, kMonday);
  const int64_t day = kMonday + 2 * ext::kDayMs;
  Candle flowless = C(day + 5 * ext::kMinuteMs, 0.0f, 0.0f);
  std::vector<Candle> day_list{flowless, Candle{}, C(day + 9 * ext::kMinuteMs, 0.0f, 0.0f)};
  EXPECT_TRUE(a.UpdateHistory(stock_, day, day_list, true, 0));
  // The end sits on the day's first slot and the start on the first candle: inverted.
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.GetCandlesCount(), 0);
  EXPECT_TRUE(a.GetAllCandles()->empty());
  EXPECT_TRUE(a.GetCandles(ext::kMinuteMs, false, day, day + ext::kDayMs)->empty());
  EXPECT_TRUE(a.GetReversedCandles(ext::kMinuteMs, true, day, day + ext::kDayMs)->empty());
  EXPECT_EQ(a.GetStartTS().value, day + 5 * ext::kMinuteMs);
  // The next real candle makes the store non-empty, from the history's start.
  EXPECT_TRUE(a.Update(stock_, std::vector<Candle>{C(day + 20 * ext::kMinuteMs)}));
  EXPECT_EQ(a.GetCandlesCount(), 16);
  EXPECT_EQ(OpenTimes(a.GetCandles(ext::kMinuteMs, false, day, day + ext::kDayMs)),
            (std::vector<int64_t>{day + 20 * ext::kMinuteMs}));
}

TEST_F(AssetTest, DayStartBeforeTheDataStartIsNoSlot) {
  Asset a;
  const int64_t dataStart = kMonday + 6 * ext::kHourMs;
  a.SetNewAsset(stock_, dataStart);
  // The day begins before the data start, and its first candle too.
  std::vector<Candle> list{C(kMonday + ext::kHourMs), C(dataStart + ext::kMinuteMs),
                           C(dataStart + 2 * ext::kMinuteMs)};
  EXPECT_TRUE(a.UpdateHistory(stock_, kMonday, list, true, 0));
  EXPECT_EQ(a.GetStartTS().value, dataStart);
  EXPECT_EQ(a.GetCandlesCount(), 3);
  EXPECT_EQ(OpenTimes(a.GetCandles(ext::kMinuteMs, false, kMonday, kMonday + ext::kDayMs)),
            (std::vector<int64_t>{dataStart + ext::kMinuteMs, dataStart + 2 * ext::kMinuteMs}));
}

TEST_F(AssetTest, TimeframeOfZeroOrLessGivesAnEmptyList) {
  Asset a;
  a.SetNewAsset(stock_, kMonday);
  a.Update(stock_, std::vector<Candle>{C(kMonday), C(kMonday + ext::kMinuteMs)});
  for (int64_t tf : {int64_t{0}, -ext::kMinuteMs, kMinTs}) {
    SCOPED_TRACE(tf);
    for (bool smart : {false, true}) {
      ASSERT_NE(a.GetCandles(tf, smart, kMonday, kMonday + ext::kDayMs), nullptr);
      EXPECT_TRUE(a.GetCandles(tf, smart, kMonday, kMonday + ext::kDayMs)->empty());
      EXPECT_TRUE(a.GetReversedCandles(tf, smart, kMonday, kMonday + ext::kDayMs)->empty());
    }
  }
  // A huge step puts everything in one bucket.
  EXPECT_EQ(a.GetCandles(kMax, false, kMinTs, kMax)->size(), 1u);
}

// ---- time range to slots ------------------------------------------------------------------

TEST_F(AssetTest, RangeIsClampedToTheFilledMinutes) {
  Asset a;
  a.SetNewAsset(stock_, kMonday);
  const int64_t t0 = kMonday + 9 * ext::kHourMs;
  std::vector<Candle> list;
  for (int i = 0; i < 60; ++i) {
    if (i >= 20 && i < 30) continue;  // a gap
    list.push_back(C(t0 + i * ext::kMinuteMs));
  }
  a.Update(stock_, list);
  std::vector<int64_t> all;
  for (const Candle& c : list) all.push_back(c.OpenTs);
  struct Case {
    const char* name;
    int64_t from, to;
    std::vector<int64_t> opens;  // 1-minute result
  };
  const Case cases[] = {
      {"inside",
       t0 + 5 * ext::kMinuteMs + 999,
       t0 + 7 * ext::kMinuteMs,
       {t0 + 5 * ext::kMinuteMs, t0 + 6 * ext::kMinuteMs, t0 + 7 * ext::kMinuteMs}},
      {"reversed bounds",
       t0 + 7 * ext::kMinuteMs,
       t0 + 5 * ext::kMinuteMs,
       {t0 + 5 * ext::kMinuteMs, t0 + 6 * ext::kMinuteMs, t0 + 7 * ext::kMinuteMs}},
      {"wholly before", t0 - ext::kDayMs, t0 - ext::kHourMs, {t0}},
      {"wholly after", t0 + ext::kDayMs, t0 + 2 * ext::kDayMs, {t0 + 59 * ext::kMinuteMs}},
      {"gap only", t0 + 21 * ext::kMinuteMs, t0 + 28 * ext::kMinuteMs, {}},
      {"extremes", kMinTs, kMax, all},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    NextSecond();
    EXPECT_EQ(OpenTimes(a.GetCandles(ext::kMinuteMs, false, tc.from, tc.to)), tc.opens);
  }
}

// ---- aggregation --------------------------------------------------------------------------

TEST_F(AssetTest, HourBucketsOnTheGrid) {
  Asset a;
  a.SetNewAsset(stock_, kMonday);
  const int64_t t0 = kMonday + 9 * ext::kHourMs;
  std::vector<Candle> list;
  for (int i = 0; i < 180; ++i)
    list.push_back(C(t0 + i * ext::kMinuteMs, 1.0f, 0.5f, 100.0f + static_cast<float>(i)));
  a.Update(stock_, list);

  const CandleList fwd = a.GetCandles(ext::kHourMs, false, t0 + 30 * ext::kMinuteMs,
                                      t0 + 2 * ext::kHourMs + 15 * ext::kMinuteMs);
  ASSERT_EQ(OpenTimes(fwd), (std::vector<int64_t>{t0 + 30 * ext::kMinuteMs, t0 + ext::kHourMs,
                                                  t0 + 2 * ext::kHourMs}));
  EXPECT_EQ(fwd->at(0).CloseTs, t0 + 59 * ext::kMinuteMs + 59999);
  EXPECT_EQ(fwd->at(0).ClosePrice, 100.0f + 59 + 0.5f);
  EXPECT_EQ(fwd->at(0).OpenPrice, 100.0f + 30);
  EXPECT_EQ(fwd->at(0).BuyFlow, 30.0f);
  EXPECT_EQ(fwd->at(0).DealsBuy, 60);
  EXPECT_EQ(fwd->at(2).CloseTs, t0 + 2 * ext::kHourMs + 15 * ext::kMinuteMs + 59999);

  const CandleList rev = a.GetReversedCandles(ext::kHourMs, false, t0 + 30 * ext::kMinuteMs,
                                              t0 + 2 * ext::kHourMs + 15 * ext::kMinuteMs);
  ASSERT_EQ(OpenTimes(rev), (std::vector<int64_t>{t0 + 2 * ext::kHourMs, t0 + ext::kHourMs,
                                                  t0 + 30 * ext::kMinuteMs}));
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rev->at(i).CloseTs, fwd->at(2 - i).CloseTs);
    EXPECT_EQ(rev->at(i).BuyFlow, fwd->at(2 - i).BuyFlow);
  }

  // Day buckets are UTC days, week buckets start on Monday.
  NextSecond();
  a.Update(stock_, std::vector<Candle>{C(kMonday + 6 * ext::kDayMs + 23 * ext::kHourMs),
                                       C(kMonday + 7 * ext::kDayMs)});
  EXPECT_EQ(OpenTimes(a.GetCandles(ext::kDayMs, false, kMonday, kMonday + 8 * ext::kDayMs)),
            (std::vector<int64_t>{t0, kMonday + 6 * ext::kDayMs + 23 * ext::kHourMs,
                                  kMonday + 7 * ext::kDayMs}));
  EXPECT_EQ(OpenTimes(a.GetCandles(7 * ext::kDayMs, false, kMonday, kMonday + 8 * ext::kDayMs)),
            (std::vector<int64_t>{t0, kMonday + 7 * ext::kDayMs}));
}

// Equal highs keep the earlier time oldest-first and the later time newest-first; the weighted
// price is folded in 32-bit floats, weighted by each part's absolute delta.
TEST_F(AssetTest, TieRulesAndWeightedPriceInOneBucket) {
  Asset a;
  a.SetNewAsset(stock_, kMonday);
  const int64_t t0 = kMonday + ext::kHourMs;
  Candle m0 = C(t0, 3.3f, 1.1f, 100.1f);
  Candle m1 = C(t0 + ext::kMinuteMs, 0.7f, 2.9f, 100.7f);
  Candle m2 = C(t0 + 2 * ext::kMinuteMs, 1.3f, 0.1f, 99.9f);
  m0.HighPrice = 105.0f;
  m1.HighPrice = 104.0f;
  m2.HighPrice = 105.0f;
  m0.LowPrice = 98.0f;
  m1.LowPrice = 97.0f;
  m2.LowPrice = 97.0f;
  a.Update(stock_, std::vector<Candle>{m0, m1, m2});

  const CandleList fwd = a.GetCandles(ext::kHourMs, false, t0, t0 + ext::kHourMs);
  const CandleList rev = a.GetReversedCandles(ext::kHourMs, false, t0, t0 + ext::kHourMs);
  ASSERT_EQ(fwd->size(), 1u);
  ASSERT_EQ(rev->size(), 1u);
  EXPECT_EQ(fwd->at(0).HighTs, m0.HighTs);
  EXPECT_EQ(fwd->at(0).LowTs, m1.LowTs);
  EXPECT_EQ(rev->at(0).HighTs, m2.HighTs);
  EXPECT_EQ(rev->at(0).LowTs, m2.LowTs);
  EXPECT_EQ(rev->at(0).OpenTs, t0);
  EXPECT_EQ(rev->at(0).CloseTs, t0 + 2 * ext::kMinuteMs + 59999);

  // The expected weighted prices, folded by hand in 32-bit floats.
  auto fold32 = [](float wp, float d, const Candle& n) {
    const float d2 = std::fabs(n.BuyFlow - n.SellFlow);
    return (wp * d + n.WeightPrice * d2) / (d + d2);
  };
  const float d0 = std::fabs(m0.BuyFlow - m0.SellFlow);
  const float wpF = fold32(fold32(m0.WeightPrice, d0, m1),
                           std::fabs((m0.BuyFlow + m1.BuyFlow) - (m0.SellFlow + m1.SellFlow)), m2);
  const float d2r = std::fabs(m2.BuyFlow - m2.SellFlow);
  const float wpR = fold32(fold32(m2.WeightPrice, d2r, m1),
                           std::fabs((m2.BuyFlow + m1.BuyFlow) - (m2.SellFlow + m1.SellFlow)), m0);
  EXPECT_EQ(fwd->at(0).WeightPrice, wpF);
  EXPECT_EQ(rev->at(0).WeightPrice, wpR);
  // The same fold in doubles gives another number, so the check above means something.
  const double dd0 = std::fabs(double{m0.BuyFlow} - double{m0.SellFlow});
  const double dd1 = std::fabs(double{m1.BuyFlow} - double{m1.SellFlow});
  const double wp64 = (double{m0.WeightPrice} * dd0 + double{m1.WeightPrice} * dd1) / (dd0 + dd1);
  EXPECT_NE(static_cast<float>(wp64), fold32(m0.WeightPrice, d0, m1));
}

struct SmartCase {
  const char* name;
  std::vector<float> deltas;       // one minute each, oldest first
  std::vector<float> wantForward;  // resulting deltas, oldest first
};

TEST_F(AssetTest, SmartRunsOfEqualDeltaSign) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const SmartCase cases[] = {
      {"zero counts as positive", {5, 0, -2, -3, 1}, {5, -5, 1}},
      {"one run", {1, 2, 3}, {6}},
      {"alternating", {1, -1, 1, -1}, {1, -1, 1, -1}},
      {"runs keep growing", {3, -1, -1, -2, 4}, {3, -4, 4}},
      {"NaN joins neither side", {1, nan, 2}, {1, nan, 2}},
      {"NaN joins no negative run", {-1, nan, -2}, {-1, nan, -2}},
      {"single", {-7}, {-7}},
  };
  for (const SmartCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    Asset a;
    a.SetNewAsset(stock_, kMonday);
    std::vector<Candle> list;
    for (size_t i = 0; i < tc.deltas.size(); ++i) {
      const float d = tc.deltas[i];
      // Flows of 10 +- d; a NaN delta comes from a NaN buy flow.
      list.push_back(C(kMonday + static_cast<int64_t>(i) * ext::kMinuteMs, 10.0f + d, 10.0f));
    }
    a.Update(stock_, list);
    auto deltas = [](const CandleList& l) {
      std::vector<float> out;
      for (const Candle& c : *l) out.push_back(c.Delta32());
      return out;
    };
    auto same = [](const std::vector<float>& got, const std::vector<float>& want) {
      if (got.size() != want.size()) return false;
      for (size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i]) ? !std::isnan(got[i]) : got[i] != want[i]) return false;
      }
      return true;
    };
    const CandleList fwd = a.GetCandles(ext::kMinuteMs, true, kMonday, kMonday + ext::kHourMs);
    EXPECT_TRUE(same(deltas(fwd), tc.wantForward));
    std::vector<float> wantRev(tc.wantForward.rbegin(), tc.wantForward.rend());
    const CandleList rev =
        a.GetReversedCandles(ext::kMinuteMs, true, kMonday, kMonday + ext::kHourMs);
    EXPECT_TRUE(same(deltas(rev), wantRev));
    // Reverse runs open at their earliest minute.
    ASSERT_EQ(fwd->size(), rev->size());
    for (size_t i = 0; i < fwd->size(); ++i) {
      EXPECT_EQ(rev->at(fwd->size() - 1 - i).OpenTs, fwd->at(i).OpenTs);
      EXPECT_EQ(rev->at(fwd->size() - 1 - i).CloseTs, fwd->at(i).CloseTs);
    }
  }
}

// The bucket walk must give what one ext::Module per minute gives, on both sides of the grid's
// anchor (1970-01-05) and for steps that are not whole minutes.
std::vector<Candle> Reference(const std::vector<Candle>& slots, int64_t tf, bool smart,
                              bool reversed) {
  std::vector<Candle> walk;
  for (const Candle& c : slots) {
    if (!c.IsEmpty()) walk.push_back(c);
  }
  if (reversed) std::reverse(walk.begin(), walk.end());
  std::vector<Candle> out;
  for (const Candle& c : walk) {
    if (!out.empty() && ext::Module(c.OpenTs, tf) == ext::Module(out.back().OpenTs, tf)) {
      reversed ? out.back().MergeReverse(c) : out.back().Merge(c);
    } else {
      out.push_back(c);
    }
  }
  if (!smart || out.empty()) return out;
  std::vector<Candle> runs{out[0]};
  for (size_t i = 1; i < out.size(); ++i) {
    const float h = runs.back().Delta32();
    const float d = out[i].Delta32();
    if ((h >= 0 && d >= 0) || (h < 0 && d < 0)) {
      reversed ? runs.back().MergeReverse(out[i]) : runs.back().Merge(out[i]);
    } else {
      runs.push_back(out[i]);
    }
  }
  return runs;
}

// "" when equal, else where the lists part.
std::string Diff(const std::vector<Candle>& got, const std::vector<Candle>& want) {
  std::ostringstream out;
  if (got.size() != want.size()) {
    out << "size " << got.size() << " want " << want.size() << "; ";
  }
  for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
    if (got[i] == want[i]) continue;
    const Candle& g = got[i];
    const Candle& w = want[i];
    out << "at " << i << ": open " << g.OpenTs << "/" << w.OpenTs << " close " << g.CloseTs << "/"
        << w.CloseTs << " high " << g.HighTs << "/" << w.HighTs << " low " << g.LowTs << "/"
        << w.LowTs << " buy " << g.BuyFlow << "/" << w.BuyFlow << " wp " << g.WeightPrice << "/"
        << w.WeightPrice;
    break;
  }
  return out.str();
}

TEST_F(AssetTest, BucketWalkMatchesThePerMinuteGrid) {
  struct Store {
    const char* name;
    int64_t dataStart;
    int64_t now;
  };
  const Store stores[] = {
      {"around the anchor", 0, 12 * ext::kDayMs},
      {"unaligned start around the anchor", 2 * ext::kDayMs + 30000, 12 * ext::kDayMs},
      {"2024", kMonday, kMonday + 12 * ext::kDayMs},
  };
  const int64_t tfs[] = {1000,
                         ext::kMinuteMs,
                         90000,
                         7 * ext::kMinuteMs,
                         15 * ext::kMinuteMs,
                         ext::kHourMs,
                         4 * ext::kHourMs,
                         ext::kDayMs,
                         3 * ext::kDayMs,
                         7 * ext::kDayMs,
                         30 * ext::kDayMs,
                         kMax};
  std::mt19937 rng(7);
  for (const Store& st : stores) {
    SCOPED_TRACE(st.name);
    clock_.SetMs(st.now);
    Asset a;
    a.SetNewAsset(stock_, st.dataStart);
    std::vector<Candle> list;
    std::uniform_real_distribution<float> flow(0.0f, 3.0f);
    std::bernoulli_distribution gap(0.3);
    for (int64_t t = st.dataStart; t < st.dataStart + 10 * ext::kDayMs; t += ext::kMinuteMs) {
      if (gap(rng)) continue;
      list.push_back(C(t, flow(rng), flow(rng), 50.0f + flow(rng)));
    }
    a.Update(stock_, list);
    const std::vector<Candle> slots = *a.GetAllCandles();
    for (int64_t tf : tfs) {
      for (bool smart : {false, true}) {
        SCOPED_TRACE(testing::Message() << "tf " << tf << " smart " << smart);
        NextSecond();
        EXPECT_EQ(Diff(*a.GetCandles(tf, smart, kMinTs, kMax), Reference(slots, tf, smart, false)),
                  "");
        EXPECT_EQ(
            Diff(*a.GetReversedCandles(tf, smart, kMinTs, kMax), Reference(slots, tf, smart, true)),
            "");
      }
    }
  }
}

// ---- per-second result cache --------------------------------------------------------------

TEST_F(AssetTest, ResultCacheLastsOneSecond) {
  Asset a;
  a.SetNewAsset(stock_, kMonday);
  const int64_t t0 = kMonday + ext::kHourMs;
  a.Update(stock_, std::vector<Candle>{C(t0), C(t0 + ext::kMinuteMs)});
  clock_.SetMs(kMonday + 10 * ext::kDayMs + 5000);

  const CandleList first = a.GetCandles(ext::kMinuteMs, false, t0, t0 + ext::kHourMs);
  ASSERT_EQ(first->size(), 2u);
  a.Update(stock_, std::vector<Candle>{C(t0 + 2 * ext::kMinuteMs)});
  clock_.SetMs(kMonday + 10 * ext::kDayMs + 5999);
  // Same second, same key: the very same list, without the new candle.
  EXPECT_EQ(a.GetCandles(ext::kMinuteMs, false, t0, t0 + ext::kHourMs), first);
  // The other order has its own cache.
  EXPECT_EQ(OpenTimes(a.GetReversedCandles(ext::kMinuteMs, false, t0, t0 + ext::kHourMs)),
            (std::vector<int64_t>{t0 + 2 * ext::kMinuteMs, t0 + ext::kMinuteMs, t0}));
  // Any other key is computed afresh.
  EXPECT_EQ(a.GetCandles(ext::kMinuteMs, true, t0, t0 + ext::kHourMs)->size(), 1u);
  EXPECT_EQ(a.GetCandles(ext::kMinuteMs, false, t0, t0 + ext::kHourMs + 1)->size(), 3u);
  // Only the last key is kept.
  EXPECT_NE(a.GetCandles(ext::kMinuteMs, false, t0, t0 + ext::kHourMs), first);
  // The next second sees the new candle.
  clock_.SetMs(kMonday + 10 * ext::kDayMs + 6000);
  const CandleList later = a.GetCandles(ext::kMinuteMs, false, t0, t0 + ext::kHourMs);
  EXPECT_NE(later, first);
  EXPECT_EQ(later->size(), 3u);
  EXPECT_EQ(first->size(), 2u);
}

// Aggregations are kept across seconds: unchanged minutes are not folded again (the very list
// comes back), and after live updates, rewritten minutes, filled gaps and a moved start every key
// still equals a fresh fold of the slots.
struct KeptKey {
  int64_t tf;
  bool smart;
  int64_t from, to;
};

TEST_F(AssetTest, KeptAggregationsEqualAFreshFoldAfterEveryChange) {
  const int64_t start = kMonday;
  const int64_t mid = start + 3 * ext::kDayMs + 17 * ext::kMinuteMs;
  // Three keys at a time, as many as the store keeps per order.
  const std::vector<KeptKey> groups[] = {
      {{ext::kMinuteMs, false, kMinTs, kMax},
       {ext::kMinuteMs, true, mid, kMax},
       {15 * ext::kMinuteMs, false, mid, kMax}},
      {{4 * ext::kHourMs, true, kMinTs, kMax},
       {ext::kDayMs, false, kMinTs, kMax},
       {ext::kHourMs, false, kMinTs, mid}},
  };
  for (const std::vector<KeptKey>& keys : groups) {
    KeptScenario(start, mid, keys);
  }
}

void AssetTest::KeptScenario(int64_t start, int64_t mid, const std::vector<KeptKey>& keys) {
  clock_.SetMs(start + 12 * ext::kDayMs);
  Asset a;
  a.SetNewAsset(stock_, start);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> flow(0.0f, 3.0f);
  std::bernoulli_distribution gap(0.2);
  auto minute = [&](int64_t t) { return C(t, flow(rng), flow(rng), 50.0f + flow(rng)); };
  std::vector<Candle> list;
  int64_t end = start + 6 * ext::kDayMs;
  for (int64_t t = start + ext::kDayMs; t < end; t += ext::kMinuteMs) {
    if (!gap(rng)) list.push_back(minute(t));
  }
  a.Update(stock_, list);

  auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    NextSecond();
    const std::vector<Candle> all = *a.GetAllCandles();
    for (int round = 0; round < 2; ++round) {
      for (const KeptKey& k : keys) {
        SCOPED_TRACE(testing::Message() << "tf " << k.tf << " smart " << k.smart << " from "
                                        << k.from << " round " << round);
        const int64_t lo = ext::Module(std::max(k.from, start), ext::kMinuteMs);
        const int64_t hi = std::min(k.to, kMax - ext::kMinuteMs);
        std::vector<Candle> slots;
        for (const Candle& c : all) {
          if (c.OpenTs >= lo && c.OpenTs <= hi) slots.push_back(c);
        }
        EXPECT_EQ(Diff(*a.GetCandles(k.tf, k.smart, k.from, k.to),
                       Reference(slots, k.tf, k.smart, false)),
                  "");
        EXPECT_EQ(Diff(*a.GetReversedCandles(k.tf, k.smart, k.from, k.to),
                       Reference(slots, k.tf, k.smart, true)),
                  "");
      }
    }
  };
  check("first");
  // Nothing stored: a later second hands out the very lists of before.
  std::vector<CandleList> before;
  for (const KeptKey& k : keys) {
    before.push_back(a.GetCandles(k.tf, k.smart, k.from, k.to));
    before.push_back(a.GetReversedCandles(k.tf, k.smart, k.from, k.to));
  }
  NextSecond();
  for (size_t i = 0; i < keys.size(); ++i) {
    const KeptKey& k = keys[i];
    EXPECT_EQ(a.GetCandles(k.tf, k.smart, k.from, k.to), before[2 * i]);
    EXPECT_EQ(a.GetReversedCandles(k.tf, k.smart, k.from, k.to), before[2 * i + 1]);
  }

  const int64_t last = end - ext::kMinuteMs;
  a.Update(stock_, std::vector<Candle>{minute(last)});
  check("the newest minute again");
  a.Update(stock_, std::vector<Candle>{minute(end), minute(end + ext::kMinuteMs)});
  check("two new minutes");
  a.Update(stock_, std::vector<Candle>{minute(end + 5 * ext::kHourMs)});
  check("a minute in a new bucket after a gap");
  a.Update(stock_, std::vector<Candle>{minute(mid + 7 * ext::kMinuteMs)});
  check("a minute rewritten in the middle");
  for (int64_t t = mid - ext::kHourMs; t < mid + ext::kHourMs; t += ext::kMinuteMs) {
    a.Update(stock_, std::vector<Candle>{minute(t)});
  }
  check("gaps filled around the middle");
  a.UpdateHistory(stock_, start, std::vector<Candle>{minute(start + 2 * ext::kMinuteMs)}, false, 0);
  check("history before the first minute");
  a.Update(stock_, std::vector<Candle>{minute(start + ext::kDayMs + 3 * ext::kMinuteMs)});
  check("a minute rewritten near the start");
}

TEST_F(AssetTest, SwitchEmptiesTheCachesAndKeepsHandedOutLists) {
  Asset a;
  a.SetNewAsset(stock_, kMonday);
  const int64_t t0 = kMonday + ext::kHourMs;
  a.Update(stock_, std::vector<Candle>{C(t0), C(t0 + ext::kMinuteMs)});
  const CandleList before = a.GetCandles(ext::kMinuteMs, false, t0, t0 + ext::kHourMs);
  const CandleList beforeRev = a.GetReversedCandles(ext::kMinuteMs, false, t0, t0 + ext::kHourMs);
  const CandleList all = a.GetAllCandles();

  const market::Stock other = market::NewStock("INDEXCME_SP_ETH_USD");
  a.SetNewAsset(other, kMonday);
  a.Update(other, std::vector<Candle>{C(t0, 9.0f, 1.0f)});
  // Same second, same key: the new instrument's candles, not the cached ones.
  const CandleList after = a.GetCandles(ext::kMinuteMs, false, t0, t0 + ext::kHourMs);
  ASSERT_EQ(after->size(), 1u);
  EXPECT_EQ(after->at(0).BuyFlow, 9.0f);
  EXPECT_EQ(a.GetReversedCandles(ext::kMinuteMs, false, t0, t0 + ext::kHourMs)->size(), 1u);
  // What was handed out before the switch is still whole.
  EXPECT_EQ(before->size(), 2u);
  EXPECT_EQ(beforeRev->size(), 2u);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ(all->at(1).OpenTs, t0 + ext::kMinuteMs);
  EXPECT_EQ(all->at(0).BuyFlow, 1.0f);
}

// ---- day files ----------------------------------------------------------------------------

TEST_F(AssetTest, PastDayIsCachedAsReceivedAndLoadsBack) {
  const int64_t now = kMonday + 10 * ext::kDayMs + 12 * ext::kHourMs;
  const int64_t day = kMonday + 3 * ext::kDayMs;
  clock_.SetMs(now);
  Asset a;
  a.SetNewAsset(stock_, kMonday);
  std::vector<Candle> list;
  for (int i = 0; i < 1440; i += 7)
    list.push_back(C(day + i * ext::kMinuteMs + 250, 1.0f + static_cast<float>(i), 0.5f));
  EXPECT_TRUE(a.UpdateHistory(stock_, day, list, true, now - ext::kHourMs));
  // The start is the first candle's own time, not its minute.
  EXPECT_EQ(a.GetStartTS().value, day + 250);

  ext::Result<std::vector<Candle>> file = market::LoadCandlesSlice(DayFile(stock_, day));
  ASSERT_FALSE(file.err) << file.err.message();
  EXPECT_EQ(file.value, list);  // as received, not floored

  // A fresh store reads the day back: the same minutes as the hub reply gave.
  const CandleList fromHub = a.GetCandles(ext::kMinuteMs, false, day, day + ext::kDayMs);
  Asset b;
  b.SetNewAsset(stock_, kMonday);
  EXPECT_TRUE(b.LoadFromCache(stock_, day));
  EXPECT_EQ(*b.GetCandles(ext::kMinuteMs, false, day, day + ext::kDayMs), *fromHub);
  EXPECT_EQ(b.GetStartTS().value, day);
}

TEST_F(AssetTest, OnlyDaysCompleteWhenRequestedAreCached) {
  const int64_t now = kMonday + 10 * ext::kDayMs + 30 * ext::kMinuteMs;  // just after midnight
  clock_.SetMs(now);
  const int64_t today = kMonday + 10 * ext::kDayMs;
  const int64_t yesterday = today - ext::kDayMs;
  struct Case {
    const char* name;
    int64_t day;
    int64_t requestTS;
    bool cached;
    int64_t kept = 2;  // in memory, cached or not
  };
  const Case cases[] = {
      // The hub's clock may still be in yesterday.
      {"yesterday asked today", yesterday, today + ext::kMinuteMs, false},
      {"yesterday asked at midnight", yesterday, today, false},
      {"yesterday asked before midnight", yesterday, today - ext::kMinuteMs, false},
      {"today", today, now, false},
      {"no request time", yesterday, 0, false},
      {"before 1970, no request time", -3 * ext::kDayMs, 0, false, 0},
      // Minutes yet to come are no history.
      {"tomorrow", today + ext::kDayMs, now + 2 * ext::kDayMs, false, 0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    (void)files::RemoveDirAll(files::JoinPath(dir_, "cache"));
    Asset a;
    a.SetNewAsset(stock_, kMonday);
    std::vector<Candle> list{C(tc.day + ext::kMinuteMs), C(tc.day + 2 * ext::kMinuteMs)};
    a.UpdateHistory(stock_, tc.day, list, true, tc.requestTS);
    EXPECT_EQ(Exists(DayFile(stock_, tc.day)), tc.cached);
    EXPECT_EQ(a.GetCandlesCount(), tc.kept);
  }
}

// A day's reply may carry a minute of another day (the one before midnight, or a stray time):
// only the day's own minutes are stored and cached, and a reply for a later day (today's,
// answered after yesterday's) leaves the start where the earlier day put it.
TEST_F(AssetTest, DayOfHistoryTakesOnlyItsMinutesAndMovesTheStartOnlyEarlier) {
  const int64_t today = kMonday + 10 * ext::kDayMs;
  const int64_t yesterday = today - ext::kDayMs;
  clock_.SetMs(today + 12 * ext::kHourMs);
  Asset a;
  a.SetNewAsset(stock_, kMonday);
  const std::vector<Candle> past{C(yesterday - ext::kMinuteMs), C(yesterday + ext::kHourMs),
                                 C(yesterday + 2 * ext::kHourMs), C(kMax)};
  EXPECT_TRUE(a.UpdateHistory(stock_, yesterday, past, true, today + 2 * ext::kHourMs));
  EXPECT_EQ(a.GetStartTS().value, yesterday + ext::kHourMs);
  ext::Result<std::vector<Candle>> file = market::LoadCandlesSlice(DayFile(stock_, yesterday));
  ASSERT_FALSE(file.err) << file.err.message();
  EXPECT_EQ(file.value, (std::vector<Candle>{past[1], past[2]}));
  EXPECT_FALSE(Exists(DayFile(stock_, yesterday - ext::kDayMs)));

  const std::vector<Candle> late{C(yesterday - ext::kMinuteMs), C(today + ext::kMinuteMs)};
  EXPECT_FALSE(a.UpdateHistory(stock_, today, late, false, today + ext::kHourMs));
  EXPECT_EQ(a.GetStartTS().value, yesterday + ext::kHourMs);
  EXPECT_EQ(OpenTimes(a.GetCandles(ext::kMinuteMs, false, kMonday, today + ext::kDayMs)),
            (std::vector<int64_t>{yesterday + ext::kHourMs, yesterday + 2 * ext::kHourMs,
                                  today + ext::kMinuteMs}));
}

// A day's reply whose minutes lie before the instrument's data start, in another day, moves no
// start: clamped to the data start, the start would lie past every minute the store holds, or
// years before the first one.
TEST_F(AssetTest, DayMinutesWithoutASlotMoveNoStart) {
  const int64_t today = kMonday + 10 * ext::kDayMs;
  clock_.SetMs(today + 12 * ext::kHourMs);
  struct Case {
    const char* name;
    int64_t dataStart;
    std::vector<Candle> reply;
    bool hasStart;
    int64_t start;
  };
  const Case cases[] = {
      {"data start in year 9999", 253'402'300'740'000, {C(today + ext::kHourMs)}, false, 0},
      // Taken as 30 years back; a day forty years back answered.
      {"a day long before the data start", 0, {C(kMonday - 40 * 365 * ext::kDayMs)}, false, 0},
      {"data start 30 years back, only a flowless minute",
       0,
       {C(today + ext::kHourMs, 0, 0)},
       true,
       today + ext::kHourMs},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Asset a;
    a.SetNewAsset(stock_, tc.dataStart);
    a.UpdateHistory(stock_, ext::Module(tc.reply.front().OpenTs, ext::kDayMs), tc.reply, false, 0);
    const auto start = a.GetStartTS();
    EXPECT_EQ(!start.err, tc.hasStart);
    if (tc.hasStart) {
      EXPECT_EQ(start.value, tc.start);
    }
  }
}

TEST_F(AssetTest, CacheLoadTable) {
  const int64_t day = kMonday + 4 * ext::kDayMs;
  const Candle noTrade = C(day, 0.0f, 0.0f);
  Candle flowlessPair = noTrade;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;  // the file; absent when missing is set
    bool missing;
    bool loaded;
    int64_t count;  // candles stored
  };
  const std::vector<uint8_t> two = market::EncodeCandleRecords(
      std::vector<Candle>{C(day + ext::kMinuteMs), C(day + 2 * ext::kMinuteMs)});
  std::vector<uint8_t> cut = two;
  cut.pop_back();
  const Case cases[] = {
      {"two minutes", two, false, true, 3},  // from the time asked for
      {"no-trade marker", market::EncodeCandleRecords(std::vector<Candle>{noTrade}), false, true,
       0},
      {"two flowless records",
       market::EncodeCandleRecords(std::vector<Candle>{noTrade, flowlessPair}), false, true, 0},
      {"zero records", {}, false, true, 0},
      {"size not a multiple of 80", cut, false, false, 0},
      // Records of other days only: damaged, so the day is asked for again.
      {"records of the days around it only",
       market::EncodeCandleRecords(
           std::vector<Candle>{C(day - ext::kMinuteMs), C(day + ext::kDayMs)}),
       false, false, 0},
      {"records of a day long past only",
       market::EncodeCandleRecords(std::vector<Candle>{C(kMonday), C(kMonday + ext::kMinuteMs)}),
       false, false, 0},
      // Its own day's records are kept, the others dropped.
      {"one of its day among others",
       market::EncodeCandleRecords(
           std::vector<Candle>{C(day + 2 * ext::kDayMs), C(day + ext::kMinuteMs), C(kMonday)}),
       false, true, 2},
      {"no file", {}, true, false, 0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Asset a;
    a.SetNewAsset(stock_, kMonday);
    const std::string path = DayFile(stock_, day);
    (void)unlink(path.c_str());
    if (!tc.missing) {
      ASSERT_FALSE(files::WriteToFile(path, std::span<const uint8_t>(tc.bytes)));
    }
    EXPECT_EQ(a.LoadFromCache(stock_, day), tc.loaded);
    EXPECT_EQ(a.GetCandlesCount(), tc.count);
    if (tc.loaded) {
      // The start moves to the time asked for, even when nothing was stored.
      EXPECT_EQ(a.GetStartTS().value, day);
    } else {
      EXPECT_TRUE(a.GetStartTS().err);
    }
  }
  // A time before the data start moves the start no earlier than the data start.
  Asset a;
  a.SetNewAsset(stock_, day + 6 * ext::kHourMs);
  ASSERT_FALSE(files::WriteToFile(DayFile(stock_, day), std::span<const uint8_t>(two)));
  EXPECT_TRUE(a.LoadFromCache(stock_, day));
  EXPECT_EQ(a.GetStartTS().value, day + 6 * ext::kHourMs);
  EXPECT_TRUE(a.IsEmpty());  // both minutes lie before the data start
}

TEST_F(AssetTest, InfinitePricesAreStoredAsNoPrice) {
  const float inf = std::numeric_limits<float>::infinity();
  const float huge = 3.4e38f;
  const int64_t t = kMonday + 10 * ext::kDayMs;
  struct Case {
    const char* name;
    float Candle::*field;
    float value;
    bool kept;  // a finite value stays as it came
  };
  const Case cases[] = {
      {"high +Inf", &Candle::HighPrice, inf, false},
      {"low -Inf", &Candle::LowPrice, -inf, false},
      {"open +Inf", &Candle::OpenPrice, inf, false},
      {"close -Inf", &Candle::ClosePrice, -inf, false},
      {"weighted +Inf", &Candle::WeightPrice, inf, false},
      {"weighted buy -Inf", &Candle::WeightPriceBuy, -inf, false},
      {"weighted sell +Inf", &Candle::WeightPriceSell, inf, false},
      {"high 3.4e38", &Candle::HighPrice, huge, true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    for (const bool live : {true, false}) {
      Asset a;
      a.SetNewAsset(stock_, kMonday);
      Candle c = C(t);
      c.*(tc.field) = tc.value;
      const std::vector<Candle> list{c, C(t + ext::kMinuteMs)};
      if (live) {
        a.Update(stock_, list);
      } else {
        a.UpdateHistory(stock_, ext::Module(t, ext::kDayMs), list, true, t + ext::kDayMs);
      }
      const CandleList all = a.GetAllCandles();
      ASSERT_EQ(all->size(), 2u);
      const float got = all->at(0).*(tc.field);
      if (tc.kept) {
        EXPECT_EQ(got, tc.value);
      } else {
        EXPECT_TRUE(std::isnan(got)) << got;
      }
      EXPECT_EQ(all->at(1), list[1]);  // the other minute as it came
    }
  }
}

TEST_F(AssetTest, DataMeantForAnotherInstrumentIsDropped) {
  const int64_t now = kMonday + 10 * ext::kDayMs;
  clock_.SetMs(now);
  const market::Stock eth = market::NewStock("INDEXCME_SP_ETH_USD");
  const int64_t day = kMonday + 2 * ext::kDayMs;

  Asset a;
  a.SetNewAsset(eth, kMonday);
  std::vector<Candle> ethDay{C(day + ext::kMinuteMs), C(day + 2 * ext::kMinuteMs)};
  a.UpdateHistory(eth, day, ethDay, true, now);
  ASSERT_TRUE(Exists(DayFile(eth, day)));

  a.SetNewAsset(stock_, kMonday);
  // A late reply for the instrument switched away from.
  EXPECT_FALSE(a.Update(eth, std::vector<Candle>{C(now - ext::kMinuteMs)}));
  EXPECT_FALSE(a.UpdateHistory(eth, day + ext::kDayMs,
                               std::vector<Candle>{C(day + ext::kDayMs + ext::kMinuteMs)}, true,
                               now));
  EXPECT_FALSE(a.LoadFromCache(eth, day));
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_FALSE(a.GetStartTS().err.message().empty());
  // Nothing of it reached the other instrument's cache folder, or its own.
  EXPECT_FALSE(Exists(DayFile(stock_, day + ext::kDayMs)));
  EXPECT_FALSE(Exists(DayFile(eth, day + ext::kDayMs)));
  EXPECT_FALSE(Exists(DayFile(stock_, day)));
}

TEST_F(AssetTest, InstrumentUnsafeForPathsGetsNoFiles) {
  const int64_t now = kMonday + 10 * ext::kDayMs;
  clock_.SetMs(now);
  const int64_t day = kMonday + 2 * ext::kDayMs;
  for (const char* name : {"..", "X_SP_../../../escape_USD", "X_SP_A/B_USD", "X_SP_\n_USD"}) {
    SCOPED_TRACE(name);
    const market::Stock bad = market::NewStock(name);
    ASSERT_FALSE(bad.SafeForPaths());
    Asset a;
    a.SetNewAsset(bad, kMonday);
    std::vector<Candle> list{C(day + ext::kMinuteMs)};
    EXPECT_TRUE(a.UpdateHistory(bad, day, list, true, now));
    EXPECT_EQ(a.GetCandlesCount(), 1);  // still viewable
    EXPECT_FALSE(a.LoadFromCache(bad, day));
  }
  // Nothing was made but the cache folder of no instrument.
  EXPECT_FALSE(Exists(files::JoinPath(dir_, "escape_USD")));
  EXPECT_FALSE(Exists(files::JoinPath(dir_, "cache")));
}

// ---- threads ------------------------------------------------------------------------------

TEST_F(AssetTest, ReadersKeepTheirListsWhileWritersSwitchAndFill) {
  runtime::SetClock(nullptr);  // real time: the fake clock is not meant for racing threads
  Asset a;
  const int64_t now = ext::Timestamp();
  // Far enough back that every round's live minutes lie before now.
  const int64_t start = ext::Module(now, ext::kDayMs) - 20 * ext::kDayMs;
  a.SetNewAsset(stock_, start);
  // Both start together; the writer goes on until a count of reads has run while it wrote, so
  // they overlap however the scheduler runs them.
  constexpr int kRounds = 50, kReads = 200;
  std::latch gate(2);
  std::atomic<int> rounds{0}, reads{0};
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    gate.arrive_and_wait();
    for (int round = 0; round < kRounds || reads < kReads; ++round) {
      a.SetNewAsset(stock_, start);
      std::vector<Candle> list;
      const int64_t first = start + (round % kRounds) * 500 * ext::kMinuteMs;
      for (int i = 0; i < 500; ++i) list.push_back(C(first + i * ext::kMinuteMs));
      a.Update(stock_, list);
      ++rounds;
    }
    stop = true;
  });
  gate.arrive_and_wait();
  int64_t deals = 0;
  while (!stop) {
    const bool writing = rounds > 0;
    const CandleList all = a.GetAllCandles();
    const CandleList agg = a.GetCandles(15 * ext::kMinuteMs, true, start, now);
    const CandleList rev = a.GetReversedCandles(ext::kMinuteMs, false, start, now);
    // Read every candle after the lock is gone, while the writer resets the store.
    for (const CandleList& l : {all, agg, rev}) {
      for (const Candle& c : *l) deals += c.DealsBuy;
    }
    (void)a.GetCandlesCount();
    (void)a.GetStartTS();
    if (writing) ++reads;
  }
  writer.join();
  EXPECT_EQ(a.GetCandlesCount(), 500);
  EXPECT_GE(deals, 0);
}

}  // namespace
