#pragma once
// Deterministic one-minute candles for the fake hub. Every minute of every instrument is a
// pure function of the instrument and the minute, so any day can be asked for in any order
// and always comes out the same; only the minute in progress depends on the current time.
//
// The price is a random walk in log space: each UTC day opens at a level reached by a daily
// walk (pulled gently back toward the base price), and the minutes of the day follow a
// Brownian bridge from that day's open to the next day's, so days join without gaps.
#include <cstdint>
#include <vector>

#include "core/market/candle.h"
#include "core/market/stock.h"

namespace fakehub {

struct Instrument {
  market::Stock stock;
  int64_t start_ms = 0;        // first minute held, Unix ms on the minute
  double base_price = 100;     // price at the data start
  double tick = 0.01;          // prices are multiples of this
  double minute_vol = 0.0008;  // typical relative move in one minute
  double volume = 1;           // typical base-asset volume of one minute
  // The data start the instrument list reports; 0: start_ms. An earlier one is an instrument
  // listed before its first trade: the days in between have no data.
  int64_t listed_ms = 0;
  // The hub holds no minute in [closed_from_ms, opens_ms): a session not open yet, whose day
  // is "no data" until opens_ms.
  int64_t closed_from_ms = 0;
  int64_t opens_ms = 0;
  // What a poll gets while the instrument is closed: "no data", or the newest minutes the hub
  // holds (the last two before closed_from_ms), as some hubs answer.
  enum class PolledWhileClosed { kNoData, kNewestMinutes };
  PolledWhileClosed polled_while_closed = PolledWhileClosed::kNoData;
  // What the hub answers for the day just before the listed day (that of listed_ms, or of
  // start_ms): "no data", the one flowless record of a day without trading, or one trade
  // before the listed start.
  enum class DayBeforeListing { kNoData, kDayWithoutTrading, kTradeBeforeTheStart };
  DayBeforeListing day_before_listing = DayBeforeListing::kNoData;
};

// A few instruments on several exchanges, types and quotes, each with its own data start.
std::vector<Instrument> DefaultInstruments();

class CandleGen {
 public:
  explicit CandleGen(Instrument inst);
  const Instrument& Inst() const { return inst_; }

  // The minutes opening in [from, to), none before the data start and none after now; the
  // minute in progress at now is partial (its close, extremes and flows so far).
  std::vector<market::Candle> Range(int64_t from, int64_t to, int64_t now) const;
  // The UTC day starting at day_start.
  std::vector<market::Candle> Day(int64_t day_start, int64_t now) const;

 private:
  double DayOpenLog(int64_t day) const;
  std::vector<double> DayPath(int64_t day) const;
  market::Candle Minute(int64_t day, int minute, const std::vector<double>& path,
                        int64_t now) const;
  double Uniform(int64_t day, int64_t minute, int k) const;
  double Normal(int64_t day, int64_t minute, int k) const;
  double Round(double p) const;

  Instrument inst_;
  uint64_t seed_;
};

}  // namespace fakehub
