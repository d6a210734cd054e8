// The version decision and the version file's record.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "client/update/update.h"
#include "client/update/version.h"

namespace {

// CheckPublished asks the getter at the given URL and passes its string through as version, empty
// when the getter fails. due is set only when the published number is strictly greater than the
// built-in one.
TEST(Version, UpdateIsDueOnlyForAStrictlyNewerPublishedNumber) {
  struct Case {
    const char* name;
    std::string builtin;
    std::string published;  // what the getter returns
    bool fails;             // the getter fails instead
    bool due;
  };
  // Versions compare as numbers with the underscores between their groups, so 2026_05_18_14 is
  // below 2026_05_19_00. An unreadable value on either side, or a 20-digit value beyond int64's 19
  // digits, gives not due rather than an error.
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
    const update::Published p =
        update::CheckPublished(tc.builtin, "https://h/downloads/version.json", get);
    EXPECT_EQ(p.due, tc.due) << tc.name;
    // The published string comes back even when no update is due.
    EXPECT_EQ(p.version, tc.published) << tc.name;
    EXPECT_EQ(askedFor, "https://h/downloads/version.json") << tc.name;
  }
  // VersionURL must be an https URL that ends in the version file's path.
  EXPECT_TRUE(update::VersionURL().ends_with("/downloads/version.json"));
  EXPECT_TRUE(update::VersionURL().starts_with("https://"));
}

// A program started by an update for the version still published must not install it again:
// the archive's program may announce an older version than the host does.
TEST(Version, AnUpdateInstallsAPublishedVersionOnce) {
  struct Case {
    const char* name;
    bool due;
    const char* installedFor;  // null: not started by an update
    bool updates;
  };
  const Case cases[] = {
      {"first_start", true, nullptr, true},
      {"started_for_this_version", true, "2026_05_18_15", false},
      {"started_for_an_earlier_one", true, "2026_05_18_12", true},
      {"not_due", false, nullptr, false},
  };
  for (const Case& tc : cases) {
    // UpdateAtStart reads kInstalledForEnv from the process environment, so each case sets or
    // clears it first.
    if (tc.installedFor != nullptr) {
      setenv(update::kInstalledForEnv, tc.installedFor, 1);
    } else {
      unsetenv(update::kInstalledForEnv);
    }
    std::vector<std::string> lines;
    // The published version is fixed at 2026_05_18_15. A due version with no marker updates, a
    // marker equal to it skips and prints one line, and an earlier marker updates again.
    const bool updates = update::UpdateAtStart(tc.due, "2026_05_18_15",
                                               [&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_EQ(updates, tc.updates) << tc.name;
    const char* told = std::getenv(update::kInstalledForEnv);
    // When updating, UpdateAtStart itself sets the variable to the published version, so a program
    // it starts inherits it.
    if (updates) {
      // The program the update starts learns what it was installed for.
      EXPECT_TRUE(lines.empty()) << tc.name;
      EXPECT_STREQ(told, "2026_05_18_15") << tc.name;
    } else if (tc.due) {
      EXPECT_EQ(lines, std::vector<std::string>{"Обновление 2026_05_18_15 уже установлено, "
                                                "повторная установка пропущена"})
          << tc.name;
    } else {
      EXPECT_TRUE(lines.empty()) << tc.name;
      // When nothing is due, the cleared variable stays unset: UpdateAtStart writes it only when
      // it decides to update.
      EXPECT_EQ(told, nullptr) << tc.name;
    }
  }
  // Clears the marker so it does not carry over into later tests in the same process.
  unsetenv(update::kInstalledForEnv);
}

TEST(Version, VersionFileRecord) {
  struct Case {
    const char* name;
    const char* text;
    std::string version;  // on success
    std::string error;    // or the start of the error
  };
  // The key matches in any case and the last match wins. null leaves the version empty, and nested
  // values under other keys are skipped whole. A non-string version or a non-object document is an
  // error, and only whitespace may follow the document.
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
