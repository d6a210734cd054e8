/*
 * Parses wss addresses and runs one TLS WebSocket connection whose I/O objects all share one
 * strand. Dial, Read and Write each post a start step to the strand and block on a future. A
 * completion handler or a timer on the strand then sets the shared promise. Cut is the common end:
 * it sets cut_, cancels the resolver and every timer, closes the socket and answers a pending
 * dial. Later starts see cut_ or closing_ and fail at once. Read and Write do nothing until a
 * successful Dial has set established_.
 */
#include "client/netapi/ws_conn.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <charconv>
#include <chrono>

namespace netapi::detail {

namespace ssl = boost::asio::ssl;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

ext::Result<Endpoint> ParseUrl(std::string_view url) {
  constexpr std::string_view kScheme = "wss://";
  if (url.substr(0, kScheme.size()) != kScheme) {
    return {{}, ext::Error("unsupported address scheme")};
  }
  std::string_view rest = url.substr(kScheme.size());
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  Endpoint ep;
  ep.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return {{}, ext::Error("bad address host")};
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return {{}, ext::Error("bad address host")};
      port = after.substr(1);
    }
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    // Without brackets the last colon splits host from port, so "h:99" gives host "h" and port
    // "99".
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return {{}, ext::Error("empty address host")};
  if (port.empty()) port = "443";
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // The whole port must parse: for "80x" from_chars stops before 'x', and a value too big for
  // unsigned sets ec. Zero and values above 65535 are refused.
  if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
    return {{}, ext::Error("bad address port")};
  }
  ep.host = std::string(host);
  ep.port = std::string(port);
  beast::error_code aec;
  asio::ip::make_address(ep.host, aec);
  // True when the host parses as an IP address; StartDial then checks the certificate against that
  // address instead of setting SNI and a host name.
  ep.ip_literal = !aec;
  return {std::move(ep), {}};
}

// Because every handler runs on the one strand, the strand-only fields need no lock.
WsConn::WsConn(asio::io_context& ioc, asio::ssl::context& tls, int64_t close_bound_ms,
               int64_t teardown_bound_ms)
    : strand_(asio::make_strand(ioc)),
      resolver_(strand_),
      ws_(strand_, tls, teardown_bound_ms),
      dial_timer_(strand_),
      read_timer_(strand_),
      write_timer_(strand_),
      close_timer_(strand_),
      close_bound_ms_(close_bound_ms) {}

WsConn::~WsConn() = default;

// The caller blocks in f.get() until FinishDial sets the promise. Calling this on the only thread
// running the io_context would block the thread that must run StartDial.
beast::error_code WsConn::Dial(const Endpoint& ep, int64_t bound_ms, uint64_t read_limit) {
  auto p = std::make_shared<std::promise<beast::error_code>>();
  auto f = p->get_future();
  asio::post(strand_, [self = shared_from_this(), p, ep, bound_ms, read_limit] {
    self->StartDial(p, ep, bound_ms, read_limit);
  });
  return f.get();
}

