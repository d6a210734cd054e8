/*
 * Tests for the files module: joining paths, creating and removing folders, reading and writing
 * whole files, and finding the executable's folder, each run against a new temporary folder built
 * by the FilesTest fixture. Modes are checked under set umasks. Failures are forced with
 * permissions, a file in the way and a file-size limit, and the folder listing after writes shows
 * that no extra file is left behind.
 */
#include "modules/files/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "testutil/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  // Keeps the permission, set-id and sticky bits and drops the file type; a failed stat is
  // reported and yields 0.
  return st.st_mode & 07777;
}

// Names in a folder (hidden ones too), sorted.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  // The iterator skips . and .., so the list holds exactly the folder's entries, and sorting makes
  // it comparable to a fixed list.
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Sets the umask for one test and puts the old one back.
class ScopedUmask {
 public:
  // umask returns the previous mask, which the destructor puts back even when an ASSERT ends the
  // test early.
  explicit ScopedUmask(mode_t m) : old_(umask(m)) {}
  ~ScopedUmask() { umask(old_); }

 private:
  mode_t old_;
};

class FilesTest : public testing::Test {
 protected:
  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }

  // tmp_ is declared before dir_ and members are built in declaration order, so the folder exists
  // when dir_ reads its path.
  testutil::TempDir tmp_{"files_test"};
  std::string dir_ = tmp_.Path();
};

