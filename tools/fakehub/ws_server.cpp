#include "tools/fakehub/ws_server.h"

#include <openssl/ssl.h>

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

namespace fakehub {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = boost::asio::ssl;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

class Session;

namespace {

// A server frame: unmasked, with the shortest length form.
std::vector<uint8_t> FrameHeader(uint8_t first, uint64_t length) {
  std::vector<uint8_t> h{first};
  if (length < 126) {
    h.push_back(static_cast<uint8_t>(length));
  } else if (length < 65536) {
    h.push_back(126);
    for (int shift = 8; shift >= 0; shift -= 8) h.push_back(static_cast<uint8_t>(length >> shift));
  } else {
    h.push_back(127);
    for (int shift = 56; shift >= 0; shift -= 8) h.push_back(static_cast<uint8_t>(length >> shift));
  }
  return h;
}

std::vector<uint8_t> CloseFrame(int code, const std::string& reason) {
  const size_t n = std::min<size_t>(reason.size(), 123);
  std::vector<uint8_t> f = FrameHeader(0x88, 2 + n);
  f.push_back(static_cast<uint8_t>(code >> 8));
  f.push_back(static_cast<uint8_t>(code & 0xff));
  f.insert(f.end(), reason.begin(), reason.begin() + static_cast<std::ptrdiff_t>(n));
  return f;
}

}  // namespace

struct WsServer::Impl {
  Options opts;
  Handler handler;
  std::unique_ptr<ssl::context> tls;  // outlives the I/O context and its connections
  asio::io_context ioc{1};
  std::unique_ptr<tcp::acceptor> acceptor;
  std::thread thread;
  std::atomic<Mode> mode{Mode::kNormal};
  uint16_t port = 0;
  bool started = false;
  bool stopped = false;

  mutable std::mutex mu;  // guards everything below
  mutable std::condition_variable cv;
  uint64_t changes = 0;
  bool io_done = false;
  int accepted = 0;
  int upgraded = 0;
  int live = 0;
  int pongs = 0;
  uint64_t next_id = 0;
  std::vector<Received> messages;
  std::vector<CloseSeen> closes;
  std::vector<std::string> names;
  std::vector<std::shared_ptr<Session>> sessions;

  template <class F>
  void Record(F&& f) {
    {
      std::lock_guard lk(mu);
      f();
      ++changes;
    }
    cv.notify_all();
  }

  void DoAccept();
  std::vector<std::shared_ptr<Session>> SessionsCopy() {
    std::lock_guard lk(mu);
    return sessions;
  }
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, ssl::context& tls, WsServer::Impl& srv, uint64_t id)
      : ws_(beast::tcp_stream(std::move(socket)), tls),
        srv_(srv),
        id_(id),
        ping_timer_(ws_.get_executor()) {}

  void Run() {
    asio::dispatch(ws_.get_executor(), [self = shared_from_this()] { self->Begin(); });
  }

  bool Ended() const { return ended_.load(); }

