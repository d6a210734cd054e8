// History: cached days first, then one day at a time from the hub, back to the left edge of
// the view or the instrument's data start, with at most one earlier-day request in flight.
#include <limits>
#include <optional>
#include <span>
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

}  // namespace

bool HubSession::historyCovers(int64_t storeStart) const {
  const int64_t startMinute = ext::Module(storeStart, kMinuteMs);
  return startMinute < ext::Module(p_.TimeLeftI(), kMinuteMs) || p_.StartDataTS() >= startMinute;
}

void HubSession::apiGetHistory(const market::Stock& stock, int64_t dayStart) {
  std::lock_guard lk(historyMutex_);
  if (!stock.Equal(p_.Active())) return;
  const bool wasEmpty = store().IsEmpty();
  if (tryingLoadCache(stock, dayStart) > 0) {
    historyReqIsProcess_.store(false);
    // Coverage is judged against the window the chart reset makes, so the analysis waits for it.
    if (wasEmpty) {
      host_.ResetChart([this] { host_.HistoryLoaded(); });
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
  if (!stock.Equal(p_.Active())) return;
  if (code == assethub::HubCodeIgnore || dayCandles.empty()) return;
  const int64_t day = ext::Module(dayCandles.front().OpenTs, kDayMs);
  const bool first = HistoryComplex(stock, dayCandles, code == assethub::HubCodeDayStart,
                                    takeHistorySent(stock, day));
  historyReqIsProcess_.store(false);
  if (first) {
    // Judged against the window before the reset, the first day of a new instrument could
    // count as not covered, and a "no data" answer for the day before would then leave the
    // back-fill and the analysis waiting for good.
    host_.ResetChart([this, stock] {
      host_.HistoryLoaded();
      continueHistory(stock);
    });
  } else {
    continueHistory(stock);
  }
  goTask([this] { apiGetUpdate(); });
}

void HubSession::continueHistory(const market::Stock& stock) {
  if (!stock.Equal(p_.Active())) return;
  auto start = store().GetStartTS();
  if (start.err) return;
  if (historyCovers(start.value)) {
    host_.RequestRedraw();
    return;
  }
  requestEarlierHistory(p_.Active(), ext::Module(start.value, kDayMs) - kDayMs);
}

bool HubSession::requestEarlierHistory(const market::Stock& stock, int64_t day) {
  bool idle = false;
  if (!historyReqIsProcess_.compare_exchange_strong(idle, true)) return false;
  goTask([this, stock, day] { apiGetHistory(stock, day); });
  return true;
}

bool HubSession::HistoryComplex(const market::Stock& stock,
                                const std::vector<market::Candle>& dayCandles, bool dayStart,
                                int64_t requestTS) {
  if (store().UpdateHistory(stock, dayCandles, dayStart, requestTS)) return true;
  host_.HistoryLoaded();
  return false;
}

void HubSession::noteHistorySent(const market::Stock& stock, int64_t day, int64_t sentTS) {
  std::lock_guard lk(historySentMu_);
  // The earliest send counts: a day is cached only when it was over before any request left.
  historySent_.try_emplace({stock.String(), day}, sentTS);
}

int64_t HubSession::takeHistorySent(const market::Stock& stock, int64_t day) {
  std::lock_guard lk(historySentMu_);
  auto it = historySent_.find({stock.String(), day});
  if (it == historySent_.end()) return 0;
  const int64_t ts = it->second;
  historySent_.erase(it);
  return ts;
}

}  // namespace client
