// The main window's six views: rectangles, data ranges, resize rules, title and geometry,
// checked on an offscreen window.
#include <string>
#include <vector>

#include "client/app/view.h"
#include "client/terminal/layout.h"
#include "client_fixture.h"

namespace client {
// Readable failures.
inline void PrintTo(const ViewRect& v, std::ostream* os) {
  *os << v.Name << " " << v.X << "," << v.Y << " " << v.Width << "x" << v.Height << " [" << v.Left
      << "," << v.Right << "," << v.Top << "," << v.Bottom << "]"
      << (v.Interactive ? " interactive" : "");
}
}  // namespace client

namespace app {
inline void PrintTo(const ScreenRect& r, std::ostream* os) {
  *os << r.X << "," << r.Y << " " << r.W << "x" << r.H;
}
}  // namespace app

namespace clienttest {
namespace {

using client::ViewRect;

ViewRect R(const char* name, int x, int y, int w, int h, double l, double r, double t, double b,
           bool interactive) {
  return {name, x, y, w, h, l, r, t, b, interactive};
}

ViewRect Of(const app::View& v) {
  return {v.name(), v.X,       v.Y,     v.Width,    v.Height,
          v.left(), v.right(), v.top(), v.bottom(), v.Interactive};
}

std::vector<ViewRect> Rects(const app::Window& w) {
  std::vector<ViewRect> out;
  for (const auto& v : w.Views()) out.push_back(Of(*v));
  return out;
}

struct LayoutCase {
  const char* name;
  int W, H;
  double dpx;
  std::vector<ViewRect> want;
};

std::vector<LayoutCase> LayoutCases() {
  // 1200 x 675 at factor 1; a factor of 1.75 must give exactly the same views.
  const auto factor1 = std::vector{R("LoadingView", 0, 0, 1200, 675, 0, 1200, 0, 675, false),
                                   R("StatusView", 0, 0, 1200, 20, 0, 1200, 0, 20, true),
                                   R("ChartView", 0, 20, 1092, 635, 0, 1092, 20, 635, false),
                                   R("PriceView", 1092, 20, 108, 635, 0, 108, 20, 635, false),
                                   R("DateView", 0, 655, 1092, 20, 0, 1092, 0, 20, false),
                                   R("MenuView", 0, 20, 1200, 655, 0, 1200, 0, 655, true)};
  return {
      {"factor_1", 1200, 675, 1, factor1},
      {"factor_2",
       2400,
       1350,
       2,
       {R("LoadingView", 0, 0, 2400, 1350, 0, 2400, 0, 1350, false),
        R("StatusView", 0, 0, 2400, 40, 0, 2400, 0, 40, true),
        R("ChartView", 0, 40, 2184, 1270, 0, 2184, 40, 1270, false),
        R("PriceView", 2184, 40, 216, 1270, 0, 216, 40, 1270, false),
        R("DateView", 0, 1310, 2184, 40, 0, 2184, 0, 40, false),
        R("MenuView", 0, 40, 2400, 1310, 0, 2400, 0, 1310, true)}},
      {"factor_1_75_counts_as_1", 1200, 675, 1.75, factor1},
  };
}

class Layout : public ClientTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, SixViewsInOrder) {
  const LayoutCase& tc = GetParam();
  const auto plain = client::MainViewLayout(tc.W, tc.H, client::MakeLayoutUnits(tc.dpx));
  EXPECT_EQ(std::vector<ViewRect>(plain.begin(), plain.end()), tc.want);

