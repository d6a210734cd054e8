// The pass over what the store and the engine keep between passes (aggregations, the minutes'
// index of the intersection marks, the weight levels' runs) draws exactly what a pass over a
// fresh store and engine with the same minutes draws, at several zooms and after live updates:
// every object, the candles' and levels' texts included.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client/algo/algo.h"
#include "draw_fixture.h"
#include "modules/ext/ext.h"

namespace {

using drawtest::DrawTest;
using ext::kMinuteMs;

// Four days of a seeded random walk up to `end`, one minute in 30 missing.
std::vector<market::Candle> Walk(int64_t end) {
  std::mt19937 rng(9);
  std::normal_distribution<float> step(0.0f, 0.003f);
  std::uniform_real_distribution<float> flow(0.5f, 4.0f);
  std::vector<market::Candle> out;
  float price = 100;
  const int64_t minutes = 4 * 1440;
  for (int64_t i = 0; i < minutes; ++i) {
    const float open = price;
    price *= 1 + step(rng);
    if (i % 30 == 7) continue;
    out.push_back(drawtest::Bar(end - (minutes - i) * kMinuteMs, std::min(open, price) * 0.999f,
                                std::max(open, price) * 1.001f, flow(rng), flow(rng)));
  }
  return out;
}

// Every object of every view, each as one line of text with its values in full.
std::string Objects(const app::Window& w) {
  std::string out;
  char buf[512];
  auto color = [](const col::Color& c) { return (c.R << 24) | (c.G << 16) | (c.B << 8) | c.A; };
  for (const auto& v : w.Views()) {
    for (const app::TextObject& t : v->texts()) {
      std::snprintf(buf, sizeof buf, "text %g %.17g %.17g %.17g %.17g %g %x %x %d %d ", t.Z, t.vX1,
                    t.vY1, t.vX2, t.vY2, t.FontSize, color(t.Color), color(t.BgColor),
                    static_cast<int>(t.Align), static_cast<int>(t.VAlign));
      out += buf + t.Text + "\n";
    }
    for (const app::LineObject& l : v->lines()) {
      std::snprintf(buf, sizeof buf, "line %g %.17g %.17g %.17g %.17g %g %x %d\n", l.Z, l.vX1,
                    l.vY1, l.vX2, l.vY2, l.Width, color(l.Color), l.IsDashed);
      out += buf;
    }
    for (const app::RectObject& r : v->rects()) {
      std::snprintf(buf, sizeof buf, "rect %g %.17g %.17g %.17g %.17g %x\n", r.Z, r.vX1, r.vY1,
                    r.vX2, r.vY2, color(r.Color));
      out += buf;
    }
  }
  return out;
}

// "" when equal, else the first line where a and b part.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  if (at == a.size() && at == b.size()) return "";
  const size_t from = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
  auto line = [&](const std::string& s) { return s.substr(from, s.find('\n', from) - from); };
  return line(a) + " | " + line(b);
}

class KeptDrawTest : public DrawTest {
 protected:
  // Every weight series with its levels and crosshair level, the prediction lines with their
  // marks; the store filled with candles, the engine rebuilt over history and then given the
  // live minutes, as the client does.
  void Engage(const std::vector<market::Candle>& candles,
              const std::vector<market::Candle>& history, const std::vector<market::Candle>& live) {
    Fill(candles);
    passet::DmaPref d1 = pa_.Dma1(), d2 = pa_.Dma2();
    passet::AbsorbPref ab = pa_.Absorb();
    d1.On = d2.On = ab.On = true;
    d1.ShowLevels = d2.ShowLevels = ab.ShowLevels = true;
    d1.ShowCrosshair = d2.ShowCrosshair = ab.ShowCrosshair = true;
    pa_.SaveDma1(d1);
    pa_.SaveDma2(d2);
    pa_.SaveAbsorb(ab);
    pa_.Edit([](passet::Record& r) {
      r.Prediction.On = true;
      r.Prediction.Deptch = 5;
      r.Prediction.IntersectionMode = passet::IntersectionShadows;
      for (passet::PredDev& d : r.Prediction.Deviations) d.On = d.Deviation <= 1.0f;
    });
    algo_ = algo::NewAlgo();
    algo_->ResetToNewAsset({.Dma1 = d1, .Dma2 = d2, .Absorb = ab});
    algo_->UpdateNewHistory(history);
    for (const market::Candle& c : live) algo_->Update(std::vector<market::Candle>{c});
    in_.algo = algo_.get();
  }

  // The window of `minutes` minutes at time frame tf, following the current time.
  void Zoom(int64_t tf, int64_t minutes) {
    p_->SetTimeframe(minutes / 60 * kMinuteMs);
    p_->ChartToDefault();
    p_->SetTimeframe(tf);
    p_->SetTimePointAuto();
    p_->SetCrosshair(static_cast<double>(drawtest::kNow - 3 * ext::kHourMs), 0);
    Pass();  // settles the window
  }

  std::shared_ptr<algo::Algo> algo_;
};

TEST_F(KeptDrawTest, KeptResultsDrawWhatAFreshWorldDraws) {
  struct Window {
    int64_t tf;
    int64_t minutes;
  };
  const Window zooms[] = {{kMinuteMs, 300}, {15 * kMinuteMs, 3000}, {4 * ext::kHourMs, 5 * 1440}};
  const std::vector<market::Candle> history = Walk(drawtest::kNow - 3 * kMinuteMs);
  const int64_t last = history.back().OpenTs;
  // Live minutes: the newest again with a new high, then two new ones.
  const std::vector<market::Candle> live = {
      drawtest::Bar(last, history.back().LowPrice, history.back().HighPrice * 1.01f, 3, 1),
      drawtest::Bar(last + kMinuteMs, 99, 101, 1, 4),
      drawtest::Bar(last + 2 * kMinuteMs, 98, 102, 5, 1)};

  for (const Window& z : zooms) {
    SCOPED_TRACE(testing::Message() << "tf " << z.tf << " minutes " << z.minutes);
    Build(1);
    Engage(history, history, {});
    Zoom(z.tf, z.minutes);
    Pass();
    std::vector<market::Candle> all = history;
    for (size_t k = 0; k < live.size(); ++k) {
      store_->Update(stock_, std::vector<market::Candle>{live[k]});
      algo_->Update(std::vector<market::Candle>{live[k]});
      if (k == 0) {
        all.back() = live[k];
      } else {
        all.push_back(live[k]);
      }
      clock_.AdvanceMs(1000);
      Pass();
    }
    const std::string kept = Objects(*window_);
    ASSERT_GT(kept.size(), 1000u);

    // The same minutes and engine steps, with nothing kept from earlier passes.
    Build(1);
    Engage(all, history, live);
    Zoom(z.tf, z.minutes);
    Pass();
    EXPECT_EQ(FirstDifference(Objects(*window_), kept), "");
  }
}

}  // namespace
