#pragma once
// A Client without a window and without a hub: a recording connection, its own task runner,
// timer service and main queue, a per-instrument preference store, a fake clock and a temporary
// executable folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/algo/algo.h"
#include "client/app/view.h"
#include "client/app/window.h"
#include "client/asset/asset.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/client.h"
#include "client/terminal/client_options.h"
#include "client/terminal/hub_connection.h"
#include "core/market/candle.h"
#include "core/market/stock.h"
#include "datahub/assethub/assethub.h"
#include "modules/ext/ext.h"
#include "modules/files/files.h"
#include "modules/files/writer.h"
#include "modules/gob/gob.h"
#include "modules/logger/logger.h"
#include "modules/runtime/clock.h"
#include "modules/runtime/main_queue.h"
#include "modules/runtime/task_runner.h"
#include "modules/runtime/timer_service.h"
#include "testutil/candles.h"
#include "testutil/log_capture.h"
#include "testutil/temp_dir.h"

namespace clienttest {

using ext::kDayMs;
using ext::kHourMs;
using ext::kMinuteMs;
using testutil::LogCapture;
using testutil::Minute;
using testutil::Minutes;

// Monday 2024-05-06 00:00 UTC, and noon of that day.
inline constexpr int64_t kDay0 = 1'714'953'600'000;
inline constexpr int64_t kNow = kDay0 + 12 * kHourMs;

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

inline market::AssetList Entry(const std::string& text, int64_t dataStart) {
  market::AssetList a;
  a.Stock = market::NewStock(text);
  a.StartDataTS = dataStart;
  return a;
}

inline std::vector<uint8_t> Encode(const assethub::PacketHub& p) { return gob::Encode(p); }

// A key pressed over a view, and a click on an object carrying id.
inline app::WindowEvent KeyDownEvent(const std::string& key, const std::string& view) {
  app::WindowEvent ev;
  ev.Type = app::EventKeyDown;
  ev.ViewName = view;
  ev.Key = key;
  return ev;
}
inline app::WindowEvent ClickEvent(const std::string& id, const std::string& view) {
  app::WindowEvent ev;
  ev.Type = app::EventObjectClick;
  ev.ViewName = view;
  ev.ObjectID = id;
  return ev;
}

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
    tmp_.reset();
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
    files::FlushWrites();  // nothing lands in a folder after it is gone
  }

  // A fresh executable folder with the two folders the entry routine makes.
  void NewDir() {
    tmp_ = std::make_unique<testutil::TempDir>("client_test");
    dir_ = tmp_->Path();
    ASSERT_FALSE(dir_.empty());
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

  // Written after whatever the background writer still holds for the file.
  void WriteFile(const std::string& name, const std::string& text) {
    files::FlushWrites();
    ASSERT_FALSE(files::WriteToFile(Path(name), text));
  }

  // Removes the file once the background writer has written what it holds; true when the
  // file was there.
  bool TakeFile(const std::string& name) const {
    files::FlushWrites();
    return unlink(Path(name).c_str()) == 0;
  }
  // Whether the file is on disk once the background writer has written what it holds.
  bool OnDisk(const std::string& name) const {
    files::FlushWrites();
    return access(Path(name).c_str(), F_OK) == 0;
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
    o.prefs = &prefs_;
    auto w = wire_;
    o.connection = [w](runtime::Context, netapi::MessageHandler, netapi::PacketHandler) {
      return std::make_unique<RecordingConnection>(w);
    };
    o.workAreas = [this] { return areas_; };
    o.displayFactor = [this] { return dpx_; };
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

  void Feed(const assethub::PacketHub& p) { c_->hub().hubPacketHandler(Encode(p)); }

  // Fires every timer due at the clock's time and waits until the client's background tasks,
  // and the tasks they start, have ended.
  // The files they handed to the background writer are written too.
  void Settle() {
    ASSERT_TRUE(timers_->WaitIdle(10'000)) << "background work never settled";
    files::FlushWrites();
  }

  std::unique_ptr<testutil::TempDir> tmp_;
  std::string dir_;  // tmp_'s path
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
  // The monitors' work areas the client is told of; none: it keeps the saved place.
  std::vector<app::ScreenRect> areas_;
  double dpx_ = 1;
  // The clients' per-instrument preferences: fresh for each test, kept over a Restart.
  passet::PAsset prefs_;
  std::unique_ptr<client::Client> c_;
};

// A client on one instrument whose stored candles the last pass showed: what the engines
// the client starts work on.
class StockClientTest : public ClientTest {
 protected:
  const market::Stock stock_ = market::NewStock("BINANCE_SP_BTC_USDT");
  const market::Stock other_ = market::NewStock("BINANCE_SP_ETH_USDT");
  // Where each instrument's data starts.
  static constexpr int64_t kDataStart = kDay0 - 30 * kDayMs;

  // A client on stock_ with the candles stored and the window the last pass showed.
  client::Client& Ready(const std::vector<market::Candle>& candles) {
    client::Client& c = Make();
    c.hub().SetNewAsset(stock_, kDataStart);
    EXPECT_TRUE(c.asset->Update(stock_, candles));
    c.chart.autoFindLeftTime = candles.front().OpenTs;
    c.chart.autoFindRightTime = candles.back().OpenTs;
    return c;
  }

  // The one-minute candles of the window the last pass showed, newest first: what a tuning
  // started from the client works on.
  static asset::CandleList Shown(const client::Client& c) {
    return c.asset->GetReversedCandles(kMinuteMs, false, c.chart.autoFindLeftTime,
                                       c.chart.autoFindRightTime);
  }
};

}  // namespace clienttest
