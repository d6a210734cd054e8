#include "modules/gob/gob.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "mirror.h"
#include "raw.h"

// Counts allocations, to show that decoding allocates per message and per list, not per field.
namespace {
std::atomic<long> g_allocations{0};
std::atomic<size_t> g_largest{0};  // largest single allocation since last reset
}  // namespace

// Out of line, so the compiler does not pair the replaced operators with malloc and free.
[[gnu::noinline]] void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  size_t seen = g_largest.load(std::memory_order_relaxed);
  while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using raw::Bytes;

const fs::path kFixtures = fs::path(QUILMON_FIXTURES_DIR) / "gob";

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

json Manifest() {
  std::ifstream in(kFixtures / "manifest.json");
  return json::parse(in);
}

std::vector<fs::path> FixtureFiles() {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(kFixtures)) {
    if (e.path().extension() == ".gob") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool IsClient(const std::string& name) { return name.rfind("client_", 0) == 0; }

// Decodes into the record the fixture's name says; returns the error text ("" on success).
std::string DecodeAs(const std::string& name, std::span<const uint8_t> data) {
  if (IsClient(name)) {
    mirror::PacketClient p;
    return gob::Decode(data, p).message();
  }
  mirror::PacketHub p;
  return gob::Decode(data, p).message();
}

mirror::Stock StockOf(const json& j) {
  return {j["E"].get<std::string>(), j["T"].get<std::string>(), j["B"].get<std::string>(),
          j["Q"].get<std::string>()};
}

float F(const json& j) { return static_cast<float>(j.get<double>()); }

std::vector<mirror::Candle> CandlesOf(const json& j) {
  std::vector<mirror::Candle> out;
  if (j.is_null()) return out;
  for (const auto& c : j) {
    out.push_back({c["OpenTs"].get<int64_t>(), c["CloseTs"].get<int64_t>(),
                   c["HighTs"].get<int64_t>(), c["LowTs"].get<int64_t>(), F(c["OpenPrice"]),
                   F(c["ClosePrice"]), F(c["HighPrice"]), F(c["LowPrice"]), F(c["WeightPrice"]),
                   F(c["BuyFlow"]), F(c["SellFlow"]), F(c["WeightPriceBuy"]),
                   F(c["WeightPriceSell"]), c["DealsBuy"].get<int32_t>(),
                   c["DealsSell"].get<int32_t>()});
  }
  return out;
}

mirror::PacketClient ClientOf(const json& j) {
  return {j["P"].get<uint32_t>(), j["K"].get<std::string>(), StockOf(j["S"]),
          j["T"].get<int64_t>()};
}

mirror::PacketHub HubOf(const json& j) {
  mirror::PacketHub p;
  p.P = j["P"].get<uint32_t>();
  p.A = j["A"].get<int32_t>();
  p.H = j["H"].get<uint32_t>();
  p.T = j["T"].get<int64_t>();
  p.E = j["E"].get<int64_t>();
  p.S = StockOf(j["S"]);
  p.C = CandlesOf(j["C"]);
  if (!j["L"].is_null()) {
    for (const auto& a : j["L"]) {
      p.L.push_back(
          {StockOf(a["Stock"]), a["StartDataTS"].get<int64_t>(), CandlesOf(a["StateCandles"])});
    }
  }
  return p;
}

// ---------------------------------------------------------------------------------------
// Golden streams: written by the standard gob encoder, see tests/fixtures/gob

TEST(GobFixtures, EveryFixtureDecodesToItsManifestValue) {
  const json manifest = Manifest();
  ASSERT_FALSE(manifest.empty());
  for (const auto& [name, want] : manifest.items()) {
    SCOPED_TRACE(name);
    const Bytes data = ReadFile(kFixtures / (name + ".gob"));
    if (IsClient(name)) {
      mirror::PacketClient got;
      ASSERT_FALSE(gob::Decode(data, got)) << gob::Decode(data, got).message();
      EXPECT_EQ(got, ClientOf(want));
    } else {
      mirror::PacketHub got;
      ASSERT_FALSE(gob::Decode(data, got)) << gob::Decode(data, got).message();
      EXPECT_EQ(got, HubOf(want));
    }
  }
}

TEST(GobFixtures, ClientRequestsEncodeToTheGoldenStreamBytes) {
  const json manifest = Manifest();
  int checked = 0;
  for (const auto& [name, want] : manifest.items()) {
    if (!IsClient(name)) continue;
    SCOPED_TRACE(name);
    EXPECT_EQ(gob::Encode(ClientOf(want)), ReadFile(kFixtures / (name + ".gob")));
    ++checked;
  }
  EXPECT_EQ(checked, 4);
}

TEST(GobFixtures, FullDayDecodes) {
  const Bytes data = ReadFile(kFixtures / "hub_history_day.gob");
  mirror::PacketHub p;
  ASSERT_FALSE(gob::Decode(data, p));
  EXPECT_EQ(p.P, 3u);
  EXPECT_EQ(p.S, (mirror::Stock{"INDEXCME", "SP", "BTC", "USD"}));
  ASSERT_EQ(p.C.size(), 1440u);
  for (size_t i = 0; i < p.C.size(); ++i) {
    ASSERT_EQ(p.C[i].OpenTs, 1779062400000 + static_cast<int64_t>(i) * 60000) << i;
  }
  // The same packet encoded by us decodes to the same value.
  mirror::PacketHub back;
  ASSERT_FALSE(gob::Decode(gob::Encode(p), back));
  EXPECT_EQ(back, p);
}

TEST(GobFixtures, DecodingAllocatesNothingPerCandle) {
  mirror::PacketHub day;
  ASSERT_FALSE(gob::Decode(ReadFile(kFixtures / "hub_history_day.gob"), day));
  mirror::PacketHub few = day;
  few.C.resize(3);
  auto allocations = [](const Bytes& data) {
    mirror::PacketHub p;
    const long before = g_allocations.load();
    EXPECT_FALSE(gob::Decode(data, p));
    return g_allocations.load() - before;
  };
  const Bytes many_bytes = gob::Encode(day), few_bytes = gob::Encode(few);
  EXPECT_EQ(allocations(many_bytes), allocations(few_bytes));
}

// A fixture cut short anywhere fails, whether the cut is seen by the message framing or
// inside the value (the message's length rewritten to match the cut).
TEST(GobFixtures, EveryPrefixFailsCleanly) {
  for (const fs::path& path : FixtureFiles()) {
    const std::string name = path.stem().string();
    SCOPED_TRACE(name);
    const Bytes data = ReadFile(path);
    // Framing: exact-size copies so that a read past the end is caught by the sanitizers.
    const size_t stride = data.size() > 4096 ? 61 : 1;
    for (size_t n = 0; n < data.size(); n += (n < 2048 ? 1 : stride)) {
      const Bytes cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_NE(DecodeAs(name, cut), "") << "prefix " << n;
    }
    // Inside messages: find the last message and shorten its body.
    size_t at = 0, last = 0, last_len = 0, last_hdr = 0;
    while (at < data.size()) {
      size_t len = data[at], hdr = 1;
      if (len >= 0x80) {
        const size_t k = 256 - len;
        len = 0;
        for (size_t i = 0; i < k; ++i) len = (len << 8) | data[at + 1 + i];
        hdr = 1 + k;
      }
      last = at;
      last_len = len;
      last_hdr = hdr;
      at += hdr + len;
    }
    ASSERT_EQ(at, data.size());
    const Bytes head(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(last));
    const Bytes body(data.begin() + static_cast<std::ptrdiff_t>(last + last_hdr), data.end());
    ASSERT_EQ(body.size(), last_len);
    const size_t body_stride = body.size() > 4096 ? 37 : 1;
    for (size_t n = 0; n < body.size(); n += body_stride) {
      const Bytes cut = raw::Concat(
          {head, raw::Message(Bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(n)))});
      EXPECT_NE(DecodeAs(name, cut), "") << "body cut at " << n;
    }
  }
}

