#pragma once
// The one application object: it owns the session with the hub (HubSession, which it serves as
// its host) and the analysis runs (Analysis), the main window and its views, the main loop and
// shutdown, and the state the drawing pass, the commands and the menus read. Its members are
// split over the client_*.cpp files by concern.
//
// Threads: the main thread runs Run, the main loop, the drawing pass and every window
// callback, and alone touches the window, the views and the main-thread records below. The
// session calls the host methods from the hub worker and its background tasks. Work for the
// views is posted to the main queue. Each state record (client_state.h) names its owner and how
// other threads reach it.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "client/terminal/analysis.h"
#include "client/terminal/client_state.h"
#include "client/terminal/hub_session.h"
#include "client/terminal/main_views.h"
#include "modules/ext/error.h"
#include "modules/runtime/context.h"
#include "modules/runtime/timer_service.h"

namespace app {
class App;
struct WindowEvent;
}  // namespace app
namespace market {
struct Stock;
}  // namespace market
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
struct Options;  // client_options.h

// Builds the application object (see Client). app may be null when no window is made.
std::unique_ptr<Client> NewClient(app::App* app, int64_t windowNumber, std::string version);
std::unique_ptr<Client> NewClient(app::App* app, int64_t windowNumber, std::string version,
                                  Options opts);

class Client : private SessionHost {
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
  // The part of Run after the window: a fresh candle store, then the session's start. Tests
  // run a session without a window through it.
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
    std::optional<int64_t> lastRedrawNs;  // none before the first pass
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
  // Ends the edit of a field no longer in sight (the menu closed, the field's row hidden, another
  // instrument active) as Esc does: the value it had stays and the keys are hot keys again.
  void endHiddenInput();

  // ---- hub session (hub_session.cpp, hub_history.cpp) ----------------------------------------

  HubSession& hub() { return *hub_; }
  const HubSession& hub() const { return *hub_; }
  // The analysis' rebuild from the whole history so far, once it covers the view.
  void UpdateIndicatorsAfterLoadHistory();

  // ---- analysis runs (analysis.h) ----------------------------------------------------------

  // The engine and every background computation made from it.
  Analysis& analysis() const { return *analysis_; }

  // ---- shared state readers ---------------------------------------------------------------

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
  // Locks itself; replaced only by StartSession, before the hub worker starts.
  std::unique_ptr<asset::Asset> asset;

  // ---- state records (client_state.h) -----------------------------------------------------

  ShellFlags shell;       // any thread
  MainViews views;        // main thread
  ChartTools tools;       // main thread
  ChartMemory chart;      // main thread
  Indicators indicators;  // main thread
  InputState input;       // main thread
  MenuToolRows menuRows;  // main thread

 private:
  // The command table's key rows run the tools below.
  friend struct KeyActions;

  // "ENTER" on a forecast, moving-average or absorption field; each ends input mode.
  void confirmForecast();
  void confirmDma();
  void confirmAbsorb();
  // ENTER on a field: under the switch lock, the edit and save of the record the field was
  // opened on (if it is still the active instrument's) and the recompute for it; then the end
  // of the edit. Defined and used in client_input.cpp.
  template <class Edit, class Recompute>
  void confirmField(Edit&& edit, Recompute&& recompute);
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
  // The wheel over the open menu's ruler and line columns; false when it is not over one.
  bool menuWheel(const app::WindowEvent& ev);

  // The session's host (hub_session.cpp, hub_history.cpp); SessionHost says on which thread
  // each is called.
  void Connected() override;
  void RequestRedraw() override;
  uint64_t SwitchGeneration() const override;
  void SwitchBegins() override;
  void SwitchEnded() override;
  void HistoryLoaded() override;
  void LiveCandles(const std::vector<market::Candle>& live, uint64_t generation) override;
  void ResetChart(std::function<void()> after) override;
  void Shutdown() override;

  // The chart reset on the main queue, then `after` (if any) on a background task, so that it
  // sees the reset window.
  void postCandlesUpdateNewAsset(std::function<void()> after = {});
  std::shared_ptr<app::Window> createMainWindow(const std::string& title, int w, int h, int x,
                                                int y, ext::Error& err);

  std::unique_ptr<Options> opts_;
  runtime::TaskRunner& tasks_;
  runtime::TimerService& timers_;
  runtime::MainQueue& mainQueue_;

  std::atomic<uint64_t> redraws_{0};

  // The preferences when Options gave none (the program). Declared before the session and the
  // analysis runs, so it outlives them: the hub worker, the background tasks and the tunings read
  // and save it until they are gone. A save only hands bytes to the background writer, which the
  // program flushes at shutdown.
  std::unique_ptr<passet::PAsset> ownPrefs_;

  // Destroyed before the members above, which its connection, tasks and timers reach through
  // the host.
  std::unique_ptr<HubSession> hub_;

  // The analysis runs. Declared last, so they are destroyed first: a running impulse tuning is
  // cancelled and waited for while the rest of the client (the session's switch lock among it),
  // which its callbacks use, still exists.
  std::unique_ptr<Analysis> analysis_;
};

}  // namespace client
