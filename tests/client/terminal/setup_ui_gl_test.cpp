// One real main window under a display: the six views on a GL window, and one frame of the
// main loop drawn and rendered.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>

#include "client/app/app.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/client.h"
#include "client/terminal/client_options.h"
#include "modules/files/files.h"
#include "modules/logger/logger.h"
#include "modules/runtime/main_queue.h"
#include "modules/runtime/task_runner.h"
#include "modules/runtime/timer_service.h"
#include "testutil/gl_driver.h"
#include "testutil/temp_dir.h"

namespace {

TEST(SetupUIGl, OpensTheMainWindowWithSixViews) {
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int oldLog = logger::SetOutputForTesting(devNull);
  const testutil::TempDir dir("setup_ui_gl");
  ASSERT_FALSE(dir.Path().empty());
  files::SetExecutableDirForTesting(dir.Path());

  testutil::PinGlDriver();
  auto app = app::NewApp();
  ASSERT_FALSE(app->GlfwInit());
  runtime::TaskRunner tasks;
  runtime::TimerService timers(tasks);
  runtime::MainQueue queue;
  client::Options o;
  o.tasks = &tasks;
  o.timers = &timers;
  o.mainQueue = &queue;
  auto c = client::NewClient(app.get(), 0, "2026_05_18_14", std::move(o));

  ASSERT_FALSE(c->SetupUI());
  ASSERT_NE(c->views.window, nullptr);
  EXPECT_EQ(c->views.window->title(), "Quilmon   v2.5.1814");
  const auto& views = c->views.window->Views();
  ASSERT_EQ(views.size(), 6u);
  const char* names[] = {"LoadingView", "StatusView", "ChartView",
                         "PriceView",   "DateView",   "MenuView"};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(views[i]->name(), names[i]);
  const int W = c->views.window->Width, H = c->views.window->Height;
  const int s = 20 * static_cast<int>(c->views.window->Dpx);
  const int q = 108 * static_cast<int>(c->views.window->Dpx);
  EXPECT_EQ(c->views.loading->Width, W);
  EXPECT_EQ(c->views.chart->Width, W - q);
  EXPECT_EQ(c->views.chart->Height, H - 2 * s);
  EXPECT_EQ(c->views.date->Y, H - s);
  // A first start: 1200 x 675 logical pixels at the display's factor, whole on the primary
  // screen.
  const int f = static_cast<int>(c->views.window->Dpx);
  const auto areas = app->WorkAreas();
  ASSERT_FALSE(areas.empty());
  EXPECT_EQ(c->views.window->ScreenSize(),
            (std::pair{std::min(1200 * f, areas[0].W), std::min(675 * f, areas[0].H)}));

  // No key file: the loading view with its message.
  c->StartSession();
  c->updateDraw();
  EXPECT_EQ(c->views.loading->texts().size(), 2u);

  c->Exit();
  app->GlfwTerminate();
  timers.Shutdown();
  tasks.Shutdown(-1);
  c.reset();
  logger::SetOutputForTesting(oldLog);
  close(devNull);
}

}  // namespace
