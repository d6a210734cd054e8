#include "client/netapi/netapi.h"

#include <boost/asio/executor_work_guard.hpp>
#include <condition_variable>
#include <optional>
#include <thread>

#include "client/addresses/addresses.h"
#include "client/netapi/ws_conn.h"
#include "modules/logger/logger.h"

namespace netapi {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;

std::string String(ErrorType t) {
  switch (t) {
    case ErrorHandlerEmpty:
      return "handler_empty";
    case ErrorConn:
      return "conn_error";
    case ErrorRead:
      return "read_error";
    case ErrorReadTimeout:
      return "read_timeout";
    case ErrorReadContextCancellation:
      return "read_context_cancellation";
    case ErrorReadClosedByServer:
      return "read_closed_by_server";
  }
  return "unknown";
}

namespace detail {

// The TLS settings and the I/O thread that runs every connection's strand while the worker
// lives.
struct Io {
  asio::ssl::context tls{asio::ssl::context::tls_client};
  asio::io_context ioc{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
  std::thread thread;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;

  Io() {
    tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                    asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                    asio::ssl::context::no_tlsv1_1);
    // The system store, or whatever SSL_CERT_FILE / SSL_CERT_DIR name.
    boost::system::error_code ec;
    tls.set_default_verify_paths(ec);
    tls.set_verify_mode(asio::ssl::verify_peer, ec);
  }

  ~Io() {
    if (thread.joinable()) {
      guard.reset();
      ioc.stop();
      thread.join();
    }
  }

  void Start() {
    ioc.restart();
    done = false;
    guard.emplace(ioc.get_executor());
    thread = std::thread([this] {
      ioc.run();
      {
        std::lock_guard lk(m);
        done = true;
      }
      cv.notify_all();
    });
  }