  void Send(Outgoing msg) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), m = std::move(msg)]() mutable {
      self->Enqueue(std::move(m));
    });
  }
  void Close(int code, std::string reason) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), code, r = std::move(reason)] {
      self->StartClose(code, r);
    });
  }
  void CloseAndCut(int code, std::string reason) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), code, r = std::move(reason)] {
      self->StartCloseAndCut(code, r);
    });
  }
  void Drop() {
    asio::post(ws_.get_executor(), [self = shared_from_this()] { self->End(); });
  }
  void Hold(std::vector<uint8_t> raw, bool drain) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), r = std::move(raw), drain] {
      self->StartHold(r, drain);
    });
  }
  void Ping() {
    asio::post(ws_.get_executor(), [self = shared_from_this()] { self->DoPing(); });
  }

 private:
  void Begin() {
    Mode mode = srv_.mode.load();
    if (mode == Mode::kDropOnAccept) return End();
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ec);
    if (mode == Mode::kStallHandshake) return;  // the socket stays open until Drop or Stop
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(10));
    ws_.next_layer().async_handshake(
        ssl::stream_base::server,
        [self = shared_from_this()](beast::error_code e) { self->OnTls(e); });
  }

  void OnTls(beast::error_code ec) {
    if (ec || ended_) return End();
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout t{};
    t.handshake_timeout = std::chrono::seconds(10);
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;
    ws_.set_option(t);
    ws_.read_message_max(64u << 20);
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong) srv_.Record([&] { ++srv_.pongs; });
    });
    ws_.async_accept([self = shared_from_this()](beast::error_code e) { self->OnUpgrade(e); });
  }

  void OnUpgrade(beast::error_code ec) {
    if (ec || ended_) return End();
    upgraded_ = true;
    srv_.Record([&] {
      ++srv_.upgraded;
      ++srv_.live;
    });
    Mode mode = srv_.mode.load();
    if (mode == Mode::kDropAfterHandshake) return End();
    if (srv_.opts.ping_interval_ms > 0) ArmPing();
    if (mode != Mode::kStopReading) DoRead();
  }

  void DoRead() {
    ws_.async_read(buf_,
                   [self = shared_from_this()](beast::error_code e, size_t) { self->OnRead(e); });
  }

  void OnRead(beast::error_code ec) {
    if (held_) return;
    if (ec) {
      const auto& reason = ws_.reason();
      if (reason.code != websocket::close_code::none) {
        srv_.Record([&] {
          srv_.closes.push_back({id_, static_cast<int>(reason.code),
                                 std::string(reason.reason.data(), reason.reason.size())});
        });
      }
      return End();
    }
    auto data = buf_.cdata();
    const auto* p = static_cast<const uint8_t*>(data.data());
    std::vector<uint8_t> bytes(p, p + data.size());
    buf_.consume(buf_.size());
    bool binary = ws_.got_binary();
    // Decided before the message shows in the records, so a test that changes the mode once
    // it sees the message never races with this one's answer.
    Mode mode = srv_.mode.load();
    srv_.Record([&] { srv_.messages.push_back({id_, binary, bytes}); });
    if (binary && mode == Mode::kNormal && srv_.handler) {
      for (auto& out : srv_.handler(id_, bytes)) Reply(std::move(out));
    }
    if (mode != Mode::kStopReading) DoRead();
  }

  void Enqueue(Outgoing msg) {
    if (ended_ || closing_ || !upgraded_) return;
    queue_.push_back(std::move(msg));
    if (!writing_) DoWrite();
  }

  // A handler's reply: sent now, or after its delay; behind a reply held in turn, in order.
  void Reply(Outgoing msg) {
    if (holding_) {
      held_back_.push_back(std::move(msg));
      return;
    }
    if (msg.delay_ms <= 0) return Enqueue(std::move(msg));
    holding_ = msg.in_turn;
    auto timer = std::make_shared<asio::steady_timer>(ws_.get_executor());
    timer->expires_after(std::chrono::milliseconds(msg.delay_ms));
    delayed_.push_back(timer);
    timer->async_wait(
        [self = shared_from_this(), timer, m = std::move(msg)](beast::error_code e) mutable {
          std::erase(self->delayed_, timer);
          if (e) return;
          const bool held = m.in_turn;
          self->Enqueue(std::move(m));
          if (!held) return;
          self->holding_ = false;
          while (!self->held_back_.empty() && !self->holding_) {
            Outgoing next = std::move(self->held_back_.front());
            self->held_back_.pop_front();
            self->Reply(std::move(next));
          }
        });
  }

  void DoWrite() {
    writing_ = true;
    const Outgoing& m = queue_.front();
    ws_.binary(m.binary);
    ws_.async_write(asio::buffer(m.data), [self = shared_from_this()](beast::error_code e, size_t) {
      self->writing_ = false;
      self->queue_.pop_front();
      if (e) return;
      if (!self->queue_.empty() && !self->closing_) self->DoWrite();
    });
  }

  void StartClose(int code, const std::string& reason) {
    if (ended_ || closing_ || !upgraded_) return;
    closing_ = true;
    websocket::close_reason cr(static_cast<websocket::close_code>(code), reason);
    ws_.async_close(cr, [self = shared_from_this()](beast::error_code) { self->End(); });
  }

  // The close frame goes straight to the TLS layer, and the socket is closed as soon as it is
  // written.
  void StartCloseAndCut(int code, const std::string& reason) {
    if (ended_ || closing_ || !upgraded_ || writing_) return;
    closing_ = true;
    auto frame = std::make_shared<std::vector<uint8_t>>(CloseFrame(code, reason));
    asio::async_write(
        ws_.next_layer(), asio::buffer(*frame),
        [self = shared_from_this(), frame](beast::error_code, size_t) { self->End(); });
  }

  // Raw bytes straight to the TLS layer, then nothing more is sent and nothing is ended.
  void StartHold(const std::vector<uint8_t>& raw, bool drain) {
    if (ended_ || closing_ || !upgraded_ || writing_) return;
    closing_ = true;
    held_ = true;
    // A WebSocket read in flight would answer the client's close frame: cut it short.
    beast::get_lowest_layer(ws_).socket().cancel();
    auto bytes = std::make_shared<std::vector<uint8_t>>(raw);
    asio::async_write(ws_.next_layer(), asio::buffer(*bytes),
                      [self = shared_from_this(), bytes, drain](beast::error_code e, size_t) {
                        if (!e && drain) self->Drain();
                      });
  }

  // Reads below TLS, so the client's close frame and TLS close get no answer.
  void Drain() {
    beast::get_lowest_layer(ws_).socket().async_read_some(
        asio::buffer(scratch_), [self = shared_from_this()](beast::error_code e, size_t) {
          if (e) return self->End();
          self->Drain();
        });
  }

  void DoPing() {
    if (ended_ || closing_ || !upgraded_ || ping_in_flight_) return;
    ping_in_flight_ = true;
    ws_.async_ping(
        {}, [self = shared_from_this()](beast::error_code) { self->ping_in_flight_ = false; });
  }

  void ArmPing() {
    ping_timer_.expires_after(std::chrono::milliseconds(srv_.opts.ping_interval_ms));
    ping_timer_.async_wait([self = shared_from_this()](beast::error_code e) {
      if (e || self->ended_) return;
      self->DoPing();
      self->ArmPing();
    });
  }

  void End() {
    if (ended_.exchange(true)) return;
    ping_timer_.cancel();
    for (const auto& t : delayed_) t->cancel();
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).close();
    if (upgraded_) srv_.Record([&] { --srv_.live; });
  }

  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws_;
  WsServer::Impl& srv_;
  uint64_t id_;
  asio::steady_timer ping_timer_;
  beast::flat_buffer buf_;
  std::deque<Outgoing> queue_;
  std::vector<std::shared_ptr<asio::steady_timer>> delayed_;  // replies held back
  bool holding_ = false;                                      // a reply held in turn is waited for
  std::deque<Outgoing> held_back_;                            // the replies behind it
  bool writing_ = false;
  bool closing_ = false;
  bool upgraded_ = false;
  bool ping_in_flight_ = false;
  bool held_ = false;
  std::array<uint8_t, 4096> scratch_{};
  std::atomic<bool> ended_{false};
};

