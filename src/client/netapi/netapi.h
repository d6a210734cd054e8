#pragma once
// The one secure WebSocket connection to the market data hub. One worker (StartLoop) dials,
// reads every message, hands binary messages to the packet handler in arrival order and,
// after a failure, waits and dials again with growing delays until six attempts in a row have
// failed. Connection events reach the message handler, each on a fresh background task. Any
// thread may send.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "modules/ext/error.h"
#include "modules/runtime/clock.h"
#include "modules/runtime/context.h"
#include "modules/runtime/task_runner.h"

namespace netapi {

// Connection events.
enum MessageType : int32_t {
  MessageConnect = 0,
  MessageDisconnect = 1,
  MessageReconnect = 2,
  MessageErrorSend = 3,
  MessageClosed = 4,
};

// Outcome of one connection attempt.
enum ErrorType : int32_t {
  ErrorHandlerEmpty = 0,
  ErrorConn = 1,
  ErrorRead = 2,
  ErrorReadTimeout = 3,
  ErrorReadContextCancellation = 4,
  ErrorReadClosedByServer = 5,
};

// "handler_empty", "conn_error", ...; "unknown" for any other value.
std::string String(ErrorType t);

using MessageHandler = std::function<void(MessageType)>;
using PacketHandler = std::function<void(std::span<const uint8_t>)>;

namespace detail {
class WsConn;
struct Io;
}  // namespace detail

class NetAPI {
 public:
  // Everything a test may replace; the defaults are the built-in values.
  struct Options {
    std::string url;  // empty: addresses::HubUrl()
    std::vector<int64_t> reconnect_delay_ms = {1000, 5000, 10000, 15000, 30000, 60000};
    int64_t read_deadline_ms = 15000;       // a read must bring a message within this
    int64_t dial_bound_ms = 30000;          // TCP connect, TLS and upgrade together
    int64_t write_bound_ms = 15000;         // one message write
    int64_t close_bound_ms = 5000;          // a close handshake before the socket is cut
    int64_t teardown_bound_ms = 1000;       // the TLS and TCP end after any close frame
    int64_t read_limit = 1048576;           // largest message accepted
    runtime::TaskRunner* tasks = nullptr;   // events run here; null: runtime::Tasks()
    const runtime::Clock* clock = nullptr;  // reconnect waits; null: runtime::clock()
  };

  NetAPI(runtime::Context ctx, MessageHandler message_handler, PacketHandler packet_handler,
         Options opts);
  // The worker must have returned from StartLoop.
  ~NetAPI();
  NetAPI(const NetAPI&) = delete;
  NetAPI& operator=(const NetAPI&) = delete;

  // The worker's whole life; returns when the worker stops.
  void StartLoop();
  // Sends one binary message, or drops it when there is no connection.
  void SendBinaryPacket(std::span<const uint8_t> data);
  // Marks the connection closed for good and closes it (also a dial in progress). Any thread;
  // never waits for the worker; calling it again does nothing more.
  void CloseConn();

  const std::string& Url() const { return url_; }

 private:
  std::pair<ErrorType, ext::Error> connect();
  void raise(MessageType t);
  void publish(const std::shared_ptr<detail::WsConn>& c);
  void unpublish(const std::shared_ptr<detail::WsConn>& c);
  std::shared_ptr<detail::WsConn> current();
  void abortCurrent();

  std::mutex mu_;  // guards conn_: held for the whole dial, the read clean-up and each send
  runtime::Context ctx_;
  std::shared_ptr<detail::WsConn> conn_;
  std::string url_;
  std::atomic<bool> isClosed_{false};
  MessageHandler messageHandler_;
  PacketHandler packetHandler_;
  int reconnectIdx_ = 0;  // worker only
  std::vector<int64_t> reconnectDelay_;

  Options opts_;
  runtime::TaskRunner& tasks_;
  const runtime::Clock& clock_;
  // The connection being dialled or open, reachable without mu_ (CloseConn, cancellation).
  std::mutex slotMu_;
  std::shared_ptr<detail::WsConn> slot_;
  // Wakes a reconnect wait on CloseConn or cancellation.
  std::stop_source wake_;
  std::atomic<bool> running_{false};
  std::unique_ptr<detail::Io> io_;
};

// A NetAPI for the built-in hub address and delays, with no connection yet.
std::unique_ptr<NetAPI> NewNetAPI(runtime::Context ctx, MessageHandler message_handler,
                                  PacketHandler packet_handler, NetAPI::Options opts = {});

}  // namespace netapi
