#pragma once
// The one application object: the session with the hub, the main window and its views, the
// main loop and shutdown, and the state the drawing pass, the commands and the menus read; it
// owns the analysis runs (analysis.h). Its members are split over the client_*.cpp files by
// concern.
//
// Threads: the main thread runs Run, the main loop, the drawing pass and every window
// callback, and alone touches the window, the views and the main-thread records below. The
// hub worker handles replies one at a time; connection events, history loads and timer
// callbacks run on background tasks. Work for the views is posted to the main queue. Each
// state record (client_state.h) names its owner and how other threads reach it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "client/terminal/analysis.h"
#include "client/terminal/client_state.h"
#include "client/terminal/main_views.h"
#include "modules/ext/error.h"
#include "modules/runtime/context.h"
#include "modules/runtime/timer_service.h"

namespace app {
class App;
struct WindowEvent;
}  // namespace app
namespace asset {
class Asset;
}  // namespace asset
namespace assethub {
enum HubCode : uint32_t;
}  // namespace assethub
namespace market {
struct AssetList;
struct Candle;
struct Stock;
}  // namespace market
namespace netapi {
enum MessageType : int32_t;
}  // namespace netapi
namespace pglobal {
class PGlobal;
}  // namespace pglobal
namespace passet {
class PAsset;
}  // namespace passet
namespace runtime {
class MainQueue;
class TaskRunner;
}  // namespace runtime

namespace client {

inline constexpr const char* kConfigFileFormat = "quilmon_config_w_%d.json";
inline constexpr int kConfigFileNumber = 1;
inline constexpr const char* kAccessKeyFileName = "quilmon_accesskey.json";
inline constexpr const char* kAccessKeyPlaceholder = "InputHereYourAccessKey";
inline constexpr const char* kAccessKeyMessage =
    "ERROR: please configure your access key in quilmon_accesskey.json file";
inline constexpr const char* kDisconnectedText = "Server disconected or internet connection lost";

// The settings file's record, in the order its keys are written.
struct config {
  bool l_level_smart = false;
  bool p_prediction_mode = false;
  bool r_ruler_cluster_mode = false;
  int64_t smart_level_tf = 0;
  int64_t smart_level_tf_mult = 0;
  bool impulse_on = false;
  bool impulse_series = false;
  double cluster_zones = 0;
  bool ruler_chart_auto = false;
  double series_fee = 0;

  bool operator==(const config&) const = default;
};

// The access-key file's record.
struct accessKeyConfig {
  std::string accesskey;
};

class Client;
class HubConnection;
struct Options;  // client_options.h

// Builds the application object (see Client). app may be null when no window is made.
std::unique_ptr<Client> NewClient(app::App* app, int64_t windowNumber, std::string version);
std::unique_ptr<Client> NewClient(app::App* app, int64_t windowNumber, std::string version,
                                  Options opts);

class Client {
 public:
  Client(app::App* app, int64_t windowNumber, std::string version, Options opts);
  // Only after the task runner and the timer service it uses have been shut down: their
  // callbacks refer to this object.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // ---- life cycle (client.cpp) ----------------------------------------------------------

  // The interactive session: main window, hub connection, main loop; returns after shutdown.
  // Main thread.
  void Run();
  // The part of Run after the window: a fresh candle store, the loading state and the hub
  // worker when a key is configured. Tests run a session without a window through it.
  void StartSession();
  // Graceful shutdown; any thread, any number of times (the first call does the work).
  void Exit();
  void SetNetNeedUpdate();
  bool IsNetNeedUpdateAndReset();
  // The self-update; returns only when it did not install anything.
  void DownloadUpdate();

  // ---- settings and access-key files (client_config.cpp, client_access_key.cpp) ----------

  ext::Error loadConfig();
  ext::Error saveConfig();
  // The record, or none when the file could not be read; the error also comes with a record
  // when the file holds no usable key.
  std::pair<std::unique_ptr<accessKeyConfig>, ext::Error> loadAccessKeyConfig();
  ext::Result<std::string> getExecutableDir() const;
  // The settings record as the Client holds it, and its application to the Client.
  config makeConfig() const;
  void applyConfig(const config& c);

  // ---- main window (client_setup_ui.cpp) -------------------------------------------------

