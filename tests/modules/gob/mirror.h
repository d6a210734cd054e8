/*
 * Plain structs with the same field shapes as the hub packets, each paired with a gob::Schema
 * specialization that gives the codec a type name and an ordered list of wire names bound to
 * member pointers. PacketHub and AssetList hold Stock and Candle values and vectors, so those
 * inner types carry their own Schema as well. Every struct defaults operator==, so a test can
 * compare a decoded value with the one it encoded, member by member.
 */
#pragma once
// Test-local copies of the hub packets' shapes, so the codec is tested (and fuzzed and
// measured) without the market package.
#include <cstdint>
#include <string>
#include <vector>

#include "modules/gob/gob.h"

namespace mirror {

struct Stock {
  // The four strings default to empty, and equality compares all four.
  std::string E, T, B, Q;
  bool operator==(const Stock&) const = default;
};

struct Candle {
  int64_t OpenTs = 0, CloseTs = 0, HighTs = 0, LowTs = 0;
  // Prices are float while timestamps are int64_t, so a round trip checks both the float and the
  // signed integer paths.
  float OpenPrice = 0, ClosePrice = 0, HighPrice = 0, LowPrice = 0, WeightPrice = 0;
  float BuyFlow = 0, SellFlow = 0, WeightPriceBuy = 0, WeightPriceSell = 0;
  int32_t DealsBuy = 0, DealsSell = 0;
  bool operator==(const Candle&) const = default;
};

struct AssetList {
  // The member has the same name as its type, so the type is written as mirror::Stock; a plain
  // Stock here would change what the name means inside the class.
  mirror::Stock Stock;
  int64_t StartDataTS = 0;
  // A vector of Candle nested inside a struct that is itself carried in PacketHub::L gives a list
  // within a list.
  std::vector<Candle> StateCandles;
  bool operator==(const AssetList&) const = default;
};

struct PacketClient {
  uint32_t P = 0;
  std::string K;
  mirror::Stock S;
  int64_t T = 0;
  bool operator==(const PacketClient&) const = default;
};

struct PacketHub {
  uint32_t P = 0;
  int32_t A = 0;
  uint32_t H = 0;
  int64_t T = 0;
  int64_t E = 0;
  mirror::Stock S;
  // C and L are vectors, and an empty vector compares equal to a default-built PacketHub.
  std::vector<Candle> C;
  std::vector<AssetList> L;
  bool operator==(const PacketHub&) const = default;
};

}  // namespace mirror

template <>
struct gob::Schema<mirror::Stock> {
  using S = mirror::Stock;
  // The name given to the codec for this type.
  static constexpr std::string_view kName = "Stock";
  // Each wire name is spelled as its member, and fields are listed in declaration order.
  static constexpr auto kFields = gob::Fields(gob::Field("E", &S::E), gob::Field("T", &S::T),
                                              gob::Field("B", &S::B), gob::Field("Q", &S::Q));
};

template <>
struct gob::Schema<mirror::Candle> {
  using C = mirror::Candle;
  static constexpr std::string_view kName = "Candle";
  static constexpr auto kFields = gob::Fields(
      gob::Field("OpenTs", &C::OpenTs), gob::Field("CloseTs", &C::CloseTs),
      gob::Field("HighTs", &C::HighTs), gob::Field("LowTs", &C::LowTs),
      gob::Field("OpenPrice", &C::OpenPrice), gob::Field("ClosePrice", &C::ClosePrice),
      gob::Field("HighPrice", &C::HighPrice), gob::Field("LowPrice", &C::LowPrice),
      gob::Field("WeightPrice", &C::WeightPrice), gob::Field("BuyFlow", &C::BuyFlow),
      gob::Field("SellFlow", &C::SellFlow), gob::Field("WeightPriceBuy", &C::WeightPriceBuy),
      gob::Field("WeightPriceSell", &C::WeightPriceSell), gob::Field("DealsBuy", &C::DealsBuy),
      gob::Field("DealsSell", &C::DealsSell));
};

template <>
struct gob::Schema<mirror::AssetList> {
  using A = mirror::AssetList;
  static constexpr std::string_view kName = "AssetList";
  static constexpr auto kFields =
      gob::Fields(gob::Field("Stock", &A::Stock), gob::Field("StartDataTS", &A::StartDataTS),
                  gob::Field("StateCandles", &A::StateCandles));
};

template <>
struct gob::Schema<mirror::PacketClient> {
  using P = mirror::PacketClient;
  static constexpr std::string_view kName = "PacketClient";
  static constexpr auto kFields = gob::Fields(gob::Field("P", &P::P), gob::Field("K", &P::K),
                                              gob::Field("S", &P::S), gob::Field("T", &P::T));
};

template <>
struct gob::Schema<mirror::PacketHub> {
  using P = mirror::PacketHub;
  static constexpr std::string_view kName = "PacketHub";
  // All eight PacketHub members are listed, including the nested Stock and the two vectors.
  static constexpr auto kFields =
      gob::Fields(gob::Field("P", &P::P), gob::Field("A", &P::A), gob::Field("H", &P::H),
                  gob::Field("T", &P::T), gob::Field("E", &P::E), gob::Field("S", &P::S),
                  gob::Field("C", &P::C), gob::Field("L", &P::L));
};
