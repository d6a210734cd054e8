/*
 * Tests gobutils::Encode and gobutils::Decode on several versions of one stored record. SavedV1,
 * SavedV2 and Narrow all register the type name "Saved", so bytes written from one are decoded as
 * another, with fields matched by wire name. The tests check round trips and whether encodings
 * repeat exactly. They also cover empty input, stored fields the target lacks, and a value that
 * does not fit its target field.
 */
#include "modules/gobutils/gobutils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Ruler {
  // Price is a double and Auto a bool, and Ruler is only ever used as a vector element.
  double Price = 0;
  bool Auto = false;
  bool operator==(const Ruler&) const = default;
};

// Version 1 and version 2 of a stored record: 2 dropped Old and added Extra.
struct SavedV1 {
  std::string Name;
  int64_t Step = 0;
  int64_t Old = 0;
  std::vector<Ruler> Rulers;
  float Zoom = 0;
};

struct SavedV2 {
  std::string Name;
  int64_t Step = 0;
  std::vector<Ruler> Rulers;
  float Zoom = 0;
  int32_t Extra = 0;
  bool operator==(const SavedV2&) const = default;
};

// Reads Step into 8 bits, so a large Step fails half-way.
struct Narrow {
  // Name comes before Step, so Name is already filled when Step fails.
  std::string Name;
  // An int8_t holds -128 to 127, so a stored Step of 1000 cannot be read into it.
  int8_t Step = 0;
  std::vector<Ruler> Rulers;
  bool operator==(const Narrow&) const = default;
};

}  // namespace

template <>
struct gob::Schema<Ruler> {
  static constexpr std::string_view kName = "Ruler";
  static constexpr auto kFields =
      gob::Fields(gob::Field("Price", &Ruler::Price), gob::Field("Auto", &Ruler::Auto));
};

template <>
struct gob::Schema<SavedV1> {
  using S = SavedV1;
  // All three schemas share this name, which is what lets a SavedV1 stream decode as SavedV2 or
  // Narrow.
  static constexpr std::string_view kName = "Saved";
  static constexpr auto kFields = gob::Fields(
      gob::Field("Name", &S::Name), gob::Field("Step", &S::Step), gob::Field("Old", &S::Old),
      gob::Field("Rulers", &S::Rulers), gob::Field("Zoom", &S::Zoom));
};

template <>
struct gob::Schema<SavedV2> {
  using S = SavedV2;
  static constexpr std::string_view kName = "Saved";
  static constexpr auto kFields = gob::Fields(
      gob::Field("Name", &S::Name), gob::Field("Step", &S::Step), gob::Field("Rulers", &S::Rulers),
      gob::Field("Zoom", &S::Zoom), gob::Field("Extra", &S::Extra));
};

template <>
struct gob::Schema<Narrow> {
  static constexpr std::string_view kName = "Saved";
  static constexpr auto kFields =
      gob::Fields(gob::Field("Name", &Narrow::Name), gob::Field("Step", &Narrow::Step),
                  gob::Field("Rulers", &Narrow::Rulers));
};

namespace {

TEST(Gobutils, RoundTrip) {
  // The values cover a non-empty vector with a zero Ruler, a fractional float and a negative
  // Extra.
  const SavedV2 in{"INDEXCME_SP_BTC_USD", 15, {{65000.5, true}, {0, false}}, 1.25f, -4};
  const auto bytes = gobutils::Encode(in);
  ASSERT_FALSE(bytes.err);
  const auto out = gobutils::Decode<SavedV2>(bytes.value);
  ASSERT_FALSE(out.err) << out.err.message();
  EXPECT_EQ(out.value, in);
}

// Every call stands alone: the same record gives the same bytes, each holding its own type
// definitions, so each decodes by itself.
TEST(Gobutils, EveryEncodingCarriesItsOwnDefinitions) {
  const SavedV2 in{"a", 1, {}, 0, 0};
  const auto first = gobutils::Encode(in);
  const auto second = gobutils::Encode(in);
  // Two encodings of the same record compare byte for byte equal.
  EXPECT_EQ(first.value, second.value);
  EXPECT_FALSE(gobutils::Decode<SavedV2>(second.value).err);
}

TEST(Gobutils, EmptyInputGivesAZeroRecordAndEndOfInput) {
  const auto out = gobutils::Decode<SavedV2>({});
  // Empty input gives the error "EOF" and leaves every field at its default.
  EXPECT_EQ(out.err.message(), "EOF");
  EXPECT_EQ(out.value, SavedV2{});
}

TEST(Gobutils, StoredFieldsTheRecordNoLongerHasAreSkipped) {
  // Old is 99 in the stream and has no field in SavedV2, so it is dropped; Extra is absent from
  // the stream and stays 0.
  const SavedV1 old{"x", 5, 99, {{1.5, true}}, 2.0f};
  const auto out = gobutils::Decode<SavedV2>(gobutils::Encode(old).value);
  ASSERT_FALSE(out.err) << out.err.message();
  EXPECT_EQ(out.value, (SavedV2{"x", 5, {{1.5, true}}, 2.0f, 0}));
}

TEST(Gobutils, FailedDecodeKeepsWhatCameBefore) {
  // Step is 1000, which does not fit in int8_t, so decoding stops at Step.
  const SavedV1 old{"kept", 1000, 0, {{1.5, true}}, 0};
  const auto bytes = gobutils::Encode(old).value;
  const auto out = gobutils::Decode<Narrow>(bytes);
  // Name was already written as "kept", while Step stays 0 and Rulers stays empty, because Rulers
  // comes after the failing field.
  EXPECT_EQ(out.err.message(), "gob: value for \"Step\" out of range");
  EXPECT_EQ(out.value, (Narrow{"kept", 0, {}}));

  // The form that fills the caller's record resets it first.
  Narrow dirty{"old", 3, {{9, true}}};
  // dirty starts with Step 3 and one Ruler, and both are cleared even though decoding fails at
  // Step.
  EXPECT_TRUE(gobutils::Decode(bytes, dirty));
  EXPECT_EQ(dirty, (Narrow{"kept", 0, {}}));
}

}  // namespace
