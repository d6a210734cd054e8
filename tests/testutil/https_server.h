#pragma once
// A loopback HTTPS server for tests of the download host's clients: one connection at a time,
// each request answered with what the handler gives for its path. An answer can arrive in
// pieces with pauses, or stop part-way and hold the connection open without sending (a
// stalled host) until the client gives up or the server is destroyed. Pieces can be sent over
// and over (a body without end, as far as a client can tell); the server notes how many bytes
// of each answer went out before the client left.
#include <poll.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/fakehub/test_cert.h"

namespace testutil {

struct HttpReply {
  HttpReply() = default;
  HttpReply(std::string b) : bytes(std::move(b)) {}  // NOLINT: a plain answer reads as text

  std::string bytes;                // status line, headers and the (first part of the) body
  std::vector<std::string> pieces;  // sent after bytes, one every pauseMs
  int pauseMs = 0;
  int rounds = 1;      // pieces are sent this many times over
  bool stall = false;  // then send nothing more and keep the connection open
};

// "HTTP/1.1 <status> <reason>", the length, "Connection: close", extra header lines, body.
inline std::string HttpResponse(int status, const std::string& reason, const std::string& body,
                                const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
         extra + "\r\n" + body;
}

class HttpsServer {
 public:
  using Handler = std::function<HttpReply(const std::string& path)>;

  // Listens on 127.0.0.1:port (0: a port the system picks); Listening() tells whether it could.
  HttpsServer(const fakehub::TestCert& cert, Handler h, uint16_t port = 0)
      : tls_(boost::asio::ssl::context::tls_server), acceptor_(io_), handler_(std::move(h)) {
    namespace asio = boost::asio;
    tls_.use_certificate_chain(asio::buffer(cert.cert_pem));
    tls_.use_private_key(asio::buffer(cert.key_pem), asio::ssl::context::pem);
    const tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
    boost::system::error_code ec;
    acceptor_.open(ep.protocol(), ec);
    if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor_.bind(ep, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return;
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { Loop(); });
  }
  ~HttpsServer() {
    if (!thread_.joinable()) return;
    stop_ = true;
    boost::system::error_code ec;
    // Wakes the blocking accept.
    tcp::socket poke(io_);
    poke.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port_), ec);
    thread_.join();
  }
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  bool Listening() const { return port_ != 0; }
  uint16_t Port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The paths asked for so far, in order.
  std::vector<std::string> Paths() const {
    std::lock_guard<std::mutex> lock(mu_);
    return paths_;
  }
  // For each answer, in order, the bytes the client's side of the connection took (the socket's
  // buffers included) before it left or the answer ended.
  std::vector<uint64_t> Sent() const {
    std::lock_guard<std::mutex> lock(mu_);
    return sent_;
  }

 private:
  using tcp = boost::asio::ip::tcp;

  void Loop() {
    namespace asio = boost::asio;
    while (!stop_) {
      boost::system::error_code ec;
      asio::ssl::stream<tcp::socket> s(io_, tls_);
      acceptor_.accept(s.next_layer(), ec);
      if (ec || stop_) continue;
      s.handshake(asio::ssl::stream_base::server, ec);
      if (ec) continue;
      asio::streambuf buf;
      asio::read_until(s, buf, "\r\n\r\n", ec);
      if (ec) continue;
      const std::string head(asio::buffers_begin(buf.data()), asio::buffers_end(buf.data()));
      const size_t a = head.find(' ');
      const size_t b = head.find(' ', a + 1);
      const std::string path = head.substr(a + 1, b - a - 1);
      {
        std::lock_guard<std::mutex> lock(mu_);
        paths_.push_back(path);
      }
      const HttpReply reply = handler_(path);
      uint64_t sent = asio::write(s, asio::buffer(reply.bytes), ec);
      for (int round = 0; round < reply.rounds && !ec && !stop_; ++round) {
        for (const std::string& piece : reply.pieces) {
          if (ec || stop_) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(reply.pauseMs));
          sent += asio::write(s, asio::buffer(piece), ec);
        }
      }
      {
        std::lock_guard<std::mutex> lock(mu_);
        sent_.push_back(sent);
      }
      if (reply.stall && !ec) HoldUntilClientLeaves(s.next_layer());
      s.shutdown(ec);
    }
  }

  // Sends nothing until the client closes its end or the server is being destroyed.
  void HoldUntilClientLeaves(tcp::socket& sock) {
    pollfd p{sock.native_handle(), POLLIN, 0};
    while (!stop_) {
      if (::poll(&p, 1, 50) > 0) return;
    }
  }

  boost::asio::io_context io_;
  boost::asio::ssl::context tls_;
  tcp::acceptor acceptor_;
  Handler handler_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<std::string> paths_;
  std::vector<uint64_t> sent_;
  std::thread thread_;
};

}  // namespace testutil
