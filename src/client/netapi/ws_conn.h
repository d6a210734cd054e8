#pragma once
// One WebSocket-over-TLS connection. Every operation on the stream runs on the connection's
// strand, with at most one read, one write and one close in flight. The blocking calls (Dial,
// Read, Write) are made from threads outside the I/O thread and return once their operation
// ended, by itself, by its bound or by Abort; Close and Abort never wait.
#include <boost/asio/compose.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/ext/error.h"

namespace netapi::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;

// The parts of a "wss://host[:port][/path]" address.
struct Endpoint {
  std::string host;    // without brackets for IPv6
  std::string port;    // "443" when absent
  std::string target;  // "/" when absent
  bool ip_literal = false;
};
ext::Result<Endpoint> ParseUrl(std::string_view url);

struct [[nodiscard]] ReadResult {
  beast::error_code ec;
  bool timed_out = false;    // the deadline passed first
  bool peer_closed = false;  // the peer sent a close frame
  int close_code = 0;
  std::string close_reason;
  bool binary = false;
  std::vector<uint8_t> data;
};

struct [[nodiscard]] WriteResult {
  beast::error_code ec;
  bool timed_out = false;
};

// The TLS stream under the WebSocket. The library ends every close handshake (the hub's, ours,
// and the one that fails a frame over the size limit) with a teardown that waits for the peer's
// TLS close and end of stream for as long as the peer keeps the connection open; this one gives
// up after its bound and closes the socket.
class TlsStream {
 public:
  using next_layer_type = beast::ssl_stream<beast::tcp_stream>;
  using executor_type = next_layer_type::executor_type;

  TlsStream(asio::strand<asio::io_context::executor_type> ex, asio::ssl::context& tls,
            int64_t teardown_bound_ms)
      : tls_(std::move(ex), tls), teardown_bound_ms_(teardown_bound_ms) {}

  executor_type get_executor() noexcept { return tls_.get_executor(); }
  next_layer_type& next_layer() noexcept { return tls_; }
  const next_layer_type& next_layer() const noexcept { return tls_; }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& b, Token&& token) {
    return tls_.async_read_some(b, std::forward<Token>(token));
  }
  template <class Buffers, class Token>
  auto async_write_some(const Buffers& b, Token&& token) {
    return tls_.async_write_some(b, std::forward<Token>(token));
  }

  // Reports success however the peer left, so the read or close that ran it reports why the
  // connection ended (the hub's close status, a frame over the limit) rather than how.
  template <class Handler>
  friend void async_teardown(beast::role_type role, TlsStream& s, Handler&& handler) {
    asio::async_compose<Handler, void(beast::error_code)>(BoundedTeardown{s, role, {}}, handler, s);
  }

 private:
  struct Bound {
    explicit Bound(const executor_type& ex) : timer(ex) {}
    asio::steady_timer timer;
    bool over = false;
  };

  struct BoundedTeardown {
    TlsStream& s;
    beast::role_type role;
    std::shared_ptr<Bound> bound;

    template <class Self>
    void operator()(Self& self, beast::error_code = {}) {
      if (!bound) {
        bound = std::make_shared<Bound>(s.get_executor());
        bound->timer.expires_after(std::chrono::milliseconds(s.teardown_bound_ms_));
        // While the teardown runs, the operation that started it keeps the stream alive.
        bound->timer.async_wait([&stream = s, b = bound](beast::error_code ec) {
          if (!ec && !b->over) beast::get_lowest_layer(stream).close();
        });
        boost::beast::async_teardown(role, s.tls_, std::move(self));
        return;
      }
      bound->over = true;
      bound->timer.cancel();
      self.complete({});
    }
  };

  next_layer_type tls_;
  int64_t teardown_bound_ms_;
};

class WsConn : public std::enable_shared_from_this<WsConn> {
 public:
  WsConn(asio::io_context& ioc, asio::ssl::context& tls, int64_t close_bound_ms,
         int64_t teardown_bound_ms);
  ~WsConn();

  // TCP connect, TLS (chain, host name, SNI) and upgrade, all within bound_ms.
  [[nodiscard]] beast::error_code Dial(const Endpoint& ep, int64_t bound_ms, uint64_t read_limit);
  // One whole message within deadline_ms. A deadline that passes starts the close handshake.
  ReadResult Read(int64_t deadline_ms);
  // One binary message within bound_ms; when the bound passes the connection is cut.
  WriteResult Write(std::span<const uint8_t> data, int64_t bound_ms);
  // Starts the close handshake (1000, "close"); cuts the connection if it has not ended
  // within the close bound. A connection still dialling is cut at once.
  void Close();
  // Cuts the connection at once: pending operations end with an error.
  void Abort();

 private:
  using Promise = std::shared_ptr<std::promise<beast::error_code>>;
  using ReadPromise = std::shared_ptr<std::promise<ReadResult>>;

  void StartDial(Promise p, Endpoint ep, int64_t bound_ms, uint64_t read_limit);
  void FinishDial(beast::error_code ec);
  void StartRead(ReadPromise p, int64_t deadline_ms);
  void FinishRead(ReadResult r);
  void StartClose();
  void Cut();
  TlsStream::next_layer_type& tls_stream() { return ws_.next_layer().next_layer(); }

  asio::strand<asio::io_context::executor_type> strand_;
  asio::ip::tcp::resolver resolver_;
  beast::websocket::stream<TlsStream> ws_;
  asio::steady_timer dial_timer_;
  asio::steady_timer read_timer_;
  asio::steady_timer write_timer_;
  asio::steady_timer close_timer_;
  int64_t close_bound_ms_;
  beast::flat_buffer buf_;

  // Strand-only state.
  Promise dial_promise_;
  ReadPromise read_promise_;
  bool established_ = false;
  bool closing_ = false;
  bool cut_ = false;
  // A timer that expired just as its operation ended may still run its handler after the next
  // operation has started; the generation tells it that it is stale.
  uint64_t read_gen_ = 0;
  uint64_t write_gen_ = 0;
  bool write_over_ = true;
  bool write_timed_out_ = false;
};

}  // namespace netapi::detail