void WsServer::Impl::DoAccept() {
  acceptor->async_accept(
      asio::make_strand(ioc), [self = this](beast::error_code ec, tcp::socket s) {
        if (ec) return;  // closed by Stop
        std::shared_ptr<Session> session;
        self->Record([&] {
          ++self->accepted;
          std::erase_if(self->sessions, [](const auto& p) { return p->Ended(); });
          session = std::make_shared<Session>(std::move(s), *self->tls, *self, ++self->next_id);
          self->sessions.push_back(session);
        });
        session->Run();
        self->DoAccept();
      });
}

namespace {

int ServerNameCallback(SSL* ssl, int*, void* arg) {
  auto* impl = static_cast<WsServer::Impl*>(arg);
  const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  if (name != nullptr) impl->Record([&] { impl->names.emplace_back(name); });
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

WsServer::WsServer() : WsServer(Options{}) {}

WsServer::WsServer(Options opts) : impl_(std::make_shared<Impl>()) {
  impl_->opts = std::move(opts);
}

WsServer::~WsServer() { Stop(); }

void WsServer::SetHandler(Handler h) { impl_->handler = std::move(h); }

ext::Error WsServer::Start() {
  Impl& m = *impl_;
  if (m.started) return ext::Error("fakehub: already started");
  if (m.opts.cert.cert_pem.empty()) {
    auto cert = MakeTestCert();
    if (cert.err) return cert.err;
    m.opts.cert = std::move(cert.value);
  }
  try {
    m.tls = std::make_unique<ssl::context>(ssl::context::tls_server);
    m.tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                       ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    m.tls->use_certificate_chain(asio::buffer(m.opts.cert.cert_pem));
    m.tls->use_private_key(asio::buffer(m.opts.cert.key_pem), ssl::context::pem);
    SSL_CTX_callback_ctrl(m.tls->native_handle(), SSL_CTRL_SET_TLSEXT_SERVERNAME_CB,
                          reinterpret_cast<void (*)()>(ServerNameCallback));
    SSL_CTX_set_tlsext_servername_arg(m.tls->native_handle(), &m);

    m.acceptor = std::make_unique<tcp::acceptor>(m.ioc);
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), m.opts.port);
    m.acceptor->open(ep.protocol());
    m.acceptor->set_option(asio::socket_base::reuse_address(true));
    m.acceptor->bind(ep);
    m.acceptor->listen();
    m.port = m.acceptor->local_endpoint().port();
  } catch (const std::exception& e) {
    return ext::Error(std::string("fakehub: ") + e.what());
  }
  m.started = true;
  m.DoAccept();
  m.thread = std::thread([impl = impl_.get()] {
    impl->ioc.run();
    impl->Record([&] { impl->io_done = true; });
  });
  return {};
}

