// History: cached days first, then one day at a time from the hub, back to the left edge of
// the view, the instrument's data start or a day the hub has nothing for, with at most one
// earlier-day request in flight.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "client/asset/asset.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/hub_session.h"
#include "datahub/assethub/assethub.h"
#include "modules/ext/ext.h"

namespace client {

using ext::kDayMs;
using ext::kMinuteMs;

namespace {

constexpr int kMaxCachedDays = 180;
// Before the view, days without trading are walked this far back for the last traded day.
constexpr int64_t kMaxDaysWithoutTrading = 31;

bool InDay(const market::Candle& c, int64_t day) {
  // The difference taken unsigned: exact for any two times, the first not before the second.
  return c.OpenTs >= day &&
         static_cast<uint64_t>(c.OpenTs) - static_cast<uint64_t>(day) < uint64_t{kDayMs};
}

size_t CountInDay(std::span<const market::Candle> candles, int64_t day) {
  return static_cast<size_t>(std::count_if(
      candles.begin(), candles.end(), [day](const market::Candle& c) { return InDay(c, day); }));
}

// The day of the longest run of candles of one day (the first of equal runs): for a list oldest
// first, the day most of them fall in.
int64_t DayOfMost(std::span<const market::Candle> candles) {
  int64_t best = 0;
  size_t bestCount = 0;
  size_t i = 0;
  while (i < candles.size()) {
    const int64_t day = ext::Module(candles[i].OpenTs, kDayMs);
    size_t n = 0;
    while (i < candles.size() && ext::Module(candles[i].OpenTs, kDayMs) == day) {
      ++n;
      ++i;
    }
    if (n > bestCount) {
      best = day;
      bestCount = n;
    }
  }
  return best;
}

}  // namespace

bool HubSession::historyCovers(int64_t storeStart) const {
  const int64_t startMinute = ext::Module(storeStart, kMinuteMs);
  return startMinute < ext::Module(p_.TimeLeftI(), kMinuteMs) || p_.StartDataTS() >= startMinute ||
         noDataBefore_.load() >= startMinute;
}

void HubSession::apiGetHistory(const market::Stock& stock, int64_t dayStart) {
  std::lock_guard lk(historyMutex_);
  if (!stock.Equal(p_.Active())) return;
  const bool wasEmpty = store().IsEmpty();
  if (tryingLoadCache(stock, dayStart) > 0) {
    historyReqIsProcess_.store(false);
    // A cached day without trading stores no candle, and resets no view.
    if (wasEmpty && !store().IsEmpty()) {
      resetChart({});
    } else {
      host_.HistoryLoaded();
    }
    return;
  }
  // Noted before sending: the reply may arrive before the send returns.
  noteHistorySent(stock, dayStart, ext::Timestamp());
  apiSendPacket(assethub::HistoryReq(accessKey_, stock, dayStart));
}

int HubSession::tryingLoadCache(const market::Stock& stock, int64_t dayStart) {
  int loaded = 0;
  int64_t day = dayStart;
  for (int i = 0; i < kMaxCachedDays; ++i) {
    if (!store().LoadFromCache(stock, day)) break;
    ++loaded;
    if (day < std::numeric_limits<int64_t>::min() + kDayMs) break;
    day -= kDayMs;
  }
  return loaded;
}

void HubSession::apiSetHistory(const market::Stock& stock,
                               const std::vector<market::Candle>& dayCandles,
                               assethub::HubCode code) {
  if (code == assethub::HubCodeIgnore) return;
  // A "no data" answer carries nothing to store, whatever its list holds.
  const std::span<const market::Candle> candles =
      code == assethub::HubCodeNoData ? std::span<const market::Candle>{} : dayCandles;
  // Paired before anything is judged: a reply for an instrument left, or to a request made
  // before the last switch, still answers its own request, and only that one.
  const std::optional<AnsweredRequest> asked = takeAnsweredRequest(stock, candles);
  if (!stock.Equal(p_.Active())) return;
  if (asked && !asked->current) return;
  if (!asked && candles.empty()) return;
  // A reply nobody is waiting for is kept for the day most of its candles fall in, uncached.
  const int64_t day = asked ? asked->day : DayOfMost(candles);
  if (CountInDay(candles, day) == 0) {
    historyWithoutData(stock, day);
    return;
  }
  const bool first = HistoryComplex(stock, day, dayCandles, code == assethub::HubCodeDayStart,
                                    asked ? asked->sentTS : 0);
  historyAnswered(day);
  if (first) {
    // Judged against the window before the reset, the first day of a new instrument could
    // count as not covered, and a "no data" answer for the day before would then leave the
    // back-fill waiting for good.
    resetChart([this, stock] { continueHistory(stock); });
  } else {
    continueHistory(stock);
  }
  goTask([this] { apiGetUpdate(); });
}

void HubSession::historyWithoutData(const market::Stock& stock, int64_t day) {
  {
    // Under the switch lock, so the start read is the active instrument's store.
    std::lock_guard lk(assetMu_);
    if (!stock.Equal(p_.Active())) return;
    const ext::Result<int64_t> start = store().GetStartTS();
    if (start.err) {
      if (!store().MarkDayWithoutData(stock, day)) return;
    } else if (const int64_t wanted = ext::Module(start.value, kDayMs) - kDayMs; day < wanted) {
      return;
    } else if (day == wanted && !store().MarkDayWithoutData(stock, day)) {
      // The request stays in flight, so nothing asks for that day again; the analysis need
      // not wait for more history.
      noDataBefore_.store(start.value);
      host_.HistoryLoaded();
      host_.RequestRedraw();
      return;
    }
  }
  // Nothing stored yet (today before the first trade): the day before follows, as after a day
  // with data. Or a day the store already reaches (today, answered after the first live
  // minute): the back-fill goes on from the store's start. Where that covers the view, the
  // analysis is built from what there is.
  historyAnswered(day);
  host_.HistoryLoaded();
  continueHistory(stock);
}

void HubSession::historyAnswered(int64_t day) {
  std::lock_guard lk(flightMu_);
  // The earlier day asked for is still out when this reply answers another request (today's,
  // after the first live minute led on to the day before): its reply goes on from there.
  if (inFlightDay_ != kNoFlightDay && inFlightDay_ != day) return;
  historyReqIsProcess_.store(false);
}

void HubSession::continueHistory(const market::Stock& stock) {
  if (!stock.Equal(p_.Active())) return;
  auto start = store().GetStartTS();
  if (start.err) return;
  // Days without trading show nothing however much of the view they cover: while the store holds
  // no candle the back-fill goes on to the last traded day, up to the instrument's data start or
  // a month before the view.
  const int64_t startMinute = ext::Module(start.value, kMinuteMs);
  const bool covered = store().IsEmpty() ? p_.StartDataTS() >= startMinute ||
                                               startMinute + kMaxDaysWithoutTrading * kDayMs <
                                                   ext::Module(p_.TimeLeftI(), kMinuteMs)
                                         : historyCovers(start.value);
  if (covered) {
    host_.RequestRedraw();
    return;
  }
  requestEarlierHistory(p_.Active(), ext::Module(start.value, kDayMs) - kDayMs);
}

void HubSession::askForTheHubsDayAhead(const market::Stock& stock) {
  // A hub whose clock runs ahead reaches its next day first: the back-fill asks only for days
  // up to the local one, and the live minutes of the hub's new day that came before its clock
  // was known were not taken. Asked once the store has a start, so that the reply cannot
  // become the store's first day.
  const int64_t skew = store().HubClockSkew();
  if (skew <= 0 || store().GetStartTS().err) return;
  const int64_t now = ext::Timestamp();
  const int64_t hubDay = ext::Module(now + skew, kDayMs);
  {
    std::lock_guard lk(historySentMu_);
    // Until a request has left, the one for the local day is on its way.
    const int64_t asked = latestDayAsked_ == std::numeric_limits<int64_t>::min()
                              ? ext::Module(now, kDayMs)
                              : latestDayAsked_;
    if (hubDay <= asked) return;
    latestDayAsked_ = hubDay;
  }
  goTask([this, stock, hubDay] { apiGetHistory(stock, hubDay); });
}

bool HubSession::requestEarlierHistory(const market::Stock& stock, int64_t day) {
  if (day + kDayMs <= noDataBefore_.load()) return false;
  {
    std::lock_guard lk(flightMu_);
    bool idle = false;
    if (!historyReqIsProcess_.compare_exchange_strong(idle, true)) return false;
    inFlightDay_ = day;
  }
  goTask([this, stock, day] { apiGetHistory(stock, day); });
  return true;
}

bool HubSession::HistoryComplex(const market::Stock& stock, int64_t day,
                                const std::vector<market::Candle>& dayCandles, bool dayStart,
                                int64_t requestTS) {
  // A reply whose candles were all left out stores none, and resets no view.
  if (store().UpdateHistory(stock, day, dayCandles, dayStart, requestTS) && !store().IsEmpty()) {
    return true;
  }
  host_.HistoryLoaded();
  return false;
}

void HubSession::resetChart(std::function<void()> then) {
  // The reset places the window the loaded days are judged against: whatever came before it was
  // judged against another one, so coverage is tested again once it has run.
  host_.ResetChart([this, then = std::move(then)] {
    host_.HistoryLoaded();
    if (then) then();
  });
}

void HubSession::noteHistorySent(const market::Stock& stock, int64_t day, int64_t sentTS) {
  std::lock_guard lk(historySentMu_);
  // The earliest send counts: a day is cached only when it was over before any request left.
  historySent_.try_emplace({stock.String(), day, historySwitches_},
                           SentRequest{sentTS, ++historySentCount_});
  latestDayAsked_ = std::max(latestDayAsked_, day);
}

std::optional<HubSession::AnsweredRequest> HubSession::takeAnsweredRequest(
    const market::Stock& stock, std::span<const market::Candle> candles) {
  std::lock_guard lk(historySentMu_);
  const std::string name = stock.String();
  auto best = historySent_.end();
  size_t bestCount = 0;
  for (auto it = historySent_.lower_bound({name, std::numeric_limits<int64_t>::min(), 0});
       it != historySent_.end() && std::get<0>(it->first) == name; ++it) {
    const size_t n = CountInDay(candles, std::get<1>(it->first));
    // The most candles in its day; among equals (none at all included) the oldest request,
    // since the hub answers in turn.
    if (best == historySent_.end() || n > bestCount ||
        (n == bestCount && it->second.order < best->second.order)) {
      best = it;
      bestCount = n;
    }
  }
  if (best == historySent_.end()) return std::nullopt;
  const AnsweredRequest a{std::get<1>(best->first), best->second.sentTS,
                          std::get<2>(best->first) == historySwitches_};
  historySent_.erase(best);
  return a;
}

}  // namespace client
