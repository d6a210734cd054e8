#pragma once
// The session with the hub: the connection, the access key, the session status, the instrument
// list, the history back-fill, the live update poll and the instrument switch. It needs no
// window: what it asks of the terminal around it goes through a SessionHost.
//
// Threads: the hub worker delivers connection events and replies one at a time; history loads,
// update polls and timer callbacks run on tasks of the task runner. Every public member may be
// called from any thread; the status, the list and the flags are read as copies.
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/netapi/netapi.h"
#include "client/terminal/client_state.h"
#include "client/terminal/hub_connection.h"
#include "modules/ext/error.h"
#include "modules/runtime/context.h"
#include "modules/runtime/timer_service.h"

namespace asset {
class Asset;
}  // namespace asset
namespace assethub {
enum HubCode : uint32_t;
}  // namespace assethub
namespace market {
struct AssetList;
struct Candle;
}  // namespace market
namespace pglobal {
class PGlobal;
}  // namespace pglobal
namespace passet {
class PAsset;
}  // namespace passet
namespace runtime {
class TaskRunner;
}  // namespace runtime

namespace client {

inline constexpr const char* kDisconnectedText = "Server disconected or internet connection lost";

// The message line's text when this machine's clock differs from the hub's by more than the
// tolerance; skewMs: how far the hub's clock runs ahead (negative: behind).
std::string ClockSkewText(int64_t skewMs);

// What the session asks of the terminal around it. Each method says on which thread the
// session calls it.
class SessionHost {
 public:
  // The hub answered: the loading view goes (on the main thread). Hub worker.
  virtual void Connected() = 0;
  // Something shown changed: redraw at the next turn of the main loop. Any session thread.
  virtual void RequestRedraw() = 0;
  // The analysis' switch count now. Hub worker.
  virtual uint64_t SwitchGeneration() const = 0;
  // The two halves of the analysis' side of an instrument switch, both under the switch lock
  // on the thread that switches (hub worker or main thread): before the active
  // instrument changes, and after the new instrument's preferences are loaded.
  virtual void SwitchBegins() = 0;
  virtual void SwitchEnded() = 0;
  // History was stored: the analysis may rebuild. Session task or hub worker.
  virtual void HistoryLoaded() = 0;
  // Live candles the store took, as it holds them; generation is the switch count read before
  // their instrument was found active. Hub worker.
  virtual void LiveCandles(const std::vector<market::Candle>& live, uint64_t generation) = 0;
  // Posts the chart reset for a new instrument to the main thread, then runs after (if any) on
  // a background task, so that it sees the reset window. Any session thread.
  virtual void ResetChart(std::function<void()> after) = 0;
  // The session cannot go on: the terminal shuts down. Hub worker.
  virtual void Shutdown() = 0;

 protected:
  virtual ~SessionHost() = default;
};

// A statistics reply taken into the stored list: each stored entry gets the statistics candles
// of the first reply entry of the same instrument; order and membership stay.
void TakeStatistics(std::vector<market::AssetList>& stored,
                    std::span<const market::AssetList> reply);

class HubSession {
 public:
  // What the session works with besides its host; each outlives the session.
  struct Deps {
    pglobal::PGlobal& global;  // the active instrument, the view's left edge
    passet::PAsset& prefs;     // loaded by the instrument switch
    // The candle store as its owner holds it: replaced only before Start.
    const std::unique_ptr<asset::Asset>& store;
    runtime::TaskRunner& tasks;
    runtime::TimerService& timers;
    runtime::Context ctx;  // the connection's
    // Builds the connection; empty: a NetAPI with net (its tasks default to tasks above).
    ConnectionFactory connection;
    netapi::NetAPI::Options net;
    std::string accessKey;
    // Shown by the loading view from the start (the access key's error).
    std::vector<std::string> loadingMessages;
  };
  HubSession(SessionHost& host, Deps deps);
  ~HubSession();
  HubSession(const HubSession&) = delete;
  HubSession& operator=(const HubSession&) = delete;

  // ---- life (hub_session.cpp) ----------------------------------------------------------------

  // Starts the connection's loop on a background task when a key is configured; without one the
  // loading view stays. After the store is in place.
  void Start();
  // Stops the timers for good and closes the connection; any thread, any number of times.
  void Close();

  // ---- replies and requests (hub_session.cpp) ------------------------------------------------

