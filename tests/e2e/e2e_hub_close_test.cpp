// A hub that sends a close frame and then keeps the connection open without another byte: the
// terminal notices within the close's bound, not at its read deadline, logs the hub's status,
// dials again and goes on asking for data.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "e2e_harness.h"

namespace {

using namespace e2e;

TEST_F(EndToEnd, HubCloseKeptOpenIsNoticedAtOnceAndRedialled) {
  const int64_t started = NowMs();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  ASSERT_NO_FATAL_FAILURE(StartAndShowChart(LeftEdge(started), DayOf(started), 500, 300));
  fakehub::WsServer& server = hub_.Server();
  ASSERT_EQ(server.Upgraded(), 1) << Log();
  const uint64_t first = hub_.Requests().front().session;

  const auto closed = Clock::now();
  server.CloseAndHoldAll(4001, "going away", false);
  const std::string line =
      "read_closed_by_server received close frame: status 4001, reason \"going away\"\n";
  ASSERT_TRUE(WaitUntil([&] { return Log().find(line) != std::string::npos; }, 20s)) << Log();
  // The read deadline is 15 s.
  EXPECT_LT(Clock::now() - closed, 5s) << Log();

  // Dialled again after the one-second wait; the new connection is asked for data.
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const auto& r : hub_.Requests()) {
          if (r.session != first && r.decoded) return true;
        }
        return false;
      },
      10s))
      << Log();
  EXPECT_EQ(server.Upgraded(), 2) << Log();
  EXPECT_EQ(Log().find("read_timeout"), std::string::npos) << Log();
  CloseAndExpectCleanExit(win_);
}

}  // namespace
