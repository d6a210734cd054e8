#include "tools/fakehub/candles.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "modules/ext/ext.h"

namespace fakehub {
namespace {

constexpr size_t kMinutesPerDay = static_cast<size_t>(ext::kDayMinutes);
constexpr double kDayVol = 0.02;         // spread of the daily walk in log space
constexpr double kMeanReversion = 0.03;  // pull of the daily walk back toward the base price

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

uint64_t Mix(uint64_t x) {  // splitmix64 finaliser
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

uint64_t Fnv(const std::string& s) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

Instrument Make(const char* stock, int64_t start_ms, double price, double tick, double vol,
                double volume) {
  return {market::NewStock(stock), start_ms, price, tick, vol, volume};
}

}  // namespace

std::vector<Instrument> DefaultInstruments() {
  return {
      Make("INDEXCME_SP_BTC_USD", 1704067200000, 42000, 0.1, 0.0008, 12),  // 2024-01-01
      Make("INDEXCME_SP_ETH_USD", 1704067200000, 2300, 0.01, 0.001, 150),  // 2024-01-01
      Make("BINANCE_FU_BTC_USDT", 1710460800000, 68000, 0.1, 0.0008, 40),  // 2024-03-15
      Make("BYBIT_IF_ETH_USD", 1716208440000, 3000, 0.05, 0.001, 300),     // 2024-05-20 12:34
      Make("NASDAQ_SH_AAPL_USD", 1706797800000, 185, 0.01, 0.0005, 2000),  // 2024-02-01 14:30
  };
}

CandleGen::CandleGen(Instrument inst) : inst_(std::move(inst)), seed_(Fnv(inst_.stock.String())) {
  inst_.start_ms = FloorDiv(inst_.start_ms, ext::kMinuteMs) * ext::kMinuteMs;
}

double CandleGen::Uniform(int64_t day, int64_t minute, int k) const {
  uint64_t h = Mix(seed_ ^ Mix(static_cast<uint64_t>(day) * uint64_t{0x100000001b3} +
                               static_cast<uint64_t>(minute) * 131 + static_cast<uint64_t>(k)));
  return (static_cast<double>(h >> 11) + 0.5) * (1.0 / 9007199254740992.0);  // (0, 1)
}

double CandleGen::Normal(int64_t day, int64_t minute, int k) const {
  double u1 = Uniform(day, minute, k);
  double u2 = Uniform(day, minute, k + 1000);
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

double CandleGen::Round(double p) const {
  double r = std::round(p / inst_.tick) * inst_.tick;
  return std::max(r, inst_.tick);
}

double CandleGen::DayOpenLog(int64_t day) const {
  const double base = std::log(inst_.base_price);
  double x = base;
  for (int64_t d = FloorDiv(inst_.start_ms, ext::kDayMs); d < day; ++d) {
    x += kDayVol * Normal(d, -1, 0) - kMeanReversion * (x - base);
  }
  return x;
}

std::vector<double> CandleGen::DayPath(int64_t day) const {
  double open = DayOpenLog(day);
  double next =
      open + kDayVol * Normal(day, -1, 0) - kMeanReversion * (open - std::log(inst_.base_price));
  std::vector<double> walk(kMinutesPerDay + 1, 0.0);
  for (size_t i = 0; i < kMinutesPerDay; ++i) {
    walk[i + 1] = walk[i] + inst_.minute_vol * Normal(day, static_cast<int64_t>(i), 0);
  }
  std::vector<double> path(kMinutesPerDay + 1);
  for (size_t i = 0; i <= kMinutesPerDay; ++i) {
    double t = static_cast<double>(i) / static_cast<double>(kMinutesPerDay);
    path[i] = open + t * (next - open) + walk[i] - t * walk[kMinutesPerDay];
  }
  return path;
}

market::Candle CandleGen::Minute(int64_t day, int minute, const std::vector<double>& path,
                                 int64_t now) const {
  const int64_t open_ts = day * ext::kDayMs + minute * ext::kMinuteMs;
  // Share of the minute that has passed: exactly 1 for a finished minute.
  bool partial = now < open_ts + ext::kMinuteMs;
  double done =
      partial ? std::clamp(static_cast<double>(now - open_ts) / ext::kMinuteMs, 0.0, 1.0) : 1.0;
  const size_t at = static_cast<size_t>(minute);
  double lo = path[at];
  double lc = lo + done * (path[at + 1] - lo);
  double move = (path[at + 1] - lo) / inst_.minute_vol;  // in typical moves

  double open = Round(std::exp(lo));
  double close = Round(std::exp(lc));
  double wick = std::exp(lo) * inst_.minute_vol * 0.7 * done;
  double high = Round(std::max(open, close) + wick * Uniform(day, minute, 1));
  double low = Round(std::min(open, close) - wick * Uniform(day, minute, 2));
  high = std::max(high, std::max(open, close));
  low = std::min(low, std::min(open, close));

  int64_t span = partial ? std::max<int64_t>(now - open_ts, 0) : ext::kMinuteMs - 1;
  market::Candle c;
  c.OpenTs = open_ts;
  c.CloseTs = open_ts + span;
  c.HighTs = open_ts + ext::ToInt64(Uniform(day, minute, 3) * static_cast<double>(span));
  c.LowTs = open_ts + ext::ToInt64(Uniform(day, minute, 4) * static_cast<double>(span));
  c.OpenPrice = static_cast<float>(open);
  c.ClosePrice = static_cast<float>(close);
  c.HighPrice = static_cast<float>(high);
  c.LowPrice = static_cast<float>(low);

  double volume =
      inst_.volume * (0.4 + 1.2 * Uniform(day, minute, 5)) * (1.0 + 0.5 * std::fabs(move)) * done;
  double buy_share =
      std::clamp(0.5 + 0.12 * move + 0.2 * (Uniform(day, minute, 6) - 0.5), 0.05, 0.95);
  double buy = volume * buy_share;
  double sell = volume - buy;
  c.BuyFlow = static_cast<float>(buy);
  c.SellFlow = static_cast<float>(sell);

  double weighted = std::clamp((high + low + 2 * close) / 4, low, high);
  c.WeightPrice = static_cast<float>(weighted);
  c.WeightPriceBuy = static_cast<float>(weighted + (high - weighted) * 0.3);
  c.WeightPriceSell = static_cast<float>(weighted - (weighted - low) * 0.3);

  double trade = inst_.volume / 40;  // typical size of one deal
  auto deals = [&](double flow, int k) {
    if (flow <= 0) return 0;
    return std::max(1,
                    ext::ToInt32(std::ceil(flow / trade * (0.8 + 0.4 * Uniform(day, minute, k)))));
  };
  c.DealsBuy = deals(buy, 7);
  c.DealsSell = deals(sell, 8);
  return c;
}

std::vector<market::Candle> CandleGen::Range(int64_t from, int64_t to, int64_t now) const {
  std::vector<market::Candle> out;
  from = std::max(FloorDiv(from, ext::kMinuteMs) * ext::kMinuteMs, inst_.start_ms);
  // Nothing opens after the minute in progress.
  to = std::min(to, FloorDiv(now, ext::kMinuteMs) * ext::kMinuteMs + ext::kMinuteMs);
  if (from >= to) return out;
  out.reserve(static_cast<size_t>((to - from) / ext::kMinuteMs));
  for (int64_t day = FloorDiv(from, ext::kDayMs); day * ext::kDayMs < to; ++day) {
    std::vector<double> path = DayPath(day);
    int64_t first = std::max(from, day * ext::kDayMs);
    int64_t last = std::min(to, (day + 1) * ext::kDayMs);
    for (int64_t t = first; t < last; t += ext::kMinuteMs) {
      if (t >= inst_.closed_from_ms && t < inst_.opens_ms) continue;
      out.push_back(
          Minute(day, static_cast<int>((t - day * ext::kDayMs) / ext::kMinuteMs), path, now));
    }
  }
  return out;
}

std::vector<market::Candle> CandleGen::Day(int64_t day_start, int64_t now) const {
  int64_t day = FloorDiv(day_start, ext::kDayMs) * ext::kDayMs;
  return Range(day, day + ext::kDayMs, now);
}

}  // namespace fakehub
