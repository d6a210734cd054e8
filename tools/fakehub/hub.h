#pragma once
// A loopback market data hub: it answers the four requests of the hub protocol with an
// instrument list, statistics candles, one UTC day of generated one-minute candles per history
// request and live updates of the current minute. A wrong key gets an access-status reply.
// Its server can be told to misbehave, and it keeps what it received for tests to inspect.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "datahub/assethub/assethub.h"
#include "tools/fakehub/candles.h"
#include "tools/fakehub/ws_server.h"

namespace fakehub {

// One binary message the hub received, decoded when it could be.
struct Request {
  uint64_t session = 0;
  bool decoded = false;
  assethub::PacketClient packet;
};

class Hub {
 public:
  struct Options {
    WsServer::Options server;
    std::string key = "test-key";  // the one valid access key; empty: every key is valid
    assethub::HubAccesCode wrong_key_code = assethub::AccessCodeNotFound;
    std::vector<Instrument> instruments = DefaultInstruments();
    std::function<int64_t()> now_ms;  // null: the runtime clock
    int64_t expire_ms = 0;            // E of every reply; 0: now + 30 days
    // The hub's clock runs this far ahead of now_ms (negative: behind): its candles, live
    // minutes and reply times follow it.
    int64_t clock_offset_ms = 0;
    // A history request for a day before the hub's current one is answered this long (real
    // time) after it came: a slow archive. In turn: the replies to later requests wait behind
    // it; otherwise they go first.
    int64_t past_history_delay_ms = 0;
    bool past_history_in_turn = false;
  };

  Hub();
  explicit Hub(Options opts);
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  // Replaces the instruments served; before Start.
  void SetInstruments(std::vector<Instrument> instruments);
  // Sets Options::clock_offset_ms; before Start.
  void SetClockOffset(int64_t ms) { opts_.clock_offset_ms = ms; }
  // Sets Options::past_history_delay_ms and past_history_in_turn, for the requests that come
  // from now on.
  void SetPastHistoryDelay(int64_t ms, bool inTurn) {
    past_history_delay_ms_.store(ms);
    past_history_in_turn_.store(inTurn);
  }

  ext::Error Start();
  void Stop();

  std::string Url() const { return server_.Url(); }
  uint16_t Port() const { return server_.Port(); }
  const TestCert& Cert() const { return server_.Cert(); }
  // Modes, raw records and the plain actions (text, ping, close, drop).
  WsServer& Server() { return server_; }

  // The replies to one request, as the hub would send them now.
  std::vector<assethub::PacketHub> Answer(const assethub::PacketClient& req) const;
  // Every binary message received so far, in order.
  std::vector<Request> Requests() const;

  // Misbehaviour toward every live connection.
  void SendGarbage(size_t bytes = 64);
  void SendUnknownKind(uint32_t kind = 99);
  void SendOversized(size_t bytes = 1048577);
  void CloseWithStatus(int code, std::string reason) { server_.CloseAll(code, std::move(reason)); }
  void Drop() { server_.DropAll(); }
  void SetMode(Mode m) { server_.SetMode(m); }

  int64_t Now() const;

 private:
  std::vector<Outgoing> Handle(std::span<const uint8_t> data) const;
  const CandleGen* Find(const market::Stock& s) const;
  bool KeyOk(const std::string& key) const;

  Options opts_;
  std::atomic<int64_t> past_history_delay_ms_;
  std::atomic<bool> past_history_in_turn_;
  std::vector<CandleGen> gens_;
  WsServer server_;
};

}  // namespace fakehub
