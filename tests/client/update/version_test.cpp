// The version decision and the version file's record.
#include <gtest/gtest.h>

#include <string>

#include "client/update/version.h"

namespace {

TEST(Version, UpdateIsDueOnlyForAStrictlyNewerPublishedNumber) {
  struct Case {
    const char* name;
    std::string builtin;
    std::string published;  // what the getter returns
    bool fails;             // the getter fails instead
    bool due;
  };
  const Case cases[] = {
      {"one_hour_newer", "2026_05_18_14", "2026_05_18_15", false, true},
      {"next_day", "2026_05_18_14", "2026_05_19_00", false, true},
      {"equal", "2026_05_18_14", "2026_05_18_14", false, false},
      {"older", "2026_05_18_14", "2026_05_18_13", false, false},
      {"not_a_number", "2026_05_18_14", "latest", false, false},
      {"beyond_int64", "2026_05_18_14", "9999_9999_9999_9999_9999", false, false},
      {"request_failed", "2026_05_18_14", "", true, false},
      {"builtin_unreadable", "dev", "2026_05_18_15", false, false},
  };
  for (const Case& tc : cases) {
    std::string askedFor;
    auto get = [&](const std::string& url) -> ext::Result<std::string> {
      askedFor = url;
      if (tc.fails) return {"", ext::Error("ошибка при запросе: timeout")};
      return {tc.published, {}};
    };
    EXPECT_EQ(update::IsUpdateDue(tc.builtin, "https://h/downloads/version.json", get), tc.due)
        << tc.name;
    EXPECT_EQ(askedFor, "https://h/downloads/version.json") << tc.name;
  }
  EXPECT_TRUE(update::VersionURL().ends_with("/downloads/version.json"));
  EXPECT_TRUE(update::VersionURL().starts_with("https://"));
}

TEST(Version, VersionFileRecord) {
  struct Case {
    const char* name;
    const char* text;
    std::string version;  // on success
    std::string error;    // or the start of the error
  };
  const Case cases[] = {
      {"exact_key", R"({"version": "2026_05_18_15"})", "2026_05_18_15", ""},
      {"key_in_other_case", R"({"VERSION": "1"})", "1", ""},
      {"last_matching_key_wins", R"({"version": "1", "Version": "2"})", "2", ""},
      {"null_leaves_it_empty", R"({"version": null})", "", ""},
      {"null_document", "null", "", ""},
      {"other_keys_skipped", R"({"a": {"version": 5}, "b": [1], "version": "3"})", "3", ""},
      {"number", R"({"version": 2026051815})", "", "json: cannot read number into field"},
      {"object", R"({"version": {}})", "", "json: cannot read object into field"},
      {"array_document", R"(["2026_05_18_15"])", "", "json: cannot read array into"},
      {"string_document", R"("2026_05_18_15")", "", "json: cannot read string into"},
      {"trailing_text", R"({"version": "1"} x)", "", "invalid JSON at byte"},
      {"blanks_after", "{\"version\": \"1\"}\n ", "1", ""},
      {"cut_short", R"({"version": ")", "", "invalid JSON at byte"},
  };
  for (const Case& tc : cases) {
    auto r = update::DecodeVersionResponse(tc.text);
    if (tc.error.empty()) {
      EXPECT_FALSE(r.err) << tc.name << ": " << r.err.message();
      EXPECT_EQ(r.value.Version, tc.version) << tc.name;
    } else {
      EXPECT_TRUE(r.err.message().starts_with(tc.error)) << tc.name << ": " << r.err.message();
    }
  }
}

}  // namespace
