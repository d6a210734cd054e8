#pragma once
// The one application object: the session with the hub, the main window and its views, the
// main loop and shutdown, and the state every later stage of the terminal reads (drawing pass,
// commands, menus, analysis). Its members are split over the client_*.cpp files by concern.
//
// Threads: the main thread runs Run, the main loop, the drawing pass and every window
// callback, and alone touches the window and the views. The hub worker handles replies one at
// a time; connection events, history loads and timer callbacks run on background tasks. Work
// for the views is posted to the main queue. Values written off the main thread and read by
// the drawing pass are atomics, the two status texts sit behind statusMu_, and the hub's
// instrument list is a snapshot replaced whole.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "client/algo/algo.h"
#include "client/app/app.h"
#include "client/asset/asset.h"
#include "client/client/hub_connection.h"
#include "client/client/layout.h"
#include "client/netapi/netapi.h"
#include "client/pglobal/pglobal.h"
#include "core/market/asset_list.h"
#include "core/market/candle.h"
#include "core/market/stock.h"
#include "datahub/assethub/assethub.h"
#include "modules/base/base.h"
#include "modules/ext/error.h"
#include "modules/runtime/context.h"
#include "modules/runtime/main_queue.h"
#include "modules/runtime/task_runner.h"
#include "modules/runtime/timer_service.h"

namespace client {

// State of the ruler and line drawing tools.
enum DrawState : int32_t {
  DrawStateIdle = 0,
  DrawStateDrawing = 1,
};

inline constexpr const char* kLoadingViewName = "LoadingView";
inline constexpr const char* kStatusViewName = "StatusView";
inline constexpr const char* kChartViewName = "ChartView";
inline constexpr const char* kPriceViewName = "PriceView";
inline constexpr const char* kDateViewName = "DateView";
inline constexpr const char* kMenuViewName = "MenuView";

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

// Makes the main window; the program uses App::CreateWindow, tests an offscreen window.
using WindowFactory = std::function<ext::Result<std::shared_ptr<app::Window>>(
    std::string title, int width, int height, int x, int y, app::EventFunc onEvent)>;

// Everything a test may replace; the defaults are the program's own.
struct Options {
  // Hub address and delays of the built-in connection (its tasks default to `tasks` below).
  netapi::NetAPI::Options net;
  // Builds the hub connection instead of a NetAPI (tests record what is sent).
  ConnectionFactory connection;
  // Makes the main window instead of App::CreateWindow.
  WindowFactory window;
  runtime::TaskRunner* tasks = nullptr;     // null: runtime::Tasks()
  runtime::TimerService* timers = nullptr;  // null: runtime::Timers()
  runtime::MainQueue* mainQueue = nullptr;  // null: runtime::Main()
};

// Builds the application object (see Client). app may be null when no window is made.
std::unique_ptr<Client> NewClient(app::App* app, int64_t windowNumber, std::string version,
                                  Options opts = {});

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

  ext::Error SetupUI();
  // "Quilmon   v<display version>", or "unknown" in place of an unreadable version.
  static std::string WindowTitle(const std::string& version);

  // ---- main loop (client.cpp) ------------------------------------------------------------

  struct LoopState {
    bool started = false;
    int64_t prevStartNs = 0;
    int64_t lastRedrawMs = 0;
  };
  void mainLoop();
  // One iteration; false when the cancellation signal has been raised.
  bool mainLoopIteration(LoopState& st);
  // Passes drawn so far (for tests of the pacing).
  uint64_t RedrawCount() const { return redraws_.load(); }

  // ---- drawing pass (client_update.cpp) ---------------------------------------------------

  void updateDraw();
  void updateLoadingView();
  // Resets the chart to a new instrument's first candles; main thread (posted by the session).
  void CandlesUpdateNewAsset();

  // ---- window events (client_events.cpp) --------------------------------------------------

  void UpdateEvent(const app::WindowEvent& ev);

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
  void apiSetHistory(const market::Stock& stock, const std::vector<market::Candle>& candles,
                     assethub::HubCode code);
  // requestTS: when the request for this day was sent (0 when unknown: nothing is cached).
  void HistoryComplex(const market::Stock& stock, const std::vector<market::Candle>& candles,
                      bool dayStart, int64_t requestTS);
  void UpdateIndicatorsAfterLoadHistory();
  // The loaded history reaches the left edge of the view or the instrument's data start.
  bool historyCovers(int64_t storeStart) const;
  void apiGetUpdate();
  void apiSetUpdate(const market::Stock& stock, const std::vector<market::Candle>& candles);
  void UpdateComplex(const market::Stock& stock, const std::vector<market::Candle>& candles);
  void apiSendPacket(const ext::Result<std::vector<uint8_t>>& packet);

  // ---- shared state readers ---------------------------------------------------------------

