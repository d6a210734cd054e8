// Replies written by a hub that does not keep to the contract: each is encoded from a
// record that looks like PacketHub on the wire but uses other kinds or widths.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "datahub/assethub/assethub.h"

namespace hostile {

// P = 1 sent as a signed integer. The value fits, so only its kind can make the decoder fail.
struct SignedP {
  int64_t P = 1;
  int64_t E = 5;
};
// A sent as an unsigned integer, the mirror case of SignedP.
struct UnsignedA {
  uint32_t P = 0;
  uint32_t A = 2;
};
// A keeps a signed kind but holds 2^33 = 8589934592, beyond any 32-bit integer, so the failure
// comes from width alone.
struct WideA {
  uint32_t P = 0;
  int64_t A = int64_t{1} << 33;
};
// P of 2^32 = 4294967296, one more than the largest 32-bit unsigned value.
struct WideP {
  uint64_t P = uint64_t{1} << 32;
};
// H sent as a signed 32-bit integer: the width matches and only the signedness differs.
struct SignedH {
  uint32_t P = 2;
  int32_t H = 1;
};
// E as a 64-bit float holding a whole millisecond time, so only the kind is wrong.
struct FloatE {
  uint32_t P = 1;
  double E = 1781654400000.0;
};
// T as a string, in a record with no P at all.
struct TextT {
  std::string T = "now";
};

// One candle whose three field kinds are chosen per case. The defaults are values that fit the
// candle fields when their kinds are right.
template <class Deals, class Price, class Ts>
struct WireCandle {
  Ts OpenTs = 1779062400000;
  Price OpenPrice = 65000;
  Deals DealsBuy = 31;
};
// A reply named PacketHub carrying candles of a chosen shape. The schema sends C_ under the name
// C, and NarrowingThatFits expects P = 3 to decode as PacketHubHistory.
template <class C>
struct CandleReply {
  uint32_t P = 3;
  std::vector<C> C_;
};

using WideDeals = WireCandle<int64_t, double, int64_t>;
using HugePrice = WireCandle<int32_t, double, int64_t>;
using UnsignedTs = WireCandle<int32_t, double, uint64_t>;
using Fits = WireCandle<int64_t, double, int64_t>;

// Fields the terminal does not know, of every wire shape, around the ones it does.
struct Inner {
  std::string Name = "x";
  std::vector<int64_t> Nums = {1, -2, 3};
};
// P = 1 and E sit among unknown fields of slice, array, string, pointer, bool, byte-slice and
// float kinds. UnknownFieldsAreSkipped expects P and E to come through as PacketHubList and the
// time.
struct Extended {
  uint32_t P = 1;
  std::vector<Inner> Extra = {Inner{}, Inner{}};
  int64_t E = 1781654400000;
  std::array<Inner, 2> Fixed{};
  std::string Note = "more";
  std::shared_ptr<Inner> Ref = std::make_shared<Inner>();
  bool Flag = true;
  std::vector<uint8_t> Blob = {1, 2, 3};
  double Ratio = 0.5;
};

}  // namespace hostile

