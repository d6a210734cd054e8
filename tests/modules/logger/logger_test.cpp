/*
 * Tests the logger's line format: each call writes one line of local time text, a level tag and
 * the operands joined by single blanks, and the debug, panic and fatal levels also insert the
 * caller's file name and line. The fixture installs a fake clock and a fixed zone so the time text
 * can be matched exactly. It also captures output, and Take returns only what is new since the
 * previous Take, so each check sees just the last line. Further tests check that time is read at
 * every write, that concurrent writers never mix bytes within a line, and that Panic and Fatal
 * write their line before the process ends.
 */
#include "modules/logger/logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "modules/ext/error.h"
#include "modules/runtime/clock.h"
#include "testutil/log_capture.h"
#include "testutil/scoped_tz.h"

namespace {

// 2026-05-18 05:07:09 UTC, shown in a zone nine hours east.
constexpr int64_t kNowMs = 1'779'080'829'000;
// Expected prefix for kNowMs in the fixture's zone: day/month/year, 24-hour time, then one blank.
constexpr const char* kTimeText = "18/05/2026 14:07:09 ";

// Captures the loggers' lines, with a fixed clock and zone.
class LoggerTest : public testing::Test {
 protected:
  // The fake clock must be installed before any logger call so every line reads kNowMs. TearDown
  // passes nullptr to restore the default clock, because clock_ is destroyed with the fixture.
  void SetUp() override { runtime::SetClock(&clock_); }
  void TearDown() override { runtime::SetClock(nullptr); }

  // What was written since the last call.
  std::string Take() {
    // Take keeps the whole capture's length in taken_ and returns only the suffix after it; two
    // writes between Takes come back together.
    const std::string all = log_.Text();
    const std::string out = all.substr(taken_);
    taken_ = all.size();
    return out;
  }