TEST(JoinPath, CleansLexically) {
  struct Case {
    std::string got;
    const char* want;
  };
  // Parts are joined with "/" and cleaned lexically: empty parts vanish, repeated and trailing
  // slashes collapse, "." goes, and ".." removes the part before it, is dropped at the root, and
  // is kept when nothing is left to remove.
  const Case cases[] = {
      {files::JoinPath("a", ".."), "."},
      {files::JoinPath("/", "..", "x"), "/x"},
      {files::JoinPath("..", "a"), "../a"},
      {files::JoinPath("a", "./", "b/.."), "a"},
      {files::JoinPath("", ""), ""},
      {files::JoinPath(), ""},
      {files::JoinPath("/base/dir", "cache", ""), "/base/dir/cache"},
      {files::JoinPath("", "a"), "a"},
      {files::JoinPath("a//b/", "c/"), "a/b/c"},
      {files::JoinPath("a", "/b"), "a/b"},  // a rooted later part does not drop the left
      {files::JoinPath("/a/../../b"), "/b"},
      {files::JoinPath("a/../.."), ".."},
      {files::JoinPath("../../x/.."), "../.."},
      {files::JoinPath("."), "."},
      {files::JoinPath("/"), "/"},
      {files::JoinPath("//a///"), "/a"},
      {files::JoinPath(std::string("a"), std::string_view("b"), "c.conf"), "a/b/c.conf"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// New folders and files honour the user's file-creation mask: a private umask keeps the
// cache and the preferences private.
TEST_F(FilesTest, CreatedFoldersAndFilesFollowTheUmask) {
  struct Case {
    mode_t umask, dir, file;
  };
  // Under umask 0 the modes are 0755 and 0644, so those are the modes requested and the umask can
  // only narrow them: 077 leaves 0700 and 0600, 027 leaves 0750 and 0640.
  const Case cases[] = {{022, 0755, 0644}, {077, 0700, 0600}, {027, 0750, 0640}, {0, 0755, 0644}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << c.umask);
    const std::string root = Path("u" + std::to_string(c.umask));
    {
      ScopedUmask mask(c.umask);
      // ext::Error tests true only when it holds an error, so ASSERT_FALSE means the call
      // succeeded.
      ASSERT_FALSE(files::CreateDir(root + "/a/b"));
      ASSERT_FALSE(files::WriteToFile(root + "/a/b/f.json", std::string_view("{}")));
    }
    EXPECT_EQ(ModeOf(root), c.dir);
    EXPECT_EQ(ModeOf(root + "/a"), c.dir);
    EXPECT_EQ(ModeOf(root + "/a/b"), c.dir);
    EXPECT_EQ(ModeOf(root + "/a/b/f.json"), c.file);
  }
}

TEST_F(FilesTest, CreateDirKeepsExistingFolders) {
  const std::string deep = Path("a/b/c");
  ASSERT_FALSE(files::CreateDir(deep));
  // A mode the code would not set itself shows whether later calls change folders that already
  // exist.
  ASSERT_EQ(chmod(Path("a").c_str(), 0711), 0);
  EXPECT_FALSE(files::CreateDir(deep));
  EXPECT_FALSE(files::CreateDir(Path("a/b/c/")));
  EXPECT_FALSE(files::CreateDir(Path("a/b/c/d")));
  EXPECT_EQ(ModeOf(Path("a")), 0711u);
  EXPECT_TRUE(fs::is_directory(Path("a/b/c/d")));
}

TEST_F(FilesTest, CreateDirFailsOnAFileInTheWay) {
  ASSERT_FALSE(files::WriteToFile(Path("f"), std::string_view("x")));
  // Both the file itself and a path below it fail, and the message is a fixed prefix followed by
  // the system's error text.
  for (const std::string& p : {Path("f"), Path("f/sub")}) {
    const ext::Error err = files::CreateDir(p);
    ASSERT_TRUE(err) << p;
    EXPECT_EQ(err.message().rfind("не удалось создать папку: ", 0), 0u) << err.message();
    EXPECT_NE(err.message().find("not a directory"), std::string::npos) << err.message();
  }
}

TEST_F(FilesTest, RemoveDirAll) {
  // Nothing there: no error.
  EXPECT_FALSE(files::RemoveDirAll(Path("missing")));
  EXPECT_FALSE(files::RemoveDirAll(Path("missing/deeper")));

  // A tree with files, hidden files and an empty folder.
  ASSERT_FALSE(files::CreateDir(Path("t/x/y")));
  ASSERT_FALSE(files::CreateDir(Path("t/empty")));
  ASSERT_FALSE(files::WriteToFile(Path("t/x/y/f"), std::string_view("1")));
  ASSERT_FALSE(files::WriteToFile(Path("t/.hidden"), std::string_view("2")));
  // A link to a folder outside: the link goes, the folder it points to stays.
  ASSERT_FALSE(files::CreateDir(Path("outside")));
  ASSERT_FALSE(files::WriteToFile(Path("outside/keep"), std::string_view("3")));
  // The link points to a real folder holding a file, so following the link instead of removing it
  // would show up in outside/keep.
  ASSERT_EQ(symlink(Path("outside").c_str(), Path("t/link").c_str()), 0);

  EXPECT_FALSE(files::RemoveDirAll(Path("t")));
  // symlink_status looks at t itself without following links.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("t"))));
  EXPECT_TRUE(fs::exists(Path("outside/keep")));

  // A plain file is removed too.
  EXPECT_FALSE(files::RemoveDirAll(Path("outside/keep")));
  EXPECT_FALSE(fs::exists(Path("outside/keep")));
}

TEST_F(FilesTest, RemoveDirAllRefusesDotPaths) {
  ASSERT_FALSE(files::CreateDir(Path("d")));
  // A path ending in . or .. is refused outright, and nothing is removed.
  for (const std::string& p : {Path("d/."), Path("d/..")}) {
    const ext::Error err = files::RemoveDirAll(p);
    ASSERT_TRUE(err) << p;
    EXPECT_EQ(err.message().rfind("не удалось удалить директорию " + p + ": ", 0), 0u)
        << err.message();
  }
  EXPECT_TRUE(fs::exists(Path("d")));
}

TEST_F(FilesTest, RemoveDirAllReportsFailures) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  ASSERT_FALSE(files::CreateDir(Path("locked/inner")));
  ASSERT_FALSE(files::WriteToFile(Path("locked/inner/f"), std::string_view("x")));
  // Mode 0500 forbids removing entries from inner, so unlinking f fails with permission denied.
  ASSERT_EQ(chmod(Path("locked/inner").c_str(), 0500), 0);
  const ext::Error err = files::RemoveDirAll(Path("locked"));
  // Permissions are put back before any ASSERT can end the test, so the temporary folder can still
  // be cleaned up.
  chmod(Path("locked/inner").c_str(), 0755);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("не удалось удалить директорию " + Path("locked") + ": ", 0), 0u)
      << err.message();
  EXPECT_NE(err.message().find("permission denied"), std::string::npos) << err.message();
}

TEST_F(FilesTest, ReadFromFile) {
  // Binary content larger than one read, NUL bytes included.
  std::vector<uint8_t> data(200'000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_FALSE(files::WriteToFile(Path("bin"), data));
  auto r = files::ReadFromFile(Path("bin"));
  ASSERT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(r.value, data);

  ASSERT_FALSE(files::WriteToFile(Path("empty"), std::vector<uint8_t>{}));
  r = files::ReadFromFile(Path("empty"));
  EXPECT_FALSE(r.err);
  EXPECT_TRUE(r.value.empty());

  r = files::ReadFromFile(Path("missing"));
  EXPECT_EQ(r.err.message(), "open " + Path("missing") + ": no such file or directory");
  EXPECT_TRUE(r.value.empty());

  // Opening a folder for reading succeeds, so the failure comes from the read and the message
  // names that step.
  r = files::ReadFromFile(dir_);
  EXPECT_EQ(r.err.message(), "read " + dir_ + ": is a directory");
}

TEST_F(FilesTest, WriteToFileCreatesAndLeavesNoTemporary) {
  ScopedUmask mask(022);
  ASSERT_FALSE(files::WriteToFile(Path("new.conf"), std::string_view("hello")));
  EXPECT_EQ(ModeOf(Path("new.conf")), 0644u);
  EXPECT_EQ(files::ReadFromFile(Path("new.conf")).value, Bytes("hello"));
  // Only the target is listed, so no extra file remains beside it.
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"new.conf"});
}