void WsServer::Stop() {
  Impl& m = *impl_;
  if (!m.started || m.stopped) return;
  m.stopped = true;
  asio::post(m.ioc, [impl = impl_.get()] {
    beast::error_code ec;
    impl->acceptor->close(ec);
  });
  for (auto& s : m.SessionsCopy()) s->Drop();
  {
    std::unique_lock lk(m.mu);
    m.cv.wait_for(lk, std::chrono::seconds(3), [&] { return m.io_done; });
  }
  m.ioc.stop();
  if (m.thread.joinable()) m.thread.join();
  std::lock_guard lk(m.mu);
  m.sessions.clear();
}

uint16_t WsServer::Port() const { return impl_->port; }
std::string WsServer::Url() const { return "wss://127.0.0.1:" + std::to_string(impl_->port); }
const TestCert& WsServer::Cert() const { return impl_->opts.cert; }

void WsServer::SetMode(Mode m) { impl_->mode.store(m); }
Mode WsServer::GetMode() const { return impl_->mode.load(); }

void WsServer::SendToAll(Outgoing msg) {
  for (auto& s : impl_->SessionsCopy()) s->Send(msg);
}
void WsServer::SendTextToAll(std::string text) {
  SendToAll({false, std::vector<uint8_t>(text.begin(), text.end())});
}
void WsServer::CloseAll(int code, std::string reason) {
  for (auto& s : impl_->SessionsCopy()) s->Close(code, reason);
}
void WsServer::CloseAndCutAll(int code, std::string reason) {
  for (auto& s : impl_->SessionsCopy()) s->CloseAndCut(code, reason);
}
void WsServer::CloseAndHoldAll(int code, std::string reason, bool drain) {
  for (auto& s : impl_->SessionsCopy()) s->Hold(CloseFrame(code, reason), drain);
}
void WsServer::SendFrameHeaderAll(uint64_t length) {
  for (auto& s : impl_->SessionsCopy()) s->Hold(FrameHeader(0x82, length), false);
}
void WsServer::DropAll() {
  for (auto& s : impl_->SessionsCopy()) s->Drop();
}
void WsServer::PingAll() {
  for (auto& s : impl_->SessionsCopy()) s->Ping();
}

int WsServer::Accepted() const {
  std::lock_guard lk(impl_->mu);
  return impl_->accepted;
}
int WsServer::Upgraded() const {
  std::lock_guard lk(impl_->mu);
  return impl_->upgraded;
}
int WsServer::Live() const {
  std::lock_guard lk(impl_->mu);
  return impl_->live;
}
std::vector<Received> WsServer::Messages() const {
  std::lock_guard lk(impl_->mu);
  return impl_->messages;
}
size_t WsServer::MessageCount() const {
  std::lock_guard lk(impl_->mu);
  return impl_->messages.size();
}
std::vector<CloseSeen> WsServer::Closes() const {
  std::lock_guard lk(impl_->mu);
  return impl_->closes;
}
std::vector<std::string> WsServer::ServerNames() const {
  std::lock_guard lk(impl_->mu);
  return impl_->names;
}
int WsServer::PingsAnswered() const {
  std::lock_guard lk(impl_->mu);
  return impl_->pongs;
}
void WsServer::ClearRecords() {
  impl_->Record([&] {
    impl_->messages.clear();
    impl_->closes.clear();
    impl_->names.clear();
  });
}

bool WsServer::WaitFor(const std::function<bool()>& cond, int64_t timeout_ms) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard lk(impl_->mu);
      seen = impl_->changes;
    }
    if (cond()) return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::unique_lock lk(impl_->mu);
    impl_->cv.wait_until(lk, std::min(deadline, now + std::chrono::milliseconds(20)),
                         [&] { return impl_->changes != seen; });
  }
}

}  // namespace fakehub
