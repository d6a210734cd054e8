// The chart area of one drawing pass: the visible window and its candles, the extremes, the
// price fit and the projections; then the Fibonacci grid, the time axis, volume bars, candles,
// the crosshair and the last price.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "client/app/view.h"
#include "client/app/window.h"
#include "client/asset/asset.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/draw_pass.h"
#include "client/terminal/layers.h"
#include "modules/ext/ext.h"

namespace client {

using ext::kDayMs;
using ext::kMinuteMs;

namespace {

__extension__ typedef __int128 Int128;

const std::vector<float> kDash14{1, 4};
const std::vector<float> kDash24{2, 4};
const std::vector<float> kDash44{4, 4};

col::Color WithAlpha(col::Color c, uint8_t a) {
  c.A = a;
  return c;
}

// The parts of a candle the chart view draws.
app::CandleBar Bar(const market::Candle& c) {
  return app::CandleBar{.OpenTs = c.OpenTs,
                        .CloseTs = c.CloseTs,
                        .HighTs = c.HighTs,
                        .LowTs = c.LowTs,
                        .OpenPrice = c.OpenPrice,
                        .ClosePrice = c.ClosePrice,
                        .HighPrice = c.HighPrice,
                        .LowPrice = c.LowPrice,
                        .WeightPrice = c.WeightPrice,
                        .BuyFlow = c.BuyFlow,
                        .SellFlow = c.SellFlow};
}

// Which labels an axis draws, given each one's extent along it in pixels: the one at `first`
// always, then each other in order that keeps at least `gap` from every one drawn. A label
// left out keeps its grid line.
std::vector<bool> LabelsApart(const std::vector<std::pair<double, double>>& spans, size_t first,
                              double gap) {
  std::vector<bool> shown(spans.size(), false);
  const auto apart = [&](size_t i) {
    for (size_t j = 0; j < spans.size(); ++j) {
      if (!shown[j]) continue;
      if (spans[i].first < spans[j].second + gap && spans[j].first < spans[i].second + gap) {
        return false;
      }
    }
    return true;
  };
  if (first < spans.size()) shown[first] = true;
  for (size_t i = 0; i < spans.size(); ++i) shown[i] = shown[i] || apart(i);
  return shown;
}

}  // namespace

ChartArea NewChartArea(std::span<const market::Candle> candles) {
  ChartArea a;
  // A value that is not finite (NaN or infinite) takes no part, like a missing one.
  const auto above = [](double v, double max) { return std::isfinite(v) && v > max; };
  bool hasLow = false, hasHigh = false;
  for (const market::Candle& c : candles) {
    if (c.IsEmpty()) continue;
    ++a.Count;
    const double low = c.GetLowPrice();
    const double high = c.GetHighPrice();
    hasLow = hasLow || std::isfinite(low);
    hasHigh = hasHigh || std::isfinite(high);
    if (std::isfinite(low) && low < a.PriceMin) {
      a.PriceMin = low;
      a.TimeMin = c.LowTs;
    }
    if (above(high, a.PriceMax)) {
      a.PriceMax = high;
      a.TimeMax = c.HighTs;
    }
    const double absDelta = c.AbsDelta();
    const double volume = c.Volume();
    const double wp = c.GetWeightPrice();
    if (above(absDelta, a.AbsDeltaMax)) a.AbsDeltaMax = absDelta;
    if (above(absDelta * wp, a.AbsDeltaMaxQ)) a.AbsDeltaMaxQ = absDelta * wp;
    if (above(volume, a.VolumeMax)) a.VolumeMax = volume;
    if (above(volume * wp, a.VolumeMaxQ)) a.VolumeMaxQ = volume * wp;
  }
  // With no finite price on one side, the other side stands for both, so the fit stays the
  // right way up around what there is.
  if (hasLow && !hasHigh) {
    a.PriceMax = a.PriceMin;
    a.TimeMax = a.TimeMin;
  } else if (hasHigh && !hasLow) {
    a.PriceMin = a.PriceMax;
    a.TimeMin = a.TimeMax;
  }
  a.TimeMin = ext::Module(a.TimeMin, kMinuteMs);
  a.TimeMax = ext::Module(a.TimeMax, kMinuteMs);
  return a;
}

int64_t CoarserTimeframe(int64_t tf) {
  static constexpr int64_t kMinutes[] = {1, 5, 10, 15, 60, 120, 240, 480, 720, 1440, 10080};
  for (int64_t m : kMinutes) {
    if (m * kMinuteMs > tf) return m * kMinuteMs;
  }
  // Saturate instead of overflowing; a frame this wide never holds two candles anyway.
  if (tf > std::numeric_limits<int64_t>::max() / 2) return std::numeric_limits<int64_t>::max();
  return tf * 2;
}

col::Color CandleColor(const market::Candle& c, double absDeltaMax) {
  if (c.Volume32() == 0.0f) return col::Color{16, 16, 16, 255};
  const float delta = c.Delta32();
  // Without a positive largest |delta| every delta in view is 0: the dimmest shade.
  int64_t channel = 51;
  if (absDeltaMax > 0) {
    channel = ext::ToInt64(51.0 + 184.0 * std::fabs(static_cast<double>(delta)) / absDeltaMax);
  }
  const auto ch = static_cast<uint8_t>(channel & 0xFF);
  if (delta >= 0.0f) return col::Color{0, ch, 0, 255};
  return col::Color{ch, 0, 0, 255};
}

col::Color VolumeDeltaColor(const market::Candle& c) {
  if (c.Delta32() >= 0.0f) return col::Color{0, 128, 0, 255};
  return col::Color{128, 0, 0, 255};
}

PriceRange ProjectionRange(double low, double high) {
  if (std::isfinite(low) && std::isfinite(high) && high != low && std::isfinite(high - low)) {
    return {low, high};
  }
  double centre = std::isfinite(low) ? low : (std::isfinite(high) ? high : 0);
  // One per cent either side of the price, or one unit around 0.
  double half = std::fabs(centre) * 0.01;
  if (half == 0 || !std::isfinite(centre + half) || !std::isfinite(centre - half)) {
    centre = half == 0 ? centre : 0;
    half = 1;
  }
  return {centre - half, centre + half};
}

std::vector<double> calcFiboLevels(double low, double high) {
  const double d = high - low;
  if (d <= 0) return {};
  const double s = d / 100;
  return {high, low + 78.6 * s, low + 61.8 * s, low + 50 * s, low + 38.2 * s, low + 23.6 * s, low};
}

int64_t getRoundMod(int64_t quarter) {
  struct Row {
    int64_t upTo;
    int64_t step;
  };
  static constexpr Row kRows[] = {
      {60'000, 1'000},               // 1 s
      {1'500'000, 300'000},          // 5 min
      {3'000'000, 600'000},          // 10 min
      {4'500'000, 900'000},          // 15 min
      {9'000'000, 1'800'000},        // 30 min
      {18'000'000, 3'600'000},       // 1 h
      {36'000'000, 7'200'000},       // 2 h
      {72'000'000, 14'400'000},      // 4 h
      {132'000'000, 28'800'000},     // 8 h
      {216'000'000, 43'200'000},     // 12 h
      {432'000'000, 86'400'000},     // 1 day
      {864'000'000, 172'800'000},    // 2 days
      {3'024'000'000, 604'800'000},  // 1 week
  };
  for (const Row& r : kRows) {
    if (quarter <= r.upTo) return r.step;
  }
  // Wider spans round to whole days.
  return kDayMs;
}

std::vector<int64_t> GenerateTimeStampsSuperSimple(int64_t from, int64_t to) {
  // Wide arithmetic: the edges come from the preferences file and the clock.
  const Int128 span = static_cast<Int128>(to) - from;
  const Int128 quarter = span / 4;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const int64_t step = getRoundMod(quarter > kMax ? kMax : static_cast<int64_t>(quarter));
  std::vector<int64_t> ticks;
  ticks.reserve(5);
  ticks.push_back(from);
  for (int i = 1; i <= 3; ++i) {
    // Lies between from and to, so it fits.
    auto t = static_cast<int64_t>(from + (i * span) / 4);
    t = t / step * step;
    ticks.push_back(t);
  }
  ticks.push_back(to);
  return ticks;
}

// ---- the chart frame -----------------------------------------------------------------------

void DrawPass::chartFrame() {
  pglobal::PGlobal& p = *in_.p;
  f_.L = p.TimeLeftI();
  f_.R = p.TimeRightI();
  const double storedHigh = p.PriceMax();
  const double storedLow = p.PriceMin();

  const bool smart = p.ModeSmart();
  int64_t tf = p.Timeframe();
  CandleList list = in_.asset->GetCandles(tf, smart, f_.L, f_.R);
  if (list && list->size() > kMaxCandlesInView) {
    tf = CoarserTimeframe(tf);
    p.SetTimeframe(tf);
    list = in_.asset->GetCandles(tf, smart, f_.L, f_.R);
  }
  if (!list) list = std::make_shared<const std::vector<market::Candle>>();
  f_.candles = list;
  out_.chart.candles = list;
  out_.chart.autoFindLeftTime = f_.L;
  out_.chart.autoFindRightTime = f_.R;
  f_.labels = list->size() <= kMaxLabelledCandles;

  historyBackfill();
  extremesAndRulerLines();

  f_.fittedHigh = storedHigh;
  f_.fittedLow = storedLow;
  priceFit();
  projections();
}

void DrawPass::historyBackfill() {
  if (in_.historyInFlight) return;
  const ext::Result<int64_t> start = in_.asset->GetStartTS();
  if (start.err) return;
  const int64_t startMinute = ext::Module(start.value, kMinuteMs);
  if (startMinute < ext::Module(f_.L, kMinuteMs)) return;
  if (in_.p->StartDataTS() >= startMinute) return;
  out_.historyDay = ext::Module(start.value, kDayMs) - kDayMs;
}

void DrawPass::extremesAndRulerLines() {
  ChartArea& a = f_.area;
  a = NewChartArea(*f_.candles);
  // Without a candle in view the lines keep their last place (no line from 1970 at price 0).
  if (a.Count == 0) return;
  base::Line& left = out_.chart.leftMinMax;
  base::Line& right = out_.chart.rightMinMax;
  const double keptY1 = left.Origin.Y;
  const double keptY2 = left.Target.Y;
  const auto r = static_cast<double>(f_.R);
  if (a.TimeMax > a.TimeMin) {
    a.TimeMax += kMinuteMs;
    left = {{static_cast<double>(a.TimeMin), a.PriceMin},
            {static_cast<double>(a.TimeMax), a.PriceMax}};
    right = {{static_cast<double>(a.TimeMax), a.PriceMax}, {r, a.PriceMin}};
  } else {
    a.TimeMin += kMinuteMs;
    left = {{static_cast<double>(a.TimeMax), a.PriceMax},
            {static_cast<double>(a.TimeMin), a.PriceMin}};
    right = {{static_cast<double>(a.TimeMin), a.PriceMin}, {r, a.PriceMax}};
  }
  if (in_.tools.rullerChartAuto && (left.Origin.Y != keptY1 || left.Target.Y != keptY2)) {
    out_.rulerClusterAuto = true;
  }
}

void DrawPass::priceFit() {
  pglobal::PGlobal& p = *in_.p;
  const ChartArea& a = f_.area;
  // The store keeps only candles with trades, so a list with candles has extremes.
  if (!f_.candles->empty() && a.Count > 0) {
    if (f_.fittedHigh == 0 || f_.fittedLow < 0) {
      f_.fittedHigh = a.PriceMax;
      f_.fittedLow = a.PriceMin;
      p.SetPriceRangeFrom(a.PriceMin, a.PriceMax);
    }
    f_.lastClose = f_.candles->back().GetClosePrice();
    if (p.PriceAuto()) {
      f_.fittedHigh = a.PriceMax;
      f_.fittedLow = a.PriceMin;
      p.SetPriceRangeFrom(a.PriceMin, a.PriceMax);
    }
  }
  if (p.TimeAuto()) p.SetTimePointAuto();

  // A flat or broken range only widens what the views show; the stored window stays.
  const PriceRange pr = ProjectionRange(f_.fittedLow, f_.fittedHigh);
  const double k = (pr.High - pr.Low) * 0.5 / 100;
  f_.viewBottom = pr.Low - 35 * k;
  f_.viewTop = pr.High + 15 * k;
}

void DrawPass::projections() {
  const auto l = static_cast<double>(f_.L);
  const auto r = static_cast<double>(f_.R);
  app::View& chart = *in_.views.chart;
  app::View& price = *in_.views.price;
  app::View& date = *in_.views.date;
  chart.UpdateViewProjection(l, r, f_.viewTop, f_.viewBottom);
  price.UpdateViewProjection(0, price.Width, f_.viewTop, f_.viewBottom);
  date.UpdateViewProjection(l, r, 0, date.Height);
  chart.AddRect(layer::kBackground, l, f_.viewTop, r, f_.viewBottom, col::Background);
}

// ---- grid and axis -------------------------------------------------------------------------

void DrawPass::fiboLevels() {
  static const char* const kPercent[] = {"100%", "78.6%", "61.8%", "50%", "38.2%", "23.6%", "0%"};
  app::View& chart = *in_.views.chart;
  app::View& price = *in_.views.price;
  const auto l = static_cast<double>(f_.L);
  const auto r = static_cast<double>(f_.R);
  const bool percent = in_.p->PriceAuto();
  const std::vector<double> levels = calcFiboLevels(f_.fittedLow, f_.fittedHigh);
  const app::TextStyle priceStyle{.fontSize = 20, .color = col::DarkGray};
  // In a low window neighbouring levels lie closer than a label is high: the high's label
  // stays, a later one that would meet a shown one is left out.
  std::vector<std::pair<double, double>> spans;
  for (const double v : levels) {
    const double y = price.viewProjection().ToScreen(0, v).Y;
    const double half = priceStyle.fontSize * price.dpx() / 2;
    spans.emplace_back(y - half, y + half);
  }
  const std::vector<bool> shown = LabelsApart(spans, 0, 0);
  const app::TextStyle percentStyle{
      .fontSize = 18, .color = col::DarkGray, .bg = col::Background, .align = algn::AllignRight};
  for (size_t i = 0; i < levels.size(); ++i) {
    const double v = levels[i];
    chart.AddLine(layer::kGrid, l, v, r, v, col::DarkGray, true, kDash14);
    if (shown[i]) price.AddText(layer::kGrid, 10, v, ext::PriceToString(v), priceStyle, 240, 10);
    if (percent) chart.AddText(layer::kGrid, r, v, kPercent[i], percentStyle, 240, 10);
  }
}

void DrawPass::timeAxis() {
  app::View& chart = *in_.views.chart;
  app::View& price = *in_.views.price;
  app::View& date = *in_.views.date;
  const int64_t right = in_.p->TimeAuto() ? ext::Timestamp() : f_.R;
  const std::vector<int64_t> ticks = GenerateTimeStampsSuperSimple(f_.L, right);
  const double labelY = date.Height * 0.5;
  constexpr double kFont = 18;
  const auto layoutOf = [&](size_t i) {
    return i + 1 == ticks.size() ? "15:04:05" : "15:04 02/Jan/06";
  };
  // The middle ticks are rounded down, so neighbours can lie closer than a label is wide: a
  // label that would come within a blank of another is left out, and now's label stays.
  std::vector<std::pair<double, double>> spans;
  for (size_t i = 0; i < ticks.size(); ++i) {
    const double x = date.viewProjection().ToScreen(static_cast<double>(ticks[i]), 0).X;
    const auto n =
        static_cast<int>(ext::RuneCount(ext::TimestampToStringWithFormat(ticks[i], layoutOf(i))));
    spans.emplace_back(x, x + app::View::CellsWidth(n, kFont, date.dpx()));
  }
  const std::vector<bool> shown =
      LabelsApart(spans, ticks.size() - 1, app::View::CellsWidth(1, kFont, date.dpx()));
  for (size_t i = 0; i < ticks.size(); ++i) {
    const bool last = i + 1 == ticks.size();
    const col::Color colour = last ? col::White : col::DarkGray;
    const char* layout = layoutOf(i);
    const float labelZ = last ? layer::kGrid : layer::kBackground;
    const std::vector<float>& dash = last ? kDash24 : kDash14;
    const int64_t t = ticks[i];
    const auto x = static_cast<double>(t);
    if (t == right) {
      price.AddLine(layer::kAxis, 0, f_.viewBottom, 0, f_.viewTop, colour, true, kDash14);
    }
    chart.AddLine(layer::kGrid, x, f_.viewBottom, x, f_.viewTop, colour, true, dash);
    if (!shown[i]) continue;
    date.AddText(labelZ, x, labelY, ext::TimestampToStringWithFormat(t, layout),
                 {.fontSize = kFont, .color = colour});
  }
}

// ---- candles -------------------------------------------------------------------------------

void DrawPass::volumes() {
  app::View& chart = *in_.views.chart;
  const bool quote = in_.p->ModeQuote();
  const bool filter = in_.p->ModeVolumeFilter();
  const ChartArea& a = f_.area;
  const double maxVolume = quote ? a.VolumeMaxQ : a.VolumeMax;
  const double maxAbsDelta = quote ? a.AbsDeltaMaxQ : a.AbsDeltaMax;
  for (const market::Candle& c : *f_.candles) {
    if (c.IsEmpty()) continue;
    chart.AddCandleVolume(layer::kVolumes, Bar(c), maxVolume, maxAbsDelta, quote, filter,
                          f_.viewBottom, f_.fittedLow, VolumeDeltaColor(c), f_.labels);
  }
}

void DrawPass::candles() {
  app::View& chart = *in_.views.chart;
  const bool quote = in_.p->ModeQuote();
  // The flow maximum colours the candles also in quote mode.
  const double absDeltaMax = f_.area.AbsDeltaMax;
  for (const market::Candle& c : *f_.candles) {
    if (c.IsEmpty()) continue;
    chart.AddCandle(layer::kCandles, Bar(c), quote, f_.labels, CandleColor(c, absDeltaMax));
  }
}

void DrawPass::crosshair() {
  const auto [on, t, price] = in_.p->GetCrosshair();
  if (!on) return;
  app::View& chart = *in_.views.chart;
  const auto l = static_cast<double>(f_.L);
  const auto r = static_cast<double>(f_.R);
  const col::Color bg = WithAlpha(col::Background, 160);
  chart.AddLine(layer::kCrosshair, t, f_.viewBottom, t, f_.viewTop, col::DarkGray, true, kDash14);
  chart.AddLine(layer::kCrosshair, l, price, r, price, col::DarkGray, true, kDash14);
  chart.AddText(layer::kTools, r, price, ext::PriceToString(price),
                {.fontSize = 20, .color = col::White, .bg = bg, .align = algn::AllignRight});
  chart.AddText(layer::kTools, t, f_.viewBottom,
                ext::TimestampToStringWithFormat(ext::ToInt64(t), "15:04 02/Jan/06"),
                {.fontSize = 16, .color = col::White, .bg = bg, .valign = algn::AllignTop});
}

void DrawPass::lastPrice() {
  const double close = f_.lastClose;
  if (close == 0) return;
  app::View& chart = *in_.views.chart;
  app::View& price = *in_.views.price;
  chart.AddLine(layer::kLastPrice, static_cast<double>(f_.L), close, static_cast<double>(f_.R),
                close, col::White, true, kDash44);
  price.AddText(layer::kLastPrice, 10, close, ext::PriceToString(close),
                {.fontSize = 24, .color = col::White, .bg = col::Background}, price.Width - 10,
                close);
}

}  // namespace client
