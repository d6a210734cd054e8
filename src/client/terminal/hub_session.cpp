// The hub session: connection events, reply dispatch, the instrument list and switch,
// statistics and the live update poll.
#include "client/terminal/hub_session.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "client/asset/asset.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "core/market/asset_list.h"
#include "datahub/assethub/assethub.h"
#include "modules/ext/ext.h"
#include "modules/logger/logger.h"
#include "modules/runtime/clock.h"
#include "modules/runtime/main_queue.h"
#include "modules/runtime/task_runner.h"

namespace client {

using ext::kDayMs;
using ext::kMinuteMs;

namespace {

// Update requests are never closer together than this.
constexpr int64_t kUpdateIntervalMs = 1000;
// An empty instrument list is asked for again after this pause.
constexpr int64_t kListRetryMs = 1000;
constexpr int64_t kNsPerMs = 1'000'000;

}  // namespace

std::string ClockSkewText(int64_t skewMs) {
  const int64_t minutes = (skewMs < 0 ? -skewMs : skewMs) / kMinuteMs;
  return "This machine's clock is " + std::to_string(minutes) + " min " +
         (skewMs > 0 ? "behind" : "ahead of") + " the hub's";
}

HubSession::HubSession(SessionHost& host, Deps deps)
    : host_(host),
      p_(deps.global),
      prefs_(deps.prefs),
      store_(deps.store),
      tasks_(deps.tasks),
      timers_(deps.timers),
      accessKey_(std::move(deps.accessKey)),
      availableStockList_(std::make_shared<const std::vector<market::AssetList>>()) {
  status_.appLoadingMessages = std::move(deps.loadingMessages);
  netapi::MessageHandler onMessage = [this](netapi::MessageType t) { hubMessageHandler(t); };
  netapi::PacketHandler onPacket = [this](std::span<const uint8_t> m) { hubPacketHandler(m); };
  if (deps.connection) {
    conn_ = deps.connection(deps.ctx, std::move(onMessage), std::move(onPacket));
  } else {
    netapi::NetAPI::Options n = std::move(deps.net);
    if (n.tasks == nullptr) n.tasks = &tasks_;
    conn_ = NewNetAPIConnection(deps.ctx, std::move(onMessage), std::move(onPacket), std::move(n));
  }
}

HubSession::~HubSession() = default;

void HubSession::Start() {
  if (accessKey_.empty()) EditStatus([](SessionStatus& s) { s.appIsLoading = true; });
  if (!accessKey_.empty()) goTask([this] { conn_->StartLoop(); });
}

void HubSession::Close() {
  {
    std::lock_guard lk(timerMu_);
    closed_ = true;
    updateTimer_.Stop();
    statTimer_.Stop();
    listRetryTimer_.Stop();
  }
  if (conn_) conn_->CloseConn();
}

void HubSession::goTask(std::function<void()> fn) { tasks_.Start(std::move(fn)); }

void HubSession::armTimer(runtime::Timer& t, int64_t ms, std::function<void()> fn) {
  std::lock_guard lk(timerMu_);
  // After Close nothing is re-armed, so the session's timers die out.
  if (closed_) return;
  if (t) {
    t.Reset(ms);
  } else {
    t = timers_.After(ms, std::move(fn));
  }
}

SessionStatus HubSession::Status() const {
  std::lock_guard lk(statusMu_);
  return status_;
}

std::shared_ptr<const std::vector<market::AssetList>> HubSession::AvailableStockList() const {
  std::lock_guard lk(listMu_);
  return availableStockList_;
}

void HubSession::setAvailableStockList(std::shared_ptr<const std::vector<market::AssetList>> list) {
  std::lock_guard lk(listMu_);
  availableStockList_ = std::move(list);
}

void HubSession::hubMessageHandler(netapi::MessageType t) {
  switch (t) {
    case netapi::MessageConnect:
      logger::Info("CONNECT");
      EditStatus([](SessionStatus& s) {
        s.appIsLoading = false;
        s.ErrorConnection = false;
      });
      {
        // Requests sent on an earlier connection are never answered.
        std::lock_guard hl(historySentMu_);
        historySent_.clear();
      }
      host_.Connected();
      host_.RequestRedraw();
      apiGetStockList();
      break;
    case netapi::MessageDisconnect:
      logger::Info("DISCONNECT");
      EditStatus([](SessionStatus& s) {
        s.ErrorConnectionText = kDisconnectedText;
        s.ErrorConnection = true;
      });
      host_.RequestRedraw();
      break;
    case netapi::MessageReconnect:
      logger::Info("RECONNECT");
      break;
    case netapi::MessageErrorSend:
      logger::Info("ERROR_SEND");
      break;
    case netapi::MessageClosed:
      logger::Info("Connection closed");
      host_.Shutdown();
      break;
  }
}

void HubSession::hubPacketHandler(std::span<const uint8_t> message) {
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
      if (pkt.L.empty()) {
        armStockListRetry();
        return;
      }
      apiSetStockList(pkt.L);
      armStatTimer();
      const market::Stock active = p_.Active();
      const int64_t today = ext::Module(ext::Timestamp(), kDayMs);
      goTask([this, active, today] { apiGetHistory(active, today); });
      // The poll runs from the switch on: the first trade of a day shows however its history
      // is answered, and the hub is never left silent.
      goTask([this] { apiGetUpdate(); });
      return;
    }
    case assethub::PacketHubUpdate:
      if (pkt.H == assethub::HubCodeOK) apiSetUpdate(pkt.S, pkt.C);
      return;
    case assethub::PacketHubHistory:
      // Also a reply without data: it ends the back-fill at the day it answers.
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
  host_.Shutdown();
}

