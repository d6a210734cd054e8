#include "client/terminal/client.h"

#include <utility>

#include "client/app/app.h"
#include "client/app/thread_check.h"
#include "client/asset/asset.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/client_options.h"
#include "client/terminal/hub_connection.h"
#include "core/market/asset_list.h"
#include "core/market/candle.h"
#include "modules/ext/ext.h"
#include "modules/logger/logger.h"
#include "modules/runtime/clock.h"
#include "modules/runtime/main_queue.h"
#include "modules/runtime/task_runner.h"

namespace client {

namespace {

// The main loop wakes at most this often (about 60 times a second).
constexpr int64_t kFrameNs = 16'666'666;
// Without a redraw request the views are still rebuilt this often.
constexpr int64_t kIdleRedrawMs = 1000;
// Pause between leaving the main loop and the last log line.
constexpr int64_t kShutdownGraceMs = 100;

}  // namespace

std::unique_ptr<Client> NewClient(app::App* app, int64_t windowNumber, std::string version) {
  return NewClient(app, windowNumber, std::move(version), Options{});
}

std::unique_ptr<Client> NewClient(app::App* app, int64_t windowNumber, std::string version,
                                  Options opts) {
  return std::make_unique<Client>(app, windowNumber, std::move(version), std::move(opts));
}

Client::Client(app::App* a, int64_t windowNumber, std::string version, Options opts)
    : clientVersion(std::move(version)),
      app(a),
      opts_(std::make_unique<Options>(std::move(opts))),
      tasks_(opts_->tasks != nullptr ? *opts_->tasks : runtime::Tasks()),
      timers_(opts_->timers != nullptr ? *opts_->timers : runtime::Timers()),
      mainQueue_(opts_->mainQueue != nullptr ? *opts_->mainQueue : runtime::Main()) {
  asset = asset::NewAsset();
  chart.candles = std::make_shared<const std::vector<market::Candle>>();
  availableStockList_ = std::make_shared<const std::vector<market::AssetList>>();

  prefs = opts_->prefs != nullptr ? opts_->prefs : passet::S();
  p = pglobal::NewPref(windowNumber, timers_);
  p->Load();
  analysis_ = std::make_unique<Analysis>(Analysis::Wiring{
      .ctx = ctx,
      .prefs = *prefs,
      .global = *p,
      .store = [this]() -> asset::Asset& { return *asset; },
      .tasks = tasks_,
      .redraw = [this] { SetNetNeedUpdate(); },
      .switchMu = assetMu_,
      .newMinute = session.updateNewMinute,
      .chart = chart,
      .indicators = indicators,
      .tools = tools,
  });

  netapi::MessageHandler onMessage = [this](netapi::MessageType t) { hubMessageHandler(t); };
  netapi::PacketHandler onPacket = [this](std::span<const uint8_t> m) { hubPacketHandler(m); };
  if (opts_->connection) {
    netapi = opts_->connection(ctx, std::move(onMessage), std::move(onPacket));
  } else {
    netapi::NetAPI::Options n = opts_->net;
    if (n.tasks == nullptr) n.tasks = &tasks_;
    netapi = NewNetAPIConnection(ctx, std::move(onMessage), std::move(onPacket), std::move(n));
  }

  if (loadConfig()) logger::Logs("config not found");

  auto [rec, err] = loadAccessKeyConfig();
  if (err) {
    logger::Error(err);
    status_.appLoadingMessages.emplace_back(kAccessKeyMessage);
  } else if (rec) {
    accessKey = rec->accesskey;
  }
}

Client::~Client() = default;

void Client::Run() {
  app::CheckMainThread("Client::Run");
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
  if (accessKey.empty()) EditStatus([](SessionStatus& s) { s.appIsLoading = true; });
  asset = asset::NewAsset();
  if (!accessKey.empty()) goTask([this] { netapi->StartLoop(); });
}

void Client::mainLoop() {
  app::CheckMainThread("Client::mainLoop");
  LoopState st;
  while (mainLoopIteration(st)) {
  }
}

bool Client::mainLoopIteration(LoopState& st) {
  app::CheckMainThread("Client::mainLoopIteration");
  if (ctx.Done()) {
    logger::Info("Main loop stopped by context");
    return false;
  }
  const runtime::Clock& clk = runtime::clock();
  if (st.started) {
    const int64_t deadline = st.prevStartNs + kFrameNs;
    if (clk.MonotonicNs() < deadline) ctx.SleepUntilNs(deadline);
  }
  st.started = true;
  st.prevStartNs = clk.MonotonicNs();

  mainQueue_.Drain();

  const bool requested = IsNetNeedUpdateAndReset();
  const int64_t now = ext::Timestamp();
  if (requested || now - st.lastRedrawMs > kIdleRedrawMs) {
    updateDraw();
    if (app != nullptr) app->Render();
    redraws_.fetch_add(1);
    st.lastRedrawMs = ext::Timestamp();
  }
  if (app != nullptr) app->PollEvents();
  return true;
}

void Client::Exit() {
  if (session.ExitProcess.exchange(true)) return;
  logger::Info("Starting graceful shutdown...");
  {
    std::lock_guard lk(timerMu_);
    updateTimer_.Stop();
    statTimer_.Stop();
    listRetryTimer_.Stop();
  }
  if (netapi) netapi->CloseConn();
  ctx.Cancel();
}

void Client::SetNetNeedUpdate() { session.needUpdate.exchange(1); }

bool Client::IsNetNeedUpdateAndReset() { return session.needUpdate.exchange(0) == 1; }

void Client::goTask(std::function<void()> fn) { tasks_.Start(std::move(fn)); }

void Client::armTimer(runtime::Timer& t, int64_t ms, std::function<void()> fn) {
  std::lock_guard lk(timerMu_);
  // After Exit nothing is re-armed, so the session's timers die out.
  if (session.ExitProcess.load()) return;
  if (t) {
    t.Reset(ms);
  } else {
    t = timers_.After(ms, std::move(fn));
  }
}

SessionStatus Client::Status() const {
  std::lock_guard lk(statusMu_);
  return status_;
}

std::shared_ptr<const std::vector<market::AssetList>> Client::AvailableStockList() const {
  std::lock_guard lk(listMu_);
  return availableStockList_;
}

void Client::setAvailableStockList(std::shared_ptr<const std::vector<market::AssetList>> list) {
  std::lock_guard lk(listMu_);
  availableStockList_ = std::move(list);
}

}  // namespace client