// Each schema gives its record the wire name PacketHub and the field names the terminal reads. The
// decoder therefore meets the expected type name with wrong kinds or widths beneath it.
template <>
struct gob::Schema<hostile::SignedP> {
  static constexpr std::string_view kName = "PacketHub";
  static constexpr auto kFields =
      gob::Fields(gob::Field("P", &hostile::SignedP::P), gob::Field("E", &hostile::SignedP::E));
};
template <>
struct gob::Schema<hostile::UnsignedA> {
  static constexpr std::string_view kName = "PacketHub";
  static constexpr auto kFields =
      gob::Fields(gob::Field("P", &hostile::UnsignedA::P), gob::Field("A", &hostile::UnsignedA::A));
};
template <>
struct gob::Schema<hostile::WideA> {
  static constexpr std::string_view kName = "PacketHub";
  static constexpr auto kFields =
      gob::Fields(gob::Field("P", &hostile::WideA::P), gob::Field("A", &hostile::WideA::A));
};
template <>
struct gob::Schema<hostile::WideP> {
  static constexpr std::string_view kName = "PacketHub";
  static constexpr auto kFields = gob::Fields(gob::Field("P", &hostile::WideP::P));
};
template <>
struct gob::Schema<hostile::SignedH> {
  static constexpr std::string_view kName = "PacketHub";
  static constexpr auto kFields =
      gob::Fields(gob::Field("P", &hostile::SignedH::P), gob::Field("H", &hostile::SignedH::H));
};
template <>
struct gob::Schema<hostile::FloatE> {
  static constexpr std::string_view kName = "PacketHub";
  static constexpr auto kFields =
      gob::Fields(gob::Field("P", &hostile::FloatE::P), gob::Field("E", &hostile::FloatE::E));
};
template <>
struct gob::Schema<hostile::TextT> {
  static constexpr std::string_view kName = "PacketHub";
  static constexpr auto kFields = gob::Fields(gob::Field("T", &hostile::TextT::T));
};
// Named Candle, so the reply's element type matches the real one by name as well.
template <class D, class P, class T>
struct gob::Schema<hostile::WireCandle<D, P, T>> {
  using C = hostile::WireCandle<D, P, T>;
  static constexpr std::string_view kName = "Candle";
  static constexpr auto kFields =
      gob::Fields(gob::Field("OpenTs", &C::OpenTs), gob::Field("OpenPrice", &C::OpenPrice),
                  gob::Field("DealsBuy", &C::DealsBuy));
};
template <class C>
struct gob::Schema<hostile::CandleReply<C>> {
  using R = hostile::CandleReply<C>;
  static constexpr std::string_view kName = "PacketHub";
  static constexpr auto kFields = gob::Fields(gob::Field("P", &R::P), gob::Field("C", &R::C_));
};
template <>
struct gob::Schema<hostile::Inner> {
  static constexpr std::string_view kName = "Inner";
  static constexpr auto kFields = gob::Fields(gob::Field("Name", &hostile::Inner::Name),
                                              gob::Field("Nums", &hostile::Inner::Nums));
};
template <>
struct gob::Schema<hostile::Extended> {
  using X = hostile::Extended;
  static constexpr std::string_view kName = "PacketHub";
  static constexpr auto kFields = gob::Fields(
      gob::Field("P", &X::P), gob::Field("Extra", &X::Extra), gob::Field("E", &X::E),
      gob::Field("Fixed", &X::Fixed), gob::Field("Note", &X::Note), gob::Field("Ref", &X::Ref),
      gob::Field("Flag", &X::Flag), gob::Field("Blob", &X::Blob), gob::Field("Ratio", &X::Ratio));
};