TEST(GobFixtures, EmptyAndTruncatedInputGiveTheEndOfInputErrors) {
  const Bytes data = ReadFile(kFixtures / "client_list.gob");
  EXPECT_EQ(DecodeAs("client_list", Bytes{}), "EOF");
  EXPECT_EQ(DecodeAs("client_list", Bytes(data.begin(), data.begin() + 10)), "unexpected EOF");
}

TEST(GobFixtures, BytesAfterTheFirstValueAreIgnored) {
  const Bytes data = ReadFile(kFixtures / "hub_history.gob");
  const Bytes list = ReadFile(kFixtures / "hub_list.gob");
  mirror::PacketHub want;
  ASSERT_FALSE(gob::Decode(data, want));
  for (const Bytes& tail : {Bytes{0xff, 0x00, 0x13}, list, Bytes(300, 0xff)}) {
    mirror::PacketHub got;
    EXPECT_FALSE(gob::Decode(raw::Concat({data, tail}), got));
    EXPECT_EQ(got, want);
  }
}

// A message that relies on definitions sent in an earlier message fails on its own.
TEST(GobFixtures, ValueWithoutItsDefinitionsFails) {
  const Bytes first = ReadFile(kFixtures / "hub_history.gob");
  const Bytes second = ReadFile(kFixtures / "hub_update_empty_fields.gob");
  // The value message is the last one of each stream.
  auto value_only = [](const Bytes& d) {
    size_t at = 0, last = 0;
    while (at < d.size()) {
      last = at;
      size_t len = d[at], hdr = 1;
      if (len >= 0x80) {
        const size_t k = 256 - len;
        len = 0;
        for (size_t i = 0; i < k; ++i) len = (len << 8) | d[at + 1 + i];
        hdr += k;
      }
      at += hdr + len;
    }
    return Bytes(d.begin() + static_cast<std::ptrdiff_t>(last), d.end());
  };
  mirror::PacketHub p;
  EXPECT_FALSE(gob::Decode(first, p));
  const ext::Error err = gob::Decode(value_only(second), p);
  EXPECT_EQ(err.message(), "gob: unknown type id 67");
}

// ---------------------------------------------------------------------------------------
// Encoder

// The type definitions of one stream, in order: id and name.
std::vector<std::pair<int, std::string>> Definitions(const Bytes& d) {
  std::vector<std::pair<int, std::string>> out;
  size_t at = 0;
  auto u = [&](size_t& i) {
    uint64_t v = d[i++];
    if (v >= 0x80) {
      const size_t k = 256 - v;
      v = 0;
      for (size_t j = 0; j < k; ++j) v = (v << 8) | d[i++];
    }
    return v;
  };
  auto s = [&](size_t& i) {
    const uint64_t v = u(i);
    return (v & 1) ? ~static_cast<int64_t>(v >> 1) : static_cast<int64_t>(v >> 1);
  };
  while (at < d.size()) {
    size_t i = at;
    const uint64_t len = u(i);
    const size_t next = i + len;
    const int64_t id = s(i);
    if (id < 0) {
      u(i);  // kind
      u(i);  // CommonType
      u(i);  // Name
      const uint64_t n = u(i);
      out.emplace_back(static_cast<int>(-id), std::string(reinterpret_cast<const char*>(&d[i]), n));
    }
    at = next;
  }
  return out;
}

