// The session without a window against the fake hub on loopback: list, statistics, history
// back to the left edge of the view, the day cache, live updates and a dropped connection.
// Time is a fake clock shared by the client and the hub; only the reconnect waits are real.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "client/asset/asset.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/client.h"
#include "client/terminal/client_options.h"
#include "client/terminal/hub_connection.h"
#include "core/market/dayfile.h"
#include "modules/ext/ext.h"
#include "modules/files/files.h"
#include "modules/logger/logger.h"
#include "modules/runtime/clock.h"
#include "modules/runtime/main_queue.h"
#include "modules/runtime/task_runner.h"
#include "modules/runtime/timer_service.h"
#include "testutil/temp_dir.h"
#include "testutil/wait.h"
#include "tools/fakehub/hub.h"
#include "tools/fakehub/test_cert.h"

namespace {

using ext::kDayMs;
using ext::kMinuteMs;

// Monday 2024-05-06 00:00 UTC, and noon of that day.
constexpr int64_t kDay0 = 1'714'953'600'000;
constexpr int64_t kNow = kDay0 + 12 * ext::kHourMs;
const market::Stock kActive = market::NewStock("INDEXCME_SP_BTC_USD");

// What crossed the connection, from the session's side.
struct Traffic {
  std::atomic<size_t> sent{0};     // requests handed to the connection
  std::atomic<size_t> handled{0};  // replies the session has finished handling
};

// The program's hub connection, with its worker loop on a runner of its own so that the
// client's runner goes idle between replies, and counting what crosses it.
class CountingConnection final : public client::HubConnection {
 public:
  CountingConnection(std::unique_ptr<client::HubConnection> inner, runtime::TaskRunner& worker,
                     std::shared_ptr<Traffic> traffic)
      : inner_(std::move(inner)), worker_(worker), traffic_(std::move(traffic)) {}
  void StartLoop() override {
    worker_.Start([this] { inner_->StartLoop(); });
  }
  void SendBinaryPacket(std::span<const uint8_t> data) override {
    traffic_->sent.fetch_add(1);
    inner_->SendBinaryPacket(data);
  }
  void CloseConn() override { inner_->CloseConn(); }

 private:
  std::unique_ptr<client::HubConnection> inner_;
  runtime::TaskRunner& worker_;
  std::shared_ptr<Traffic> traffic_;
};

class SessionNet : public ::testing::Test {
 protected:
  void SetUp() override {
    devNull_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
    oldLog_ = logger::SetOutputForTesting(devNull_);
    clock_.SetMs(kNow);
    runtime::SetClock(&clock_);

    tmp_ = std::make_unique<testutil::TempDir>("session_net");
    dir_ = tmp_->Path();
    ASSERT_FALSE(dir_.empty());
    files::SetExecutableDirForTesting(dir_);
    ASSERT_FALSE(files::CreateDir(files::JoinPath(dir_, "cache")));
    ASSERT_FALSE(files::CreateDir(files::JoinPath(dir_, "config")));
    ASSERT_FALSE(files::WriteToFile(files::JoinPath(dir_, client::kAccessKeyFileName),
                                    std::string("{\"accesskey\": \"it-key\"}\n")));

    fakehub::Hub::Options ho;
    ho.key = "it-key";
    hub_ = std::make_unique<fakehub::Hub>(ho);
    ASSERT_FALSE(hub_->Start());
    ASSERT_FALSE(fakehub::WritePemFile(files::JoinPath(dir_, "ca.pem"), hub_->Cert().ca_pem));
    setenv("SSL_CERT_FILE", files::JoinPath(dir_, "ca.pem").c_str(), 1);
  }

  void TearDown() override {
    StopClient();
    hub_->Stop();
    unsetenv("SSL_CERT_FILE");
    runtime::SetClock(nullptr);
    tmp_.reset();
    logger::SetOutputForTesting(oldLog_);
    close(devNull_);
  }