void HubSession::apiGetStockList() { apiSendPacket(assethub::ListReq(accessKey_)); }

void HubSession::apiSetStockList(const std::vector<market::AssetList>& list) {
  // The text form names an instrument's preference file and cache folder, and its menu button
  // finds it by that text: of instruments joining to the same text only the first is kept.
  auto kept = std::make_shared<std::vector<market::AssetList>>();
  kept->reserve(list.size());
  std::unordered_map<std::string, size_t> byName;  // text form, index in kept
  byName.reserve(list.size());
  for (const market::AssetList& e : list) {
    const auto [it, fresh] = byName.try_emplace(e.Stock.String(), kept->size());
    if (fresh) {
      kept->push_back(e);
    } else if (!(*kept)[it->second].Stock.Equal(e.Stock) &&
               sharedNamesLogged_.insert(it->first).second) {
      logger::Warn("instruments listed under one name, only the first is kept:", it->first);
    }
  }
  setAvailableStockList(kept);
  if (kept->empty()) return;
  const market::Stock active = p_.Active();
  for (const market::AssetList& e : *kept) {
    if (e.Stock.Equal(active)) {
      SetNewAsset(e.Stock, e.StartDataTS);
      return;
    }
  }
  SetNewAsset(kept->front().Stock, kept->front().StartDataTS);
}

void HubSession::SetNewAsset(const market::Stock& stock, int64_t dataStart) {
  std::lock_guard lk(assetMu_);
  // The engine's minutes stop counting as any instrument's before the preferences change, so
  // no result made from them reaches the new instrument's file.
  host_.SwitchBegins();
  p_.SetActive(stock, dataStart);
  // The instrument's preferences load under the store's mutex, after its reset.
  store().SetNewAsset(stock, dataStart, [this, &stock] { prefs_.Load(stock); });
  host_.SwitchEnded();
  // Requests for the previous store stay noted, so that their replies, still on their way, pair
  // with them and are dropped rather than taken for the new store's requests.
  {
    std::lock_guard hl(historySentMu_);
    ++historySwitches_;
    latestDayAsked_ = std::numeric_limits<int64_t>::min();
    noDataBefore_.store(std::numeric_limits<int64_t>::min());
  }
  std::lock_guard fl(flightMu_);
  inFlightDay_ = kNoFlightDay;
}

void HubSession::apiGetStatList() { apiSendPacket(assethub::StatListReq(accessKey_)); }

void TakeStatistics(std::vector<market::AssetList>& stored,
                    std::span<const market::AssetList> reply) {
  // The reply's first entry per instrument, found by hash: the lists run to many thousands of
  // entries and this runs on the hub worker every minute.
  struct ByStock {
    size_t operator()(const market::Stock* s) const { return market::StockHash{}(*s); }
    bool operator()(const market::Stock* a, const market::Stock* b) const { return a->Equal(*b); }
  };
  std::unordered_map<const market::Stock*, const market::AssetList*, ByStock, ByStock> first;
  first.reserve(reply.size());
  for (const market::AssetList& e : reply) first.try_emplace(&e.Stock, &e);
  for (market::AssetList& s : stored) {
    const auto it = first.find(&s.Stock);
    if (it != first.end()) s.StateCandles = it->second->StateCandles;
  }
}

void HubSession::apiSetStatList(const std::vector<market::AssetList>& list) {
  const auto current = AvailableStockList();
  auto next = std::make_shared<std::vector<market::AssetList>>(*current);
  TakeStatistics(*next, list);
  setAvailableStockList(std::move(next));
}