  std::string ErrorConnectionText() const;
  std::string ResponceInfoText() const;
  std::shared_ptr<const std::vector<market::AssetList>> AvailableStockList() const;
  // Work for the main thread (views, chart resets), drained by the main loop.
  runtime::MainQueue& mainQueue() const { return mainQueue_; }
  // Runs fn on a fresh background task (nothing once shutdown has begun).
  void goTask(std::function<void()> fn);

  // ---- fields --------------------------------------------------------------------------------

  runtime::Context ctx;  // cancelled by Exit (ctx.Cancel stands for cancelFunc)
  std::string clientVersion;
  app::App* app = nullptr;
  std::shared_ptr<pglobal::PGlobal> p;
  std::atomic<int32_t> needUpdateAtomic{0};
  std::unique_ptr<HubConnection> netapi;
  std::mutex updateMutex;
  int64_t lastUpdateReqTS = 0;  // guarded by updateMutex
  std::mutex historyMutex;
  std::atomic<bool> HistoryReqIsProcess{false};
  std::atomic<bool> ErrorConnection{false};
  std::atomic<bool> ExitProcess{false};
  std::atomic<bool> ResponceInfo{false};
  std::atomic<int64_t> ExpireTS{0};

  std::shared_ptr<app::Window> mainWindow;
  std::shared_ptr<app::View> loadingView, statusView, chartView, priceView, dateView, menuView;
  bool inputObjectMode = false;
  std::string inputObjectID;
  std::atomic<bool> appIsLoading{true};
  std::vector<std::string> appLoadingMessages;  // filled while the client is built

  std::unique_ptr<asset::Asset> asset;
  asset::CandleList candles;  // main thread
  std::atomic<bool> updateNewSecond{false};
  std::atomic<bool> updateNewMinute{false};
  std::atomic<int64_t> lastUpdateReciveMinuteTS{0};
  std::mutex assetMu;
  std::string accessKey;  // set while the client is built, read-only afterwards
  std::shared_ptr<algo::Algo> algo;

  DrawState rulerState = DrawStateIdle;
  bool rullerChartAuto = false;
  bool rulerClusterMode = false;
  double clusterZones = 5;
  base::Line leftMinMax, rightMinMax;
  base::Line selectPredictionLine;
  bool smartLevelOn = true;
  int64_t smartLevelTf = 1;
  int64_t smartLevelTfMultiplier = 60000;
  bool impulseOn = false;
  bool impulseSeriesMode = false;
  std::atomic<bool> impulseAutoTuningIsWorking{false};
  std::atomic<bool> impulseAutoTuningForceStop{false};
  std::atomic<double> impulseProgressBar{0};
  std::atomic<double> impulseProgressProfit{0};
  int64_t autoFindLeftTime = 0, autoFindRightTime = 0;
  DrawState lineDrawState = DrawStateIdle;
  std::atomic<bool> deltaSearchAutoTuningIsWorking{false};
  std::atomic<bool> deltaSearchAutoTuningForceStop{false};
  double seriesFee = 0;
  // Set after each completed history load while the delta search is on; the drawing pass
  // reads and clears it.
  std::atomic<bool> deltaSearchForce{false};

 private:
  void setErrorConnectionText(std::string text);
  void setResponceInfoText(std::string text);
  void setAvailableStockList(std::shared_ptr<const std::vector<market::AssetList>> list);
  void armUpdateTimer(int64_t ms);
  void armStatTimer();
  void armStockListRetry();
  // Arms (or re-arms) t to fire ms from now with fn; fn is bound at the first arming.
  void armTimer(runtime::Timer& t, int64_t ms, std::function<void()> fn);
  void postCandlesUpdateNewAsset();
  // When each outstanding history request was sent, by instrument text and day.
  void noteHistorySent(const market::Stock& stock, int64_t day, int64_t sentTS);
  int64_t takeHistorySent(const market::Stock& stock, int64_t day);
  std::shared_ptr<app::Window> createMainWindow(const std::string& title, int w, int h, int x,
                                                int y, ext::Error& err);

  Options opts_;
  runtime::TaskRunner& tasks_;
  runtime::TimerService& timers_;
  runtime::MainQueue& mainQueue_;

  mutable std::mutex statusMu_;
  std::string errorConnectionText_;
  std::string responceInfoText_;

  mutable std::mutex listMu_;
  std::shared_ptr<const std::vector<market::AssetList>> availableStockList_;

  std::mutex timerMu_;
  runtime::Timer updateTimer_;
  runtime::Timer statTimer_;
  runtime::Timer listRetryTimer_;

  std::mutex historySentMu_;
  std::map<std::pair<std::string, int64_t>, int64_t> historySent_;

  std::atomic<uint64_t> redraws_{0};
};

}  // namespace client
