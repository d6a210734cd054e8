/*
 * Tests the gob wire format of assethub. DecodeGob reads hub replies into PacketHub, and ListReq,
 * UpdateReq, HistoryReq and StatListReq build client requests. Decoded packets are turned into
 * JSON by HubJson and its helpers and compared with a manifest of expected values. The .gob
 * fixtures are streams from a reference encoder, and the request builders must reproduce them byte
 * for byte. Messages and Frame split a stream into its length-framed messages and rebuild it, so
 * tests can separate type definitions from values; further tests cover truncation, trailing bytes,
 * omitted fields and an encode-decode round trip.
 */
#include "datahub/assethub/assethub.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures.h"

namespace assethub {
namespace {

using nlohmann::json;
using testing::Manifest;
using testing::ReadFixture;

// The key names match the manifest, so whole packets compare as JSON.
json StockJson(const Stock& s) { return {{"E", s.E}, {"T", s.T}, {"B", s.B}, {"Q", s.Q}}; }

// All fifteen Candle fields are included, so a decoding error in any one of them shows up in the
// JSON diff.
json CandleJson(const Candle& c) {
  return {{"OpenTs", c.OpenTs},
          {"CloseTs", c.CloseTs},
          {"HighTs", c.HighTs},
          {"LowTs", c.LowTs},
          {"OpenPrice", c.OpenPrice},
          {"ClosePrice", c.ClosePrice},
          {"HighPrice", c.HighPrice},
          {"LowPrice", c.LowPrice},
          {"WeightPrice", c.WeightPrice},
          {"BuyFlow", c.BuyFlow},
          {"SellFlow", c.SellFlow},
          {"WeightPriceBuy", c.WeightPriceBuy},
          {"WeightPriceSell", c.WeightPriceSell},
          {"DealsBuy", c.DealsBuy},
          {"DealsSell", c.DealsSell}};
}

// An empty list reads as null, as the manifest writes it.
json CandlesJson(const std::vector<Candle>& cs) {
  if (cs.empty()) return nullptr;
  json out = json::array();
  for (const Candle& c : cs) out.push_back(CandleJson(c));
  return out;
}

// L is written as null when empty, like C, to match the manifest. The enum fields are cast to
// fixed integer types so they serialize as numbers: P and H unsigned, A signed.
json HubJson(const PacketHub& p) {
  json l = nullptr;
  if (!p.L.empty()) {
    l = json::array();
    for (const AssetList& a : p.L) {
      l.push_back({{"Stock", StockJson(a.Stock)},
                   {"StartDataTS", a.StartDataTS},
                   {"StateCandles", CandlesJson(a.StateCandles)}});
    }
  }
  return {{"P", static_cast<uint32_t>(p.P)},
          {"A", static_cast<int32_t>(p.A)},
          {"H", static_cast<uint32_t>(p.H)},
          {"T", p.T},
          {"E", p.E},
          {"S", StockJson(p.S)},
          {"C", CandlesJson(p.C)},
          {"L", l}};
}

json ClientJson(const PacketClient& p) {
  return {{"P", static_cast<uint32_t>(p.P)}, {"K", p.K}, {"S", StockJson(p.S)}, {"T", p.T}};
}

Stock ManifestStock(const json& j) {
  return Stock{j["E"].get<std::string>(), j["T"].get<std::string>(), j["B"].get<std::string>(),
               j["Q"].get<std::string>()};
}

TEST(HubAccesCode, String) {
  struct Case {
    int32_t code;
    const char* want;
  };
  // Codes 0 to 4 have fixed texts. Any other value, including negatives and the int32 limits,
  // prints as the generic error with the number in parentheses.
  const Case cases[] = {
      {0, "Error: Access Code"},
      {1, "Access Code OK"},
      {2, "Error: Access Code Not Found"},
      {3, "Error: Access Code Expired"},
      {4, "Error: Access Code Dual Session"},
      {5, "Error: Access Code (5)"},
      {-1, "Error: Access Code (-1)"},
      {std::numeric_limits<int32_t>::max(), "Error: Access Code (2147483647)"},
      {std::numeric_limits<int32_t>::min(), "Error: Access Code (-2147483648)"},
  };
  for (const Case& tc : cases) {
    EXPECT_EQ(String(static_cast<HubAccesCode>(tc.code)), tc.want) << tc.code;
  }
}

// Every reply the reference encoder wrote reads back as the manifest says.
TEST(HubFixtures, DecodeToManifest) {
  const char* names[] = {"hub_access_notfound", "hub_history", "hub_list", "hub_statlist",
                         "hub_update_empty_fields"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const auto res = DecodeGob(ReadFixture(std::string(name) + ".gob"));
    ASSERT_FALSE(res.err) << res.err.message();
    EXPECT_EQ(HubJson(res.value), Manifest()[name]);
  }
}

// Fields absent from a stream keep their defaults: H reads as HubCodeOK, C stays empty and S is
// empty.
TEST(HubFixtures, MeaningOfOmittedFields) {
  const auto access = DecodeGob(ReadFixture("hub_access_notfound.gob"));
  ASSERT_FALSE(access.err);
  EXPECT_EQ(access.value.P, PacketHubAccess);
  EXPECT_EQ(String(access.value.A), "Error: Access Code Not Found");
  EXPECT_EQ(access.value.H, HubCodeOK);  // H left out
  EXPECT_TRUE(access.value.C.empty());   // C left out
  EXPECT_TRUE(access.value.S.IsEmpty());

  const auto update = DecodeGob(ReadFixture("hub_update_empty_fields.gob"));
  ASSERT_FALSE(update.err);
  EXPECT_EQ(update.value.P, PacketHubUpdate);
  EXPECT_EQ(update.value.H, HubCodeOK);
  EXPECT_EQ(update.value.S.String(), "INDEXCME_SP_BTC_USD");
  ASSERT_EQ(update.value.C.size(), 1u);
}

// A whole day decodes as 1440 candles 60,000 ms apart, and an absent L reads as empty.
TEST(HubFixtures, FullDay) {
  const auto res = DecodeGob(ReadFixture("hub_history_day.gob"));
  ASSERT_FALSE(res.err) << res.err.message();
  const PacketHub& p = res.value;
  EXPECT_EQ(p.P, PacketHubHistory);
  EXPECT_EQ(p.S.String(), "INDEXCME_SP_BTC_USD");
  ASSERT_EQ(p.C.size(), 1440u);
  for (size_t i = 0; i < p.C.size(); ++i) {
    ASSERT_EQ(p.C[i].OpenTs, 1779062400000 + static_cast<int64_t>(i) * 60000) << i;
  }
  EXPECT_TRUE(p.L.empty());
}

// Messages are independent: a fresh decoder each time, and what follows the first value is
// not read.
TEST(HubFixtures, ConsecutiveMessagesAndTrailingBytes) {
  const std::vector<uint8_t> list = ReadFixture("hub_list.gob");
  const std::vector<uint8_t> history = ReadFixture("hub_history.gob");
  const auto a = DecodeGob(list);
  const auto b = DecodeGob(history);
  ASSERT_FALSE(a.err);
  ASSERT_FALSE(b.err);
  EXPECT_EQ(HubJson(a.value), Manifest()["hub_list"]);
  EXPECT_EQ(HubJson(b.value), Manifest()["hub_history"]);

  // Two complete streams joined together still yield only the first reply.
  std::vector<uint8_t> joined = list;
  joined.insert(joined.end(), history.begin(), history.end());
  const auto first = DecodeGob(joined);
  ASSERT_FALSE(first.err);
  EXPECT_EQ(HubJson(first.value), Manifest()["hub_list"]);

  std::vector<uint8_t> garbage = history;
  // Each appended byte is between 0xF0 and 0xFF, which is not a well-formed message, so decoding
  // would fail if these bytes were read.
  for (int i = 0; i < 64; ++i) garbage.push_back(static_cast<uint8_t>(0xF0 + i % 16));
  const auto trailing = DecodeGob(garbage);
  ASSERT_FALSE(trailing.err);
  EXPECT_EQ(HubJson(trailing.value), Manifest()["hub_history"]);
}

// Splits a stream into the payloads of its messages (each framed by a byte count).
std::vector<std::vector<uint8_t>> Messages(const std::vector<uint8_t>& s) {
  std::vector<std::vector<uint8_t>> out;
  size_t i = 0;
  while (i < s.size()) {
    uint64_t n = s[i++];
    if (n >= 0x80) {
      const size_t bytes = 256 - n;
      n = 0;
      for (size_t k = 0; k < bytes; ++k) n = (n << 8) | s.at(i++);
    }
    // The length is compared with the bytes that remain rather than with i + n, so a huge length
    // cannot overflow the sum.
    if (n > s.size() - i) throw std::runtime_error("truncated fixture");
    const auto begin = s.begin() + static_cast<std::ptrdiff_t>(i);
    out.emplace_back(begin, begin + static_cast<std::ptrdiff_t>(n));
    i += n;
  }
  return out;
}

// The inverse of Messages: lengths under 0x80 take one byte, and larger ones take their minimal
// big-endian bytes after a byte of 256 minus their count; 300 becomes FE 01 2C.
std::vector<uint8_t> Frame(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out;
  const uint64_t n = payload.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else {
    std::vector<uint8_t> be;
    for (uint64_t v = n; v != 0; v >>= 8) be.insert(be.begin(), static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(256 - be.size()));
    out.insert(out.end(), be.begin(), be.end());
  }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The last message holds the value and the earlier ones the type definitions, and re-framing them
// must reproduce the stream exactly. A value without its definitions fails and leaves a default
// packet, and definitions without a value also fail.
TEST(HubFixtures, TypeDefinitionsFromAnEarlierMessageDoNotCount) {
  const std::vector<uint8_t> stream = ReadFixture("hub_history.gob");
  const auto msgs = Messages(stream);
  ASSERT_GE(msgs.size(), 2u);
  std::vector<uint8_t> defs;
  for (size_t i = 0; i + 1 < msgs.size(); ++i) {
    const auto f = Frame(msgs[i]);
    defs.insert(defs.end(), f.begin(), f.end());
  }
  const std::vector<uint8_t> value = Frame(msgs.back());
  ASSERT_EQ(defs.size() + value.size(), stream.size());  // the split is exact

  const auto alone = DecodeGob(value);
  EXPECT_TRUE(alone.err);
  EXPECT_EQ(HubJson(alone.value), HubJson(PacketHub{}));
  const auto no_value = DecodeGob(defs);
  EXPECT_TRUE(no_value.err);
  // A stream that does hold the definitions, then a value relying on them: only the
  // first message's value is read, and it decodes.
  std::vector<uint8_t> both = stream;
  both.insert(both.end(), value.begin(), value.end());
  EXPECT_FALSE(DecodeGob(both).err);
}

// Cut anywhere, a reply fails cleanly and hands back no packet.
TEST(HubFixtures, EveryPrefixFails) {
  const char* files[] = {"hub_access_notfound.gob", "hub_history.gob", "hub_list.gob",
                         "hub_statlist.gob", "hub_update_empty_fields.gob"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const std::vector<uint8_t> full = ReadFixture(file);
    // n stops one byte short of the full length, so every strict prefix, including the empty one,
    // is tried.
    for (size_t n = 0; n < full.size(); ++n) {
      const auto res = DecodeGob(std::span<const uint8_t>(full.data(), n));
      ASSERT_TRUE(res.err) << "prefix " << n;
      // Nothing from a partial decode may remain: the candle list, the asset list and E must all
      // still be at their defaults.
      ASSERT_TRUE(res.value.C.empty() && res.value.L.empty() && res.value.E == 0) << n;
    }
  }
}

// The builders produce what the reference encoder wrote for the same requests, byte for byte.
TEST(ClientRequests, MatchReferenceBytes) {
  const std::string key = "key-123";
  const Stock btc{"INDEXCME", "SP", "BTC", "USD"};
  struct Case {
    const char* name;
    // Each builder runs while the array is initialized, before any assertion checks its err.
    ext::Result<std::vector<uint8_t>> built;
  };
  const Case cases[] = {
      {"client_list", ListReq(key)},
      {"client_update", UpdateReq(key, btc)},
      {"client_history", HistoryReq(key, btc, 1779062400000)},
      {"client_statlist", StatListReq(key)},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    ASSERT_FALSE(tc.built.err);
    const json& want = Manifest()[tc.name];
    // The reference stream reads back as the manifest says ...
    const std::vector<uint8_t> reference = ReadFixture(std::string(tc.name) + ".gob");
    PacketClient ref;
    ASSERT_FALSE(gob::Decode(reference, ref));
    EXPECT_EQ(ClientJson(ref), want);
    // ... and so does ours, built from the manifest's values by the builder.
    PacketClient ours;
    ASSERT_FALSE(gob::Decode(tc.built.value, ours));
    EXPECT_EQ(ClientJson(ours), want);
    EXPECT_EQ(ours.K, want["K"].get<std::string>());
    EXPECT_TRUE(ours.S.Equal(ManifestStock(want["S"])));
    // Decoding both streams proves they mean the same; this final comparison proves the builder's
    // bytes are identical to the reference.
    EXPECT_EQ(tc.built.value, reference);
  }
}

TEST(ClientRequests, FieldsOfEachKind) {
  const Stock btc{"INDEXCME", "SP", "BTC", "USD"};
  struct Case {
    const char* name;
    ext::Result<std::vector<uint8_t>> built;
    PacketClientType kind;
    bool has_stock;
    int64_t t;
  };
  // List and statlist requests carry no stock and a T of zero, while history passes its time
  // through unchanged, negative ones included.
  const Case cases[] = {
      {"list", ListReq(""), PacketClientList, false, 0},
      {"update", UpdateReq("k", btc), PacketClientUpdate, true, 0},
      {"history", HistoryReq("k", btc, 1779062400000), PacketClientHistory, true, 1779062400000},
      {"history before 1970", HistoryReq("k", btc, -86400000), PacketClientHistory, true,
       -86400000},
      {"statlist", StatListReq("k"), PacketClientStatList, false, 0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    ASSERT_FALSE(tc.built.err);
    PacketClient p;
    ASSERT_FALSE(gob::Decode(tc.built.value, p));
    EXPECT_EQ(p.P, tc.kind);
    EXPECT_EQ(p.T, tc.t);
    EXPECT_EQ(p.S.IsEmpty(), !tc.has_stock);
    if (tc.has_stock) {
      EXPECT_TRUE(p.S.Equal(btc));
    }
  }
}

// The key travels unchanged, whatever it holds.
TEST(ClientRequests, KeyIsCopiedUnchanged) {
  // Built with an explicit length, the key "a\0b" keeps its NUL, which a C-string constructor
  // would stop at.
  const std::string keys[] = {"", "key-123", std::string(1000, 'x'), std::string("a\0b", 3),
                              "ключ ✓"};
  for (const std::string& key : keys) {
    const auto built = ListReq(key);
    ASSERT_FALSE(built.err);
    PacketClient p;
    ASSERT_FALSE(gob::Decode(built.value, p));
    EXPECT_EQ(p.K, key);
  }
}

// Every field gets an awkward value: a negative cast code, the largest float, a negative denormal,
// the int32 limits, and a default Candle and a default AssetList inside the lists. gob::Encode
// followed by DecodeGob must return all of them. C and L are compared directly as well as through
// JSON, so a value that rounds in JSON would still be caught.
TEST(PacketHubRoundTrip, EveryField) {
  PacketHub p;
  p.P = PacketHubStatList;
  p.A = static_cast<HubAccesCode>(-7);
  p.H = HubCodeNoData;
  p.T = -1;
  p.E = 1781654400000;
  p.S = Stock{"MOEX", "SH", "SBER", "RUB"};
  Candle c;
  c.OpenTs = 1779062400000;
  c.CloseTs = c.OpenTs + 59999;
  c.OpenPrice = 0.1f;  // not a short decimal in 64 bits: must come back as the same float
  c.HighPrice = std::numeric_limits<float>::max();
  c.LowPrice = -std::numeric_limits<float>::denorm_min();
  c.BuyFlow = 12.5f;
  c.DealsBuy = std::numeric_limits<int32_t>::min();
  c.DealsSell = std::numeric_limits<int32_t>::max();
  p.C = {c, Candle{}, c};
  market::AssetList a;
  a.Stock = Stock{"INDEXCME", "SP", "BTC", "USD"};
  a.StartDataTS = 1600000000000;
  a.StateCandles = {c, c, c, c};
  p.L = {a, market::AssetList{}};
  const auto back = DecodeGob(gob::Encode(p));
  ASSERT_FALSE(back.err) << back.err.message();
  EXPECT_EQ(HubJson(back.value), HubJson(p));
  EXPECT_EQ(back.value.C, p.C);
  EXPECT_EQ(back.value.L, p.L);
}

}  // namespace
}  // namespace assethub
