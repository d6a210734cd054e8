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
#include "modules/runtime/clock.h"
#include "testutil/log_capture.h"
#include "testutil/temp_dir.h"
#include "testutil/wait.h"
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

// A write that fails reports the system's error; its contents stay what readers get.
TEST_F(WriterTest, FailedWriteReportsItsError) {
  const std::string path = Path("missing/a.json");
  std::string got;
  files::WriteLater(path, "x", [&got](const ext::Error& err) { got = err.message(); });
  files::FlushWrites();
  EXPECT_NE(got.find("open " + path), std::string::npos) << got;
  EXPECT_EQ(Text(files::ReadFromFile(path).value), "x");
  ASSERT_FALSE(files::CreateDir(Path("missing")));
  files::FlushWrites();
  EXPECT_TRUE(got.empty()) << got;
  EXPECT_TRUE(OnDisk(path));
}

// A folder that is not there stands for a disk that refuses writes. The refused contents stay
// pending, newest first; they are tried again at the next change of the file, at every flush
// and after a short delay, and the refusal is logged once until a write of the file succeeds.
TEST_F(WriterTest, RefusedWriteStaysPendingUntilTheDiskAcceptsIt) {
  runtime::FakeClock clock(1'700'000'000'000);
  runtime::SetClock(&clock);
  testutil::LogCapture log;
  const std::string sub = Path("sub");
  const std::string path = sub + "/a.conf";
  const std::string refused = "open " + path + ": no such file or directory";
  // The retry is due and its write lands.
  const auto retried = [&] {
    clock.AdvanceMs(files::kWriteRetryMs);
    return testutil::Eventually([&] { return !files::detail::PendingWrite(path); });
  };

  files::WriteLater(path, "one");
  files::FlushWrites();
  EXPECT_EQ(Text(files::ReadFromFile(path).value), "one");
  EXPECT_FALSE(OnDisk(path));
  files::WriteLater(path, "two");
  files::FlushWrites();
  files::FlushWrites();
  EXPECT_EQ(Text(files::ReadFromFile(path).value), "two");
  const auto failed = files::FailedWrites();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].path, path);
  EXPECT_EQ(failed[0].err.message(), refused);
  EXPECT_EQ(log.Count(refused), 1u) << log.Text();

  ASSERT_FALSE(files::CreateDir(sub));
  EXPECT_TRUE(retried());
  EXPECT_TRUE(OnDisk(path));
  EXPECT_EQ(Text(files::ReadFromFile(path).value), "two");
  EXPECT_EQ(log.Count(refused), 1u) << log.Text();

  // Refused again after a success: logged again.
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(rmdir(sub.c_str()), 0);
  files::WriteLater(path, "three");
  files::FlushWrites();
  EXPECT_EQ(log.Count(refused), 2u) << log.Text();
  ASSERT_FALSE(files::CreateDir(sub));
  EXPECT_TRUE(retried());
  EXPECT_EQ(Text(files::ReadFromFile(path).value), "three");
  runtime::SetClock(nullptr);
}

}  // namespace