// Ids are given from 65 in the order the fields name their types, a list's element before the
// list; definitions are sent outer first, so a list's definition precedes its element's.
TEST(GobEncode, IdsCountFrom65AndEachDefinitionPrecedesThoseOfItsParts) {
  mirror::PacketHub p;
  const auto defs = Definitions(gob::Encode(p));
  const std::vector<std::pair<int, std::string>> want = {{65, "PacketHub"},   {66, "Stock"},
                                                         {68, "[]Candle"},    {67, "Candle"},
                                                         {70, "[]AssetList"}, {69, "AssetList"}};
  EXPECT_EQ(defs, want);
}

TEST(GobEncode, ZeroFieldsAreLeftOutAndNestedStructsWritten) {
  // P 0, K "", S empty, T 0: the value is the struct S alone (field 2), then the end.
  const Bytes data = gob::Encode(mirror::PacketClient{});
  const Bytes tail(data.end() - 6, data.end());
  EXPECT_EQ(tail, (Bytes{0x05, 0xff, 0x82, 0x03, 0x00, 0x00}));
}

// ---------------------------------------------------------------------------------------
// Round trips

// A preference-like record: nested structs, lists of structs, booleans, 32-bit floats and
// every other kind the schema offers.
struct Line {
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  float Width = 0;
  bool Dashed = false;
  bool operator==(const Line&) const = default;
};

struct Section {
  std::string Title;
  std::vector<Line> Lines;
  std::array<int32_t, 3> Steps{};
  bool operator==(const Section&) const = default;
};

enum class Mode : uint8_t { Off = 0, Auto = 1, Manual = 200 };
enum class Level : int16_t { Low = -5, High = 7 };

struct Prefs {
  bool On = false;
  int8_t I8 = 0;
  int16_t I16 = 0;
  int32_t I32 = 0;
  int64_t I64 = 0;
  uint8_t U8 = 0;
  uint16_t U16 = 0;
  uint32_t U32 = 0;
  uint64_t U64 = 0;
  float F32 = 0;
  double F64 = 0;
  std::string Name;
  std::vector<uint8_t> Blob;
  Section Main;
  std::vector<Section> More;
  std::vector<int64_t> Times;
  std::vector<float> Levels;
  std::vector<std::string> Names;
  std::array<Line, 2> Pair{};
  std::array<uint8_t, 4> Tag{};
  std::shared_ptr<Section> Shared;
  std::optional<Line> Maybe;
  std::optional<int32_t> MaybeInt;
  Mode M = Mode::Off;
  Level Lv = Level::Low;
  std::vector<std::vector<int32_t>> Grid;
  bool operator==(const Prefs& o) const {
    auto same_ptr = [](const auto& a, const auto& b) { return (!a && !b) || (a && b && *a == *b); };
    return On == o.On && I8 == o.I8 && I16 == o.I16 && I32 == o.I32 && I64 == o.I64 && U8 == o.U8 &&
           U16 == o.U16 && U32 == o.U32 && U64 == o.U64 && std::memcmp(&F32, &o.F32, 4) == 0 &&
           std::memcmp(&F64, &o.F64, 8) == 0 && Name == o.Name && Blob == o.Blob &&
           Main == o.Main && More == o.More && Times == o.Times && Levels == o.Levels &&
           Names == o.Names && Pair == o.Pair && Tag == o.Tag && same_ptr(Shared, o.Shared) &&
           Maybe == o.Maybe && MaybeInt == o.MaybeInt && M == o.M && Lv == o.Lv && Grid == o.Grid;
  }
};

}  // namespace

template <>
struct gob::Schema<Line> {
  static constexpr std::string_view kName = "Line";
  static constexpr auto kFields =
      gob::Fields(gob::Field("X1", &Line::X1), gob::Field("Y1", &Line::Y1),
                  gob::Field("X2", &Line::X2), gob::Field("Y2", &Line::Y2),
                  gob::Field("Width", &Line::Width), gob::Field("Dashed", &Line::Dashed));
};

template <>
struct gob::Schema<Section> {
  static constexpr std::string_view kName = "Section";
  static constexpr auto kFields =
      gob::Fields(gob::Field("Title", &Section::Title), gob::Field("Lines", &Section::Lines),
                  gob::Field("Steps", &Section::Steps));
};

template <>
struct gob::Schema<Prefs> {
  using P = Prefs;
  static constexpr std::string_view kName = "Prefs";
  static constexpr auto kFields = gob::Fields(
      gob::Field("On", &P::On), gob::Field("I8", &P::I8), gob::Field("I16", &P::I16),
      gob::Field("I32", &P::I32), gob::Field("I64", &P::I64), gob::Field("U8", &P::U8),
      gob::Field("U16", &P::U16), gob::Field("U32", &P::U32), gob::Field("U64", &P::U64),
      gob::Field("F32", &P::F32), gob::Field("F64", &P::F64), gob::Field("Name", &P::Name),
      gob::Field("Blob", &P::Blob), gob::Field("Main", &P::Main), gob::Field("More", &P::More),
      gob::Field("Times", &P::Times), gob::Field("Levels", &P::Levels),
      gob::Field("Names", &P::Names), gob::Field("Pair", &P::Pair), gob::Field("Tag", &P::Tag),
      gob::Field("Shared", &P::Shared), gob::Field("Maybe", &P::Maybe),
      gob::Field("MaybeInt", &P::MaybeInt), gob::Field("M", &P::M), gob::Field("Lv", &P::Lv),
      gob::Field("Grid", &P::Grid));
};

