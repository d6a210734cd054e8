#pragma once
// A drawing pass without GL and without a hub: an offscreen main window with the six views,
// preferences and a candle store in a temporary folder, and a fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/app/window.h"
#include "client/asset/asset.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/draw_pass.h"
#include "client/terminal/layout.h"
#include "core/market/candle.h"
#include "core/market/stock.h"
#include "modules/ext/ext.h"
#include "modules/files/files.h"
#include "modules/runtime/clock.h"
#include "modules/runtime/task_runner.h"
#include "modules/runtime/timer_service.h"
#include "testutil/candles.h"
#include "testutil/scoped_tz.h"
#include "testutil/temp_dir.h"

namespace drawtest {

using ext::kDayMs;
using ext::kHourMs;
using ext::kMinuteMs;

// Monday 2024-05-06 00:00 UTC and 12:00 UTC.
inline constexpr int64_t kDay0 = 1'714'953'600'000;
inline constexpr int64_t kNow = kDay0 + 12 * kHourMs;

// A one-minute candle that traded between low and high, with buy and sell flows.
inline market::Candle Bar(int64_t openTs, float low, float high, float buy = 2, float sell = 1) {
  testutil::MinuteSpec s;
  s.low = low;
  s.high = high;
  s.open = low + (high - low) * 0.25f;
  s.close = low + (high - low) * 0.75f;
  s.weight = (low + high) / 2;
  s.buy = buy;
  s.sell = sell;
  s.deals_buy = 1;
  s.deals_sell = 1;
  s.low_after_ms = 10'000;
  s.high_after_ms = 40'000;
  return testutil::Minute(openTs, s);
}

// A chart frame for overlay tests: minutes 0..2000 of kDay0 across, prices 80..120 up the view
// (fitted 90..110).
inline client::ChartFrame Frame() {
  client::ChartFrame f;
  f.L = kDay0;
  f.R = kDay0 + 2000 * kMinuteMs;
  f.fittedLow = 90;
  f.fittedHigh = 110;
  f.viewBottom = 80;
  f.viewTop = 120;
  return f;
}

class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override { Build(1); }

  // A fresh world with the main window of w x h logical pixels at display factor dpx.
  void Build(double dpx, int w = 1200, int h = 675) {
    if (!dir_) {
      dir_ = std::make_unique<testutil::TempDir>("draw_test");
      ASSERT_FALSE(dir_->Path().empty());
      files::SetExecutableDirForTesting(dir_->Path());
      clock_.SetMs(kNow);
      runtime::SetClock(&clock_);
    }
    p_ = pglobal::NewPref(0, timers_);
    p_->SetTimeframe(kMinuteMs);  // one chart candle per stored candle unless a test says otherwise
    historyCalls_.clear();
    rulerCalls_ = 0;
    menuCalls_ = 0;
    store_ = asset::NewAsset();
    window_ = app::Window::NewOffscreen("test", w * static_cast<int>(dpx),
                                        h * static_cast<int>(dpx), dpx, nullptr);
    in_ = client::FrameInput{};
    in_.views = client::AddMainViews(window_);
    in_.p = p_.get();
    in_.asset = store_.get();
    in_.pa = &pa_;
    in_.stock = stock_;
    in_.status.appIsLoading = false;
    result_ = client::FrameResult{};
  }

  void TearDown() override {
    timers_.Shutdown();
    runtime::SetClock(nullptr);
    dir_.reset();
  }

  // Makes stock the store's instrument with data from dataStart on, and stores candles.
  void Fill(const std::vector<market::Candle>& candles, int64_t dataStart = kDay0 - 30 * kDayMs) {
    p_->SetActive(stock_, dataStart);
    store_->SetNewAsset(stock_, dataStart);
    if (!candles.empty()) store_->Update(stock_, candles);
  }

  // Runs one pass and applies its result as the client does: the chart memory for the next
  // pass, one history request at a time, the ruler and menu requests counted.
  client::ChartFrame Pass() {
    in_.historyInFlight = history_.load();
    client::DrawPass pass(in_);
    result_ = pass.Run();
    in_.last = result_.chart;
    if (result_.historyDay && !history_.exchange(true)) {
      historyCalls_.emplace_back(p_->Active(), *result_.historyDay);
    }
    if (result_.rulerClusterAuto) ++rulerCalls_;
    if (result_.menu) ++menuCalls_;
    return pass.frame();
  }

  app::View& Loading() { return *in_.views.loading; }
  app::View& Status() { return *in_.views.status; }
  app::View& Chart() { return *in_.views.chart; }
  app::View& Price() { return *in_.views.price; }
  app::View& Date() { return *in_.views.date; }

  template <class T>
  static std::vector<T> AtZ(const std::vector<T>& objs, float z) {
    std::vector<T> out;
    std::copy_if(objs.begin(), objs.end(), std::back_inserter(out),
                 [z](const T& o) { return o.Z == z; });
    return out;
  }

  std::unique_ptr<testutil::TempDir> dir_;
  runtime::FakeClock clock_{kNow};
  runtime::TaskRunner tasks_;
  runtime::TimerService timers_{tasks_};
  market::Stock stock_ = market::NewStock("BINANCE_SP_BTC_USDT");
  std::shared_ptr<pglobal::PGlobal> p_;
  std::unique_ptr<asset::Asset> store_;
  passet::PAsset pa_;
  std::shared_ptr<app::Window> window_;
  std::atomic<bool> history_{false};
  client::FrameInput in_;
  client::FrameResult result_;  // of the last pass
  std::vector<std::pair<market::Stock, int64_t>> historyCalls_;
  int rulerCalls_ = 0;
  int menuCalls_ = 0;
};

}  // namespace drawtest
