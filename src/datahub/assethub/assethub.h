#pragma once
// The two records the terminal and the market data hub exchange, one gob stream per binary
// message: PacketClient (requests) and PacketHub (replies and notices). Every message carries
// its own type definitions; nothing survives from one message to the next.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/market/asset_list.h"
#include "core/market/candle.h"
#include "core/market/stock.h"
#include "modules/ext/error.h"
#include "modules/gob/gob.h"

namespace assethub {

using market::AssetList;
using market::Candle;
using market::Stock;

// Request kinds. The hub reads P as an unsigned integer.
enum PacketClientType : uint32_t {
  PacketClientList = 0,
  PacketClientUpdate = 1,
  PacketClientHistory = 2,
  PacketClientStatList = 3,
};

// Reply kinds; any other value is an unexpected kind for the caller to handle.
enum PacketType : uint32_t {
  PacketHubAccess = 0,
  PacketHubList = 1,
  PacketHubUpdate = 2,
  PacketHubHistory = 3,
  PacketHubStatList = 4,
};

// Access status of the user's key (signed on the wire).
enum HubAccesCode : int32_t {
  AccessCodeError = 0,
  AccessCodeOK = 1,
  AccessCodeNotFound = 2,
  AccessCodeExpired = 3,
  AccessCodeDualSession = 4,
};

// Status of an update or history reply.
enum HubCode : uint32_t {
  HubCodeOK = 0,
  HubCodeDayStart = 1,
  HubCodeIgnore = 2,
  HubCodeNoData = 3,
};

// Text of an access status; "Error: Access Code (N)" for a code the hub should not send.
std::string String(HubAccesCode code);

struct PacketClient {
  PacketClientType P = PacketClientList;
  std::string K;  // access key
  Stock S;        // all empty when the kind names no instrument
  int64_t T = 0;  // history: 00:00 UTC of the day asked for, Unix ms

  // One complete gob stream holding the type definitions and this packet.
  ext::Result<std::vector<uint8_t>> EncodeGob() const;
};

struct PacketHub {
  PacketType P = PacketHubAccess;
  HubAccesCode A = AccessCodeError;
  HubCode H = HubCodeOK;
  int64_t T = 0;  // not read by the terminal
  int64_t E = 0;  // expiry of the user's access, Unix ms
  Stock S;
  std::vector<Candle> C;     // one-minute candles, oldest first
  std::vector<AssetList> L;  // instrument list or statistics list
};

// Request builders; the key is copied unchanged.
ext::Result<std::vector<uint8_t>> ListReq(const std::string& key);
ext::Result<std::vector<uint8_t>> UpdateReq(const std::string& key, const Stock& stock);
ext::Result<std::vector<uint8_t>> HistoryReq(const std::string& key, const Stock& stock,
                                             int64_t day_start);
ext::Result<std::vector<uint8_t>> StatListReq(const std::string& key);

// Decodes the first packet of one message with a fresh decoder; bytes after it are ignored.
// On error the value is an empty packet.
ext::Result<PacketHub> DecodeGob(std::span<const uint8_t> message);

}  // namespace assethub

template <>
struct gob::Schema<assethub::PacketClient> {
  using P = assethub::PacketClient;
  static constexpr std::string_view kName = "PacketClient";
  static constexpr auto kFields = gob::Fields(gob::Field("P", &P::P), gob::Field("K", &P::K),
                                              gob::Field("S", &P::S), gob::Field("T", &P::T));
};

template <>
struct gob::Schema<assethub::PacketHub> {
  using P = assethub::PacketHub;
  static constexpr std::string_view kName = "PacketHub";
  static constexpr auto kFields =
      gob::Fields(gob::Field("P", &P::P), gob::Field("A", &P::A), gob::Field("H", &P::H),
                  gob::Field("T", &P::T), gob::Field("E", &P::E), gob::Field("S", &P::S),
                  gob::Field("C", &P::C), gob::Field("L", &P::L));
};