void WsConn::StartDial(Promise p, Endpoint ep, int64_t bound_ms, uint64_t read_limit) {
  // The promise is stored before the cut_ check so that FinishDial, which reads dial_promise_, can
  // answer it.
  dial_promise_ = std::move(p);
  if (cut_) return FinishDial(asio::error::operation_aborted);
  // One timer bounds resolve, connect, TLS and upgrade together. An expiry that was not cancelled
  // answers timed_out, and FinishDial's Cut then ends whichever step is in flight.
  dial_timer_.expires_after(std::chrono::milliseconds(bound_ms));
  dial_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->FinishDial(asio::error::timed_out);
  });
  auto self = shared_from_this();
  resolver_.async_resolve(
      ep.host, ep.port,
      [self, ep, read_limit](beast::error_code ec, tcp::resolver::results_type results) {
        // Each step stops once dial_promise_ is empty, which means the timer or Cut has already
        // answered the dial.
        if (!self->dial_promise_) return;
        if (ec) return self->FinishDial(ec);
        beast::get_lowest_layer(self->ws_).async_connect(
            results, [self, ep, read_limit](beast::error_code tcp_ec, const tcp::endpoint&) {
              if (!self->dial_promise_) return;
              if (tcp_ec) return self->FinishDial(tcp_ec);
              // Small requests and replies: without this a round trip waits for delayed ACKs.
              beast::get_lowest_layer(self->ws_).socket().set_option(tcp::no_delay(true), tcp_ec);
              SSL* ssl = self->tls_stream().native_handle();
              // For an IP literal only the certificate's IP is verified. For a name, both SNI and
              // host-name verification are set, and any failed setting fails the dial with
              // invalid_argument.
              bool names_ok =
                  ep.ip_literal
                      ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), ep.host.c_str()) == 1
                      : SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                                 const_cast<char*>(ep.host.c_str())) == 1 &&
                            SSL_set1_host(ssl, ep.host.c_str()) == 1;
              if (!names_ok) return self->FinishDial(asio::error::invalid_argument);
              self->tls_stream().async_handshake(
                  ssl::stream_base::client, [self, ep, read_limit](beast::error_code tls_ec) {
                    if (!self->dial_promise_) return;
                    if (tls_ec) return self->FinishDial(tls_ec);
                    // Our own deadlines govern reads; the stream's idle timeout would drop a
                    // healthy connection that is merely quiet.
                    websocket::stream_base::timeout t{};
                    t.handshake_timeout = websocket::stream_base::none();
                    t.idle_timeout = websocket::stream_base::none();
                    t.keep_alive_pings = false;
                    self->ws_.set_option(t);
                    // A message larger than read_limit fails the read.
                    self->ws_.read_message_max(read_limit);
                    std::string host_header = ep.host + ":" + ep.port;
                    // Only an IPv6 host contains ':', so it is bracketed, giving "[::1]:443";
                    // other hosts give "h:443".
                    if (ep.host.find(':') != std::string::npos) {
                      host_header = "[" + ep.host + "]:" + ep.port;
                    }
                    self->ws_.async_handshake(host_header, ep.target,
                                              [self](beast::error_code ws_ec) {
                                                if (!self->dial_promise_) return;
                                                self->FinishDial(ws_ec);
                                              });
                  });
            });
      });
}

// The promise is cleared before Cut runs, so Cut's own FinishDial call finds nothing and returns.
// The value is set last, so the caller wakes only after established_ or cut_ is settled.
void WsConn::FinishDial(beast::error_code ec) {
  if (!dial_promise_) return;
  auto p = std::move(dial_promise_);
  dial_promise_.reset();
  dial_timer_.cancel();
  if (ec) {
    Cut();
  } else {
    established_ = true;
  }
  p->set_value(ec);
}

ReadResult WsConn::Read(int64_t deadline_ms) {
  auto p = std::make_shared<std::promise<ReadResult>>();
  auto f = p->get_future();
  asio::post(strand_,
             [self = shared_from_this(), p, deadline_ms] { self->StartRead(p, deadline_ms); });
  return f.get();
}

void WsConn::StartRead(ReadPromise p, int64_t deadline_ms) {
  // Refuses without touching read_promise_, so a pending read's promise is never replaced.
  if (cut_ || closing_ || !established_) {
    ReadResult r;
    r.ec = asio::error::operation_aborted;
    p->set_value(std::move(r));
    return;
  }
  read_promise_ = std::move(p);
  // A new generation makes the timer handler of any earlier read ignore itself.
  const uint64_t gen = ++read_gen_;
  read_timer_.expires_after(std::chrono::milliseconds(deadline_ms));
  read_timer_.async_wait([self = shared_from_this(), gen](beast::error_code ec) {
    // ec means the timer was cancelled. A generation mismatch means a stale timer, and an empty
    // promise means the read has already been answered.
    if (ec || gen != self->read_gen_ || !self->read_promise_) return;
    ReadResult r;
    r.ec = asio::error::timed_out;
    r.timed_out = true;
    self->FinishRead(std::move(r));
    // The read stays pending until the close handshake ends it.
    self->StartClose();
  });
  buf_.clear();
  ws_.async_read(buf_, [self = shared_from_this()](beast::error_code ec, size_t) {
    if (!self->read_promise_) return;  // the deadline already answered
    self->read_timer_.cancel();
    ReadResult r;
    r.ec = ec;
    if (ec) {
      // A close frame may be followed by a TLS stream cut short by the peer; the close frame
      // is what tells the story.
      const auto& reason = self->ws_.reason();
      if (reason.code != websocket::close_code::none || ec == websocket::error::closed) {
        r.peer_closed = true;
        r.close_code = static_cast<int>(reason.code);
        r.close_reason = std::string(reason.reason.data(), reason.reason.size());
      }
    } else {
      // The data is copied out of buf_ because the next StartRead clears it.
      auto data = self->buf_.cdata();
      const auto* b = static_cast<const uint8_t*>(data.data());
      r.binary = self->ws_.got_binary();
      r.data.assign(b, b + data.size());
    }
    self->FinishRead(std::move(r));
  });
}

