// The hub connection against a scripted TLS WebSocket server on loopback. Reconnect waits go
// through a recording clock that returns at once, so the built-in delays are checked exactly
// without waiting for them; read deadlines and bounds are shortened.
#include "client/netapi/netapi.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "modules/logger/logger.h"
#include "testutil/log_capture.h"
#include "testutil/temp_dir.h"
#include "tools/fakehub/test_cert.h"
#include "tools/fakehub/ws_server.h"

namespace netapi {
namespace {

using fakehub::Mode;
using fakehub::WsServer;
using namespace std::chrono_literals;

// Copies the characters of a string into a byte vector; used both to build payloads and to compare
// what the hub received.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The reconnect waits a worker asked for, in ms; each returns at once (or reports the stop).
class RecordingClock : public runtime::Clock {
 public:
  // Time readings go to the real system clock, so deadlines the worker computes stay real; only
  // the waits are faked.
  int64_t NowMs() const override { return sys_.NowMs(); }
  int64_t MonotonicNs() const override { return sys_.MonotonicNs(); }
  void SleepMs(int64_t ms) const override { Note(ms); }
  // Records the time left until the deadline, rounded up to whole ms. A deadline set for 1000 ms
  // that is reached a little later, say 999.7 ms ahead, still records 1000: (999700000 + 999999) /
  // 1000000 = 1000. This is why the tests can compare waits exactly. It never sleeps; true means
  // the wait completed, false reports that a stop was requested.
  bool SleepUntilNs(int64_t deadline_ns, std::stop_token stop) const override {
    int64_t left = deadline_ns - sys_.MonotonicNs();
    Note((left + 999999) / 1000000);
    return !stop.stop_requested();
  }
  // Returns a copy under the lock, so the test thread can read while a worker appends.
  std::vector<int64_t> Waits() const {
    std::lock_guard lk(mu_);
    return waits_;
  }
  // Called with the number of waits so far, before the wait returns.
  void OnWait(std::function<void(size_t)> f) { on_wait_ = std::move(f); }