// A rewrite keeps the file's own mode, whatever the umask of the moment: the private key
// stays private, a shared file is not narrowed.
TEST_F(FilesTest, WriteToFileRewriteKeepsTheModeWhateverTheUmask) {
  struct Case {
    const char* name;
    mode_t mode, umask;
  };
  // Each mode is paired with a umask that would give something else on a fresh creation, so only a
  // kept mode passes; e.g. a new file under 022 would be 0644, not 0600.
  const Case cases[] = {{"shared.json", 0644, 077}, {"key.json", 0600, 022}, {"odd.json", 0604, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(files::WriteToFile(Path(c.name), std::string_view("old")));
    ASSERT_EQ(chmod(Path(c.name).c_str(), c.mode), 0);
    ScopedUmask mask(c.umask);
    ASSERT_FALSE(files::WriteToFile(Path(c.name), std::string_view("new")));
    EXPECT_EQ(ModeOf(Path(c.name)), c.mode);
    EXPECT_EQ(files::ReadFromFile(Path(c.name)).value, Bytes("new"));
  }
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"key.json", "odd.json", "shared.json"}));
}

TEST_F(FilesTest, WriteToFileReplacesWholeAndKeepsPermissions) {
  ASSERT_FALSE(files::WriteToFile(Path("key.json"), std::string_view("a much longer old text")));
  ASSERT_EQ(chmod(Path("key.json").c_str(), 0600), 0);
  // A reader that opened the old file keeps seeing all of it: the file is swapped, not cut.
  const int old_fd = open(Path("key.json").c_str(), O_RDONLY);
  ASSERT_GE(old_fd, 0);

  ASSERT_FALSE(files::WriteToFile(Path("key.json"), std::string_view("new")));
  EXPECT_EQ(files::ReadFromFile(Path("key.json")).value, Bytes("new"));
  EXPECT_EQ(ModeOf(Path("key.json")), 0600u);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"key.json"});

  char buf[64] = {};
  // pread at offset 0 on the descriptor opened before the rewrite still returns the 22 bytes of
  // the old text, so the new file replaced the old one by name and did not overwrite its contents.
  const ssize_t n = pread(old_fd, buf, sizeof buf, 0);
  close(old_fd);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "a much longer old text");
}

TEST_F(FilesTest, WriteToFileFailuresLeaveTheOldFileAndNoTemporary) {
  // The folder does not exist.
  ext::Error err = files::WriteToFile(Path("nope/f"), std::string_view("x"));
  // The message names the target path the caller gave.
  EXPECT_EQ(err.message(), "open " + Path("nope/f") + ": no such file or directory");

  // The target is a folder.
  ASSERT_FALSE(files::CreateDir(Path("sub")));
  err = files::WriteToFile(Path("sub"), std::string_view("x"));
  EXPECT_TRUE(err);
  EXPECT_TRUE(fs::is_directory(Path("sub")));

  // The disk fills up in the middle of the write (a file size limit stands in for it).
  ASSERT_FALSE(files::WriteToFile(Path("day.bin"), std::string_view("old complete day")));
  struct rlimit old_limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  // A limit of 4096 bytes makes the 10'000-byte write fail partway.
  small.rlim_cur = 4096;
  // Writing past the limit raises SIGXFSZ, which would end the process; with the signal ignored,
  // the write fails with EFBIG instead, reported as "file too large".
  auto* old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  err = files::WriteToFile(Path("day.bin"), std::vector<uint8_t>(10'000, 1));
  // The limit and the handler are restored before any EXPECT, so the rest of the process writes
  // normally.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(err.message(), "write " + Path("day.bin") + ": file too large");
  // The failed write leaves the old contents whole.
  EXPECT_EQ(files::ReadFromFile(Path("day.bin")).value, Bytes("old complete day"));

  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"day.bin", "sub"}));
}

TEST_F(FilesTest, ExecutableDir) {
  const auto first = files::GetExecutableDir();
  ASSERT_FALSE(first.err) << first.err.message();
  ASSERT_FALSE(first.value.empty());
  // The folder is absolute and has no trailing slash, so callers can append "/" and a name.
  EXPECT_EQ(first.value.front(), '/');
  EXPECT_NE(first.value.back(), '/');
  EXPECT_TRUE(fs::exists(first.value + "/files_test"));
  const auto again = files::GetExecutableDir();
  EXPECT_EQ(again.value, first.value);

  // From here on the override replaces the folder found from the running binary.
  files::SetExecutableDirForTesting(dir_);
  const auto moved = files::GetExecutableDir();
  EXPECT_FALSE(moved.err);
  EXPECT_EQ(moved.value, dir_);
}

}  // namespace