  // Main thread.
  ext::Error SetupUI();
  // "Quilmon   v<display version>", or "unknown" in place of an unreadable version.
  static std::string WindowTitle(const std::string& version);

  // ---- main loop (client.cpp) ------------------------------------------------------------

  struct LoopState {
    bool started = false;
    int64_t prevStartNs = 0;
    int64_t lastRedrawMs = 0;
  };
  // Main thread.
  void mainLoop();
  // One iteration; false when the cancellation signal has been raised. Main thread.
  bool mainLoopIteration(LoopState& st);
  // Passes drawn so far (for tests of the pacing).
  uint64_t RedrawCount() const { return redraws_.load(); }

  // ---- drawing pass (draw_pass.cpp) -------------------------------------------------------

  // Main thread, all three.
  void updateDraw();
  void updateLoadingView();
  // Resets the chart to a new instrument's first candles (posted by the session).
  void CandlesUpdateNewAsset();

  // ---- window events and commands (client_events.cpp, client_commands.cpp) ----------------

  // Main thread, all of them.
  void UpdateEvent(const app::WindowEvent& ev);
  // True when the move changed the crosshair or an entry being drawn.
  bool mouseMove(const app::WindowEvent& ev);
  void MouseShift(const app::WindowEvent& ev);
  void scrollWheel(const app::WindowEvent& ev);
  // Hot keys; writes the settings file on every path.
  void KeyDown(const app::WindowEvent& ev);
  // Clicks on objects carrying a command string; writes the settings file on every path.
  void buttonEvent(const app::WindowEvent& ev);
  // The numbered commands; numbers above the last do nothing. Does not write the settings.
  void selectMode(uint32_t number);
  void selectAsset(const std::string& prefix, const market::Stock& stock);
  void selectStockRequest(const market::Stock& stock);

  // ---- numeric input fields (client_input.cpp) -----------------------------------------------

  // Main thread, both. A click on "INPUT|<field>": starts editing the field, or, while a field
  // is edited, confirms that one whatever field was clicked.
  void inputObjectClick(app::WindowEvent ev, const std::string& field);
  // One key for the field being edited.
  void buttonKeyEvent(const app::WindowEvent& ev);

  // ---- hub session (client_session.cpp, client_history.cpp) -------------------------------

  void hubMessageHandler(netapi::MessageType t);
  void hubPacketHandler(std::span<const uint8_t> message);
  void apiGetStockList();
  void apiSetStockList(const std::vector<market::AssetList>& list);
  void SetNewAsset(const market::Stock& stock, int64_t dataStart);
  void apiGetStatList();
  void apiSetStatList(const std::vector<market::AssetList>& list);
  void apiGetHistory(const market::Stock& stock, int64_t dayStart);
  // Loads cached days backwards from dayStart; returns how many were loaded.
  int tryingLoadCache(const market::Stock& stock, int64_t dayStart);
  void apiSetHistory(const market::Stock& stock, const std::vector<market::Candle>& dayCandles,
                     assethub::HubCode code);
  // requestTS: when the request for this day was sent (0 when unknown: nothing is cached).
  // True when the store was empty before: the chart reset for the new instrument is posted and
  // the analysis waits for it.
  bool HistoryComplex(const market::Stock& stock, const std::vector<market::Candle>& dayCandles,
                      bool dayStart, int64_t requestTS);
  void UpdateIndicatorsAfterLoadHistory();
  // The loaded history reaches the left edge of the view or the instrument's data start.
  bool historyCovers(int64_t storeStart) const;
  void apiGetUpdate();
  void apiSetUpdate(const market::Stock& stock, const std::vector<market::Candle>& live);
  // generation: the switch count read before stock was found active.
  void UpdateComplex(const market::Stock& stock, const std::vector<market::Candle>& live,
                     uint64_t generation);
  void apiSendPacket(const ext::Result<std::vector<uint8_t>>& packet);

  // ---- analysis runs (analysis.h) ----------------------------------------------------------

  // The engine and every background computation made from it.
  Analysis& analysis() const { return *analysis_; }

  // ---- shared state readers ---------------------------------------------------------------