 private:
  // The count is taken under the lock, so each call sees its own position. The callback runs after
  // the lock is released, which lets it call Waits or start a server without deadlocking on mu_.
  void Note(int64_t ms) const {
    size_t n;
    {
      std::lock_guard lk(mu_);
      waits_.push_back(ms);
      n = waits_.size();
    }
    if (on_wait_) on_wait_(n);
  }
  runtime::SystemClock sys_;
  // The mutex and the list are mutable because recording happens inside const overrides.
  mutable std::mutex mu_;
  mutable std::vector<int64_t> waits_;
  std::function<void(size_t)> on_wait_;
};

using testutil::LogCapture;

// Collects events and packets that handlers report from other threads. Every append notifies cv_,
// so WaitEvent and WaitPackets wake up and check their condition again.
class Recorder {
 public:
  void Event(MessageType t) {
    {
      std::lock_guard lk(mu_);
      events_.push_back(t);
    }
    cv_.notify_all();
  }
  void Packet(std::span<const uint8_t> p) {
    {
      std::lock_guard lk(mu_);
      packets_.emplace_back(p.begin(), p.end());
    }
    cv_.notify_all();
  }
  int Count(MessageType t) const {
    std::lock_guard lk(mu_);
    return static_cast<int>(std::count(events_.begin(), events_.end(), t));
  }
  // True once at least n events of type t are recorded within the timeout. Earlier events count
  // too, so n is a running total and not a number of new arrivals.
  bool WaitEvent(MessageType t, int n, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, timeout,
                        [&] { return std::count(events_.begin(), events_.end(), t) >= n; });
  }
  // True once at least n packets in all have arrived within the timeout.
  bool WaitPackets(size_t n, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, timeout, [&] { return packets_.size() >= n; });
  }
  std::vector<std::vector<uint8_t>> Packets() const {
    std::lock_guard lk(mu_);
    return packets_;
  }
  size_t EventCount() const {
    std::lock_guard lk(mu_);
    return events_.size();
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<MessageType> events_;
  std::vector<std::vector<uint8_t>> packets_;
};

// What one case of a table needs; the runner is declared last so that it is joined before
// the recorder it calls goes away.
struct Rig {
  Recorder rec;
  LogCapture log;
  runtime::Context ctx;
  runtime::TaskRunner tasks;
  // The handler captures this, so the Rig must outlive any NetAPI given this handler.
  MessageHandler Events() {
    return [this](MessageType t) { rec.Event(t); };
  }
};

// A port nothing listens on (bound once, then released).
uint16_t ClosedPort() {
  boost::asio::io_context ioc;
  // Port 0 lets the system pick a free port. The acceptor closes on return, which leaves the port
  // unused.
  boost::asio::ip::tcp::acceptor a(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

class NetApiTest : public ::testing::Test {
 protected:
  // One trusted CA for the whole program, named by SSL_CERT_FILE before any thread starts.
  static void SetUpTestSuite() {
    auto ca = fakehub::MakeTestCa();
    ASSERT_FALSE(ca.err) << ca.err.message();
    // Kept on the heap behind static pointers so they last for the whole suite; TearDownTestSuite
    // deletes them.
    ca_ = new fakehub::TestCa(ca.value);
    auto cert = fakehub::MakeServerCert(*ca_, {"localhost"}, {"127.0.0.1"});
    ASSERT_FALSE(cert.err) << cert.err.message();
    cert_ = new fakehub::TestCert(cert.value);
    dir_ = new testutil::TempDir("netapi-test");
    std::string ca_file = dir_->Join("ca.pem");
    ASSERT_FALSE(fakehub::WritePemFile(ca_file, ca_->cert_pem));
    // The 1 overwrites any value already set in the environment.
    setenv("SSL_CERT_FILE", ca_file.c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete cert_;
    delete ca_;
  }

  // The connection is closed, the context cancelled and the worker joined before members are
  // destroyed; then the task runner is shut down so queued events finish while rec_ still exists.
  void TearDown() override {
    if (api_) {
      api_->CloseConn();
      ctx_.Cancel();
      if (worker_.joinable()) worker_.join();
    }
    tasks_.Shutdown(5000);
  }

  // Starts a trusted server in mode m.
  std::unique_ptr<WsServer> Server(Mode m = Mode::kNormal, WsServer::Options o = {}) {
    // An empty certificate means none was given, so the suite's trusted certificate is used.
    if (o.cert.cert_pem.empty()) o.cert = *cert_;
    auto s = std::make_unique<WsServer>(o);
    s->SetMode(m);
    // Start returns an error value, which is false on success.
    EXPECT_FALSE(s->Start());
    return s;
  }

  // The dial, read and write bounds are shortened to 3 s and the close bound to 500 ms so failures
  // end quickly; clock_ makes reconnect waits instant and records them.
  NetAPI::Options Opts(const std::string& url) {
    NetAPI::Options o;
    o.url = url;
    o.tasks = &tasks_;
    o.clock = &clock_;
    o.read_deadline_ms = 3000;
    o.dial_bound_ms = 3000;
    o.write_bound_ms = 3000;
    o.close_bound_ms = 500;
    return o;
  }

  // A handler that is not given stays an empty std::function.
  void Make(NetAPI::Options o, bool with_message = true, bool with_packet = true) {
    MessageHandler mh;
    PacketHandler ph;
    if (with_message) mh = [this](MessageType t) { rec_.Event(t); };
    if (with_packet) ph = [this](std::span<const uint8_t> p) { rec_.Packet(p); };
    api_ = std::make_unique<NetAPI>(ctx_, mh, ph, std::move(o));
  }

  // done_ is set only after StartLoop returns, so WaitStopped tells whether the loop has ended.
  void Run() {
    worker_ = std::thread([this] {
      api_->StartLoop();
      {
        std::lock_guard lk(done_mu_);
        done_ = true;
      }
      done_cv_.notify_all();
    });
  }

  bool WaitStopped(std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lk(done_mu_);
    return done_cv_.wait_for(lk, timeout, [&] { return done_; });
  }

  static fakehub::TestCa* ca_;
  static fakehub::TestCert* cert_;
  static testutil::TempDir* dir_;

  LogCapture log_;
  Recorder rec_;
  RecordingClock clock_;
  runtime::Context ctx_;
  runtime::TaskRunner tasks_;
  std::unique_ptr<NetAPI> api_;
  std::thread worker_;
  std::mutex done_mu_;
  std::condition_variable done_cv_;
  bool done_ = false;
};

fakehub::TestCa* NetApiTest::ca_ = nullptr;
fakehub::TestCert* NetApiTest::cert_ = nullptr;
testutil::TempDir* NetApiTest::dir_ = nullptr;

// Values 0 to 5 each have their own text; any other value, such as 6 or -1, gives "unknown".
TEST(ErrorTypeTest, Texts) {
  const std::map<int, std::string> cases = {
      {0, "handler_empty"},
      {1, "conn_error"},
      {2, "read_error"},
      {3, "read_timeout"},
      {4, "read_context_cancellation"},
      {5, "read_closed_by_server"},
      {6, "unknown"},
      {-1, "unknown"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(String(static_cast<ErrorType>(value)), text) << value;
  }
}

// A missing handler ends StartLoop before any dial, so the server accepts nothing and nothing is
// logged. MessageClosed is reported only in the case where the message handler exists.
TEST_F(NetApiTest, MissingHandlerStopsWithoutDialling) {
  struct Case {
    bool message, packet, closed_event;
  };
  for (Case c : {Case{false, true, false}, Case{true, false, true}, Case{false, false, false}}) {
    auto srv = Server();
    Rig rig;
    auto& rec = rig.rec;
    auto& tasks = rig.tasks;
    MessageHandler mh;
    if (c.message) mh = rig.Events();
    PacketHandler ph;
    if (c.packet) ph = [](std::span<const uint8_t>) {};
    auto o = Opts(srv->Url());
    o.tasks = &tasks;
    NetAPI api(rig.ctx, mh, ph, o);
    // Called on the test thread because the loop ends without a connection.
    api.StartLoop();  // returns by itself
    if (c.closed_event) {
      EXPECT_TRUE(rec.WaitEvent(MessageClosed, 1));
    }
    // Shutdown runs any queued events before they are counted.
    tasks.Shutdown(5000);
    EXPECT_EQ(rec.EventCount(), c.closed_event ? 1u : 0u);
    EXPECT_EQ(srv->Accepted(), 0);
    EXPECT_EQ(rig.log.Text(), "");
  }
}

TEST_F(NetApiTest, DeliversBinaryInOrderIgnoresTextAndKeepsEventsOffTheWorker) {
  auto srv = Server();
  // An event handler that blocks must not hold up reading.
  std::mutex gate_mu;
  std::condition_variable gate_cv;
  bool open = false;
  MessageHandler mh = [&](MessageType t) {
    rec_.Event(t);
    // Only the connect event blocks; the gate opens after every packet has arrived.
    if (t == MessageConnect) {
      std::unique_lock lk(gate_mu);
      gate_cv.wait(lk, [&] { return open; });
    }
  };
  api_ = std::make_unique<NetAPI>(
      ctx_, mh, [this](std::span<const uint8_t> p) { rec_.Packet(p); }, Opts(srv->Url()));
  Run();
  ASSERT_TRUE(srv->WaitFor([&] { return srv->Live() == 1; }, 5000));
  // The handler is held from here on: every packet below comes while it blocks.
  ASSERT_TRUE(rec_.WaitEvent(MessageConnect, 1));

  // 125, 126 and 127 straddle the WebSocket switch from a 7-bit to a 16-bit length, and 65535 and
  // 65536 the switch to a 64-bit length; 1048576 is at the size limit that
  // BrokenConnectionIsLoggedAndRedialled exceeds by one byte.
  const std::vector<size_t> sizes = {0, 1, 125, 126, 127, 65535, 65536, 300000, 1048576};
  std::vector<std::vector<uint8_t>> sent;
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::vector<uint8_t> b(sizes[i]);
    // The pattern k * 31 + i differs between messages, so reordered or mixed-up payloads fail the
    // comparison.
    for (size_t k = 0; k < b.size(); ++k) b[k] = static_cast<uint8_t>(k * 31 + i);
    // A text frame comes before each binary one; none of them may reach the packet handler.
    srv->SendTextToAll("text " + std::to_string(i));
    srv->SendBinaryToAll(b);
    sent.push_back(std::move(b));
  }
  ASSERT_TRUE(rec_.WaitPackets(sent.size()));
  {
    std::lock_guard lk(gate_mu);
    open = true;
  }
  gate_cv.notify_all();
  // Exact equality proves the order, the sizes and that no text frame got through.
  EXPECT_EQ(rec_.Packets(), sent);
  EXPECT_EQ(rec_.Count(MessageConnect), 1);
  EXPECT_EQ(rec_.Count(MessageDisconnect), 0);
  EXPECT_EQ(log_.Text(), "");
}

// Twenty ticks, 100 ms apart, span 2 s, more than two 800 ms deadlines. No timeout therefore means
// that text frames renew the read deadline even though they are not delivered.
TEST_F(NetApiTest, TextMessagesCountAsTraffic) {
  auto srv = Server();
  auto o = Opts(srv->Url());
  o.read_deadline_ms = 800;
  Make(o);
  Run();
  ASSERT_TRUE(rec_.WaitEvent(MessageConnect, 1));
  for (int i = 0; i < 20; ++i) {  // 2 s of text, each well within the deadline
    srv->SendTextToAll("tick");
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(log_.Count("read_timeout"), 0u);
  EXPECT_EQ(rec_.Count(MessageDisconnect), 0);
  EXPECT_TRUE(rec_.Packets().empty());
}

TEST_F(NetApiTest, SilentHubTimesOutClosesAndRedialsAfterOneSecond) {
  auto srv = Server(Mode::kSilent);
  auto o = Opts(srv->Url());
  o.read_deadline_ms = 200;
  Make(o);
  Run();
  // A second connect proves that the client dialled again after the timeout.
  ASSERT_TRUE(rec_.WaitEvent(MessageConnect, 2));
  EXPECT_GE(log_.Count("read_timeout no message within 200 ms\n"), 1u);
  EXPECT_TRUE(rec_.WaitEvent(MessageDisconnect, 1));
  EXPECT_TRUE(rec_.WaitEvent(MessageReconnect, 1));
  ASSERT_FALSE(clock_.Waits().empty());
  EXPECT_EQ(clock_.Waits()[0], 1000);
  // The timed-out connection was closed with a close frame, not just dropped.
  ASSERT_TRUE(srv->WaitFor([&] { return !srv->Closes().empty(); }, 3000));
  EXPECT_EQ(srv->Closes()[0].code, 1000);
  EXPECT_EQ(srv->Closes()[0].reason, "close");
}

TEST_F(NetApiTest, ClosedPortWaitsFiveTimesThenCloses) {
  // The loop runs out of the five reconnect waits and the sixth failed dial ends it: six
  // conn_error lines, six disconnects, five reconnects and one Closed.
  Make(Opts("wss://127.0.0.1:" + std::to_string(ClosedPort())));
  Run();
  ASSERT_TRUE(WaitStopped());
  ASSERT_TRUE(rec_.WaitEvent(MessageClosed, 1));
  tasks_.Shutdown(5000);
  EXPECT_EQ(clock_.Waits(), (std::vector<int64_t>{1000, 5000, 10000, 15000, 30000}));
  // Every failed dial logs "conn_error" alone, the sixth included.
  EXPECT_EQ(log_.Count("conn_error\n"), 6u);
  EXPECT_EQ(log_.Count("conn_error"), 6u);
  EXPECT_EQ(rec_.Count(MessageDisconnect), 6);
  EXPECT_EQ(rec_.Count(MessageReconnect), 5);
  EXPECT_EQ(rec_.Count(MessageClosed), 1);
  EXPECT_EQ(rec_.Count(MessageConnect), 0);
}

TEST_F(NetApiTest, SuccessAfterFifthFailureResetsTheCount) {
  uint16_t port = ClosedPort();
  std::unique_ptr<WsServer> srv;
  clock_.OnWait([&](size_t n) {
    // The fifth wait is recorded before the sixth dial, so that dial finds the server on the same
    // port.
    if (n == 5) {  // the hub comes up during the 30 s wait
      WsServer::Options so;
      so.port = port;
      srv = Server(Mode::kNormal, so);
    }
  });
  Make(Opts("wss://127.0.0.1:" + std::to_string(port)));
  Run();
  ASSERT_TRUE(rec_.WaitEvent(MessageConnect, 1));
  // Dropping the connection causes a new wait; 1000 ms again shows that the success reset the
  // failure count.
  srv->DropAll();
  ASSERT_TRUE(rec_.WaitEvent(MessageConnect, 2));
  EXPECT_EQ(clock_.Waits(), (std::vector<int64_t>{1000, 5000, 10000, 15000, 30000, 1000}));
  EXPECT_EQ(rec_.Count(MessageClosed), 0);
}

TEST_F(NetApiTest, HubThatDropsEveryConnectionIsRedialledEverySecond) {
  // Each handshake counts as a success, so the count resets after every drop and no wait grows
  // past 1000 ms.
  auto srv = Server(Mode::kDropAfterHandshake);
  Make(Opts(srv->Url()));
  Run();
  ASSERT_TRUE(rec_.WaitEvent(MessageConnect, 10));
  EXPECT_EQ(rec_.Count(MessageClosed), 0);
  api_->CloseConn();
  ASSERT_TRUE(WaitStopped());
  auto waits = clock_.Waits();
  // Ten connects mean at least nine waits between them.
  ASSERT_GE(waits.size(), 9u);
  for (int64_t w : waits) EXPECT_EQ(w, 1000);
}

// However the hub ends the connection, the read ends well before its deadline, whatever the hub
// does next: a close it starts and never finishes included, and a frame declaring more than the
// size limit, of which only the header is sent (so nothing sized by the declared length may be
// allocated).
TEST_F(NetApiTest, BrokenConnectionIsLoggedAndRedialled) {
  // Both hold cases must produce this same line, whether or not the TCP link stays open.
  const std::string held =
      "read_closed_by_server received close frame: status 4001, reason \"held\"\n";
  const std::string too_big =
      "read_error read: The WebSocket message exceeded the locally configured limit\n";
  struct Case {
    const char* name;
    std::function<void(WsServer&)> act;
    std::string line;  // start of the error line
  };
  const std::vector<Case> cases = {
      {"close status", [](WsServer& s) { s.CloseAll(4000, "bye"); },
       "read_closed_by_server received close frame: status 4000, reason \"bye\"\n"},
      {"close status, then a truncated TLS stream",
       [](WsServer& s) { s.CloseAndCutAll(4002, "gone"); },
       "read_closed_by_server received close frame: status 4002, reason \"gone\"\n"},
      {"normal close", [](WsServer& s) { s.CloseAll(1000, ""); },
       "read_closed_by_server received close frame: status 1000"},
      {"oversized", [](WsServer& s) { s.SendBinaryToAll(std::vector<uint8_t>(1048577, 7)); },
       too_big},
      {"dropped", [](WsServer& s) { s.DropAll(); }, "read_error read: "},
      {"close status, then silence", [](WsServer& s) { s.CloseAndHoldAll(4001, "held", false); },
       held},
      {"close status, then TCP kept open without a TLS close",
       [](WsServer& s) { s.CloseAndHoldAll(4001, "held", true); }, held},
      {"frame declaring 100 MB", [](WsServer& s) { s.SendFrameHeaderAll(100'000'000); }, too_big},
      {"frame declaring 2^63 bytes", [](WsServer& s) { s.SendFrameHeaderAll(uint64_t{1} << 63); },
       too_big},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto srv = Server();
    Rig rig;
    auto& rec = rig.rec;
    auto& log = rig.log;
    auto o = Opts(srv->Url());
    // A 10 s deadline, far above the 2.5 s checked below, means that no disconnect can come from
    // the read timeout.
    o.read_deadline_ms = 10000;
    // Restores the library default close bound instead of the shortened 500 ms, so the 2.5 s check
    // runs against the real setting.
    o.close_bound_ms = NetAPI::Options{}.close_bound_ms;
    o.tasks = &rig.tasks;
    NetAPI api(
        rig.ctx, rig.Events(), [&](std::span<const uint8_t> p) { rec.Packet(p); }, o);
    std::thread w([&] { api.StartLoop(); });
    ASSERT_TRUE(rec.WaitEvent(MessageConnect, 1));
    ASSERT_TRUE(srv->WaitFor([&] { return srv->Live() == 1; }, 3000));
    // Timing starts when the hub acts, not when the client connected.
    const auto acted = std::chrono::steady_clock::now();
    c.act(*srv);
    EXPECT_TRUE(rec.WaitEvent(MessageDisconnect, 1, 15s));
    EXPECT_LT(std::chrono::steady_clock::now() - acted, 2500ms) << log.Text();
    EXPECT_TRUE(rec.WaitEvent(MessageConnect, 2));
    api.CloseConn();
    w.join();
    rig.tasks.Shutdown(5000);  // every event has run
    EXPECT_EQ(log.Count(c.line), 1u) << log.Text();
    // A broken connection gives exactly one error line and no second one from the close that
    // follows.
    EXPECT_EQ(log.Count("ERROR"), 1u) << log.Text();
    EXPECT_TRUE(rec.Packets().empty());
    EXPECT_EQ(rec.Count(MessageDisconnect), 1);
    EXPECT_EQ(rec.Count(MessageReconnect), 1);
  }
  // Every case shares clock_ and reconnects once, so there is one 1000 ms wait per case.
  EXPECT_EQ(clock_.Waits(), std::vector<int64_t>(cases.size(), 1000));
}

// A close from the client's side sends status 1000 with reason "close", reports Closed without
// Disconnect, logs nothing and never dials again, as Upgraded shows.
TEST_F(NetApiTest, CloseConnWhileConnectedSendsCloseAndStopsQuietly) {
  auto srv = Server();
  Make(Opts(srv->Url()));
  Run();
  ASSERT_TRUE(rec_.WaitEvent(MessageConnect, 1));
  api_->CloseConn();
  api_->CloseConn();  // a second call changes nothing
  ASSERT_TRUE(WaitStopped(2s));
  ASSERT_TRUE(rec_.WaitEvent(MessageClosed, 1));
  ASSERT_TRUE(srv->WaitFor([&] { return !srv->Closes().empty(); }, 3000));
  EXPECT_EQ(srv->Closes()[0].code, 1000);
  EXPECT_EQ(srv->Closes()[0].reason, "close");
  tasks_.Shutdown(5000);
  EXPECT_EQ(rec_.Count(MessageDisconnect), 0);
  EXPECT_EQ(rec_.Count(MessageClosed), 1);
  EXPECT_EQ(log_.Text(), "");
  EXPECT_EQ(srv->Upgraded(), 1);
}

// The client's exit: CloseConn and at once the cancellation of the context the loop watches.
// The close frame must still go out with the normal status instead of the TCP link being cut.
TEST_F(NetApiTest, CloseConnThenCancelAtOnceStillSendsTheNormalClose) {
  auto srv = Server();
  Make(Opts(srv->Url()));
  Run();
  ASSERT_TRUE(rec_.WaitEvent(MessageConnect, 1));
  api_->CloseConn();
  ctx_.Cancel();
  ASSERT_TRUE(WaitStopped(2s));
  ASSERT_TRUE(srv->WaitFor([&] { return !srv->Closes().empty(); }, 3000));
  // Exactly one close frame; cancelling after CloseConn must not add a second one or cut the link.
  ASSERT_EQ(srv->Closes().size(), 1u);
  EXPECT_EQ(srv->Closes()[0].code, 1000);
  EXPECT_EQ(srv->Closes()[0].reason, "close");
  tasks_.Shutdown(5000);
  EXPECT_EQ(rec_.Count(MessageDisconnect), 0);
  EXPECT_EQ(srv->Upgraded(), 1);
}

TEST_F(NetApiTest, StopWhileDiallingEndsTheDialQuietly) {
  struct Case {
    const char* name;
    bool close_conn, cancel;
  };
  for (Case c : {Case{"CloseConn", true, false}, Case{"cancel", false, true},
                 Case{"CloseConn then cancel", true, true}}) {
    SCOPED_TRACE(c.name);
    // The server accepts TCP but never finishes the handshake, so the dial is in progress when the
    // stop comes.
    auto srv = Server(Mode::kStallHandshake);
    Rig rig;
    auto& rec = rig.rec;
    auto& log = rig.log;
    auto& ctx = rig.ctx;
    auto o = Opts(srv->Url());
    // With a 30 s dial bound, only the stop can end the dial within the 5 s checked below.
    o.dial_bound_ms = 30000;
    o.tasks = &rig.tasks;
    NetAPI api(
        ctx, rig.Events(), [](std::span<const uint8_t>) {}, o);
    auto started = std::chrono::steady_clock::now();
    std::thread w([&] { api.StartLoop(); });
    // Stopping after the TCP accept puts the stop inside the TLS or WebSocket handshake.
    ASSERT_TRUE(srv->WaitFor([&] { return srv->Accepted() == 1; }, 3000));
    if (c.close_conn) api.CloseConn();
    if (c.cancel) ctx.Cancel();
    w.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    rig.tasks.Shutdown(5000);
    EXPECT_EQ(rec.Count(MessageClosed), 1);
    EXPECT_EQ(rec.Count(MessageConnect), 0);
    EXPECT_EQ(rec.Count(MessageDisconnect), 0);
    EXPECT_EQ(log.Text(), "");
  }
}

// Cancelling the context alone ends a live connection with Closed, no Disconnect and no log line.
TEST_F(NetApiTest, CancelWhileConnectedStopsQuietly) {
  auto srv = Server();
  Make(Opts(srv->Url()));
  Run();
  ASSERT_TRUE(rec_.WaitEvent(MessageConnect, 1));
  ctx_.Cancel();
  ASSERT_TRUE(WaitStopped(2s));
  tasks_.Shutdown(5000);
  EXPECT_EQ(rec_.Count(MessageClosed), 1);
  EXPECT_EQ(rec_.Count(MessageDisconnect), 0);
  EXPECT_EQ(log_.Text(), "");
}

TEST_F(NetApiTest, DialIsBounded) {
  auto srv = Server(Mode::kStallHandshake);
  auto o = Opts(srv->Url());
  // With this two-entry delay list the loop gives up after two dials, each ended by the 200 ms
  // bound; the waits are instant, so the whole run stays well under 3 s.
  o.dial_bound_ms = 200;
  o.reconnect_delay_ms = {1000, 5000};
  Make(o);
  auto started = std::chrono::steady_clock::now();
  Run();
  ASSERT_TRUE(WaitStopped());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_EQ(log_.Count("conn_error\n"), 2u);
  EXPECT_EQ(srv->Accepted(), 2);
}

TEST_F(NetApiTest, SendWithoutConnectionIsDroppedSilently) {
  auto srv = Server();
  Make(Opts(srv->Url()));
  // Sends with no live connection, before the worker starts and after it stops, are dropped with
  // no error event and no log line.
  api_->SendBinaryPacket(Bytes("before"));  // no worker yet
  Run();
  ASSERT_TRUE(rec_.WaitEvent(MessageConnect, 1));
  api_->SendBinaryPacket(Bytes("during"));
  ASSERT_TRUE(srv->WaitFor([&] { return srv->MessageCount() == 1; }, 3000));
  api_->CloseConn();
  ASSERT_TRUE(WaitStopped());
  api_->SendBinaryPacket(Bytes("after"));  // worker stopped
  ASSERT_TRUE(rec_.WaitEvent(MessageClosed, 1));
  tasks_.Shutdown(5000);
  EXPECT_EQ(rec_.Count(MessageErrorSend), 0);
  EXPECT_EQ(rec_.EventCount(), 2u);  // connect, closed
  EXPECT_EQ(log_.Text(), "");
  auto msgs = srv->Messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].data, Bytes("during"));
  EXPECT_TRUE(msgs[0].binary);
}

TEST_F(NetApiTest, CertificateMustBeTrustedAndNameTheHost) {
  auto other_ca = fakehub::MakeTestCa();
  ASSERT_FALSE(other_ca.err);
  auto untrusted = fakehub::MakeServerCert(other_ca.value, {"localhost"}, {"127.0.0.1"});
  auto wrong_host = fakehub::MakeServerCert(*ca_, {"other.example"}, {"127.0.0.2"});
  ASSERT_FALSE(untrusted.err);
  ASSERT_FALSE(wrong_host.err);
  struct Case {
    const char* name;
    fakehub::TestCert cert;
    std::string host;
    bool connects;
    // Expected server names: a dial by IP sends none, a dial by name sends "localhost".
    std::vector<std::string> sni;
  };
  const std::vector<Case> cases = {
      {"trusted, by IP", *cert_, "127.0.0.1", true, {}},
      {"trusted, by name", *cert_, "localhost", true, {"localhost"}},
      {"untrusted CA", untrusted.value, "127.0.0.1", false, {}},
      {"untrusted CA, by name", untrusted.value, "localhost", false, {"localhost"}},
      {"other host", wrong_host.value, "127.0.0.1", false, {}},
      {"other host, by name", wrong_host.value, "localhost", false, {"localhost"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WsServer::Options so;
    so.cert = c.cert;
    auto srv = Server(Mode::kNormal, so);
    Rig rig;
    auto& rec = rig.rec;
    auto& log = rig.log;
    auto o = Opts("wss://" + c.host + ":" + std::to_string(srv->Port()));
    // Each failing case dials twice, giving the two conn_error lines checked below.
    o.reconnect_delay_ms = {1000, 5000};  // two attempts
    o.tasks = &rig.tasks;
    NetAPI api(
        rig.ctx, rig.Events(), [](std::span<const uint8_t>) {}, o);
    std::thread w([&] { api.StartLoop(); });
    if (c.connects) {
      EXPECT_TRUE(rec.WaitEvent(MessageConnect, 1));
      api.CloseConn();
    }
    w.join();
    rig.tasks.Shutdown(5000);
    if (c.connects) {
      EXPECT_EQ(log.Text(), "");
    } else {
      EXPECT_EQ(log.Count("conn_error\n"), 2u);
      EXPECT_EQ(srv->Upgraded(), 0);
      EXPECT_EQ(rec.Count(MessageConnect), 0);
    }
    auto names = srv->ServerNames();
    // Only the first recorded name is compared, because repeated dials record it again.
    if (!names.empty()) names.resize(1);
    EXPECT_EQ(names, c.sni);
  }
}

TEST_F(NetApiTest, WriteToHubThatStopsReadingIsBounded) {
  // The server stops reading, so client writes fill the socket buffers and then block.
  auto srv = Server(Mode::kStopReading);
  auto o = Opts(srv->Url());
  o.write_bound_ms = 300;
  Make(o);
  Run();
  ASSERT_TRUE(rec_.WaitEvent(MessageConnect, 1));
  std::vector<uint8_t> big(1 << 20, 1);
  auto started = std::chrono::steady_clock::now();
  int sends = 0;
  // Sends 1 MiB at a time until a send error is reported, at most 200 times.
  while (rec_.Count(MessageErrorSend) == 0 && sends < 200) {
    api_->SendBinaryPacket(big);
    ++sends;
    // Each send ends within its bound (plus scheduling slack).
    ASSERT_LT(std::chrono::steady_clock::now() - started, 20s);
  }
  ASSERT_TRUE(rec_.WaitEvent(MessageErrorSend, 1));
  // The stuck connection was cut, so the worker notices and dials again.
  ASSERT_TRUE(rec_.WaitEvent(MessageConnect, 2));
  // The cut shows up once on the worker's read as read_error, and it is the only error line.
  EXPECT_EQ(log_.Count("read_error"), 1u);
  EXPECT_EQ(log_.Count("ERROR"), 1u);
}

TEST_F(NetApiTest, BackToBackRequestsAreNotHeldBack) {
  // The client often sends two small requests at once (an update and a history request).
  // A hub that has been answering delays its acknowledgements; the second request must not
  // wait for the acknowledgement of the first (about 40 ms with Nagle's algorithm).
  auto srv = Server();
  // Echoes each message back as one binary reply, so every warm-up request gets an answer.
  srv->SetHandler([](uint64_t, std::span<const uint8_t> d) {
    return std::vector<fakehub::Outgoing>{{true, {d.begin(), d.end()}}};
  });
  Make(Opts(srv->Url()));
  Run();
  ASSERT_TRUE(rec_.WaitEvent(MessageConnect, 1));
  std::vector<std::chrono::nanoseconds> delays;
  for (int i = 0; i < 15; ++i) {
    srv->SetMode(Mode::kNormal);
    for (int k = 0; k < 3; ++k) {  // a few answered requests
      size_t replies = rec_.Packets().size();
      api_->SendBinaryPacket(Bytes("warm"));
      ASSERT_TRUE(rec_.WaitPackets(replies + 1));
    }
    // Silent mode leaves the pair unanswered, so the timing covers only their delivery.
    srv->SetMode(Mode::kSilent);
    size_t before = srv->MessageCount();
    auto start = std::chrono::steady_clock::now();
    api_->SendBinaryPacket(Bytes("first " + std::to_string(i)));
    api_->SendBinaryPacket(Bytes("second " + std::to_string(i)));
    ASSERT_TRUE(srv->WaitFor([&] { return srv->MessageCount() == before + 2; }, 3000));
    delays.push_back(std::chrono::steady_clock::now() - start);
  }
  std::sort(delays.begin(), delays.end());
  // The median of 15 rounds tolerates a few slow rounds caused by scheduling.
  EXPECT_LT(delays[delays.size() / 2], 15ms) << "median delivery of a pair";
}

TEST_F(NetApiTest, ConcurrentSendersWhileTheHubPingsAndSends) {
  WsServer::Options so;
  // A ping every millisecond keeps control frames interleaved with the data in both directions.
  so.ping_interval_ms = 1;
  auto srv = Server(Mode::kSilent, so);
  auto o = Opts(srv->Url());
  // The hub's messages all come at the start and pings are not messages, so on a loaded
  // machine the senders can outlast the short read deadline; the deadline is not under test.
  o.read_deadline_ms = 60000;
  Make(std::move(o));
  Run();
  ASSERT_TRUE(rec_.WaitEvent(MessageConnect, 1));
  ASSERT_TRUE(srv->WaitFor([&] { return srv->Live() == 1; }, 3000));
  constexpr int kThreads = 8;
  constexpr int kEach = 100;
  constexpr int kFromHub = 200;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        api_->SendBinaryPacket(Bytes(std::to_string(t) + ":" + std::to_string(i)));
      }
    });
  }
  // The hub sends while the eight senders are still running.
  for (int i = 0; i < kFromHub; ++i) srv->SendBinaryToAll(Bytes("hub " + std::to_string(i)));
  for (auto& s : senders) s.join();
  // All 800 messages must arrive on the one connection.
  ASSERT_TRUE(srv->WaitFor([&] { return srv->MessageCount() == kThreads * kEach; }, 10000))
      << srv->MessageCount() << " received, " << srv->Upgraded() << " connections, "
      << rec_.Count(MessageErrorSend) << " failed sends; log: " << log_.Text();
  ASSERT_TRUE(rec_.WaitPackets(kFromHub));
  std::vector<int> next(static_cast<size_t>(kThreads), 0);
  // Senders interleave, but each sender's indices must arrive in order with none missing.
  for (const auto& m : srv->Messages()) {
    std::string s(m.data.begin(), m.data.end());
    int t = std::stoi(s.substr(0, s.find(':')));
    int i = std::stoi(s.substr(s.find(':') + 1));
    EXPECT_EQ(i, next[static_cast<size_t>(t)]++) << "sender " << t;
  }
  auto packets = rec_.Packets();
  // Messages from the hub reach the packet handler in the order they were sent.
  for (int i = 0; i < kFromHub; ++i)
    EXPECT_EQ(packets[static_cast<size_t>(i)], Bytes("hub " + std::to_string(i)));
  // A pong may still be on its way when the last message is in.
  EXPECT_TRUE(srv->WaitFor([&] { return srv->PingsAnswered() > 0; }, 3000));
  EXPECT_EQ(rec_.Count(MessageErrorSend), 0);
  EXPECT_EQ(rec_.Count(MessageDisconnect), 0);
}

}  // namespace
}  // namespace netapi
