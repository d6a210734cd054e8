/*
 * Turns candles (newest first) into per-candle measures, then impulse marks, then trades and their
 * profit. impulseCalcCache measures each candle against sliding sums over the older candles.
 * impulseCheckCache or impulseCheckCacheWaps applies the thresholds to those measures, and
 * impulseCalcSeries pairs alternating impulses into trades that SeriesProfit totals. GetImpulse
 * chains the first two, converting the thresholds to float as the tuning does.
 */
#include "client/algo/impulse/impulse.h"

#include <algorithm>

#include "client/algo/impulse/calc.h"
#include "modules/ext/ext.h"

namespace impulse {

namespace {

// Only the capacity reserved for output lists; they grow past it as needed.
constexpr size_t kListRoom = 1024;

}  // namespace

int64_t TimeFrameMs(const settings::ImpulsePref& p) {
  int64_t tf = 0;
  // On overflow the time frame is 0 rather than a wrapped value; TFCount 4 with Hour gives 4 *
  // kHourMs.
  if (__builtin_mul_overflow(p.TFCount, p.Hour ? ext::kHourMs : ext::kMinuteMs, &tf)) return 0;
  return tf;
}

std::vector<ImpulsesCacheItem> impulseCalcCache(int64_t vc, int64_t dc,
                                                std::span<const market::Candle> candles) {
  std::vector<ImpulsesCacheItem> out;
  const int64_t n = static_cast<int64_t>(candles.size());
  if (n == 0) return out;
  const int64_t m = std::max(vc, dc);
  // Each window needs m candles older than the measured one, besides the newest candle.
  if (m > n - 1) return out;
  // Counts below one take no candle: they do not widen the measured range past the candles.
  const int64_t last = n - std::max<int64_t>(m, 0) - 2;
  auto at = [&](int64_t i) -> const market::Candle& { return candles[static_cast<size_t>(i)]; };

  float vol = 0;
  float abs = 0;
  float sgn = 0;
  int64_t nv = 0;
  int64_t nd = 0;
  // Fills the windows for candle k = 1 with candles 2 ... 1 + vc and 2 ... 1 + dc; with vc = 3
  // that is candles 2, 3 and 4.
  for (int64_t h = 2; h <= last; ++h) {
    if (nv < vc) {
      vol += at(h).Volume32();
      ++nv;
    }
    if (nd < dc) {
      abs += at(h).AbsDelta32();
      sgn += at(h).Delta32();
      ++nd;
    }
    if (nv >= vc && nd >= dc) break;
  }
  const float fv = static_cast<float>(nv);
  const float fd = static_cast<float>(nd);

  // A last below 1 gives no measures, and converting it to size_t would give a huge count.
  if (last >= 1) out.reserve(static_cast<size_t>(last));
  for (int64_t k = 1; k <= last; ++k) {
    const market::Candle& c = at(k);
    const float meanVol = vol / fv;
    const float meanAbs = abs / fd;
    out.push_back(ImpulsesCacheItem{
        .CandleTS = c.CloseTs,
        .CandleClosePrice = c.ClosePrice,
        .CandleWap = calc::CandleWap(c),
        .CandleDelta = c.Delta32(),
        .MAVolumeAnomaly = c.Volume32() / meanVol,
        .MAAbsDeltaAnomaly = c.AbsDelta32() / meanAbs,
        .MADeltaTrend = sgn,
    });
    // Slide both windows one candle back: candle k + 1 is measured next.
    const market::Candle& next = at(k + 1);
    vol -= next.Volume32();
    abs -= next.AbsDelta32();
    sgn -= next.Delta32();
    // With vc = 3 and k = 1, candle 2 leaves and candle 5 joins, so candle 2 is measured against
    // 3, 4 and 5. At k = last the index reaches n - 1, still inside the candles.
    vol += at(k + 1 + nv).Volume32();
    abs += at(k + 1 + nd).AbsDelta32();
    sgn += at(k + 1 + nd).Delta32();
  }
  // The measures were built newest first; callers get them oldest first.
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<ImpulseItem> impulseCheckCache(std::span<const ImpulsesCacheItem> cache, float wap,
                                           float va, float da) {
  std::vector<ImpulseItem> out;
  out.reserve(kListRoom);
  // A bullish candle's weighted price must sit in the top wap of its range, so wap 0.1 needs a
  // CandleWap of at least 0.9.
  const float longWap = 1.0f - wap;
  for (const ImpulsesCacheItem& r : cache) {
    // Because the test is negated, NaN anomalies fail and the candle is skipped.
    if (!(r.MAVolumeAnomaly > va && r.MAAbsDeltaAnomaly > da)) continue;
    ImpulseType t = ImpulseNone;
    if (calc::IsBullish(r.CandleWap, longWap, r.CandleDelta, r.MADeltaTrend)) {
      t = ImpulseBullish;
    } else if (calc::IsBearish(r.CandleWap, wap, r.CandleDelta, r.MADeltaTrend)) {
      t = ImpulseBearish;
    } else {
      continue;
    }
    out.push_back(
        ImpulseItem{t, static_cast<double>(r.CandleTS), static_cast<double>(r.CandleClosePrice)});
  }
  return out;
}

std::vector<MultyImpulseItem> impulseCheckCacheWaps(std::span<const float> waps, float va, float da,
                                                    std::span<const ImpulsesCacheItem> cache) {
  std::vector<MultyImpulseItem> out(waps.size());
  for (size_t i = 0; i < waps.size(); ++i) {
    out[i].Wap = waps[i];
    out[i].LongWap = 1.0f - waps[i];
    out[i].impulses.reserve(kListRoom);
  }
  for (const ImpulsesCacheItem& r : cache) {
    if (!(r.MAVolumeAnomaly > va && r.MAAbsDeltaAnomaly > da)) continue;
    for (MultyImpulseItem& m : out) {
      ImpulseType t = ImpulseNone;
      if (calc::IsBullish(r.CandleWap, m.LongWap, r.CandleDelta, r.MADeltaTrend)) {
        t = ImpulseBullish;
      } else if (calc::IsBearish(r.CandleWap, m.Wap, r.CandleDelta, r.MADeltaTrend)) {
        t = ImpulseBearish;
      } else {
        continue;
      }
      m.impulses.push_back(
          ImpulseItem{t, static_cast<double>(r.CandleTS), static_cast<double>(r.CandleClosePrice)});
    }
  }
  return out;
}

std::vector<ImpulseSeriesItem> impulseCalcSeries(std::span<const ImpulseItem> impulses) {
  std::vector<ImpulseSeriesItem> out;
  out.reserve(kListRoom);
  if (impulses.empty()) return out;
  // The anchor opens the current trade, and later impulses of its type are skipped. Bull, bull,
  // bear, bull gives a long from the first bull to the bear and a short from the bear to the last
  // bull; the last anchor never closes.
  const ImpulseItem* anchor = &impulses[0];
  for (const ImpulseItem& it : impulses.subspan(1)) {
    if (it.Type == anchor->Type) continue;
    ImpulseSeriesItem s;
    s.Type = anchor->Type;
    // A long opened at 200 and closed at 210 gives 210 / 2 - 100 = 5 percent.
    s.Percent = calc::TradePercent(anchor->Type, anchor->Price / 100, it.Price);
    s.line = base::Line{{anchor->TS, anchor->Price}, {it.TS, it.Price}};
    out.push_back(s);
    anchor = &it;
  }
  return out;
}

double SeriesProfit(std::span<const ImpulseSeriesItem> series, double fee) {
  double profit = 0;
  // The fee is charged once per trade.
  for (const ImpulseSeriesItem& s : series) profit += s.Percent - fee;
  return profit;
}

std::vector<ImpulseItem> GetImpulse(std::span<const market::Candle> candles,
                                    const settings::ImpulsePref& settings) {
  if (!settings.Tuned) return {};
  const auto cache = impulseCalcCache(settings.VC, settings.DC, candles);
  return impulseCheckCache(cache, calc::ToFloat(settings.WAP), calc::ToFloat(settings.VA),
                           calc::ToFloat(settings.DA));
}

}  // namespace impulse
