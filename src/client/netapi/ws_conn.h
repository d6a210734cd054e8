#pragma once
// One WebSocket-over-TLS connection. Every operation on the stream runs on the connection's
// strand, with at most one read, one write and one close in flight. The blocking calls (Dial,
// Read, Write) are made from threads outside the I/O thread and return once their operation
// ended, by itself, by its bound or by Abort; Close and Abort never wait.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdint>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <string_view>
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

class WsConn : public std::enable_shared_from_this<WsConn> {
 public:
  WsConn(asio::io_context& ioc, asio::ssl::context& tls, int64_t close_bound_ms);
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

  asio::strand<asio::io_context::executor_type> strand_;
  asio::ip::tcp::resolver resolver_;
  beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws_;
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