// Callers check read_promise_ first; it must not be empty here.
void WsConn::FinishRead(ReadResult r) {
  auto p = std::move(read_promise_);
  read_promise_.reset();
  p->set_value(std::move(r));
}

WriteResult WsConn::Write(std::span<const uint8_t> data, int64_t bound_ms) {
  auto p = std::make_shared<std::promise<WriteResult>>();
  auto f = p->get_future();
  // The copy lives in the captures until async_write's handler runs, so the buffer outlives the
  // write.
  auto bytes = std::make_shared<std::vector<uint8_t>>(data.begin(), data.end());
  asio::post(strand_, [self = shared_from_this(), p, bytes, bound_ms] {
    if (self->cut_ || self->closing_ || !self->established_) {
      p->set_value({asio::error::not_connected, false});
      return;
    }
    // These flags are reset for each write. write_over_ keeps a late timer from cutting a
    // connection whose write has already ended.
    self->write_over_ = false;
    self->write_timed_out_ = false;
    const uint64_t gen = ++self->write_gen_;
    self->write_timer_.expires_after(std::chrono::milliseconds(bound_ms));
    self->write_timer_.async_wait([self, gen](beast::error_code ec) {
      if (ec || gen != self->write_gen_ || self->write_over_) return;
      // A hub that stops reading must not hold the senders (and, through mu, the worker).
      self->write_timed_out_ = true;
      // Cut closes the socket, so the pending async_write ends with an error and its handler
      // reports write_timed_out_ as true.
      self->Cut();
    });
    // Every message is sent as binary.
    self->ws_.binary(true);
    self->ws_.async_write(asio::buffer(*bytes), [self, p, bytes](beast::error_code ec, size_t) {
      self->write_over_ = true;
      self->write_timer_.cancel();
      p->set_value({ec, self->write_timed_out_});
    });
  });
  return f.get();
}

// Returns without waiting; StartClose does the work on the strand.
void WsConn::Close() {
  asio::post(strand_, [self = shared_from_this()] { self->StartClose(); });
}

void WsConn::Abort() {
  asio::post(strand_, [self = shared_from_this()] { self->Cut(); });
}

void WsConn::StartClose() {
  if (cut_ || closing_) return;
  closing_ = true;
  // A connection still dialling, or whose stream is no longer open, is cut at once. Cut also
  // answers a pending dial.
  if (!established_ || !ws_.is_open()) return Cut();
  // If the handshake has not ended within close_bound_ms_, the timer cuts the connection.
  close_timer_.expires_after(std::chrono::milliseconds(close_bound_ms_));
  close_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->Cut();
  });
  ws_.async_close(websocket::close_reason(websocket::close_code::normal, "close"),
                  [self = shared_from_this()](beast::error_code) {
                    // Errors here (a peer that cut the TLS stream short) change nothing.
                    self->close_timer_.cancel();
                    self->Cut();
                  });
}

// Idempotent. Errors from shutdown are collected in ec and ignored, so a socket that was never
// connected is fine.
void WsConn::Cut() {
  if (cut_) return;
  cut_ = true;
  beast::error_code ec;
  resolver_.cancel();
  dial_timer_.cancel();
  read_timer_.cancel();
  write_timer_.cancel();
  close_timer_.cancel();
  beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
  beast::get_lowest_layer(ws_).close();
  // A resolve does not end when cancelled, so a dial is answered here.
  if (dial_promise_) FinishDial(asio::error::operation_aborted);
}

}  // namespace netapi::detail