  void StartClient() {
    tasks_ = std::make_unique<runtime::TaskRunner>();
    timers_ = std::make_unique<runtime::TimerService>(*tasks_);
    worker_ = std::make_unique<runtime::TaskRunner>();
    traffic_ = std::make_shared<Traffic>();
    client::Options o;
    netapi::NetAPI::Options net;
    net.url = hub_->Url();
    net.reconnect_delay_ms = {100, 100, 100, 100, 100, 100};
    net.clock = &real_;
    net.tasks = tasks_.get();
    o.connection = [this, net, traffic = traffic_](runtime::Context ctx,
                                                   netapi::MessageHandler onMessage,
                                                   netapi::PacketHandler onPacket) {
      netapi::PacketHandler counted = [onPacket, traffic](std::span<const uint8_t> m) {
        onPacket(m);
        traffic->handled.fetch_add(1);
      };
      return std::make_unique<CountingConnection>(
          client::NewNetAPIConnection(std::move(ctx), std::move(onMessage), std::move(counted),
                                      net),
          *worker_, traffic);
    };
    o.tasks = tasks_.get();
    o.timers = timers_.get();
    o.mainQueue = &queue_;
    c_ = client::NewClient(nullptr, 0, "2026_05_18_14", std::move(o));
    ASSERT_EQ(c_->hub().AccessKey(), "it-key");
    c_->StartSession();
  }

  void StopClient() {
    if (!c_) return;
    c_->Exit();
    worker_->Shutdown(-1);  // the loop ends on the client's cancellation
    timers_->Shutdown();
    tasks_->Shutdown(-1);
    while (queue_.Pending() > 0) queue_.Drain();
    c_.reset();
  }

  // Runs the main thread's share (the main queue) until cond holds.
  bool Until(const std::function<bool()>& cond, int64_t timeoutMs = 10000) {
    return testutil::Eventually(
        [&] {
          queue_.Drain();
          return cond();
        },
        timeoutMs);
  }

  // Requests the hub has received (each one is answered with one reply).
  size_t Asked() const { return hub_->Requests().size(); }

  std::vector<assethub::PacketClient> Received(assethub::PacketClientType t) const {
    std::vector<assethub::PacketClient> out;
    for (const auto& r : hub_->Requests()) {
      if (r.decoded && r.packet.P == t) out.push_back(r.packet);
    }
    return out;
  }

  std::vector<int64_t> HistoryDays() const {
    std::vector<int64_t> out;
    for (const auto& p : Received(assethub::PacketClientHistory)) out.push_back(p.T);
    return out;
  }

  bool Covered() const {
    auto start = c_->asset->GetStartTS();
    return !start.err && c_->hub().historyCovers(start.value) && !c_->hub().HistoryInFlight();
  }

  std::string DayFile(int64_t day) const {
    return files::JoinPath(dir_, "cache", kActive.String(), market::TimestampToDayNumber(day));
  }

