#include "datahub/assethub/assethub.h"

#include <utility>

namespace assethub {

std::string String(HubAccesCode code) {
  switch (code) {
    case AccessCodeError:
      return "Error: Access Code";
    case AccessCodeOK:
      return "Access Code OK";
    case AccessCodeNotFound:
      return "Error: Access Code Not Found";
    case AccessCodeExpired:
      return "Error: Access Code Expired";
    case AccessCodeDualSession:
      return "Error: Access Code Dual Session";
  }
  return "Error: Access Code (" + std::to_string(static_cast<int32_t>(code)) + ")";
}

ext::Result<std::vector<uint8_t>> PacketClient::EncodeGob() const {
  return {gob::Encode(*this), {}};
}

namespace {

ext::Result<std::vector<uint8_t>> Request(PacketClientType kind, const std::string& key,
                                          const Stock& stock, int64_t ts) {
  PacketClient p;
  p.P = kind;
  p.K = key;
  p.S = stock;
  p.T = ts;
  return p.EncodeGob();
}

}  // namespace

ext::Result<std::vector<uint8_t>> ListReq(const std::string& key) {
  return Request(PacketClientList, key, Stock{}, 0);
}

ext::Result<std::vector<uint8_t>> UpdateReq(const std::string& key, const Stock& stock) {
  return Request(PacketClientUpdate, key, stock, 0);
}

ext::Result<std::vector<uint8_t>> HistoryReq(const std::string& key, const Stock& stock,
                                             int64_t day_start) {
  return Request(PacketClientHistory, key, stock, day_start);
}

ext::Result<std::vector<uint8_t>> StatListReq(const std::string& key) {
  return Request(PacketClientStatList, key, Stock{}, 0);
}

ext::Result<PacketHub> DecodeGob(std::span<const uint8_t> message) {
  ext::Result<PacketHub> res;
  res.err = gob::Decode(message, res.value);
  if (res.err) {
    res.value = PacketHub{};
  }
  return res;
}

}  // namespace assethub
