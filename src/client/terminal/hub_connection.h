#pragma once
// What the session needs of the hub connection. The program uses NetAPI; tests put a recorder
// in its place to see every request the session sends.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "client/netapi/netapi.h"
#include "modules/runtime/context.h"

namespace client {

class HubConnection {
 public:
  virtual ~HubConnection();
  // The worker's whole life: dial, read, reconnect; returns when it stops.
  virtual void StartLoop() = 0;
  // One binary message; dropped while there is no connection.
  virtual void SendBinaryPacket(std::span<const uint8_t> data) = 0;
  // Closes for good; any thread, any number of times.
  virtual void CloseConn() = 0;
};

using ConnectionFactory = std::function<std::unique_ptr<HubConnection>(
    runtime::Context ctx, netapi::MessageHandler onMessage, netapi::PacketHandler onPacket)>;

// A HubConnection over a NetAPI built with opts.
std::unique_ptr<HubConnection> NewNetAPIConnection(runtime::Context ctx,
                                                   netapi::MessageHandler onMessage,
                                                   netapi::PacketHandler onPacket,
                                                   netapi::NetAPI::Options opts);

}  // namespace client