  void hubMessageHandler(netapi::MessageType t);
  void hubPacketHandler(std::span<const uint8_t> message);
  void apiGetStockList();
  void apiSetStockList(const std::vector<market::AssetList>& list);
  // The instrument switch: the active instrument, the store's reset, the instrument's
  // preferences and the analysis' side, under the switch lock.
  void SetNewAsset(const market::Stock& stock, int64_t dataStart);
  void apiGetStatList();
  void apiSetStatList(const std::vector<market::AssetList>& list);
  void apiGetUpdate();
  void apiSetUpdate(const market::Stock& stock, const std::vector<market::Candle>& live);
  // generation: the switch count read before stock was found active.
  void UpdateComplex(const market::Stock& stock, const std::vector<market::Candle>& live,
                     uint64_t generation);
  void apiSendPacket(const ext::Result<std::vector<uint8_t>>& packet);

  // ---- history (hub_history.cpp) -------------------------------------------------------------

  void apiGetHistory(const market::Stock& stock, int64_t dayStart);
  // Loads cached days backwards from dayStart; returns how many were loaded.
  int tryingLoadCache(const market::Stock& stock, int64_t dayStart);
  // Any history reply of the hub, "no data" and empty ones included: it answers the request
  // whose day holds most of its candles, or else the oldest one outstanding. The reply to a
  // request made before the last instrument switch, or for another instrument, is dropped.
  void apiSetHistory(const market::Stock& stock, const std::vector<market::Candle>& dayCandles,
                     assethub::HubCode code);
  // Stores the candles of the day starting at day (00:00 UTC); requestTS: when the request for
  // it was sent (0 when unknown: nothing is cached). True when they were the store's first
  // candles: the chart reset for the new instrument is for the caller to post, and the analysis
  // waits for it.
  bool HistoryComplex(const market::Stock& stock, int64_t day,
                      const std::vector<market::Candle>& dayCandles, bool dayStart,
                      int64_t requestTS);
  // The loaded history reaches the left edge of the view or the instrument's data start (or
  // the start of the store when the hub had nothing for the day before it).
  bool historyCovers(int64_t storeStart) const;
  // Asks for stock's day starting at day on a background task unless an earlier-day request is
  // in flight or the hub had nothing for that day; true when it asked.
  bool requestEarlierHistory(const market::Stock& stock, int64_t day);

  // ---- state readers -------------------------------------------------------------------------

  // A copy of the session status.
  SessionStatus Status() const;
  // Changes the session status under its lock.
  template <class F>
  void EditStatus(F&& edit) {
    std::lock_guard lk(statusMu_);
    std::forward<F>(edit)(status_);
  }
  std::shared_ptr<const std::vector<market::AssetList>> AvailableStockList() const;
  const std::string& AccessKey() const { return accessKey_; }
  // Holds off an instrument switch while held: a result stored for the instrument it was made
  // for sees the same active instrument and preferences as its check.
  std::unique_lock<std::mutex> LockSwitch() { return std::unique_lock(assetMu_); }

  // One earlier-day history request is in flight: set by whoever starts it, cleared by the
  // reply or a cache load.
  bool HistoryInFlight() const { return historyReqIsProcess_.load(); }
  void SetHistoryInFlight(bool v) {
    std::lock_guard lk(flightMu_);
    historyReqIsProcess_.store(v);
    inFlightDay_ = kNoFlightDay;
  }
  // The recompute flags live updates raise: taken by a drawing pass that ran to its end (and by
  // the delta search), raised again by a pass cut short and by the commands that need a search.
  bool TakeNewSecond() { return updateNewSecond_.exchange(false); }
  bool TakeNewMinute() { return updateNewMinute_.exchange(false); }
  bool NewSecond() const { return updateNewSecond_.load(); }
  bool NewMinute() const { return updateNewMinute_.load(); }
  void MarkNewSecond() { updateNewSecond_.store(true); }
  void MarkNewMinute() { updateNewMinute_.store(true); }
  // The minute of the latest live update.
  int64_t LastUpdateMinute() const { return lastUpdateReciveMinuteTS_.load(); }

