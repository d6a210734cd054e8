// The hub session: connection events, reply dispatch, the instrument list and switch,
// statistics and the live update poll.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "client/algo/algo.h"
#include "client/app/window.h"
#include "client/asset/asset.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/client.h"
#include "client/terminal/hub_connection.h"
#include "core/market/asset_list.h"
#include "datahub/assethub/assethub.h"
#include "modules/ext/ext.h"
#include "modules/logger/logger.h"
#include "modules/runtime/main_queue.h"

namespace client {

using ext::kDayMs;
using ext::kMinuteMs;

namespace {

// Update requests are never closer together than this.
constexpr int64_t kUpdateIntervalMs = 1000;
// An empty instrument list is asked for again after this pause.
constexpr int64_t kListRetryMs = 1000;

}  // namespace

// Called for each connection event. Only a connect asks for the instrument list, and the rest of
// the session follows from its reply. Connect and disconnect update the status and raise the
// redraw flag; a disconnect only records the error. A closed connection ends the process through
// Exit.
void Client::hubMessageHandler(netapi::MessageType t) {
  switch (t) {
    case netapi::MessageConnect:
      logger::Info("CONNECT");
      EditStatus([](SessionStatus& s) {
        s.appIsLoading = false;
        s.ErrorConnection = false;
      });
      // The view list belongs to the main thread.
      mainQueue_.Post([this] {
        if (views.window) views.window->RemoveView(kLoadingViewName);
      });
      SetNetNeedUpdate();
      apiGetStockList();
      break;
    case netapi::MessageDisconnect:
      logger::Info("DISCONNECT");
      EditStatus([](SessionStatus& s) {
        s.ErrorConnectionText = kDisconnectedText;
        s.ErrorConnection = true;
      });
      SetNetNeedUpdate();
      break;
    case netapi::MessageReconnect:
      logger::Info("RECONNECT");
      break;
    case netapi::MessageErrorSend:
      logger::Info("ERROR_SEND");
      break;
    case netapi::MessageClosed:
      logger::Info("Connection closed");
      Exit();
      break;
  }
}

// Each decoded packet's expiry E is stored before dispatch, whatever its type. Handled types
// return from inside the switch, so only a type the switch does not handle reaches the log line
// and Exit below. A packet that fails to decode is logged and dropped, and the session goes on.
void Client::hubPacketHandler(std::span<const uint8_t> message) {
  auto decoded = assethub::DecodeGob(message);
  if (decoded.err) {
    logger::Error(decoded.err, "Error parce packet");
    return;
  }
  const assethub::PacketHub& pkt = decoded.value;
  EditStatus([&pkt](SessionStatus& s) { s.ExpireTS = pkt.E; });

  switch (pkt.P) {
    case assethub::PacketHubAccess:
      EditStatus([&pkt](SessionStatus& s) {
        s.ResponceInfoText = assethub::String(pkt.A);
        s.ResponceInfo = true;
      });
      return;
    case assethub::PacketHubList: {
      // An empty list is asked for again after kListRetryMs; the statistics timer and the history
      // request wait for a list that has entries.
      if (pkt.L.empty()) {
        armStockListRetry();
        return;
      }
      apiSetStockList(pkt.L);
      armStatTimer();
      const market::Stock active = p->Active();
      // The current time rounded down to a whole day by the same ext::Module that armStatTimer
      // uses to round to the minute.
      const int64_t today = ext::Module(ext::Timestamp(), kDayMs);
      goTask([this, active, today] { apiGetHistory(active, today); });
      return;
    }
    case assethub::PacketHubUpdate:
      // Replies with any other code are dropped; the poll timer armed by apiGetUpdate keeps the
      // requests going.
      if (pkt.H == assethub::HubCodeOK) apiSetUpdate(pkt.S, pkt.C);
      return;
    case assethub::PacketHubHistory:
      if (pkt.C.empty() || pkt.H == assethub::HubCodeNoData) return;
      apiSetHistory(pkt.S, pkt.C, pkt.H);
      return;
    case assethub::PacketHubStatList:
      apiSetStatList(pkt.L);
      armStatTimer();
      return;
  }
  char line[64];
  std::snprintf(line, sizeof line, "unexpected api.PacketType: 0x%" PRIx32,
                static_cast<uint32_t>(pkt.P));
  logger::Error(line);
  Exit();
}

void Client::apiGetStockList() { apiSendPacket(assethub::ListReq(accessKey)); }

// The whole list is published first. The active instrument is kept when the list has it; otherwise
// the first entry becomes active. For example, with Active() at an instrument missing from the
// list, the first entry's stock and StartDataTS are passed to SetNewAsset.
void Client::apiSetStockList(const std::vector<market::AssetList>& list) {
  setAvailableStockList(std::make_shared<const std::vector<market::AssetList>>(list));
  if (list.empty()) return;
  const market::Stock active = p->Active();
  for (const market::AssetList& e : list) {
    if (e.Stock.Equal(active)) {
      SetNewAsset(e.Stock, e.StartDataTS);
      return;
    }
  }
  SetNewAsset(list.front().Stock, list.front().StartDataTS);
}

// assetMu_ is still held when historySentMu_ is taken, so this path locks in that order. The store
// reset and the preference load run inside the analysis switch.
void Client::SetNewAsset(const market::Stock& stock, int64_t dataStart) {
  std::lock_guard lk(assetMu_);
  analysis().SwitchInstrument([&] {
    p->SetActive(stock, dataStart);
    // The instrument's preferences load under the store's mutex, after its reset.
    asset->SetNewAsset(stock, dataStart, [this, &stock] { prefs->Load(stock); });
  });
  // Send times of requests for the previous store are of no use any more.
  std::lock_guard hl(historySentMu_);
  historySent_.clear();
}

void Client::apiGetStatList() { apiSendPacket(assethub::StatListReq(accessKey)); }

// The list is copied, never edited in place, so readers holding the previous pointer keep a
// consistent list. Only StateCandles of matching instruments changes. Entries the reply lacks keep
// their old state, and reply entries not in the list are ignored.
void Client::apiSetStatList(const std::vector<market::AssetList>& list) {
  const auto current = AvailableStockList();
  auto next = std::make_shared<std::vector<market::AssetList>>(*current);
  for (market::AssetList& stored : *next) {
    for (const market::AssetList& e : list) {
      if (e.Stock.Equal(stored.Stock)) {
        stored.StateCandles = e.StateCandles;
        break;
      }
    }
  }
  setAvailableStockList(std::move(next));
}

void Client::apiGetUpdate() {
  if (Status().ErrorConnection) {
    armUpdateTimer(kUpdateIntervalMs);
    return;
  }
  bool due = false;
  int64_t untilDue = 0;
  {
    // A request is due only when more than kUpdateIntervalMs has passed since the last one.
    // Example: last at 10000 and now at 10400 is not due, and untilDue is 10000+1001-10400 = 601.
    // If the request is due at 11500, last becomes 11500 and untilDue is 1001.
    std::lock_guard lk(updateMutex_);
    const int64_t now = ext::Timestamp();
    if (now - lastUpdateReqTS_ > kUpdateIntervalMs) {
      due = true;
      lastUpdateReqTS_ = now;
    }
    untilDue = lastUpdateReqTS_ + kUpdateIntervalMs + 1 - now;
  }
  // The request time is taken even when no request goes out because the store has no candles yet.
  if (due && asset->GetCandlesCount() > 0) {
    apiSendPacket(assethub::UpdateReq(accessKey, p->Active()));
  }
  // The one poll timer fires when the next request is due (just over 1000 ms after the last),
  // however many runs replies start in between.
  armUpdateTimer(std::clamp<int64_t>(untilDue, 1, kUpdateIntervalMs + 1));
}

void Client::apiSetUpdate(const market::Stock& stock, const std::vector<market::Candle>& live) {
  // Counted before the instrument is compared: candles of an instrument switched away from
  // meanwhile do not reach the engine.
  const uint64_t generation = analysis().SwitchGeneration();
  // Candles for another instrument are dropped, but the next poll is always started.
  if (stock.Equal(p->Active())) UpdateComplex(stock, live, generation);
  goTask([this] { apiGetUpdate(); });
}

void Client::UpdateComplex(const market::Stock& stock, const std::vector<market::Candle>& live,
                           uint64_t generation) {
  // When the store's update reports a change, the chart is rebuilt on the main queue.
  // updateNewSecond is set on every update, while updateNewMinute is set only by the first update
  // in a later minute.
  if (asset->Update(stock, live)) postCandlesUpdateNewAsset();
  session.updateNewSecond.store(true);
  const int64_t minute = ext::Module(ext::Timestamp(), kMinuteMs);
  if (minute > session.lastUpdateReciveMinuteTS.load()) {
    session.lastUpdateReciveMinuteTS.store(minute);
    session.updateNewMinute.store(true);
  }
  analysis().LiveUpdate(live, generation);
  SetNetNeedUpdate();
}

void Client::apiSendPacket(const ext::Result<std::vector<uint8_t>>& packet) {
  // A packet that failed to encode is logged and nothing is sent.
  if (packet.err) {
    logger::Error(packet.err);
    return;
  }
  netapi->SendBinaryPacket(packet.value);
}

void Client::armUpdateTimer(int64_t ms) {
  armTimer(updateTimer_, ms, [this] { apiGetUpdate(); });
}

void Client::armStatTimer() {
  // One second after the next full minute.
  const int64_t now = ext::Timestamp();
  // Example: at 12:34:20 the target is 12:35:01, so the timer is armed 41000 ms ahead.
  const int64_t at = ext::Module(now, kMinuteMs) + kMinuteMs + ext::kSecondMs;
  armTimer(statTimer_, at - now, [this] { apiGetStatList(); });
}

void Client::armStockListRetry() {
  armTimer(listRetryTimer_, kListRetryMs, [this] { apiGetStockList(); });
}

void Client::postCandlesUpdateNewAsset(std::function<void()> after) {
  // CandlesUpdateNewAsset runs on the main thread. The optional follow-up then runs as a task,
  // after the rebuild.
  mainQueue_.Post([this, after = std::move(after)] {
    CandlesUpdateNewAsset();
    if (after) goTask(after);
  });
}

}  // namespace client
