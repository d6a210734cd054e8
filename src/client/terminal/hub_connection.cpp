/*
 * Adapts a NetAPI to the HubConnection interface the session uses. NewNetAPIConnection builds the
 * NetAPI from the context, both handlers and the options, then wraps it, and each of the three
 * calls passes straight to it.
 */
#include "client/terminal/hub_connection.h"

#include <utility>

namespace client {

HubConnection::~HubConnection() = default;

namespace {

class NetAPIConnection final : public HubConnection {
 public:
  explicit NetAPIConnection(std::unique_ptr<netapi::NetAPI> n) : n_(std::move(n)) {}
  void StartLoop() override { n_->StartLoop(); }
  void SendBinaryPacket(std::span<const uint8_t> data) override { n_->SendBinaryPacket(data); }
  void CloseConn() override { n_->CloseConn(); }

 private:
  // Owned by the wrapper, so the NetAPI lives exactly as long as the connection the session holds.
  std::unique_ptr<netapi::NetAPI> n_;
};

}  // namespace

std::unique_ptr<HubConnection> NewNetAPIConnection(runtime::Context ctx,
                                                   netapi::MessageHandler onMessage,
                                                   netapi::PacketHandler onPacket,
                                                   netapi::NetAPI::Options opts) {
  return std::make_unique<NetAPIConnection>(netapi::NewNetAPI(
      std::move(ctx), std::move(onMessage), std::move(onPacket), std::move(opts)));
}

}  // namespace client