namespace assethub {
namespace {

// Takes the record by value, so temporaries and built-up locals encode alike.
template <class R>
std::vector<uint8_t> Enc(R r) {
  return gob::Encode(r);
}

// Wrong kinds and values too wide for their fields fail, naming the field; the caller gets
// no packet.
TEST(HostileReplies, KindsAndWidths) {
  // The bytes are encoded when the array is built. The field member is the name the error message
  // must contain.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* field;
  };
  hostile::CandleReply<hostile::WideDeals> wide_deals;
  wide_deals.C_.push_back({});
  // 2^40 = 1099511627776 needs more than 32 bits, so DealsBuy must fail.
  wide_deals.C_.back().DealsBuy = int64_t{1} << 40;
  hostile::CandleReply<hostile::HugePrice> huge_price;
  huge_price.C_.push_back({});
  // 1e300 is far above the largest float, about 3.4e38.
  huge_price.C_.back().OpenPrice = 1e300;
  hostile::CandleReply<hostile::UnsignedTs> unsigned_ts;
  // Default values only: the timestamp fits, but its kind is unsigned.
  unsigned_ts.C_.push_back({});
  const Case cases[] = {
      {"P sent signed", Enc(hostile::SignedP{}), "P"},
      {"A sent unsigned", Enc(hostile::UnsignedA{}), "A"},
      {"A beyond 32 bits", Enc(hostile::WideA{}), "A"},
      {"P beyond 32 bits", Enc(hostile::WideP{}), "P"},
      {"H sent signed", Enc(hostile::SignedH{}), "H"},
      {"E sent as float", Enc(hostile::FloatE{}), "E"},
      {"T sent as text", Enc(hostile::TextT{}), "T"},
      {"deal count beyond 32 bits", Enc(wide_deals), "DealsBuy"},
      {"price beyond 32-bit float", Enc(huge_price), "OpenPrice"},
      {"time sent unsigned", Enc(unsigned_ts), "OpenTs"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    const auto res = DecodeGob(tc.bytes);
    // On failure the result stays a default packet: P is PacketHubAccess, C is empty and E is 0.
    // The caller gets nothing half-filled.
    ASSERT_TRUE(res.err);
    EXPECT_NE(res.err.message().find(tc.field), std::string::npos) << res.err.message();
    EXPECT_EQ(res.value.P, PacketHubAccess);
    EXPECT_TRUE(res.value.C.empty());
    EXPECT_EQ(res.value.E, 0);
  }
}

// Values at the edge of a field's width still fit; 64-bit floats are narrowed.
TEST(HostileReplies, NarrowingThatFits) {
  hostile::CandleReply<hostile::Fits> r;
  r.C_.resize(3);
  r.C_[0].DealsBuy = std::numeric_limits<int32_t>::max();
  r.C_[1].DealsBuy = std::numeric_limits<int32_t>::min();
  r.C_[2].OpenPrice = 0.1;  // rounds to the nearest float
  // OpenTs keeps 64 bits, so even the most negative value passes unchanged.
  r.C_[2].OpenTs = std::numeric_limits<int64_t>::min();
  const auto res = DecodeGob(Enc(r));
  ASSERT_FALSE(res.err) << res.err.message();
  ASSERT_EQ(res.value.C.size(), 3u);
  EXPECT_EQ(res.value.P, PacketHubHistory);
  EXPECT_EQ(res.value.C[0].DealsBuy, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(res.value.C[1].DealsBuy, std::numeric_limits<int32_t>::min());
  // Compared with 0.1f, the float nearest 0.1, since the double cannot survive narrowing exactly.
  EXPECT_EQ(res.value.C[2].OpenPrice, 0.1f);
  EXPECT_EQ(res.value.C[2].OpenTs, std::numeric_limits<int64_t>::min());
}

TEST(HostileReplies, UnknownFieldsAreSkipped) {
  const auto res = DecodeGob(Enc(hostile::Extended{}));
  ASSERT_FALSE(res.err) << res.err.message();
  EXPECT_EQ(res.value.P, PacketHubList);
  EXPECT_EQ(res.value.E, 1781654400000);
}

// Whatever the bytes, decoding ends with a packet or an error.
TEST(HostileReplies, FlippedBytesNeverCrash) {
  // The base stream carries a stock, candles and an asset list with nested candles. The
  // corruptions below therefore reach every wire shape the decoder handles.
  const std::vector<uint8_t> base = gob::Encode([] {
    PacketHub p;
    p.P = PacketHubStatList;
    p.E = 1781654400000;
    p.S = Stock{"INDEXCME", "SP", "BTC", "USD"};
    Candle c;
    c.OpenTs = 1779062400000;
    c.OpenPrice = 65000;
    c.DealsBuy = 31;
    p.C = {c, c};
    market::AssetList a;
    a.Stock = p.S;
    a.StateCandles = {c};
    p.L = {a};
    return p;
  }());
  // Each byte is replaced in turn by each of these six values, giving 6 × base.size() decodes.
  const uint8_t values[] = {0x00, 0x01, 0x7F, 0x80, 0xF8, 0xFF};
  for (size_t i = 0; i < base.size(); ++i) {
    for (const uint8_t v : values) {
      std::vector<uint8_t> b = base;
      b[i] = v;
      const auto res = DecodeGob(b);
      // A corrupted stream may still decode, so only a failure is checked, and then no candles or
      // assets may be left over. A crash fails the whole test binary.
      if (res.err) {
        EXPECT_TRUE(res.value.C.empty() && res.value.L.empty());
      }
    }
  }
}

}  // namespace
}  // namespace assethub