  // The same through SetupUI on a window of that size.
  dpx_ = tc.dpx;
  client::Client& c = Make();
  c.p->SetWinWH(tc.W, tc.H);
  ASSERT_FALSE(c.SetupUI());
  ASSERT_NE(c.views.window, nullptr);
  EXPECT_EQ(Rects(*c.views.window), tc.want);
  const std::shared_ptr<app::View> fields[] = {c.views.loading, c.views.status, c.views.chart,
                                               c.views.price,   c.views.date,   c.views.menu};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(fields[i], c.views.window->Views()[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Table, Layout, ::testing::ValuesIn(LayoutCases()),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ClientTest, ResizeRulesKeepStripAndAxisSizes) {
  client::Client& c = Make();
  ASSERT_FALSE(c.SetupUI());
  ASSERT_EQ(c.views.window->Width, 1200);
  // The chart, price and date views keep whatever range the drawing pass gave them.
  c.views.chart->UpdateViewProjection(1e12, 2e12, 250, 100);
  c.views.price->UpdateViewProjection(0, 108, 250, 100);
  c.views.date->UpdateViewProjection(1e12, 2e12, 0, 20);
  c.views.window->OnFramebufferSize(1000, 500);
  const std::vector<ViewRect> want = {
      R("LoadingView", 0, 0, 1000, 500, 0, 1000, 0, 500, false),
      R("StatusView", 0, 0, 1000, 20, 0, 1000, 0, 20, true),
      R("ChartView", 0, 20, 892, 460, 1e12, 2e12, 250, 100, false),
      R("PriceView", 892, 20, 108, 460, 0, 108, 250, 100, false),
      R("DateView", 0, 480, 892, 20, 1e12, 2e12, 0, 20, false),
      R("MenuView", 0, 20, 1000, 480, 0, 1000, 0, 480, true),
  };
  EXPECT_EQ(Rects(*c.views.window), want);
  // And back.
  c.views.window->OnFramebufferSize(1200, 675);
  EXPECT_EQ(Of(*c.views.chart), R("ChartView", 0, 20, 1092, 635, 1e12, 2e12, 250, 100, false));
  EXPECT_EQ(Of(*c.views.menu), R("MenuView", 0, 20, 1200, 655, 0, 1200, 0, 655, true));
}

TEST_F(ClientTest, ResizeAtFactorTwoKeepsTheLargerStrips) {
  dpx_ = 2;
  client::Client& c = Make();
  c.p->SetWinWH(2400, 1350);
  ASSERT_FALSE(c.SetupUI());
  c.views.window->OnFramebufferSize(2000, 1000);
  EXPECT_EQ(Of(*c.views.chart).Width, 2000 - 216);
  EXPECT_EQ(Of(*c.views.chart).Height, 1000 - 80);
  EXPECT_EQ(Of(*c.views.price).X, 2000 - 216);
  EXPECT_EQ(Of(*c.views.date).Y, 1000 - 40);
  EXPECT_EQ(Of(*c.views.menu), R("MenuView", 0, 40, 2000, 960, 0, 2000, 0, 960, true));
}

TEST_F(ClientTest, WindowGeometryAndTitle) {
  struct Case {
    const char* name;
    int64_t x, y, w, h;  // saved
    std::string version;
    int wantX, wantY, wantW, wantH;
    const char* title;
  };
  const Case cases[] = {
      {"saved", 10, 20, 800, 600, "2026_05_18_14", 10, 20, 800, 600, "Quilmon   v2.5.1814"},
      {"nothing_saved", 0, 0, 0, 0, "2026_05_18_14", 50, 50, 1200, 675, "Quilmon   v2.5.1814"},
      {"zero_height", 5, 5, 900, 0, "2026_05_18_14", 50, 50, 1200, 675, "Quilmon   v2.5.1814"},
      {"negative_width", 5, 5, -900, 600, "2026_05_18_14", 50, 50, 1200, 675,
       "Quilmon   v2.5.1814"},
      {"version_not_in_layout", 0, 0, 0, 0, "v1.2", 50, 50, 1200, 675, "Quilmon   vunknown"},
      // The screens below: a second monitor unplugged leaves the window on none.
      {"on_the_second_screen", 2000, 100, 800, 600, "2026_05_18_14", 2000, 100, 800, 600,
       "Quilmon   v2.5.1814"},
      {"on_no_screen", 3000, 2500, 800, 600, "2026_05_18_14", 64, 64, 800, 600,
       "Quilmon   v2.5.1814"},
  };
  areas_ = {{0, 0, 1920, 1200}, {1920, 0, 1280, 1024}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    client::Client& c = Make("testkey", tc.version);
    c.p->SetWinXY(tc.x, tc.y);
    c.p->SetWinWH(tc.w, tc.h);
    made_.clear();
    ASSERT_FALSE(c.SetupUI());
    ASSERT_EQ(made_.size(), 1u);
    EXPECT_EQ(made_[0].x, tc.wantX);
    EXPECT_EQ(made_[0].y, tc.wantY);
    EXPECT_EQ(made_[0].width, tc.wantW);
    EXPECT_EQ(made_[0].height, tc.wantH);
    EXPECT_EQ(made_[0].title, tc.title);
    EXPECT_EQ(c.views.window->title(), tc.title);
    Restart();
  }
}

// The window's size at a start: a first start opens at 1200 x 675 logical pixels, that is the
// display factor times as many of the screen's, whole on the primary work area; a saved window
// opens as it was saved, never scaled again.
TEST_F(ClientTest, FirstWindowIsTheDefaultLogicalSizeAndASavedOneKeepsItsSize) {
  struct Case {
    const char* name;
    double dpx;
    bool saved;
    app::ScreenRect savedAt;
    std::vector<app::ScreenRect> areas;
    app::ScreenRect want;
  };
  const std::vector<app::ScreenRect> large = {{0, 0, 2600, 1500}};
  const Case cases[] = {
      {"first start, factor 1", 1, false, {}, large, {64, 64, 1200, 675}},
      {"first start, factor 2", 2, false, {}, large, {64, 64, 2400, 1350}},
      {"first start, factor 2, no screen known", 2, false, {}, {}, {64, 64, 2400, 1350}},
      // A 1920 x 1200 screen with a task bar: the doubled size is cut to it and lies on it whole.
      {"first start, factor 2, smaller work area",
       2,
       false,
       {},
       {{0, 0, 1920, 1160}},
       {0, 0, 1920, 1160}},
      {"first start, factor 2, primary right of another screen",
       2,
       false,
       {},
       {{1920, 0, 2600, 1500}, {0, 0, 1920, 1200}},
       {1984, 64, 2400, 1350}},
      {"saved, factor 1", 1, true, {10, 20, 800, 600}, large, {10, 20, 800, 600}},
      {"saved, factor 2", 2, true, {100, 50, 2400, 1350}, large, {100, 50, 2400, 1350}},
      {"saved at the default size, factor 2",
       2,
       true,
       {64, 64, 1200, 675},
       large,
       {64, 64, 1200, 675}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    dpx_ = tc.dpx;
    areas_ = tc.areas;
    client::Client& c = Make();
    if (tc.saved) {
      c.p->SetWinXY(tc.savedAt.X, tc.savedAt.Y);
      c.p->SetWinWH(tc.savedAt.W, tc.savedAt.H);
    }
    made_.clear();
    ASSERT_FALSE(c.SetupUI());
    ASSERT_EQ(made_.size(), 1u);
    EXPECT_EQ((app::ScreenRect{made_[0].x, made_[0].y, made_[0].width, made_[0].height}), tc.want);
    Restart();
  }
}

// What the user leaves is what the next start shows: the first start's size, saved with any
// other change, and later the user's own, at the same factor, never doubled again.
TEST_F(ClientTest, NextStartShowsTheWindowTheUserLeft) {
  dpx_ = 2;
  areas_ = {{0, 0, 2600, 1500}};
  const auto start = [&]() -> app::ScreenRect {
    client::Client& c = Make();
    made_.clear();
    EXPECT_FALSE(c.SetupUI());
    if (made_.size() != 1u) return {};
    return {made_[0].x, made_[0].y, made_[0].width, made_[0].height};
  };
  ASSERT_EQ(start(), (app::ScreenRect{64, 64, 2400, 1350}));
  // A setting changed, the window left as it opened.
  c_->p->SetTimeframe(ext::kHourMs);
  c_->p->Flush();
  Restart(/*fresh=*/false);
  ASSERT_EQ(start(), (app::ScreenRect{64, 64, 2400, 1350}));
  // The user makes it smaller and moves it.
  c_->views.window->OnFramebufferSize(2000, 1100);
  c_->views.window->OnMove(300, 200);
  c_->p->Flush();
  Restart(/*fresh=*/false);
  EXPECT_EQ(start(), (app::ScreenRect{300, 200, 2000, 1100}));
}

TEST_F(ClientTest, WindowFailureMakesNoViews) {
  client::Options o = Opts();
  o.window = [](std::string, int, int, int, int, app::EventFunc) {
    return ext::Result<std::shared_ptr<app::Window>>{nullptr, ext::Error("GLX: no visual")};
  };
  WriteKey("k");
  c_ = client::NewClient(nullptr, 0, "2026_05_18_14", std::move(o));
  ext::Error err = c_->SetupUI();
  EXPECT_EQ(err.message(), "failed to create main window: GLX: no visual");
  EXPECT_EQ(c_->views.window, nullptr);
  EXPECT_EQ(c_->views.loading, nullptr);
  EXPECT_EQ(c_->views.menu, nullptr);
}

TEST_F(ClientTest, WindowEventsReachTheClient) {
  client::Client& c = Make();
  ASSERT_FALSE(c.SetupUI());
  // A key press delivered by the window raises the redraw flag.
  c.IsNetNeedUpdateAndReset();
  c.views.window->OnKey(65, 1, 0);
  EXPECT_TRUE(c.IsNetNeedUpdateAndReset());
}

TEST_F(ClientTest, LoadingViewShowsItsMessages) {
  client::Client& c = Make("");  // no key: one loading message
  ASSERT_FALSE(c.SetupUI());
  c.StartSession();
  c.updateDraw();
  const auto& texts = c.views.loading->texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].Text, "loading...");
  EXPECT_EQ(texts[0].vX1, 600);
  EXPECT_EQ(texts[0].vY1, 337.5);
  EXPECT_EQ(texts[1].Text,
            "ERROR: please configure your access key in quilmon_accesskey.json file");
  EXPECT_EQ(texts[1].vX1, 10);
  EXPECT_EQ(texts[1].vY1, 337.5 + 60);
}

}  // namespace
}  // namespace clienttest