  // In a POSIX TZ string the offset sign is inverted, so -9 means UTC plus nine hours.
  testutil::ScopedTz tz_{"XYZ-9"};
  testutil::LogCapture log_;
  size_t taken_ = 0;
  runtime::FakeClock clock_{kNowMs};
};

// Every bracketed name plus its blank padding is 8 bytes, for example "[LOGS]  " and "[DEBUG] ".
// The listed sizes, 11 or 12, therefore differ only by a 3- or 4-byte leading sequence, and the
// size check catches a wrong sequence length.
TEST_F(LoggerTest, TagsAreExactBytes) {
  struct Case {
    logger::Level level;
    const char* tag;
    size_t bytes;
  };
  const Case cases[] = {
      {logger::Level::kDebug, "\xE2\xAD\x95[DEBUG] ", 11},
      {logger::Level::kLogs, "\xF0\x9F\x94\xB5[LOGS]  ", 12},
      {logger::Level::kInfo, "\xE2\x9A\xAA[INFO]  ", 11},
      {logger::Level::kConn, "\xF0\x9F\x9F\xA2[CONN]  ", 12},
      {logger::Level::kDcnt, "\xF0\x9F\x9F\xA4[DCNT]  ", 12},
      {logger::Level::kWarn, "\xF0\x9F\x9F\xA1[WARN]  ", 12},
      {logger::Level::kError, "\xF0\x9F\x94\xB4[ERROR] ", 12},
      {logger::Level::kPanic, "\xF0\x9F\x9F\xA3[PANIC] ", 12},
      {logger::Level::kFatal, "\xE2\x9A\xAB[FATAL] ", 11},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(logger::Tag(c.level), c.tag);
    // Streaming c.tag names the failing case in the test output.
    EXPECT_EQ(logger::Tag(c.level).size(), c.bytes) << c.tag;
  }
}

// These levels carry no file position: the message follows the tag directly, and each call ends
// with exactly one newline.
TEST_F(LoggerTest, EachLoggerWritesOneLine) {
  using logger::Level;
  logger::Logs("config not found");
  EXPECT_EQ(Take(),
            std::string(kTimeText) + std::string(logger::Tag(Level::kLogs)) + "config not found\n");
  logger::Info("a");
  EXPECT_EQ(Take(), std::string(kTimeText) + std::string(logger::Tag(Level::kInfo)) + "a\n");
  logger::Conn("b");
  EXPECT_EQ(Take(), std::string(kTimeText) + std::string(logger::Tag(Level::kConn)) + "b\n");
  logger::Dcnt("c");
  EXPECT_EQ(Take(), std::string(kTimeText) + std::string(logger::Tag(Level::kDcnt)) + "c\n");
  logger::Warn("d");
  EXPECT_EQ(Take(), std::string(kTimeText) + std::string(logger::Tag(Level::kWarn)) + "d\n");
  logger::Error("e");
  EXPECT_EQ(Take(), std::string(kTimeText) + std::string(logger::Tag(Level::kError)) + "e\n");
}

// Debug reports its caller's file base name and line. The expected line is taken as __LINE__ + 1,
// so the Debug call must stay on the very next line.
TEST_F(LoggerTest, DebugWritesTheCallersPosition) {
  const int line = __LINE__ + 1;
  logger::Debug("x", 1);
  EXPECT_EQ(Take(), std::string(kTimeText) +
                        "\xE2\xAD\x95[DEBUG] logger_test.cpp:" + std::to_string(line) + ": x 1\n");
  // A text and an unsigned must not be taken for a position.
  const int pair_line = __LINE__ + 1;
  logger::Debug("file", 5u);
  EXPECT_EQ(Take(), std::string(kTimeText) + "\xE2\xAD\x95[DEBUG] logger_test.cpp:" +
                        std::to_string(pair_line) + ": file 5\n");
  const int empty_line = __LINE__ + 1;
  // With no operands the ": " after the position is still written, so the line ends in ": " and a
  // newline.
  logger::Debug();
  EXPECT_EQ(Take(), std::string(kTimeText) + "\xE2\xAD\x95[DEBUG] logger_test.cpp:" +
                        std::to_string(empty_line) + ": \n");
}

// An empty message keeps the tag's trailing padding, and the newline follows it directly.
TEST_F(LoggerTest, NoOperandsGiveAnEmptyMessage) {
  logger::Info();
  EXPECT_EQ(Take(), std::string(kTimeText) + "\xE2\x9A\xAA[INFO]  \n");
}

TEST_F(LoggerTest, OperandsJoinedByOneBlank) {
  enum class Code : uint8_t { kThree = 3 };
  struct Case {
    std::string got;
    const char* want;
  };
  const std::string text = "text";
  const std::string_view view = "view";
  const char* null_text = nullptr;
  // Logs at Error, then strips the 20-byte time text and the 12-byte Error tag, 32 bytes in all,
  // leaving only the joined operands and the newline.
  const auto message = [&](auto&&... operands) {
    logger::Error(operands...);
    const std::string line = Take();
    // Drop time text and tag.
    return line.substr(std::string(kTimeText).size() + logger::Tag(logger::Level::kError).size());
  };
  // Format directives are written literally. Bools print as words, and 8-bit integers print as
  // numbers while a char prints as a character. Doubles print in shortest form without exponent,
  // and infinity prints as +Inf. A scoped enum prints as its underlying value. An empty error and
  // a null char pointer both print <nil>. An embedded newline is kept as is.
  const Case cases[] = {
      {message("save failed:", ext::Error("disk full")), "save failed: disk full\n"},
      {message("a", "b"), "a b\n"},  // a blank between two texts as well
      {message("%d %s", 5), "%d %s 5\n"},
      {message(text, view, 'c'), "text view c\n"},
      {message(-3, uint64_t{18446744073709551615u}, int8_t{-8}, uint8_t{200}),
       "-3 18446744073709551615 -8 200\n"},
      {message(true, false), "true false\n"},
      {message(1.5, 0.1f, 1e21, std::numeric_limits<double>::infinity()),
       "1.5 0.1 1000000000000000000000 +Inf\n"},
      {message(Code::kThree), "3\n"},
      {message(ext::Error()), "<nil>\n"},
      {message(null_text), "<nil>\n"},
      {message(std::string("new\nline")), "new\nline\n"},
  };
  // The array elements are initialised left to right, so each message call's Take sees only that
  // call's line.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// Advancing 61,000 ms moves the shown time by one minute and one second. The second line must show
// it, so the time cannot be cached at the first write.
TEST_F(LoggerTest, TimeIsTakenAtTheWrite) {
  logger::Info("first");
  clock_.AdvanceMs(61'000);
  logger::Info("second");
  const std::string out = Take();
  EXPECT_NE(out.find("18/05/2026 14:07:09 "), std::string::npos) << out;
  EXPECT_NE(out.find("18/05/2026 14:08:10 "), std::string::npos) << out;
}

// Eight threads each write 300 lines, with even threads at Warn and odd threads at Error. The
// payload is too long for a single atomic pipe write, so only the logger's own serialisation of
// whole lines keeps them apart.
TEST_F(LoggerTest, LinesFromManyThreadsNeverMix) {
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  const std::string payload(3000, 'p');  // longer than a pipe's atomic write
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        if (t % 2 == 0) {
          logger::Warn(t, payload, i);
        } else {
          logger::Error(t, payload, i);
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  const std::string out = Take();
  size_t count = 0;
  size_t pos = 0;
  while (pos < out.size()) {
    const size_t end = out.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    const std::string line = out.substr(pos, end - pos);
    pos = end + 1;
    ++count;
    // rfind(x, 0) == 0 is a starts-with test: every line must begin with the time text.
    ASSERT_EQ(line.rfind(kTimeText, 0), 0u) << line.substr(0, 80);
    const std::string rest = line.substr(std::string(kTimeText).size());
    const bool warn = rest.rfind(logger::Tag(logger::Level::kWarn), 0) == 0;
    const bool error = rest.rfind(logger::Tag(logger::Level::kError), 0) == 0;
    ASSERT_TRUE(warn || error) << rest.substr(0, 80);
    // The payload framed by blanks on both sides shows that no other writer's bytes were spliced
    // into it.
    ASSERT_NE(rest.find(" " + payload + " "), std::string::npos);
  }
  // 8 × 300 = 2400 lines, so no line was lost or merged with another.
  EXPECT_EQ(count, static_cast<size_t>(kThreads * kLines));
}

using LoggerDeathTest = LoggerTest;

// The threadsafe style re-runs the test binary for the child. Output is pointed at stderr because
// that is the stream EXPECT_DEATH matches. Panic writes its tagged line with the position, then a
// second "panic: " line, then aborts.
TEST_F(LoggerDeathTest, PanicWritesThenAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        logger::SetOutputForTesting(STDERR_FILENO);
        logger::Panic("boom", 7);
      },
      "18/05/2026 14:07:09 \xF0\x9F\x9F\xA3\\[PANIC\\] logger_test\\.cpp:[0-9]+: boom 7\n"
      "panic: boom 7\n");
}

// Full buffering keeps "pending " in stdio's buffer. The expected text shows it before the fatal
// line, so Fatal must flush stdio before writing, and it exits with status 1.
TEST_F(LoggerDeathTest, FatalFlushesAndExitsWithOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static char buf[256];
        setvbuf(stderr, buf, _IOFBF, sizeof buf);
        fputs("pending ", stderr);  // buffered: lost unless flushed before the exit
        logger::SetOutputForTesting(STDERR_FILENO);
        logger::Fatal("bye", false);
      },
      testing::ExitedWithCode(1),
      "pending 18/05/2026 14:07:09 \xE2\x9A\xAB\\[FATAL\\] logger_test\\.cpp:[0-9]+: bye false\n");
}

// With no operands the line still ends in ": " and a newline; $ anchors that as the last output.
TEST_F(LoggerDeathTest, FatalWithoutOperands) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        logger::SetOutputForTesting(STDERR_FILENO);
        logger::Fatal();
      },
      testing::ExitedWithCode(1), "\\[FATAL\\] logger_test\\.cpp:[0-9]+: \n$");
}

}  // namespace
