// The fatal stop and the main-thread check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>

#include "client/app/fatal.h"
#include "client/app/thread_check.h"
#include "client/app/window.h"
#include "testutil/scoped_tz.h"

namespace app {
namespace {

TEST(FatalTest, LineCarriesLocalTimeAndOneNewline) {
  testutil::ScopedTz tz("XYZ-9");
  EXPECT_EQ(FatalLine("failed to link program:boom", 0),
            "1970/01/01 09:00:00 failed to link program:boom\n");
  EXPECT_EQ(FatalLine("failed to compile shader: 0:1(1): error\n", 86399 + 3 * 86400),
            "1970/01/05 08:59:59 failed to compile shader: 0:1(1): error\n");
  EXPECT_EQ(FatalLine("", 0), "1970/01/01 09:00:00 \n");
}

TEST(FatalDeathTest, EndsWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(Fatal("Cannot decode font atlas:bad"), testing::ExitedWithCode(1),
              "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
              "Cannot decode font atlas:bad\n$");
}

TEST(MainThreadTest, TestsRunOnTheMainThread) {
  EXPECT_TRUE(OnMainThread());
  bool other = true;
  std::thread([&] { other = OnMainThread(); }).join();
  EXPECT_FALSE(other);
}

#ifndef NDEBUG
TEST(MainThreadDeathTest, ViewsAreMainThreadOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto w = Window::NewOffscreen("t", 100, 100, 1, nullptr);
  auto v = w->AddView("v", 0, 0, 100, 100, 0, 1, 0, 1);
  EXPECT_DEATH(std::thread([&] { v->AddRect(0, 0, 0, 1, 1, col::Red); }).join(),
               "View::AddRect called off the main thread");
  EXPECT_DEATH(std::thread([&] { w->RemoveView("v"); }).join(),
               "Window::RemoveView called off the main thread");
}
#endif

}  // namespace
}  // namespace app
