/*
 * Builds the hub packets the tests feed to the session, each setting its kind and only the fields
 * that kind carries, and reads back which days were asked for and where a cached day is stored.
 */
#pragma once
// Hub replies and what the session asked for, for the session tests with and without a client.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "core/market/dayfile.h"

namespace clienttest {

using assethub::PacketClientHistory;
using assethub::PacketClientList;
using assethub::PacketClientStatList;
using assethub::PacketClientUpdate;
using assethub::PacketHub;

inline const market::Stock kA = market::NewStock("BINANCE_SP_BTC_USDT");
inline const market::Stock kB = market::NewStock("BYBIT_FU_ETH_USDT");
// Sixty days before kDay0, given as the data start of the listed instruments.
inline constexpr int64_t kDataStart = kDay0 - 60 * kDayMs;

inline assethub::PacketHub ListReply(std::vector<market::AssetList> l, int64_t e = 0) {
  assethub::PacketHub p;
  p.P = assethub::PacketHubList;
  p.L = std::move(l);
  p.E = e;
  return p;
}

// h defaults to HubCodeDayStart, where UpdateReply defaults to HubCodeOK; the candles are moved
// in.
inline assethub::PacketHub HistoryReply(const market::Stock& s, std::vector<market::Candle> c,
                                        assethub::HubCode h = assethub::HubCodeDayStart,
                                        int64_t e = 0) {
  assethub::PacketHub p;
  p.P = assethub::PacketHubHistory;
  p.S = s;
  p.C = std::move(c);
  p.H = h;
  p.E = e;
  return p;
}

inline assethub::PacketHub UpdateReply(const market::Stock& s, std::vector<market::Candle> c,
                                       assethub::HubCode h = assethub::HubCodeOK) {
  assethub::PacketHub p;
  p.P = assethub::PacketHubUpdate;
  p.S = s;
  p.C = std::move(c);
  p.H = h;
  return p;
}

// The whole UTC day of d, or today up to now.
inline std::vector<market::Candle> Day(int64_t d) { return Minutes(d, std::min(d + kDayMs, kNow)); }

// The T of each recorded history request, in the wire's order; the restart test checks this list
// against its expected days, today first.
inline std::vector<int64_t> HistoryDays(Wire& w) {
  std::vector<int64_t> out;
  for (const auto& p : w.OfKind(assethub::PacketClientHistory)) out.push_back(p.T);
  return out;
}

// The cache path of one day under dir: cache, the stock's name, then the day number.
inline std::string DayFile(const std::string& dir, const market::Stock& s, int64_t day) {
  return files::JoinPath(dir, "cache", s.String(), market::TimestampToDayNumber(day));
}

}  // namespace clienttest