 private:
  asset::Asset& store() const { return *store_; }
  // Keeps the message line true to the clocks' difference as the live minutes show it: said
  // (and logged) when the clocks part beyond the tolerance, taken back once they agree again.
  void noteClockSkew();
  void goTask(std::function<void()> fn);
  void setAvailableStockList(std::shared_ptr<const std::vector<market::AssetList>> list);
  // After a stored history reply: redraw when the view is covered, else ask for the day before.
  void continueHistory(const market::Stock& stock);
  // Asks for the hub's current day, by its clock as known, when no request has asked for it.
  void askForTheHubsDayAhead(const market::Stock& stock);
  // Posts the chart reset for the instrument's first stored candles; once it has run, coverage
  // is tested again, then comes then (if any).
  void resetChart(std::function<void()> then);
  // A history reply for day came: the earlier-day request is no longer in flight, unless it
  // asked for another day.
  void historyAnswered(int64_t day);
  void armUpdateTimer(int64_t ms);
  void armStatTimer();
  void armStockListRetry();
  // Arms (or re-arms) t to fire ms from now with fn; fn is bound at the first arming.
  void armTimer(runtime::Timer& t, int64_t ms, std::function<void()> fn);
  // A history reply carrying nothing of the day it answers: when that day is the one before the
  // store's first, the store's start counts as the instrument's data start.
  void historyWithoutData(const market::Stock& stock, int64_t day);
  // When each outstanding history request was sent, by instrument text and day.
  void noteHistorySent(const market::Stock& stock, int64_t day, int64_t sentTS);
  struct AnsweredRequest {
    int64_t day = 0;
    int64_t sentTS = 0;
    bool current = true;  // made since the last instrument switch
  };
  // Takes the outstanding request of stock that a reply with these candles answers: the one
  // whose day holds most of them, or else the oldest one (the reply has nothing of its day).
  // Requests made before a switch are among them, so that their replies pair with them.
  std::optional<AnsweredRequest> takeAnsweredRequest(const market::Stock& stock,
                                                     std::span<const market::Candle> candles);

  SessionHost& host_;
  pglobal::PGlobal& p_;
  passet::PAsset& prefs_;
  const std::unique_ptr<asset::Asset>& store_;
  runtime::TaskRunner& tasks_;
  runtime::TimerService& timers_;
  const std::string accessKey_;

  // Serialise the update poll, the history tasks and the instrument switch.
  std::mutex updateMutex_;
  // When the last update request left, on the runtime clock's monotonic count (ns): a wall
  // clock put right would hold the poll back by as much. Guarded by updateMutex_.
  std::optional<int64_t> lastUpdateReqNs_;
  std::mutex historyMutex_;
  std::mutex assetMu_;

  mutable std::mutex statusMu_;
  SessionStatus status_;

  mutable std::mutex listMu_;
  std::shared_ptr<const std::vector<market::AssetList>> availableStockList_;
  // Text forms already logged as shared by two listed instruments; hub worker only.
  std::unordered_set<std::string> sharedNamesLogged_;

  std::mutex timerMu_;
  bool closed_ = false;  // guarded by timerMu_: nothing is armed after Close
  runtime::Timer updateTimer_;
  runtime::Timer statTimer_;
  runtime::Timer listRetryTimer_;

  std::mutex historySentMu_;
  struct SentRequest {
    int64_t sentTS = 0;
    uint64_t order = 0;  // sending order
  };
  // By instrument text, day and the switch count the request was made under; a connection
  // forgets those of the one before, whose replies never come.
  std::map<std::tuple<std::string, int64_t, uint64_t>, SentRequest> historySent_;
  uint64_t historySentCount_ = 0;  // guarded by historySentMu_
  uint64_t historySwitches_ = 0;   // instrument switches; guarded by historySentMu_
  // The latest day asked for since the switch; guarded by historySentMu_.
  int64_t latestDayAsked_ = std::numeric_limits<int64_t>::min();
  // The store's start when the hub had nothing for the day before it; the lowest value while
  // there is none. Reset by the instrument switch.
  std::atomic<int64_t> noDataBefore_{std::numeric_limits<int64_t>::min()};

  std::atomic<bool> historyReqIsProcess_{false};
  // The day of the earlier-day request in flight; none after a switch (or when the flag was
  // set from outside), so that any reply clears a flag left from before.
  static constexpr int64_t kNoFlightDay = std::numeric_limits<int64_t>::min();
  std::mutex flightMu_;
  int64_t inFlightDay_ = kNoFlightDay;  // guarded by flightMu_
  std::atomic<bool> updateNewSecond_{false};
  std::atomic<bool> updateNewMinute_{false};
  std::atomic<int64_t> lastUpdateReciveMinuteTS_{0};
  // The clock message the message line holds; empty: none. Guarded by statusMu_.
  std::string clockSaid_;

  // Last: its loop calls into the members above.
  std::unique_ptr<HubConnection> conn_;
};

}  // namespace client
