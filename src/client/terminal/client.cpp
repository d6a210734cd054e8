/*
 * Builds one client session and runs its main thread. The constructor takes the task runner,
 * timers, main queue and preferences from the Options when given, loads the global preferences,
 * then wires the Analysis to this client and builds the HubSession. Run sets up the UI, starts the
 * hub and loops. Each loop pass waits for the frame deadline, drains the main queue, redraws when
 * asked or when idle too long, and polls window events. Exit closes the hub and cancels ctx; the
 * next pass sees ctx done and leaves the loop.
 */
#include "client/terminal/client.h"

#include <utility>

#include "client/app/app.h"
#include "client/app/thread_check.h"
#include "client/asset/asset.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/client_options.h"
#include "core/market/asset_list.h"
#include "core/market/candle.h"
#include "modules/ext/ext.h"
#include "modules/logger/logger.h"
#include "modules/runtime/clock.h"
#include "modules/runtime/main_queue.h"
#include "modules/runtime/stop_signals.h"
#include "modules/runtime/task_runner.h"

namespace client {

namespace {

// The main loop wakes at most this often (about 60 times a second).
constexpr int64_t kFrameNs = 16'666'666;
// Without a redraw request the views are still rebuilt this often.
constexpr int64_t kIdleRedrawNs = 1'000'000'000;
// Pause between leaving the main loop and the last log line.
constexpr int64_t kShutdownGraceMs = 100;

}  // namespace

// Same as the overload below with default Options.
std::unique_ptr<Client> NewClient(app::App* app, int64_t windowNumber, std::string version) {
  return NewClient(app, windowNumber, std::move(version), Options{});
}

std::unique_ptr<Client> NewClient(app::App* app, int64_t windowNumber, std::string version,
                                  Options opts) {
  return std::make_unique<Client>(app, windowNumber, std::move(version), std::move(opts));
}

// Each of tasks_, timers_ and mainQueue_ falls back to the runtime's shared instance when Options
// leaves that pointer null.
Client::Client(app::App* a, int64_t windowNumber, std::string version, Options opts)
    : clientVersion(std::move(version)),
      app(a),
      opts_(std::make_unique<Options>(std::move(opts))),
      tasks_(opts_->tasks != nullptr ? *opts_->tasks : runtime::Tasks()),
      timers_(opts_->timers != nullptr ? *opts_->timers : runtime::Timers()),
      mainQueue_(opts_->mainQueue != nullptr ? *opts_->mainQueue : runtime::Main()) {
  asset = asset::NewAsset();
  chart.candles = std::make_shared<const std::vector<market::Candle>>();

  // Borrowed from Options when given; otherwise owned through ownPrefs_ for the client's lifetime.
  prefs = opts_->prefs;
  if (prefs == nullptr) {
    ownPrefs_ = std::make_unique<passet::PAsset>();
    prefs = ownPrefs_.get();
  }
  p = pglobal::NewPref(windowNumber, timers_);
  p->Load();
  // The callbacks capture this and reach hub() only when called; redraw just raises the flag the
  // main loop reads.
  analysis_ = std::make_unique<Analysis>(Analysis::Wiring{
      .ctx = ctx,
      .prefs = *prefs,
      .global = *p,
      .store = asset,
      .tasks = tasks_,
      .redraw = [this] { SetNetNeedUpdate(); },
      .lockSwitch = [this] { return hub().LockSwitch(); },
      .takeNewMinute = [this] { return hub().TakeNewMinute(); },
      .markNewMinute = [this] { hub().MarkNewMinute(); },
      .markNewSecond = [this] { hub().MarkNewSecond(); },
      .chart = chart,
      .indicators = indicators,
      .tools = tools,
  });

  // A true result from loadConfig is logged as the config not being found; construction goes on.
  if (loadConfig()) logger::Logs("config not found");

  std::string key;
  std::vector<std::string> loadingMessages;
  auto [rec, err] = loadAccessKeyConfig();
  // On a read error the access-key message is queued for the loading screen; with no record and no
  // error the key stays empty.
  if (err) {
    logger::Error(err);
    loadingMessages.emplace_back(kAccessKeyMessage);
  } else if (rec) {
    key = rec->accesskey;
  }
  hub_ = std::make_unique<HubSession>(static_cast<SessionHost&>(*this),
                                      HubSession::Deps{
                                          .global = *p,
                                          .prefs = *prefs,
                                          .store = asset,
                                          .tasks = tasks_,
                                          .timers = timers_,
                                          .ctx = ctx,
                                          .connection = opts_->connection,
                                          .net = opts_->net,
                                          .accessKey = std::move(key),
                                          .loadingMessages = std::move(loadingMessages),
                                      });
}

Client::~Client() = default;

void Client::Run() {
  app::CheckMainThread("Client::Run");
  // Run still sleeps the grace period and logs shutdown when SetupUI fails.
  if (ext::Error err = SetupUI()) {
    // Every later step needs the window and its views: end the session instead.
    logger::Error(err);
    Exit();
  } else {
    StartSession();
    mainLoop();
  }
  runtime::clock().SleepMs(kShutdownGraceMs);
  logger::Info("Shutdown completed");
}

void Client::StartSession() {
  // Replaces the store before the hub starts; Analysis holds a reference to this unique_ptr, so it
  // sees the new store.
  asset = asset::NewAsset();
  hub_->Start();
}

void Client::mainLoop() {
  app::CheckMainThread("Client::mainLoop");
  LoopState st;
  while (mainLoopIteration(st)) {
  }
}

bool Client::mainLoopIteration(LoopState& st) {
  app::CheckMainThread("Client::mainLoopIteration");
  // A termination signal ends the session the way closing the window does.
  if (runtime::StopRequested()) Exit();
  // The only way out of the loop: Exit cancels ctx, and a stop signal calls Exit on the same pass.
  if (ctx.Done()) {
    logger::Info("Main loop stopped by context");
    return false;
  }
  const runtime::Clock& clk = runtime::clock();
  // Paces passes to kFrameNs. If the previous pass started at 0 and now is 5 ms, the loop sleeps
  // until about 16.7 ms; a pass longer than a frame does not sleep.
  if (st.started) {
    const int64_t deadline = st.prevStartNs + kFrameNs;
    if (clk.MonotonicNs() < deadline) ctx.SleepUntilNs(deadline);
  }
  st.started = true;
  st.prevStartNs = clk.MonotonicNs();

  mainQueue_.Drain();

  const bool requested = IsNetNeedUpdateAndReset();
  // On the monotonic count: a wall clock put right would hold the idle redraw back.
  const int64_t now = clk.MonotonicNs();
  // Redraws on request, on the first pass (no lastRedrawNs yet), or when more than a second has
  // passed since the last redraw.
  if (requested || !st.lastRedrawNs || now - *st.lastRedrawNs > kIdleRedrawNs) {
    updateDraw();
    if (app != nullptr) app->Render();
    redraws_.fetch_add(1);
    st.lastRedrawNs = clk.MonotonicNs();
  }
  if (app != nullptr) app->PollEvents();
  return true;
}

void Client::Exit() {
  // exchange lets only the first call shut down; later calls return at once.
  if (shell.ExitProcess.exchange(true)) return;
  logger::Info("Starting graceful shutdown...");
  if (hub_) hub_->Close();
  ctx.Cancel();
}

// Requests coalesce: any number before a pass gives one redraw, and the pass's exchange(0) clears
// the flag.
void Client::SetNetNeedUpdate() { shell.needUpdate.exchange(1); }

bool Client::IsNetNeedUpdateAndReset() { return shell.needUpdate.exchange(0) == 1; }

void Client::goTask(std::function<void()> fn) { tasks_.Start(std::move(fn)); }

}  // namespace client
