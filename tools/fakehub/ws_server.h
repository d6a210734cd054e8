#pragma once
// A secure WebSocket server on 127.0.0.1 for tests and the local feed. It records every message
// and close it receives, answers binary messages through a handler, and can be told to
// misbehave: drop connections, stall the handshake, stay silent, stop reading, ping, send
// text, close with a status, send anything, leave a close or a frame unfinished. Everything runs on
// one I/O thread; each connection's operations stay on its own strand.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "modules/ext/error.h"
#include "tools/fakehub/test_cert.h"

namespace fakehub {

// One message to send: binary or text.
struct Outgoing {
  bool binary = true;
  std::vector<uint8_t> data;
  // A handler's reply held back this long (real time), as a slow backend would; 0: sent now.
  int64_t delay_ms = 0;
  // With a delay: the session's later replies wait behind this one (a backend answering one
  // request at a time); otherwise they go first.
  bool in_turn = false;
};

// One message received from a client.
struct Received {
  uint64_t session = 0;
  bool binary = false;
  std::vector<uint8_t> data;
};

// A close frame received from a client.
struct CloseSeen {
  uint64_t session = 0;
  int code = 0;
  std::string reason;
};

// How new connections and messages are treated.
enum class Mode {
  kNormal,              // handshake, read, answer through the handler
  kDropOnAccept,        // close the TCP connection as soon as it is accepted
  kStallHandshake,      // accept TCP, then never start TLS
  kDropAfterHandshake,  // complete the WebSocket handshake, then close the TCP connection
  kSilent,              // read and record, never answer
  kStopReading,         // complete the handshake, then never read again
};

class WsServer {
 public:
  struct Options {
    uint16_t port = 0;  // 0: any free port
    // The certificate to serve; when empty a fresh CA and a certificate for localhost and
    // 127.0.0.1 are made at Start.
    TestCert cert;
    // Pings every live connection at this interval (0: never).
    int64_t ping_interval_ms = 0;
  };
  // Answers one binary message of a session; the replies are sent in order.
  using Handler =
      std::function<std::vector<Outgoing>(uint64_t session, std::span<const uint8_t> data)>;

  WsServer();
  explicit WsServer(Options opts);
  ~WsServer();
  WsServer(const WsServer&) = delete;
  WsServer& operator=(const WsServer&) = delete;

  // Set before Start.
  void SetHandler(Handler h);

  // Makes the certificate when needed, listens on 127.0.0.1 and starts the I/O thread.
  ext::Error Start();
  // Closes everything and joins the I/O thread. Safe to call twice.
  void Stop();

  uint16_t Port() const;
  std::string Url() const;  // "wss://127.0.0.1:<port>"
  const TestCert& Cert() const;

  void SetMode(Mode m);
  Mode GetMode() const;

  // Actions on every live connection.
  void SendToAll(Outgoing msg);
  void SendBinaryToAll(std::vector<uint8_t> data) { SendToAll({true, std::move(data)}); }
  void SendTextToAll(std::string text);
  void CloseAll(int code, std::string reason);  // close frame with this status
  // A close frame, then the TCP connection cut without ending TLS (a truncated stream).
  void CloseAndCutAll(int code, std::string reason);
  // A close frame, then the connection held open: nothing more is sent and neither TLS nor TCP
  // is ended. With drain the bytes the client sends are read and dropped without an answer (the
  // connection ends when the client ends TCP); without it nothing is read at all.
  void CloseAndHoldAll(int code, std::string reason, bool drain);
  // The header of a binary frame declaring `length` payload bytes, none of which follow; then
  // the connection is held open and unread.
  void SendFrameHeaderAll(uint64_t length);
  void DropAll();  // TCP close, no close frame
  void PingAll();

  // What happened so far.
  int Accepted() const;  // TCP connections accepted
  int Upgraded() const;  // WebSocket handshakes completed
  int Live() const;      // connections open now (upgraded and not ended)
  std::vector<Received> Messages() const;
  size_t MessageCount() const;
  std::vector<CloseSeen> Closes() const;
  std::vector<std::string> ServerNames() const;  // SNI names sent by clients
  int PingsAnswered() const;                     // pongs received
  void ClearRecords();

  // Waits (real time) until cond() holds; cond is checked after every recorded change and
  // at least every 20 ms. Returns false on timeout.
  bool WaitFor(const std::function<bool()>& cond, int64_t timeout_ms) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace fakehub
