#pragma once
// A Client without a window and without a hub: a recording connection, its own task runner,
// timer service and main queue, a fake clock and a temporary executable folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/algo/algo.h"
#include "client/app/view.h"
#include "client/app/window.h"
#include "client/asset/asset.h"
#include "client/client/client.h"
#include "client/client/client_options.h"
#include "client/client/hub_connection.h"
#include "client/pglobal/pglobal.h"
#include "core/market/candle.h"
#include "core/market/stock.h"
#include "datahub/assethub/assethub.h"
#include "modules/files/files.h"
#include "modules/gob/gob.h"
#include "modules/logger/logger.h"
#include "modules/runtime/clock.h"
#include "modules/runtime/main_queue.h"
#include "modules/runtime/task_runner.h"
#include "modules/runtime/timer_service.h"

namespace clienttest {

inline constexpr int64_t kMin = 60'000;
inline constexpr int64_t kHour = 3'600'000;
inline constexpr int64_t kDay = 86'400'000;
// Monday 2024-05-06 00:00 UTC, and noon of that day.
inline constexpr int64_t kDay0 = 1'714'953'600'000;
inline constexpr int64_t kNow = kDay0 + 12 * kHour;

// Polls cond (real time) until it holds; false on timeout.
inline bool WaitFor(const std::function<bool()>& cond, int64_t timeoutMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// What the session sent and did to its connection.
struct Wire {
  std::mutex mu;
  std::vector<std::vector<uint8_t>> sent;
  std::vector<int64_t> sentAt;  // clock time of each send
  int starts = 0;
  int closes = 0;

  std::vector<assethub::PacketClient> Packets() {
    std::lock_guard lk(mu);
    std::vector<assethub::PacketClient> out;
    for (const auto& b : sent) {
      assethub::PacketClient p;
      EXPECT_FALSE(gob::Decode(b, p)) << "a request that does not decode";
      out.push_back(p);
    }
    return out;
  }
  std::vector<assethub::PacketClient> OfKind(assethub::PacketClientType t) {
    std::vector<assethub::PacketClient> out;
    for (auto& p : Packets()) {
      if (p.P == t) out.push_back(p);
    }
    return out;
  }
  int Starts() {
    std::lock_guard lk(mu);
    return starts;
  }
  int Closes() {
    std::lock_guard lk(mu);
    return closes;
  }
  size_t Count() {
    std::lock_guard lk(mu);
    return sent.size();
  }
  void Clear() {
    std::lock_guard lk(mu);
    sent.clear();
    sentAt.clear();
    starts = 0;
    closes = 0;
  }
  // Send times of the requests of one kind.
  std::vector<int64_t> TimesOf(assethub::PacketClientType t) {
    const auto packets = Packets();
    std::lock_guard lk(mu);
    std::vector<int64_t> out;
    for (size_t i = 0; i < packets.size(); ++i) {
      if (packets[i].P == t) out.push_back(sentAt[i]);
    }
    return out;
  }
};

class RecordingConnection final : public client::HubConnection {
 public:
  explicit RecordingConnection(std::shared_ptr<Wire> w) : w_(std::move(w)) {}
  void StartLoop() override {
    std::lock_guard lk(w_->mu);
    ++w_->starts;
  }
  void SendBinaryPacket(std::span<const uint8_t> data) override {
    std::lock_guard lk(w_->mu);
    w_->sent.emplace_back(data.begin(), data.end());
    w_->sentAt.push_back(runtime::clock().NowMs());
  }
  void CloseConn() override {
    std::lock_guard lk(w_->mu);
    ++w_->closes;
  }

 private:
  std::shared_ptr<Wire> w_;
};

// Collects log lines written while it lives.
class LogCapture {
 public:
  LogCapture() {
    char tmpl[] = "/tmp/client_log_XXXXXX";
    fd_ = mkstemp(tmpl);
    unlink(tmpl);
    old_ = logger::SetOutputForTesting(fd_);
  }
  ~LogCapture() {
    logger::SetOutputForTesting(old_);
    close(fd_);
  }
  std::string Text() const {
    std::string out;
    char buf[4096];
    off_t off = 0;
    for (;;) {
      const ssize_t n = pread(fd_, buf, sizeof buf, off);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
      off += n;
    }
    return out;
  }
  size_t Count(const std::string& needle) const {
    const std::string t = Text();
    size_t n = 0;
    for (size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1)) ++n;
    return n;
  }

 private:
  int fd_ = -1;
  int old_ = -1;
};

// A one-minute candle with trades.
inline market::Candle Bar(int64_t openTs, float price = 100) {
  market::Candle c;
  c.OpenTs = openTs;
  c.CloseTs = openTs + 59'999;
  c.HighTs = openTs + 30'000;
  c.LowTs = openTs + 10'000;
  c.OpenPrice = price;
  c.ClosePrice = price + 1;
  c.HighPrice = price + 2;
  c.LowPrice = price - 1;
  c.WeightPrice = price;
  c.BuyFlow = 2;
  c.SellFlow = 1;
  c.DealsBuy = 3;
  c.DealsSell = 2;
  return c;
}

// Minutes [from, to) as candles.
inline std::vector<market::Candle> Bars(int64_t from, int64_t to) {
  std::vector<market::Candle> out;
  for (int64_t t = from; t < to; t += kMin) out.push_back(Bar(t));
  return out;
}

inline market::AssetList Entry(const std::string& text, int64_t dataStart) {
  market::AssetList a;
  a.Stock = market::NewStock(text);
  a.StartDataTS = dataStart;
  return a;
}

inline std::vector<uint8_t> Encode(const assethub::PacketHub& p) { return gob::Encode(p); }

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NewDir();
    clock_.SetMs(kNow);
    runtime::SetClock(&clock_);
    // Quiet unless a test captures the lines.
    devNull_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
    oldLog_ = logger::SetOutputForTesting(devNull_);
    tasks_ = std::make_unique<runtime::TaskRunner>();
    timers_ = std::make_unique<runtime::TimerService>(*tasks_);
  }

  void TearDown() override {
    Shutdown();
    runtime::SetClock(nullptr);
    files::RemoveDirAll(dir_);
    logger::SetOutputForTesting(oldLog_);
    close(devNull_);
  }

  // Ends the client and everything that could still call it.
  void Shutdown() {
    if (c_) c_->Exit();
    if (timers_) timers_->Shutdown();
    if (tasks_) tasks_->Shutdown(-1);
    // Work posted for this client runs while it still exists, never after.
    while (queue_.Pending() > 0) queue_.Drain();
    c_.reset();
  }

  // A fresh executable folder with the two folders the entry routine makes.
  void NewDir() {
    if (!dir_.empty()) files::RemoveDirAll(dir_);
    char tmpl[] = "/tmp/client_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    files::SetExecutableDirForTesting(dir_);
    ASSERT_FALSE(files::CreateDir(Path("cache")));
    ASSERT_FALSE(files::CreateDir(Path("config")));
  }

  // A fresh start: new runtime pieces, nothing recorded; with fresh, also a new folder.
  void Restart(bool fresh = true) {
    Shutdown();
    if (fresh) NewDir();
    timers_.reset();
    tasks_ = std::make_unique<runtime::TaskRunner>();
    timers_ = std::make_unique<runtime::TimerService>(*tasks_);
    wire_->Clear();
  }

  std::string Path(const std::string& name) const { return files::JoinPath(dir_, name); }

  void WriteFile(const std::string& name, const std::string& text) {
    ASSERT_FALSE(files::WriteToFile(Path(name), text));
  }

  std::string ReadFile(const std::string& name) const {
    auto r = files::ReadFromFile(Path(name));
    if (r.err) return "<missing>";
    return std::string(r.value.begin(), r.value.end());
  }

  void WriteKey(const std::string& key) {
    WriteFile(client::kAccessKeyFileName, "{\n  \"accesskey\": \"" + key + "\"\n}\n");
  }

  client::Options Opts() {
    client::Options o;
    o.tasks = tasks_.get();
    o.timers = timers_.get();
    o.mainQueue = &queue_;
    auto w = wire_;
    o.connection = [w](runtime::Context, netapi::MessageHandler, netapi::PacketHandler) {
      return std::make_unique<RecordingConnection>(w);
    };
    o.window = [this](std::string title, int width, int height, int x, int y,
                      app::EventFunc onEvent) {
      made_.push_back({title, width, height, x, y});
      return ext::Result<std::shared_ptr<app::Window>>{
          app::Window::NewOffscreen(std::move(title), width, height, dpx_, std::move(onEvent)), {}};
    };
    return o;
  }

  // A client whose key file holds key (none written when key is empty).
  client::Client& Make(const std::string& key = "testkey", std::string version = "2026_05_18_14") {
    if (!key.empty()) WriteKey(key);
    c_ = client::NewClient(nullptr, 0, std::move(version), Opts());
    return *c_;
  }

  void Feed(const assethub::PacketHub& p) { c_->hubPacketHandler(Encode(p)); }

  // Fires every timer due at the clock's time and waits until the client's background tasks,
  // and the tasks they start, have ended.
  void Settle() { ASSERT_TRUE(timers_->WaitIdle(10'000)) << "background work never settled"; }

  std::string dir_;
  int devNull_ = -1;
  int oldLog_ = -1;
  runtime::FakeClock clock_{kNow};
  std::unique_ptr<runtime::TaskRunner> tasks_;
  std::unique_ptr<runtime::TimerService> timers_;
  runtime::MainQueue queue_;
  std::shared_ptr<Wire> wire_ = std::make_shared<Wire>();
  // Windows the client asked for, and the display factor they get.
  struct Made {
    std::string title;
    int width, height, x, y;
  };
  std::vector<Made> made_;
  double dpx_ = 1;
  std::unique_ptr<client::Client> c_;
};

}  // namespace clienttest
