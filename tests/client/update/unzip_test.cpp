// Unpacking: contents, folders and permission bits, entries that climb out of the
// destination, the size and entry bounds, archives that are not what they claim, and what a
// failed unpack leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "update_fixture.h"

namespace {

using updatetest::Exists;
using updatetest::Harness;
using updatetest::ReadAll;
using updatetest::TempDir;
using updatetest::ZipEntry;

// Keeps the special and rwx bits and drops the file-type bits. A failed stat leaves st zeroed, so
// a missing path reads as 0.
mode_t Perm(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

class Unzip : public ::testing::Test {
 protected:
  // Fixing the umask at 022 keeps the expected modes independent of the runner's umask; TearDown
  // restores the saved value.
  void SetUp() override { old_ = ::umask(022); }
  void TearDown() override { ::umask(old_); }
  mode_t old_ = 0;
};

TEST_F(Unzip, WritesEveryEntryWithItsPermissionBits) {
  TempDir d;
  ASSERT_TRUE(updatetest::MakeZip(d / "a.zip", {
                                                   {"bin/", "", 0755, true},
                                                   {"bin/prog", "PROG", 0755},
                                                   {"docs/deep/readme.txt", "README", 0644},
                                                   {"setuid", "S", 04755},
                                                   {"empty/", "", 0700, true},
                                               }));
  Harness h(d.Path());
  // unzip returns an ext::Error that converts to false on success, so this asserts that the unpack
  // succeeded.
  ASSERT_FALSE(h.Make().unzip(d / "a.zip", d / "out"));
  EXPECT_EQ(ReadAll(d / "out/bin/prog"), "PROG");
  EXPECT_EQ(Perm(d / "out/bin/prog"), 0755u);
  EXPECT_EQ(ReadAll(d / "out/docs/deep/readme.txt"), "README");
  EXPECT_EQ(Perm(d / "out/docs/deep/readme.txt"), 0644u);
  // docs/deep has no entry of its own in the archive; a folder created on the way to a file is
  // expected to get 0755.
  EXPECT_EQ(Perm(d / "out/docs/deep"), 0755u);
  // Special bits from an archive are never kept.
  EXPECT_EQ(Perm(d / "out/setuid"), 0755u);
  // The entry was stored as 0700 but is expected as 0755, so the resulting folder mode does not
  // come from the directory entry's stored mode.
  EXPECT_EQ(Perm(d / "out/empty"), 0755u);
}

TEST_F(Unzip, EntryLeavingTheDestinationStopsIt) {
  struct Case {
    const char* name;  // of the bad entry
    bool refused;
    const char* landsAt;  // below the destination, when accepted
  };
  // Every refused name resolves, once its . and .. steps are applied, above the destination.
  // "sub/../evil" stays inside and lands at out/evil, a leading "/" is taken below the
  // destination, and "..evil" is an ordinary name rather than a parent step.
  const Case cases[] = {
      {"../evil", true, ""},          {"sub/../../evil", true, ""},
      {"./../evil", true, ""},        {"..", true, ""},
      {"sub/../evil", false, "evil"}, {"/evil", false, "evil"},
      {"..evil", false, "..evil"},
  };
  for (const Case& tc : cases) {
    TempDir d;
    // "first" comes before the bad entry, so a refused case shows it being removed again. "last"
    // comes after it, so an accepted case shows that unpacking carries on.
    ASSERT_TRUE(updatetest::MakeZip(d / "a.zip", {
                                                     {"first", "1"},
                                                     {tc.name, "BAD"},
                                                     {"last", "3"},
                                                 }));
    Harness h(d.Path());
    const ext::Error err = h.Make().unzip(d / "a.zip", d / "out");
    if (tc.refused) {
      EXPECT_EQ(err.message(), std::string("недопустимый путь в архиве: ") + tc.name) << tc.name;
      EXPECT_FALSE(Exists(d / "out")) << tc.name;  // what came before is taken back
      // The escaping entry must not have been written next to out either.
      EXPECT_FALSE(Exists(d / "evil")) << tc.name;
    } else {
      EXPECT_FALSE(err) << tc.name << ": " << err.message();
      EXPECT_EQ(ReadAll(d / "out/" + tc.landsAt), "BAD") << tc.name;
      EXPECT_EQ(ReadAll(d / "out/last"), "3") << tc.name;
    }
  }
}

TEST_F(Unzip, StopsOncePastTheSizeBound) {
  struct Case {
    std::vector<size_t> sizes;
    bool stops;
  };
  // The bound applies to the total size of all entries. 500 + 500 = 1000 equals the bound of 1000
  // and passes. 600 + 600 = 1200 stops even though each entry fits on its own. A single 1001-byte
  // entry also stops.
  const Case cases[] = {
      {{500, 500}, false},  // exactly the bound
      {{600, 600}, true},
      {{1001}, true},
  };
  for (const Case& tc : cases) {
    TempDir d;
    std::vector<ZipEntry> entries;
    for (size_t i = 0; i < tc.sizes.size(); ++i) {
      entries.push_back({"f" + std::to_string(i), std::string(tc.sizes[i], 'x')});
    }
    ASSERT_TRUE(updatetest::MakeZip(d / "a.zip", entries));
    Harness h(d.Path());
    h.unpackLimit = 1000;
    const ext::Error err = h.Make().unzip(d / "a.zip", d / "out");
    if (tc.stops) {
      EXPECT_EQ(err.message(), "распаковка остановлена: данные архива больше 1000 байт");
      EXPECT_FALSE(Exists(d / "out"));
    } else {
      EXPECT_FALSE(err) << err.message();
    }
  }
}

TEST_F(Unzip, RefusesMoreEntriesThanTheBound) {
  struct Case {
    size_t entries;
    uint64_t limit;  // 0: the built-in one
    bool refused;
  };
  // With limit 3, three entries pass and a fourth is refused. Limit 0 keeps the Harness default,
  // which the message check takes to be 10'000, so 10'001 entries go over it.
  const Case cases[] = {
      {3, 3, false},
      {4, 3, true},
      {10'001, 0, true},
  };
  for (const Case& tc : cases) {
    TempDir d;
    std::vector<ZipEntry> entries;
    for (size_t i = 0; i < tc.entries; ++i) entries.push_back({"f" + std::to_string(i), ""});
    ASSERT_TRUE(updatetest::MakeZip(d / "a.zip", entries));
    Harness h(d.Path());
    if (tc.limit != 0) h.entryLimit = tc.limit;
    const ext::Error err = h.Make().unzip(d / "a.zip", d / "out");
    if (tc.refused) {
      EXPECT_EQ(err.message(), "распаковка остановлена: в архиве больше " +
                                   std::to_string(tc.limit != 0 ? tc.limit : 10'000) + " элементов")
          << tc.entries;
      EXPECT_FALSE(Exists(d / "out")) << tc.entries;
    } else {
      EXPECT_FALSE(err) << tc.entries << ": " << err.message();
      EXPECT_TRUE(Exists(d / "out/f0")) << tc.entries;
    }
  }
}

// out already holds keep.txt and sub/mine.txt. The archive adds new.txt inside that existing sub,
// a new fresh tree, and then a 2000-byte entry that passes the 1000-byte bound, so the cleanup
// must remove only what the unpack created.
TEST_F(Unzip, FailureTakesBackOnlyWhatItMade) {
  TempDir d;
  std::filesystem::create_directories(d / "out/sub");
  updatetest::WriteAll(d / "out/keep.txt", "MINE");
  updatetest::WriteAll(d / "out/sub/mine.txt", "MINE");
  ASSERT_TRUE(updatetest::MakeZip(d / "a.zip", {
                                                   {"sub/new.txt", "1"},
                                                   {"fresh/", "", 0755, true},
                                                   {"fresh/deep/x", "2"},
                                                   {"bomb", std::string(2000, 'x')},
                                               }));
  Harness h(d.Path());
  h.unpackLimit = 1000;
  EXPECT_EQ(h.Make().unzip(d / "a.zip", d / "out").message(),
            "распаковка остановлена: данные архива больше 1000 байт");
  EXPECT_EQ(ReadAll(d / "out/keep.txt"), "MINE");
  EXPECT_EQ(ReadAll(d / "out/sub/mine.txt"), "MINE");
  // fresh must disappear as a whole, including fresh/deep, which had no entry of its own.
  for (const char* gone : {"out/sub/new.txt", "out/fresh", "out/bomb"}) {
    EXPECT_FALSE(Exists(d / gone)) << gone;
  }
}

TEST_F(Unzip, BrokenArchivesAreErrors) {
  TempDir d;
  Harness h(d.Path());
  updatetest::WriteAll(d / "garbage.zip", "this is not an archive at all");
  // A file that is not an archive and a file that does not exist both give an error starting with
  // "zip: ", and neither creates the destination.
  EXPECT_TRUE(h.Make().unzip(d / "garbage.zip", d / "out").message().starts_with("zip: "));
  EXPECT_TRUE(h.Make().unzip(d / "missing.zip", d / "out").message().starts_with("zip: "));
  EXPECT_FALSE(Exists(d / "out"));

  // An entry whose stored bytes were damaged in transit.
  std::string bytes = updatetest::ZipBytes({{"prog", std::string(4000, 'a') + "tail"}});
  ASSERT_FALSE(bytes.empty());
  const size_t data = 30 + 4;  // after the first local header and the entry's name
  // XOR with a fixed byte flips bits in the first eight stored data bytes but leaves the headers
  // and sizes alone. The archive still opens, and reading this entry must fail on decompression or
  // on its CRC.
  for (size_t i = data; i < data + 8; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  updatetest::WriteAll(d / "damaged.zip", bytes);
  const ext::Error err = h.Make().unzip(d / "damaged.zip", d / "out2");
  EXPECT_TRUE(err.message().starts_with("zip: ")) << err.message();
}

}  // namespace