void HubSession::apiGetUpdate() {
  if (Status().ErrorConnection) {
    armUpdateTimer(kUpdateIntervalMs);
    return;
  }
  bool due = false;
  int64_t untilDue = 0;
  {
    std::lock_guard lk(updateMutex_);
    const int64_t now = runtime::clock().MonotonicNs();
    const int64_t sinceMs =
        lastUpdateReqNs_ ? (now - *lastUpdateReqNs_) / kNsPerMs : kUpdateIntervalMs + 1;
    if (sinceMs > kUpdateIntervalMs) {
      due = true;
      lastUpdateReqNs_ = now;
    }
    untilDue = due ? kUpdateIntervalMs + 1 : kUpdateIntervalMs + 1 - sinceMs;
  }
  if (due) {
    apiSendPacket(assethub::UpdateReq(accessKey_, p_.Active()));
  }
  // The one poll timer fires when the next request is due (just over 1000 ms after the last),
  // however many runs replies start in between.
  armUpdateTimer(std::clamp<int64_t>(untilDue, 1, kUpdateIntervalMs + 1));
}

void HubSession::apiSetUpdate(const market::Stock& stock, const std::vector<market::Candle>& live) {
  // Counted before the instrument is compared: candles of an instrument switched away from
  // meanwhile do not reach the engine.
  const uint64_t generation = host_.SwitchGeneration();
  if (stock.Equal(p_.Active())) UpdateComplex(stock, live, generation);
  goTask([this] { apiGetUpdate(); });
}

void HubSession::UpdateComplex(const market::Stock& stock, const std::vector<market::Candle>& live,
                               uint64_t generation) {
  // The engine takes what the store took, as the store holds it: a stray time the store
  // drops must not reach the engine's live path either.
  std::vector<market::Candle> taken;
  std::span<const market::Candle> candles = live;
  std::vector<market::Candle> ofToday;
  if (store().GetStartTS().err) {
    // Polled before any history: a minute of an earlier day (the last one of yesterday, just
    // after midnight) would become the store's start, and the back-fill would skip its day,
    // whose history brings the minute.
    const int64_t today = ext::Module(ext::Timestamp(), kDayMs);
    std::copy_if(live.begin(), live.end(), std::back_inserter(ofToday),
                 [today](const market::Candle& c) { return c.OpenTs >= today; });
    candles = ofToday;
  }
  // Only the instrument's first stored candle resets the view: a reply with nothing to store
  // leaves it as the user has it.
  if (store().Update(stock, candles, &taken) && !taken.empty()) resetChart({});
  const int64_t minute = ext::Module(ext::Timestamp(), kMinuteMs);
  // Any other minute is a new one: after a clock put back the later one would hold it back.
  if (minute != lastUpdateReciveMinuteTS_.load()) {
    lastUpdateReciveMinuteTS_.store(minute);
    updateNewMinute_.store(true);
  }
  host_.LiveCandles(taken, generation);
  // A pass that takes this flag recomputes from the engine, which has the candles by now.
  updateNewSecond_.store(true);
  noteClockSkew();
  askForTheHubsDayAhead(stock);
  host_.RequestRedraw();
}

void HubSession::noteClockSkew() {
  const int64_t skew = store().HubClockSkew();
  const int64_t apart = skew < 0 ? -skew : skew;
  std::string parted;  // the text to log: the clocks have just parted
  EditStatus([&](SessionStatus& s) {
    if (apart > asset::Asset::kLiveAheadMs) {
      const std::string text = ClockSkewText(skew);
      if (text == clockSaid_) return;
      if (clockSaid_.empty()) parted = text;
      // A new parting takes the line; a new amount replaces only the clock's own message.
      if (clockSaid_.empty() || s.Message.empty() || s.Message == clockSaid_) s.Message = text;
      clockSaid_ = text;
      return;
    }
    // Taken back a minute inside the tolerance: the skew is judged in whole minutes, and one
    // near the tolerance would come and go.
    if (clockSaid_.empty() || apart > asset::Asset::kLiveAheadMs - kMinuteMs) return;
    // Another message put in its place since stays.
    if (s.Message == clockSaid_) s.Message.clear();
    clockSaid_.clear();
  });
  if (!parted.empty()) logger::Warn(parted);
}

void HubSession::apiSendPacket(const ext::Result<std::vector<uint8_t>>& packet) {
  if (packet.err) {
    logger::Error(packet.err);
    return;
  }
  conn_->SendBinaryPacket(packet.value);
}

void HubSession::armUpdateTimer(int64_t ms) {
  armTimer(updateTimer_, ms, [this] { apiGetUpdate(); });
}

void HubSession::armStatTimer() {
  // One second after the next full minute.
  const int64_t now = ext::Timestamp();
  const int64_t at = ext::Module(now, kMinuteMs) + kMinuteMs + ext::kSecondMs;
  armTimer(statTimer_, at - now, [this] { apiGetStatList(); });
}

void HubSession::armStockListRetry() {
  armTimer(listRetryTimer_, kListRetryMs, [this] { apiGetStockList(); });
}

}  // namespace client
