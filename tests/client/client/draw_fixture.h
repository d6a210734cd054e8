#pragma once
// A drawing pass without GL and without a hub: an offscreen main window with the six views,
// preferences and a candle store in a temporary folder, and a fake clock.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
#include "testutil/scoped_tz.h"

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
#include "client/client/client_draw.h"
#include "client/client/layout.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "core/market/candle.h"
#include "core/market/stock.h"
#include "modules/files/files.h"
#include "modules/runtime/clock.h"
#include "modules/runtime/task_runner.h"
#include "modules/runtime/timer_service.h"

namespace drawtest {

inline constexpr int64_t kMin = 60'000;
inline constexpr int64_t kHour = 3'600'000;
inline constexpr int64_t kDay = 86'400'000;
// Monday 2024-05-06 00:00 UTC and 12:00 UTC.
inline constexpr int64_t kDay0 = 1'714'953'600'000;
inline constexpr int64_t kNow = kDay0 + 12 * kHour;

// A one-minute candle with trades between low and high.
inline market::Candle Bar(int64_t openTs, float low, float high, float buy = 2, float sell = 1) {
  market::Candle c;
  c.OpenTs = openTs;
  c.CloseTs = openTs + 59'999;
  c.LowTs = openTs + 10'000;
  c.HighTs = openTs + 40'000;
  c.OpenPrice = low + (high - low) * 0.25f;
  c.ClosePrice = low + (high - low) * 0.75f;
  c.LowPrice = low;
  c.HighPrice = high;
  c.WeightPrice = (low + high) / 2;
  c.BuyFlow = buy;
  c.SellFlow = sell;
  c.DealsBuy = 1;
  c.DealsSell = 1;
  return c;
}

using testutil::ScopedTz;

class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override { Build(1); }

  // A fresh world with the main window at display factor dpx.
  void Build(double dpx) {
    if (dir_.empty()) {
      char tmpl[] = "/tmp/draw_test_XXXXXX";
      ASSERT_NE(mkdtemp(tmpl), nullptr);
      dir_ = tmpl;
      files::SetExecutableDirForTesting(dir_);
      clock_.SetMs(kNow);
      runtime::SetClock(&clock_);
    }
    p_ = pglobal::NewPref(0, timers_);
    p_->SetTimeframe(kMin);  // one chart candle per stored candle unless a test says otherwise
    historyCalls_.clear();
    rulerCalls_ = 0;
    menuCalls_ = 0;
    store_ = asset::NewAsset();
    window_ = app::Window::NewOffscreen("test", 1200 * static_cast<int>(dpx),
                                        675 * static_cast<int>(dpx), dpx, nullptr);
    const auto layout =
        client::MainViewLayout(window_->Width, window_->Height, client::MakeLayoutUnits(dpx));
    std::vector<std::shared_ptr<app::View>> v;
    for (const client::ViewRect& r : layout) {
      auto view =
          window_->AddView(r.Name, r.X, r.Y, r.Width, r.Height, r.Left, r.Right, r.Top, r.Bottom);
      view->Interactive = r.Interactive;
      v.push_back(view);
    }
    in_ = client::FrameInput{};
    in_.views = {window_, v[0], v[1], v[2], v[3], v[4], v[5]};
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
    if (!dir_.empty()) files::RemoveDirAll(dir_);
  }

  // Makes stock the store's instrument with data from dataStart on, and stores candles.
  void Fill(const std::vector<market::Candle>& candles, int64_t dataStart = kDay0 - 30 * kDay) {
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

  std::string dir_;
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
