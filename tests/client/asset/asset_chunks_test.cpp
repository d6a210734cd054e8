// The store's day pieces: joined they equal the whole list, they never change once handed
// out, and a piece nobody wrote to is handed out again without a copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/asset/asset.h"
#include "modules/ext/ext.h"
#include "modules/files/files.h"
#include "modules/runtime/clock.h"
#include "testutil/candles.h"
#include "testutil/temp_dir.h"

namespace {

using asset::CandleList;
using market::Candle;

constexpr int64_t kMonday = 1709510400000;  // 2024-03-04 00:00 UTC
constexpr int64_t kMin = ext::kMinuteMs;
constexpr int64_t kDay = ext::kDayMs;

Candle C(int64_t openTs, float price = 100.0f) {
  return testutil::Minute(openTs, {.open = price,
                                   .close = price + 0.5f,
                                   .high = price + 1.0f,
                                   .low = price - 1.0f,
                                   .weight = price,
                                   .buy = 1.0f,
                                   .sell = 0.5f});
}

std::vector<Candle> Joined(const std::vector<CandleList>& chunks) {
  std::vector<Candle> out;
  for (const CandleList& c : chunks) out.insert(out.end(), c->begin(), c->end());
  return out;
}

bool SameCandles(const std::vector<Candle>& a, const std::vector<Candle>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].OpenTs != b[i].OpenTs || a[i].ClosePrice != b[i].ClosePrice) return false;
  }
  return true;
}

class AssetChunksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files::SetExecutableDirForTesting(tmp_.Path());
    clock_.SetMs(kMonday + 10 * kDay + 12 * ext::kHourMs);
    runtime::SetClock(&clock_);
    store_->SetNewAsset(stock_, kMonday + 7 * kMin);  // blocks do not start at midnight
  }
  void TearDown() override { runtime::SetClock(nullptr); }

  void Day(int64_t day, float price = 100) {
    std::vector<Candle> d;
    for (int64_t m = 0; m < 1440; m += 3) d.push_back(C(kMonday + day * kDay + m * kMin, price));
    store_->UpdateHistory(stock_, kMonday + day * kDay, d, false, 0);
  }
  void Check() {
    const auto chunks = store_->GetAllCandleChunks();
    EXPECT_TRUE(SameCandles(Joined(chunks), *store_->GetAllCandles()));
  }

  testutil::TempDir tmp_{"asset_chunks_test"};
  runtime::FakeClock clock_;
  market::Stock stock_ = market::NewStock("INDEXCME_SP_BTC_USD");
  std::unique_ptr<asset::Asset> store_ = asset::NewAsset();
};

TEST_F(AssetChunksTest, JoinedPiecesEqualTheWholeList) {
  EXPECT_TRUE(store_->GetAllCandleChunks().empty());
  Day(9);
  Check();
  Day(8);  // the range grows backwards across blocks
  Check();
  store_->Update(stock_, std::vector<Candle>{C(kMonday + 10 * kDay + 5 * kMin, 120)});
  Check();
  store_->Update(stock_, std::vector<Candle>{C(kMonday + 10 * kDay + 5 * kMin, 130)});
  Check();  // the same minute again, replaced
  Day(3);   // a gap of empty days
  Check();
}

TEST_F(AssetChunksTest, UntouchedPiecesAreSharedAndHandedOutPiecesNeverChange) {
  Day(9);
  Day(8);  // history arrives newest day first
  const auto before = store_->GetAllCandleChunks();
  ASSERT_GE(before.size(), 3u);
  const std::vector<Candle> frozen = Joined(before);

  // A live minute at the end of day 9 touches only the last block.
  store_->Update(stock_, std::vector<Candle>{C(kMonday + 9 * kDay + 1439 * kMin, 150)});
  const auto after = store_->GetAllCandleChunks();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i + 1 < after.size(); ++i) EXPECT_EQ(after[i], before[i]) << i;
  EXPECT_NE(after.back(), before.back());
  EXPECT_TRUE(SameCandles(Joined(before), frozen)) << "a handed-out piece changed";

  // A switch empties the store; the pieces still held stay as they were.
  store_->SetNewAsset(market::NewStock("INDEXCME_SP_ETH_USD"), kMonday);
  EXPECT_TRUE(store_->GetAllCandleChunks().empty());
  EXPECT_TRUE(SameCandles(Joined(before), frozen));
}

}  // namespace