  // Lets closes in flight finish within bound_ms, then stops.
  void Stop(int64_t bound_ms) {
    guard.reset();
    {
      std::unique_lock lk(m);
      cv.wait_for(lk, std::chrono::milliseconds(bound_ms), [&] { return done; });
    }
    ioc.stop();
    if (thread.joinable()) thread.join();
  }
};

}  // namespace detail

NetAPI::NetAPI(runtime::Context ctx, MessageHandler message_handler, PacketHandler packet_handler,
               Options opts)
    : ctx_(std::move(ctx)),
      url_(opts.url.empty() ? addresses::HubUrl() : opts.url),
      messageHandler_(std::move(message_handler)),
      packetHandler_(std::move(packet_handler)),
      reconnectDelay_(opts.reconnect_delay_ms.empty() ? Options{}.reconnect_delay_ms
                                                      : opts.reconnect_delay_ms),
      opts_(std::move(opts)),
      tasks_(opts_.tasks != nullptr ? *opts_.tasks : runtime::Tasks()),
      clock_(opts_.clock != nullptr ? *opts_.clock : runtime::clock()),
      io_(std::make_unique<detail::Io>()) {}

NetAPI::~NetAPI() = default;

std::unique_ptr<NetAPI> NewNetAPI(runtime::Context ctx, MessageHandler message_handler,
                                  PacketHandler packet_handler, NetAPI::Options opts) {
  return std::make_unique<NetAPI>(std::move(ctx), std::move(message_handler),
                                  std::move(packet_handler), std::move(opts));
}

void NetAPI::raise(MessageType t) {
  if (!messageHandler_) return;
  tasks_.Start([h = messageHandler_, t] { h(t); });
}

void NetAPI::publish(const std::shared_ptr<detail::WsConn>& c) {
  std::lock_guard lk(slotMu_);
  slot_ = c;
}

void NetAPI::unpublish(const std::shared_ptr<detail::WsConn>& c) {
  std::lock_guard lk(slotMu_);
  if (slot_ == c) slot_.reset();
}

std::shared_ptr<detail::WsConn> NetAPI::current() {
  std::lock_guard lk(slotMu_);
  return slot_;
}

void NetAPI::abortCurrent() {
  if (auto c = current()) c->Abort();
}

void NetAPI::StartLoop() {
  if (running_.exchange(true)) return;  // one worker at a time
  bool io_started = false;
  {
    // Cancellation wakes a reconnect wait and cuts whatever is dialled or open.
    std::stop_callback on_cancel(ctx_.Token(), [this] {
      wake_.request_stop();
      abortCurrent();
    });
    for (;;) {
      if (!io_started && messageHandler_ && packetHandler_) {
        io_->Start();
        io_started = true;
      }
      auto [kind, err] = connect();
      if (isClosed_.load()) {
        raise(MessageClosed);
        break;
      }
      if (kind == ErrorHandlerEmpty || kind == ErrorReadContextCancellation) {
        raise(MessageClosed);  // no-op without a message handler
        break;
      }
      if (err) {
        logger::Error(String(kind), err);
      } else {
        logger::Error(String(kind));
      }
      raise(MessageDisconnect);
      int64_t delay = reconnectDelay_[static_cast<size_t>(reconnectIdx_)];
      ++reconnectIdx_;
      if (reconnectIdx_ == static_cast<int>(reconnectDelay_.size())) {
        raise(MessageClosed);
        break;
      }
      raise(MessageReconnect);
      clock_.SleepUntilNs(runtime::DeadlineAfterMs(clock_, delay), wake_.get_token());
    }
  }
  reconnectIdx_ = 0;
  if (io_started) io_->Stop(opts_.close_bound_ms);
  running_.store(false);
}

std::pair<ErrorType, ext::Error> NetAPI::connect() {
  if (!messageHandler_ || !packetHandler_) return {ErrorHandlerEmpty, {}};
  std::shared_ptr<detail::WsConn> c;
  {
    std::lock_guard lk(mu_);
    auto ep = detail::ParseUrl(url_);
    if (ep.err) return {ErrorConn, {}};
    c = std::make_shared<detail::WsConn>(io_->ioc, io_->tls, opts_.close_bound_ms,
                                         opts_.teardown_bound_ms);
    publish(c);
    // Checked after publishing, so a CloseConn or cancellation that missed the slot is seen
    // here, and one that saw it cuts the dial.
    if (ctx_.Done()) {
      unpublish(c);
      return {ErrorReadContextCancellation, {}};
    }
    if (isClosed_.load()) {
      unpublish(c);
      return {ErrorConn, {}};
    }
    auto ec = c->Dial(ep.value, opts_.dial_bound_ms, static_cast<uint64_t>(opts_.read_limit));
    if (ec) {
      conn_.reset();
      unpublish(c);
      // A dial ended by the cancellation signal is the end of the worker, not a failure.
      if (ctx_.Done()) return {ErrorReadContextCancellation, {}};
      return {ErrorConn, {}};
    }
    conn_ = c;
    reconnectIdx_ = 0;
  }
  raise(MessageConnect);

  for (;;) {
    detail::ReadResult r = c->Read(opts_.read_deadline_ms);
    if (r.ec) {
      std::lock_guard lk(mu_);
      ErrorType kind = ErrorRead;
      ext::Error err;
      if (r.timed_out) {
        kind = ErrorReadTimeout;
        err = ext::Error("no message within " + std::to_string(opts_.read_deadline_ms) + " ms");
      } else if (ctx_.Done()) {
        kind = ErrorReadContextCancellation;
        err = ext::Error("read: context canceled");
      } else if (r.peer_closed) {
        kind = ErrorReadClosedByServer;
        err = ext::Error("received close frame: status " + std::to_string(r.close_code) +
                         ", reason \"" + r.close_reason + "\"");
      } else {
        err = ext::Error("read: " + r.ec.message());
      }
      if (conn_) {
        conn_->Close();
        conn_.reset();
      }
      unpublish(c);
      return {kind, err};
    }
    if (r.binary) packetHandler_(r.data);
  }
}

void NetAPI::SendBinaryPacket(std::span<const uint8_t> data) {
  std::lock_guard lk(mu_);
  if (!conn_) return;
  detail::WriteResult r = conn_->Write(data, opts_.write_bound_ms);
  if (r.ec) raise(MessageErrorSend);
}

void NetAPI::CloseConn() {
  isClosed_.store(true);
  wake_.request_stop();
  if (auto c = current()) c->Close();
}

}  // namespace netapi
