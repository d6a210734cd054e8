// The session without a window against the fake hub on loopback: list, statistics, history
// back to the left edge of the view, the day cache, live updates and a dropped connection.
// Time is a fake clock shared by the client and the hub; only the reconnect waits are real.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/asset/asset.h"
#include "client/client/client.h"
#include "client/client/client_options.h"
#include "client/pglobal/pglobal.h"
#include "core/market/dayfile.h"
#include "modules/ext/ext.h"
#include "modules/files/files.h"
#include "modules/logger/logger.h"
#include "modules/runtime/clock.h"
#include "modules/runtime/main_queue.h"
#include "modules/runtime/task_runner.h"
#include "modules/runtime/timer_service.h"
#include "tools/fakehub/hub.h"
#include "tools/fakehub/test_cert.h"

namespace {

constexpr int64_t kMin = 60'000;
constexpr int64_t kDay = 86'400'000;
// Monday 2024-05-06 12:00 UTC.
constexpr int64_t kDay0 = 1'714'953'600'000;
constexpr int64_t kNow = kDay0 + 12 * 3'600'000;
const market::Stock kActive = market::NewStock("INDEXCME_SP_BTC_USD");

class SessionNet : public ::testing::Test {
 protected:
  void SetUp() override {
    devNull_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
    oldLog_ = logger::SetOutputForTesting(devNull_);
    clock_.SetMs(kNow);
    runtime::SetClock(&clock_);

    char tmpl[] = "/tmp/session_net_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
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
    files::RemoveDirAll(dir_);
    logger::SetOutputForTesting(oldLog_);
    close(devNull_);
  }

  void StartClient() {
    tasks_ = std::make_unique<runtime::TaskRunner>();
    timers_ = std::make_unique<runtime::TimerService>(*tasks_);
    client::Options o;
    o.net.url = hub_->Url();
    o.net.reconnect_delay_ms = {100, 100, 100, 100, 100, 100};
    o.net.clock = &real_;
    o.tasks = tasks_.get();
    o.timers = timers_.get();
    o.mainQueue = &queue_;
    c_ = client::NewClient(nullptr, 0, "2026_05_18_14", std::move(o));
    ASSERT_EQ(c_->accessKey, "it-key");
    c_->StartSession();
  }

  void StopClient() {
    if (!c_) return;
    c_->Exit();
    timers_->Shutdown();
    tasks_->Shutdown(-1);
    while (queue_.Pending() > 0) queue_.Drain();
    c_.reset();
  }

  // Runs the main thread's share (the main queue) until cond holds.
  bool Until(const std::function<bool()>& cond, int64_t timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      queue_.Drain();
      if (cond()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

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
    return !start.err && c_->historyCovers(start.value) && !c_->session.HistoryReqIsProcess.load();
  }

  std::string DayFile(int64_t day) const {
    return files::JoinPath(dir_, "cache", kActive.String(), market::TimestampToDayNumber(day));
  }

  // Waits until the client has been quiet for a moment.
  void Settle() {
    int quiet = 0;
    Until([&] {
      quiet = tasks_->Live() <= 1 ? quiet + 1 : 0;  // the hub worker always runs
      return quiet >= 40;
    });
  }

  int devNull_ = -1, oldLog_ = -1;
  std::string dir_;
  runtime::FakeClock clock_{kNow};
  runtime::SystemClock real_;
  std::unique_ptr<fakehub::Hub> hub_;
  std::unique_ptr<runtime::TaskRunner> tasks_;
  std::unique_ptr<runtime::TimerService> timers_;
  runtime::MainQueue queue_;
  std::unique_ptr<client::Client> c_;
};

TEST_F(SessionNet, LoadsTheViewPollsAndSurvivesADrop) {
  StartClient();
  ASSERT_TRUE(Until([&] { return !c_->Status().appIsLoading; })) << "never connected";
  ASSERT_TRUE(Until([&] { return Covered(); })) << "history never covered the view";
  Settle();

  // The list: the saved default instrument is active.
  EXPECT_EQ(Received(assethub::PacketClientList).size(), 1u);
  EXPECT_EQ(c_->AvailableStockList()->size(), 5u);
  EXPECT_EQ(c_->p->Active(), kActive);
  for (const auto& p : hub_->Requests()) {
    ASSERT_TRUE(p.decoded);
    EXPECT_EQ(p.packet.K, "it-key");
  }

  // Today first, then one earlier day at a time; every past day lands in the cache whole.
  const auto days = HistoryDays();
  ASSERT_GE(days.size(), 2u);
  for (size_t i = 0; i < days.size(); ++i) {
    EXPECT_EQ(days[i], kDay0 - static_cast<int64_t>(i) * kDay);
  }
  for (size_t i = 1; i < days.size(); ++i) {
    auto file = market::LoadCandlesSlice(DayFile(days[i]));
    ASSERT_FALSE(file.err) << file.err.message();
    EXPECT_EQ(file.value.size(), 1440u);
  }
  EXPECT_TRUE(files::ReadFromFile(DayFile(kDay0)).err) << "today is never cached";

  // Live updates about once a second.
  ASSERT_TRUE(Until([&] { return c_->session.updateNewSecond.load(); })) << "no update applied";
  const size_t polls = Received(assethub::PacketClientUpdate).size();
  EXPECT_EQ(polls, 1u);
  for (size_t i = 0; i < 3; ++i) {
    clock_.AdvanceMs(1001);
    ASSERT_TRUE(
        Until([&] { return Received(assethub::PacketClientUpdate).size() == polls + i + 1; }));
  }
  // A new minute reaches the store.
  clock_.AdvanceMs(kMin);
  const int64_t minute = ext::Module(clock_.NowMs(), kMin);
  ASSERT_TRUE(Until([&] { return c_->asset->GetAllCandles()->back().OpenTs == minute; }));

  // Statistics one second after the next full minute (the list came at 12:00:00).
  ASSERT_TRUE(Until([&] {
    return !Received(assethub::PacketClientStatList).empty() &&
           !c_->AvailableStockList()->front().StateCandles.empty();
  })) << "no statistics";

  // The hub drops the connection: the session reconnects, asks for the list again and
  // reloads the instrument from an empty store, the past days now from the cache.
  const size_t historyBefore = HistoryDays().size();
  hub_->Drop();
  ASSERT_TRUE(Until([&] { return Received(assethub::PacketClientList).size() == 2; }))
      << "no reconnection";
  ASSERT_TRUE(Until([&] { return !c_->Status().ErrorConnection && Covered(); }));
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
