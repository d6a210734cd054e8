#include "modules/files/writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "modules/files/files.h"
#include "testutil/temp_dir.h"
#include "testutil/writer_gate.h"

namespace {

std::string Text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

bool OnDisk(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class WriterTest : public testing::Test {
 protected:
  void TearDown() override { files::FlushWrites(); }
  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }

  testutil::TempDir tmp_{"writer_test"};
  std::string dir_ = tmp_.Path();
};

// While the writer is busy, contents handed over for one file replace each other: the file is
// written once, with the newest, and only that write reports. Readers see the newest at once.
TEST_F(WriterTest, NewestContentsPerFileWrittenOnce) {
  const std::string a = Path("a.json");
  const std::string b = Path("b.conf");
  std::atomic<int> aDone{0}, bDone{0};
  {
    testutil::WriterGate gate(Path("gate"));
    for (int i = 1; i <= 3; ++i) {
      files::WriteLater(a, "a" + std::to_string(i), [&aDone](const ext::Error& err) {
        EXPECT_FALSE(err);
        ++aDone;
      });
    }
    files::WriteLater(b, std::vector<uint8_t>{0, 1, 2}, [&bDone](const ext::Error&) { ++bDone; });
    EXPECT_FALSE(OnDisk(a));
    EXPECT_FALSE(OnDisk(b));
    EXPECT_EQ(Text(files::ReadFromFile(a).value), "a3");
    EXPECT_EQ(files::ReadFromFile(b).value, (std::vector<uint8_t>{0, 1, 2}));
  }
  files::FlushWrites();
  EXPECT_EQ(aDone.load(), 1);
  EXPECT_EQ(bDone.load(), 1);
  auto onDisk = files::ReadFromFile(a);  // nothing pending: the file itself
  EXPECT_FALSE(onDisk.err);
  EXPECT_EQ(Text(onDisk.value), "a3");
  struct stat st {};
  ASSERT_EQ(stat(b.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 3);
}

// Contents handed over while the file's previous write is still in progress are written after
// it, not lost.
TEST_F(WriterTest, ContentsHandedOverDuringTheirFilesWriteFollowIt) {
  const std::string a = Path("a.json");
  std::atomic<bool> inside{false}, release{false};
  files::WriteLater(a, "first", [&](const ext::Error&) {
    inside = true;
    while (!release) std::this_thread::yield();
  });
  while (!inside) std::this_thread::yield();
  files::WriteLater(a, "second");
  EXPECT_EQ(Text(files::ReadFromFile(a).value), "second");
  release = true;
  files::FlushWrites();
  EXPECT_EQ(Text(files::ReadFromFile(a).value), "second");
}

// A write that fails reports the system's error; the reader then sees no pending contents.
TEST_F(WriterTest, FailedWriteReportsItsError) {
  const std::string path = Path("missing/a.json");
  std::string got;
  files::WriteLater(path, "x", [&got](const ext::Error& err) { got = err.message(); });
  files::FlushWrites();
  EXPECT_NE(got.find("open " + path), std::string::npos) << got;
  EXPECT_TRUE(files::ReadFromFile(path).err);
}

}  // namespace