  // Waits until the session has nothing left to do at the fake clock's time: every request
  // it sent has reached the hub and its reply has been handled, no timer is due, no task runs
  // and the main queue is empty. Requests sent while no connection is up never reach the hub,
  // so a test drops the connection only once the session has settled.
  void Settle() {
    for (;;) {
      const size_t sent = traffic_->sent.load();
      const size_t handled = traffic_->handled.load();
      ASSERT_TRUE(Until([&] { return Asked() >= sent; })) << "a request never reached the hub";
      const size_t asked = Asked();
      ASSERT_TRUE(Until([&] { return traffic_->handled.load() >= asked; }))
          << "a reply never arrived";
      ASSERT_TRUE(timers_->WaitIdle(10'000)) << "background work never settled";
      if (queue_.Pending() == 0 && traffic_->sent.load() == sent &&
          traffic_->handled.load() == handled && Asked() == asked) {
        return;
      }
      queue_.Drain();
    }
  }

  int devNull_ = -1, oldLog_ = -1;
  std::unique_ptr<testutil::TempDir> tmp_;
  std::string dir_;  // tmp_'s path
  runtime::FakeClock clock_{kNow};
  runtime::SystemClock real_;
  std::unique_ptr<fakehub::Hub> hub_;
  std::unique_ptr<runtime::TaskRunner> tasks_;
  std::unique_ptr<runtime::TimerService> timers_;
  std::unique_ptr<runtime::TaskRunner> worker_;  // the connection's loop
  std::shared_ptr<Traffic> traffic_;
  runtime::MainQueue queue_;
  std::unique_ptr<client::Client> c_;
};

TEST_F(SessionNet, LoadsTheViewPollsAndSurvivesADrop) {
  StartClient();
  ASSERT_TRUE(Until([&] { return !c_->hub().Status().appIsLoading; })) << "never connected";
  ASSERT_TRUE(Until([&] { return Covered(); })) << "history never covered the view";
  Settle();

  // The list: the saved default instrument is active.
  EXPECT_EQ(Received(assethub::PacketClientList).size(), 1u);
  EXPECT_EQ(c_->hub().AvailableStockList()->size(), 5u);
  EXPECT_EQ(c_->p->Active(), kActive);
  for (const auto& p : hub_->Requests()) {
    ASSERT_TRUE(p.decoded);
    EXPECT_EQ(p.packet.K, "it-key");
  }

  // Today first, then one earlier day at a time; every past day lands in the cache whole.
  const auto days = HistoryDays();
  ASSERT_GE(days.size(), 2u);
  for (size_t i = 0; i < days.size(); ++i) {
    EXPECT_EQ(days[i], kDay0 - static_cast<int64_t>(i) * kDayMs);
  }
  for (size_t i = 1; i < days.size(); ++i) {
    auto file = market::LoadCandlesSlice(DayFile(days[i]));
    ASSERT_FALSE(file.err) << file.err.message();
    EXPECT_EQ(file.value.size(), 1440u);
  }
  EXPECT_TRUE(files::ReadFromFile(DayFile(kDay0)).err) << "today is never cached";

  // Live updates about once a second.
  ASSERT_TRUE(Until([&] { return c_->hub().NewSecond(); })) << "no update applied";
  const size_t polls = Received(assethub::PacketClientUpdate).size();
  EXPECT_EQ(polls, 1u);
  for (size_t i = 0; i < 3; ++i) {
    // The reply to the last poll re-arms the poll timer from the time it reads; moving the
    // clock meanwhile would put the next poll a second later than the test expects.
    Settle();
    clock_.AdvanceMs(1001);
    ASSERT_TRUE(
        Until([&] { return Received(assethub::PacketClientUpdate).size() == polls + i + 1; }));
  }
  // A new minute reaches the store.
  Settle();
  clock_.AdvanceMs(kMinuteMs);
  const int64_t minute = ext::Module(clock_.NowMs(), kMinuteMs);
  ASSERT_TRUE(Until([&] { return c_->asset->GetAllCandles()->back().OpenTs == minute; }));

  // Statistics one second after the next full minute (the list came at 12:00:00).
  ASSERT_TRUE(Until([&] {
    return !Received(assethub::PacketClientStatList).empty() &&
           !c_->hub().AvailableStockList()->front().StateCandles.empty();
  })) << "no statistics";

  // The hub drops the connection: the session reconnects, asks for the list again and
  // reloads the instrument from an empty store, the past days now from the cache.
  Settle();
  const size_t historyBefore = HistoryDays().size();
  hub_->Drop();
  ASSERT_TRUE(Until([&] { return Received(assethub::PacketClientList).size() == 2; }))
      << "no reconnection";
  ASSERT_TRUE(Until([&] { return !c_->hub().Status().ErrorConnection && Covered(); }));
  Settle();
  const auto after = HistoryDays();
  ASSERT_EQ(after.size(), historyBefore + 1);
  EXPECT_EQ(after.back(), kDay0);
}

TEST_F(SessionNet, SecondRunTakesPastDaysFromTheCache) {
  StartClient();
  ASSERT_TRUE(Until([&] { return Covered(); }));
  Settle();
  const auto first = HistoryDays();
  ASSERT_GE(first.size(), 2u);
  StopClient();

  hub_->Server().ClearRecords();
  StartClient();
  ASSERT_TRUE(Until([&] { return Covered(); }));
  Settle();
  // Only today is asked for; the earlier days come from the cache.
  EXPECT_EQ(HistoryDays(), std::vector<int64_t>{kDay0});
  auto start = c_->asset->GetStartTS();
  ASSERT_FALSE(start.err);
  EXPECT_LE(start.value, first.back());
}

}  // namespace