namespace {

Prefs RoundTrip(const Prefs& in) {
  Prefs out;
  const ext::Error err = gob::Decode(gob::Encode(in), out);
  EXPECT_FALSE(err) << err.message();
  return out;
}

Prefs Full() {
  Prefs p;
  p.On = true;
  p.I8 = -128;
  p.I16 = 32767;
  p.I32 = std::numeric_limits<int32_t>::min();
  p.I64 = std::numeric_limits<int64_t>::min();
  p.U8 = 255;
  p.U16 = 65535;
  p.U32 = 4294967295u;
  p.U64 = std::numeric_limits<uint64_t>::max();
  p.F32 = 0.1f;
  p.F64 = -1e-300;
  p.Name = std::string("Привет\0мир", 19);
  p.Blob = {0, 1, 2, 255};
  p.Main = {"main", {{1.5, 2.5, 3.5, 4.5, 1.25f, true}, {}}, {1, -2, 3}};
  p.More = {{"a", {}, {}}, {"", {{0, 0, 0, 0, 0, true}}, {0, 0, 9}}};
  p.Times = {0, -1, 1779062400000};
  p.Levels = {0.0f, 65000.5f, -FLT_MAX, std::numeric_limits<float>::infinity()};
  p.Names = {"", "x"};
  p.Pair = {Line{1, 2, 3, 4, 5, false}, Line{}};
  p.Tag = {0, 128, 255, 7};
  p.Shared = std::make_shared<Section>(Section{"shared", {}, {}});
  p.Maybe = Line{};  // a present reference to a zero struct stays present
  p.MaybeInt = 42;
  p.M = Mode::Manual;
  p.Lv = Level::Low;
  p.Grid = {{1, 2}, {}, {-3}};
  return p;
}

TEST(GobRoundTrip, EveryKindSurvives) {
  const Prefs p = Full();
  EXPECT_EQ(RoundTrip(p), p);
  EXPECT_EQ(RoundTrip(Prefs{}), Prefs{});
}

TEST(GobRoundTrip, HubPacketSurvives) {
  mirror::PacketHub p;
  p.P = 4;
  p.A = -3;
  p.H = 2;
  p.T = -1;
  p.E = 1781654400000;
  p.S = {"MOEX", "SH", "SBER", "RUB"};
  p.C = {{1, 2, 3, 4, 1.5f, 2.5f, 3.5f, 0.5f, 2.0f, 10.0f, 3.0f, 2.1f, 1.9f, 7, -8}};
  p.L = {{p.S, 1500000000000, p.C}, {{}, 0, {}}};
  mirror::PacketHub back;
  ASSERT_FALSE(gob::Decode(gob::Encode(p), back));
  EXPECT_EQ(back, p);
}

// Values whose wire form loses information the format does not carry.
TEST(GobRoundTrip, ZeroLikeValuesFollowTheFormat) {
  Prefs p;
  p.F64 = -0.0;    // left out as zero, read back as +0
  p.MaybeInt = 0;  // a reference to a zero scalar is left out
  p.F32 = std::numeric_limits<float>::quiet_NaN();
  const Prefs back = RoundTrip(p);
  EXPECT_FALSE(std::signbit(back.F64));
  EXPECT_FALSE(back.MaybeInt.has_value());
  EXPECT_TRUE(std::isnan(back.F32));
}

// Decoding a record with fewer fields, or with more, matches by name.
struct Narrow {
  int64_t I64 = 0;
  std::string Name;
  std::vector<Section> More;
  int32_t Missing = 7;
};

}  // namespace

template <>
struct gob::Schema<Narrow> {
  static constexpr std::string_view kName = "Prefs";
  static constexpr auto kFields =
      gob::Fields(gob::Field("Missing", &Narrow::Missing), gob::Field("More", &Narrow::More),
                  gob::Field("Name", &Narrow::Name), gob::Field("I64", &Narrow::I64));
};

namespace {

TEST(GobRoundTrip, FieldsMatchByNameInAnyOrder) {
  const Prefs p = Full();
  Narrow n;
  ASSERT_FALSE(gob::Decode(gob::Encode(p), n));
  EXPECT_EQ(n.I64, p.I64);
  EXPECT_EQ(n.Name, p.Name);
  EXPECT_EQ(n.More, p.More);
  EXPECT_EQ(n.Missing, 7);  // not in the stream: untouched

  Prefs wide;
  n.Missing = 5;
  ASSERT_FALSE(gob::Decode(gob::Encode(n), wide));
  EXPECT_EQ(wide.I64, p.I64);
  EXPECT_EQ(wide.More, p.More);
  EXPECT_EQ(wide.Main, Section{});
}

// ---------------------------------------------------------------------------------------
// Kinds and ranges

struct Target {
  int8_t I8 = 0;
  int16_t I16 = 0;
  int32_t I32 = 0;
  int64_t I64 = 0;
  uint8_t U8 = 0;
  uint16_t U16 = 0;
  uint32_t U32 = 0;
  uint64_t U64 = 0;
  float F32 = 0;
  double F64 = 0;
  bool B = false;
  std::string S;
  std::vector<uint8_t> Y;
  mirror::Stock St;
  std::vector<int32_t> L;
  std::array<int16_t, 2> A{};
};

}  // namespace

template <>
struct gob::Schema<Target> {
  using T = Target;
  static constexpr std::string_view kName = "Target";
  static constexpr auto kFields =
      gob::Fields(gob::Field("I8", &T::I8), gob::Field("I16", &T::I16), gob::Field("I32", &T::I32),
                  gob::Field("I64", &T::I64), gob::Field("U8", &T::U8), gob::Field("U16", &T::U16),
                  gob::Field("U32", &T::U32), gob::Field("U64", &T::U64),
                  gob::Field("F32", &T::F32), gob::Field("F64", &T::F64), gob::Field("B", &T::B),
                  gob::Field("S", &T::S), gob::Field("Y", &T::Y), gob::Field("St", &T::St),
                  gob::Field("L", &T::L), gob::Field("A", &T::A));
};