  // A copy of the session status; any thread.
  SessionStatus Status() const;
  // Changes the session status under its lock; any thread.
  template <class F>
  void EditStatus(F&& edit) {
    std::lock_guard lk(statusMu_);
    std::forward<F>(edit)(status_);
  }
  std::shared_ptr<const std::vector<market::AssetList>> AvailableStockList() const;
  // Work for the main thread (views, chart resets), drained by the main loop.
  runtime::MainQueue& mainQueue() const { return mainQueue_; }
  // Runs fn on a fresh background task (nothing once shutdown has begun).
  void goTask(std::function<void()> fn);

  // ---- fixed once the client is built (any thread reads them) -----------------------------

  runtime::Context ctx;  // cancelled by Exit
  std::string clientVersion;
  app::App* app = nullptr;
  std::shared_ptr<pglobal::PGlobal> p;  // locks itself
  passet::PAsset* prefs = nullptr;      // the active instrument's preferences; locks itself
  std::unique_ptr<HubConnection> netapi;
  std::string accessKey;
  // Locks itself; replaced only by StartSession, before the hub worker starts.
  std::unique_ptr<asset::Asset> asset;

  // ---- state records (client_state.h) -----------------------------------------------------

  SessionFlags session;   // any thread
  MainViews views;        // main thread
  ChartTools tools;       // main thread
  ChartMemory chart;      // main thread
  Indicators indicators;  // main thread
  InputState input;       // main thread

 private:
  // The command table's key rows run the tools below.
  friend struct KeyActions;

  // One key for a forecast, moving-average or absorption field; each ends input mode on "ENTER".
  void keyForecast(const std::string& key);
  void keyDma(const std::string& key);
  void keyAbsorb(const std::string& key);
  void endInput();

  // Ruler and line tools (client_events.cpp).
  void rulerKey(const base::Point& at);
  void lineKey(const base::Point& at);
  void removeLastUserRuler();
  void removeLastLine();
  void zoneKey(char edge, const base::Point& at);
  void userLineFromPrediction();
  // Removes the first entry with that id from the rulers ("PRuler") or the lines ("PLine"),
  // then saves the instrument.
  void removeByID(bool ruler, int64_t id);
  // Both tools idle (an instrument switch).
  void idleTools();

  void setAvailableStockList(std::shared_ptr<const std::vector<market::AssetList>> list);
  // After a stored history reply: redraw when the view is covered, else ask for the day before.
  void continueHistory(const market::Stock& stock);
  void armUpdateTimer(int64_t ms);
  void armStatTimer();
  void armStockListRetry();
  // Arms (or re-arms) t to fire ms from now with fn; fn is bound at the first arming.
  void armTimer(runtime::Timer& t, int64_t ms, std::function<void()> fn);
  // The chart reset on the main queue, then `after` (if any) on a background task, so that it
  // sees the reset window.
  void postCandlesUpdateNewAsset(std::function<void()> after = {});
  // When each outstanding history request was sent, by instrument text and day.
  void noteHistorySent(const market::Stock& stock, int64_t day, int64_t sentTS);
  int64_t takeHistorySent(const market::Stock& stock, int64_t day);
  std::shared_ptr<app::Window> createMainWindow(const std::string& title, int w, int h, int x,
                                                int y, ext::Error& err);

  std::unique_ptr<Options> opts_;
  runtime::TaskRunner& tasks_;
  runtime::TimerService& timers_;
  runtime::MainQueue& mainQueue_;

  // Hub session: serialise the update poll, the history tasks and the instrument switch.
  std::mutex updateMutex_;
  int64_t lastUpdateReqTS_ = 0;  // guarded by updateMutex_
  std::mutex historyMutex_;
  std::mutex assetMu_;

  mutable std::mutex statusMu_;
  SessionStatus status_;

  mutable std::mutex listMu_;
  std::shared_ptr<const std::vector<market::AssetList>> availableStockList_;

  std::mutex timerMu_;
  runtime::Timer updateTimer_;
  runtime::Timer statTimer_;
  runtime::Timer listRetryTimer_;

  std::mutex historySentMu_;
  std::map<std::pair<std::string, int64_t>, int64_t> historySent_;

  std::atomic<uint64_t> redraws_{0};

  // The analysis runs. Declared last, so they are destroyed first: a running impulse tuning is
  // cancelled and waited for while the rest of the client, which its callbacks use, still
  // exists.
  std::unique_ptr<Analysis> analysis_;
};

}  // namespace client