namespace {

// A stream of one struct with one field of the given wire type and value, plus any
// definitions that type needs.
Bytes OneField(const std::string& field, int wire_type, const Bytes& value,
               const Bytes& defs = {}) {
  raw::W body;
  body.U(1).Raw(value).U(0);
  return raw::Concat(
      {raw::StructDef(65, "Target", {{field, wire_type}}), defs, raw::Value(65, body.b)});
}

Bytes U(uint64_t v) { return raw::W().U(v).b; }
Bytes I(int64_t v) { return raw::W().I(v).b; }
Bytes Fl(double v) { return raw::W().F(v).b; }

TEST(GobKinds, MismatchedKindsFailNamingTheField) {
  const Bytes stock_def = raw::StructDef(66, "Stock", {{"E", raw::kString}});
  const Bytes slice_def = raw::SliceDef(66, "[]uint", raw::kUint);
  const Bytes array_def = raw::ArrayDef(66, "[3]int", raw::kInt, 3);
  struct Case {
    std::string field;
    int wire;
    Bytes value;
    Bytes defs;
    std::string local;
  };
  const std::vector<Case> cases = {
      {"I32", raw::kUint, U(5), {}, "int32"},  // unsigned into signed
      {"U32", raw::kInt, I(5), {}, "uint32"},  // signed into unsigned
      {"U64", raw::kInt, I(5), {}, "uint64"},  {"I64", raw::kFloat, Fl(1), {}, "int64"},
      {"F64", raw::kInt, I(1), {}, "float64"}, {"B", raw::kUint, U(1), {}, "bool"},
      {"S", raw::kBytes, U(0), {}, "string"},  {"Y", raw::kString, U(0), {}, "[]uint8"},
      {"Y", 66, U(0), slice_def, "[]uint8"},  // a list of uints is not a byte list
      {"St", raw::kString, U(0), {}, "Stock"}, {"St", 66, U(0), slice_def, "Stock"},
      {"L", 66, U(0), slice_def, "[]int32"},   // element kinds must match too
      {"L", 66, U(0), array_def, "[]int32"},   // an array is not a list
      {"A", 66, U(0), array_def, "[2]int16"},  // array lengths must match
      {"I8", 66, U(0), stock_def, "int8"},     {"I16", raw::kInterface, U(0), {}, "int16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field + " <- " + std::to_string(c.wire));
    Target t;
    const ext::Error err = gob::Decode(OneField(c.field, c.wire, c.value, c.defs), t);
    EXPECT_EQ(err.message(),
              "gob: wrong type (" + c.local + ") for received field Target." + c.field);
  }
}

TEST(GobKinds, IntegersMustFitTheirField) {
  struct Case {
    std::string field;
    int wire;
    Bytes value;
    bool fits;
  };
  const std::vector<Case> cases = {
      {"I8", raw::kInt, I(127), true},
      {"I8", raw::kInt, I(-128), true},
      {"I8", raw::kInt, I(128), false},
      {"I8", raw::kInt, I(-129), false},
      {"I16", raw::kInt, I(32767), true},
      {"I16", raw::kInt, I(-32769), false},
      {"I32", raw::kInt, I(2147483647), true},
      {"I32", raw::kInt, I(-2147483648LL), true},
      {"I32", raw::kInt, I(2147483648LL), false},
      {"I32", raw::kInt, I(-2147483649LL), false},
      {"I64", raw::kInt, I(std::numeric_limits<int64_t>::min()), true},
      {"U8", raw::kUint, U(255), true},
      {"U8", raw::kUint, U(256), false},
      {"U16", raw::kUint, U(65536), false},
      {"U32", raw::kUint, U(4294967295u), true},
      {"U32", raw::kUint, U(4294967296u), false},
      {"U64", raw::kUint, U(std::numeric_limits<uint64_t>::max()), true},
      {"F32", raw::kFloat, Fl(FLT_MAX), true},
      {"F32", raw::kFloat, Fl(-FLT_MAX), true},
      {"F32", raw::kFloat, Fl(1e39), false},
      {"F32", raw::kFloat, Fl(-1e39), false},
      {"F32", raw::kFloat, Fl(DBL_MAX), false},
      {"F32", raw::kFloat, Fl(std::numeric_limits<double>::infinity()), true},
      {"F32", raw::kFloat, Fl(std::numeric_limits<double>::quiet_NaN()), true},
      {"F32", raw::kFloat, Fl(1e-50), true},  // underflow is fine
      {"F64", raw::kFloat, Fl(DBL_MAX), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field + " case " + std::to_string(&c - cases.data()));
    Target t;
    const ext::Error err = gob::Decode(OneField(c.field, c.wire, c.value), t);
    if (c.fits) {
      EXPECT_FALSE(err) << err.message();
    } else {
      EXPECT_EQ(err.message(), "gob: value for \"" + c.field + "\" out of range");
    }
  }
}

TEST(GobKinds, OverflowInsideAListNamesTheListField) {
  const Bytes defs = raw::SliceDef(66, "[]int", raw::kInt);
  raw::W v;
  v.U(2).I(1).I(int64_t{1} << 40);
  Target t;
  EXPECT_EQ(gob::Decode(OneField("L", 66, v.b, defs), t).message(),
            "gob: value for \"L\" out of range");
}

TEST(GobKinds, OverflowInAHubCandleNamesTheCandleField) {
  raw::W cs;
  cs.U(1).U(14).I(int64_t{1} << 31).U(0);  // C: one candle, DealsBuy = 2^31
  const Bytes data = raw::Concat({
      raw::StructDef(65, "PacketHub", {{"P", raw::kUint}, {"C", 66}}),
      raw::SliceDef(66, "[]Candle", 67),
      raw::StructDef(67, "Candle",
                     {{"OpenTs", raw::kInt},
                      {"CloseTs", raw::kInt},
                      {"HighTs", raw::kInt},
                      {"LowTs", raw::kInt},
                      {"OpenPrice", raw::kFloat},
                      {"ClosePrice", raw::kFloat},
                      {"HighPrice", raw::kFloat},
                      {"LowPrice", raw::kFloat},
                      {"WeightPrice", raw::kFloat},
                      {"BuyFlow", raw::kFloat},
                      {"SellFlow", raw::kFloat},
                      {"WeightPriceBuy", raw::kFloat},
                      {"WeightPriceSell", raw::kFloat},
                      {"DealsBuy", raw::kInt},
                      {"DealsSell", raw::kInt}}),
      raw::Value(65, raw::W().U(1).U(3).U(1).Raw(cs.b).U(0).b),
  });
  mirror::PacketHub p;
  EXPECT_EQ(gob::Decode(data, p).message(), "gob: value for \"DealsBuy\" out of range");
  EXPECT_EQ(p.P, 3u);  // decoded before the failure
  ASSERT_EQ(p.C.size(), 1u);
}

// A kind mismatch deep in the hub packet names the nested struct's field, and is found even
// when no value of that type is sent.
TEST(GobKinds, MismatchInANestedStructFailsBeforeAnyValue) {
  const Bytes data = raw::Concat({
      raw::StructDef(65, "PacketHub", {{"P", raw::kUint}, {"C", 66}}),
      raw::SliceDef(66, "[]Candle", 67),
      raw::StructDef(67, "Candle", {{"OpenTs", raw::kInt}, {"DealsSell", raw::kUint}}),
      raw::Value(65, raw::W().U(1).U(3).U(0).b),
  });
  mirror::PacketHub p;
  EXPECT_EQ(gob::Decode(data, p).message(),
            "gob: wrong type (int32) for received field Candle.DealsSell");
  EXPECT_EQ(p.P, 0u);
}

// ---------------------------------------------------------------------------------------
// Unknown fields of every wire type

TEST(GobSkip, UnknownFieldsOfEveryWireTypeAreSkipped) {
  // 66 struct Inner {N int, Deep []Inner2}, 67 []Inner2 (70), 68 [2]string,
  // 69 map[string][]int (71), 70 Inner2 {X float}, 71 []int, 72 self-encoding type,
  // 73 map[int]Inner
  const Bytes defs = raw::Concat({
      raw::StructDef(66, "Inner", {{"N", raw::kInt}, {"Deep", 67}}),
      raw::SliceDef(67, "[]Inner2", 70),
      raw::ArrayDef(68, "[2]string", raw::kString, 2),
      raw::MapDef(69, "map[string][]int", raw::kString, 71),
      raw::StructDef(70, "Inner2", {{"X", raw::kFloat}}),
      raw::SliceDef(71, "[]int", raw::kInt),
      raw::EncoderDef(72, "Time"),
      raw::MapDef(73, "map[int]Inner", raw::kInt, 66),
  });
  const std::vector<std::pair<std::string, int>> fields = {{"xBool", raw::kBool},
                                                           {"I32", raw::kInt},
                                                           {"xInt", raw::kInt},
                                                           {"xUint", raw::kUint},
                                                           {"xFloat", raw::kFloat},
                                                           {"xBytes", raw::kBytes},
                                                           {"S", raw::kString},
                                                           {"xString", raw::kString},
                                                           {"xComplex", raw::kComplex},
                                                           {"xNilIface", raw::kInterface},
                                                           {"xIface", raw::kInterface},
                                                           {"xStruct", 66},
                                                           {"xList", 67},
                                                           {"xArray", 68},
                                                           {"xMap", 69},
                                                           {"xTime", 72},
                                                           {"xMapStruct", 73},
                                                           {"U8", raw::kUint}};
  raw::W v;
  v.U(1).U(1);               // xBool
  v.U(1).I(-77);             // I32
  v.U(1).I(1234567);         // xInt
  v.U(1).U(99999);           // xUint
  v.U(1).F(2.5);             // xFloat
  v.U(1).S("\x01\x02\x03");  // xBytes
  v.U(1).S("kept");          // S
  v.U(1).S("skipped");       // xString
  v.U(1).F(1).F(-1);         // xComplex
  v.U(1).U(0);               // xNilIface
  // xIface: concrete type name, its id, then the value as a counted run.
  v.U(1).S("main.Inner2").I(70).U(3).Raw({0x01, 0x40, 0x00});
  // xStruct: N = 5, Deep = [{X: 1}, {}]
  v.U(1).U(1).I(5).U(1).U(2).U(1).F(1).U(0).U(0).U(0);
  v.U(1).U(1).U(0);                   // xList: [{}]
  v.U(1).U(2).S("a").S("b");          // xArray
  v.U(1).U(1).S("k").U(2).I(1).I(2);  // xMap
  v.U(1).S("\x01\x00\x00");           // xTime
  v.U(1).U(1).I(3).U(1).I(9).U(0);    // xMapStruct: {3: {N 9}}
  v.U(1).U(200);                      // U8
  v.U(0);
  const Bytes data = raw::Concat({raw::StructDef(65, "Target", fields), defs, raw::Value(65, v.b)});
  Target t;
  const ext::Error err = gob::Decode(data, t);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(t.I32, -77);
  EXPECT_EQ(t.S, "kept");
  EXPECT_EQ(t.U8, 200);
}

// ---------------------------------------------------------------------------------------
// Type definitions

TEST(GobTypes, DefinitionRules) {
  const Bytes value = raw::Value(65, raw::W().U(1).I(3).U(0).b);
  const Bytes def = raw::StructDef(65, "Target", {{"I32", raw::kInt}});
  struct Case {
    std::string what;
    Bytes data;
    std::string error;  // "" when it must decode
  };
  const std::vector<Case> cases = {
      {"plain", raw::Concat({def, value}), ""},
      {"outer first: a field refers to a later definition",
       raw::Concat({raw::StructDef(65, "Target", {{"St", 70}}),
                    raw::StructDef(70, "Stock", {{"E", raw::kString}}),
                    raw::Value(65, raw::W().U(1).U(1).S("x").U(0).U(0).b)}),
       ""},
      {"unused definitions are fine",
       raw::Concat({raw::SliceDef(90, "[]int", raw::kInt), def, value}), ""},
      {"id below the first user id", raw::Concat({raw::StructDef(64, "X", {}), def, value}),
       "gob: invalid type id 64"},
      {"duplicate", raw::Concat({def, def, value}), "gob: duplicate type received"},
      {"never defined", raw::Concat({raw::StructDef(65, "Target", {{"St", 70}}), value}),
       "gob: type id 70 is not defined"},
      {"defined after the value",
       raw::Concat(
           {raw::StructDef(65, "Target", {{"St", 70}}), value, raw::StructDef(70, "Stock", {})}),
       "gob: type id 70 is not defined"},
      {"reserved id referenced", raw::Concat({raw::StructDef(65, "Target", {{"I32", 16}}), value}),
       "gob: type id 16 is not defined"},
      {"value of an undefined type", raw::Concat({def, raw::Value(66, {0})}),
       "gob: unknown type id 66"},
      {"value of a predefined type", raw::Concat({def, raw::Value(2, {0, 4})}),
       "gob: type mismatch in decoder: want struct type Target; got non-struct"},
      {"value of a list type",
       raw::Concat({raw::SliceDef(66, "[]int", raw::kInt), raw::Value(66, {1, 2})}),
       "gob: type mismatch in decoder: want struct type Target; got non-struct"},
      {"a stream of another record",
       raw::Concat({raw::StructDef(65, "Other", {{"Zzz", raw::kInt}}), value}),
       "gob: type mismatch: no fields matched compiling decoder for Target"},
      {"definitions only", def, "unexpected EOF"},
      {"extra bytes in a definition message",
       raw::Concat({raw::Message(raw::Concat({Bytes(def.begin() + 1, def.end()), {0}})), value}),
       "gob: extra data in buffer"},
      {"definition with two kinds",
       raw::Concat({raw::Message(raw::W()
                                     .I(-66)
                                     .U(2)
                                     .U(1)
                                     .U(1)
                                     .S("a")
                                     .U(0)
                                     .U(0)
                                     .U(1)
                                     .U(1)
                                     .U(1)
                                     .S("b")
                                     .U(0)
                                     .U(0)
                                     .U(0)
                                     .b),
                    def, value}),
       "gob: bad type definition"},
      {"definition with no kind", raw::Concat({raw::Message(raw::W().I(-66).U(0).b), def, value}),
       "gob: bad type definition"},
      {"definition with an unknown kind",
       raw::Concat({raw::Message(raw::W().I(-66).U(8).U(0).U(0).b), def, value}),
       "gob: bad type definition"},
      {"array of negative length",
       raw::Concat({raw::ArrayDef(66, "[-1]int", raw::kInt, -1), def, value}),
       "gob: bad type definition"},
      {"type id beyond 32 bits", raw::Concat({raw::Message(raw::W().I(-(int64_t{1} << 40)).b)}),
       "gob: type id out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Target t;
    EXPECT_EQ(gob::Decode(c.data, t).message(), c.error);
  }
}

TEST(GobTypes, NumberOfDefinitionsIsBounded) {
  const Bytes def = raw::StructDef(65, "Target", {{"I32", raw::kInt}});
  const Bytes value = raw::Value(65, raw::W().U(1).I(3).U(0).b);
  auto stream = [&](int extra) {
    Bytes d;
    for (int i = 0; i < extra; ++i) {
      const Bytes one = raw::SliceDef(100 + i, "", raw::kInt);
      d.insert(d.end(), one.begin(), one.end());
    }
    return raw::Concat({d, def, value});
  };
  Target t;
  EXPECT_FALSE(gob::Decode(stream(gob::kMaxTypeDefinitions - 1), t));
  EXPECT_EQ(gob::Decode(stream(gob::kMaxTypeDefinitions), t).message(),
            "gob: too many type definitions");
}

// ---------------------------------------------------------------------------------------
// Hostile input

TEST(GobHostile, MalformedInputFailsWithoutLargeAllocations) {
  const Bytes def = raw::StructDef(
      65, "Target",
      {{"S", raw::kString}, {"L", 66}, {"A", 67}, {"Y", raw::kBytes}, {"x", 66}, {"xm", 68}});
  const Bytes more =
      raw::Concat({raw::SliceDef(66, "[]int", raw::kInt), raw::ArrayDef(67, "[2]int", raw::kInt, 2),
                   raw::MapDef(68, "map[int]int", raw::kInt, raw::kInt)});
  auto with = [&](const Bytes& body) { return raw::Concat({def, more, raw::Value(65, body)}); };
  struct Case {
    std::string what;
    Bytes data;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"string longer than the message", with(raw::W().U(1).U(1000).b), "unexpected EOF"},
      {"huge string length", with(raw::W().U(1).U(uint64_t{1} << 62).b), "unexpected EOF"},
      {"huge byte list", with(raw::W().U(4).U(~uint64_t{0}).b), "unexpected EOF"},
      {"huge list count", with(raw::W().U(2).U(uint64_t{1} << 40).b),
       "gob: element count exceeds input size"},
      {"list count one past the bytes", with(raw::W().U(2).U(3).I(1).I(1).b),
       "gob: element count exceeds input size"},
      {"huge skipped list", with(raw::W().U(5).U(uint64_t{1} << 40).b),
       "gob: element count exceeds input size"},
      {"huge skipped map", with(raw::W().U(6).U(uint64_t{1} << 40).b),
       "gob: element count exceeds input size"},
      {"array count differs", with(raw::W().U(3).U(3).I(1).I(2).I(3).U(0).b),
       "gob: length mismatch in array A"},
      {"field number past the last", with(raw::W().U(7).I(1).U(0).b),
       "gob: bad data: field numbers out of bounds"},
      {"huge field delta", with(raw::W().U(1).S("a").U(~uint64_t{0}).U(0).b),
       "gob: bad data: field numbers out of bounds"},
      {"unsigned integer of nine bytes", with(raw::W().Byte(0xf7).b),
       "gob: encoded unsigned integer out of range"},
      {"unsigned integer with 128-byte prefix", with(raw::W().Byte(0x80).b),
       "gob: encoded unsigned integer out of range"},
      {"no struct end", with(raw::W().U(1).S("a").b), "unexpected EOF"},
      {"message longer than the input", raw::Concat({def, more, Bytes{0x20, 0xff, 0x82}}),
       "unexpected EOF"},
      {"empty message", raw::Concat({def, more, Bytes{0x00}}), "unexpected EOF"},
      {"message length of nine bytes", raw::Concat({def, more, Bytes{0xf7, 1, 2, 3}}),
       "gob: encoded unsigned integer out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Target t;
    EXPECT_EQ(gob::Decode(c.data, t).message(), c.error);
  }
}

// A count claims elements without sending them: memory follows what arrives, not the claim.
TEST(GobHostile, ClaimedListElementsAreNotAllocatedUpFront) {
  const Bytes defs = raw::Concat({
      raw::StructDef(65, "PacketHub", {{"P", raw::kUint}, {"C", 66}}),
      raw::SliceDef(66, "[]Candle", 67),
      raw::StructDef(67, "Candle", {{"OpenTs", raw::kInt}}),
  });
  const size_t claimed = 200000;  // 16 MB of candles
  raw::W v;
  v.U(2).U(claimed).U(1).I(5).U(0).U(9);  // one candle, then a bad field number
  v.b.resize(v.b.size() + claimed, 0);
  const Bytes data = raw::Concat({defs, raw::Value(65, v.b)});
  mirror::PacketHub p;
  g_largest = 0;
  EXPECT_EQ(gob::Decode(data, p).message(), "gob: bad data: field numbers out of bounds");
  EXPECT_LT(g_largest.load(), size_t{2} << 20);
  ASSERT_FALSE(p.C.empty());
  EXPECT_EQ(p.C[0].OpenTs, 5);
}

// Self-referring wire types nest as deep as the bytes allow; the depth bound stops them.
TEST(GobHostile, NestingDepthIsBounded) {
  auto nested = [](int depth, bool skipped) {
    // 66 = struct { Next 66 }; the record has no field "Next"/"St" of that shape when
    // skipped, and reads St as a Stock otherwise (only the outer level matches).
    raw::W v;
    v.U(2);
    for (int i = 0; i < depth; ++i) v.U(1);
    for (int i = 0; i <= depth; ++i) v.U(0);
    v.U(0);
    return raw::Concat(
        {raw::StructDef(65, "Target", {{"I32", raw::kInt}, {skipped ? "xSelf" : "St", 66}}),
         raw::StructDef(66, "Node", {{"Next", 66}}), raw::Value(65, v.b)});
  };
  for (const bool skipped : {true, false}) {
    SCOPED_TRACE(skipped ? "skipped" : "decoded");
    Target t;
    EXPECT_FALSE(gob::Decode(nested(10, skipped), t));
    EXPECT_EQ(gob::Decode(nested(100000, skipped), t).message(), "gob: invalid nesting depth");
  }
  // Lists of lists of themselves.
  raw::W v;
  v.U(2);
  for (int i = 0; i < 100000; ++i) v.U(1);
  const Bytes lists = raw::Concat({raw::StructDef(65, "Target", {{"I32", raw::kInt}, {"xl", 66}}),
                                   raw::SliceDef(66, "[]self", 66), raw::Value(65, v.b)});
  Target t;
  EXPECT_EQ(gob::Decode(lists, t).message(), "gob: invalid nesting depth");
}

// Inputs saved from fuzzing stay cases here: each must decode or fail cleanly, and whatever
// decodes must survive its own round trip (what the fuzz target checks).
template <class T>
void ReplayRegression(const Bytes& data) {
  T first;
  if (gob::Decode(data, first)) return;
  const Bytes once = gob::Encode(first);
  T second;
  ASSERT_FALSE(gob::Decode(once, second)) << gob::Decode(once, second).message();
  EXPECT_EQ(gob::Encode(second), once);
}

TEST(GobHostile, FuzzRegressionsDecodeWithoutCrashing) {
  const fs::path dir = fs::path(QUILMON_SOURCE_DIR) / "tests/modules/gob/regressions";
  int replayed = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (!e.is_regular_file() || e.path().filename() == "README") continue;
    SCOPED_TRACE(e.path().filename().string());
    const Bytes data = ReadFile(e.path());
    ReplayRegression<mirror::PacketHub>(data);
    ReplayRegression<mirror::PacketClient>(data);
    ++replayed;
  }
  EXPECT_GT(replayed, 0) << "no saved inputs in " << dir;
}

}  // namespace
