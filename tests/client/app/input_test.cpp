// GLFW callbacks turned into window events, driven on a window without GLFW.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "client/app/window.h"

namespace app {
namespace {

constexpr int kPress = 1, kRelease = 0, kRepeat = 2;
constexpr int kLeft = 0, kRight = 1, kMiddle = 2;

class InputTest : public testing::Test {
 protected:
  void SetUp() override {
    win = Window::NewOffscreen("input", 300, 200, 1,
                               [this](const WindowEvent& ev) { events.push_back(ev); });
    // "a": pixels; "b" right of it: data x = 2 per pixel, price up.
    a = win->AddView("a", 0, 0, 100, 100, 0, 100, 0, 100);
    b = win->AddView("b", 100, 0, 100, 100, 0, 200, 50, 0);
  }
  std::vector<Type> Types() const {
    std::vector<Type> t;
    for (const auto& e : events) t.push_back(e.Type);
    return t;
  }

  std::shared_ptr<Window> win;
  std::shared_ptr<View> a, b;
  std::vector<WindowEvent> events;
};

TEST(InputHelpersTest, CursorToFramebuffer) {
  struct Case {
    double x, y;
    int ww, wh, fw, fh;
    base::Point want;
  };
  for (const Case& c :
       {Case{10, 20, 800, 600, 800, 600, {10, 20}}, Case{10, 20, 800, 600, 1600, 1200, {20, 40}},
        Case{10, 20, 800, 600, 1600, 600, {20, 20}},
        Case{10.5, 20.25, 0, 0, 1600, 1200, {10.5, 20.25}}}) {
    EXPECT_EQ(CursorToFramebuffer(c.x, c.y, c.ww, c.wh, c.fw, c.fh), c.want);
  }
}

TEST(InputHelpersTest, DisplayFactorIsAWholeNumberOfAtLeastOne) {
  struct Case {
    float x, y;
    double want;
  };
  for (const Case& c :
       {Case{1, 1, 1}, Case{2, 2, 2}, Case{1.75f, 1.75f, 1}, Case{2, 1.5f, 1}, Case{3.2f, 3.9f, 3},
        Case{0.5f, 0.5f, 1}, Case{0, 0, 1}, Case{NAN, NAN, 1}}) {
    EXPECT_EQ(DisplayFactor(c.x, c.y), c.want) << c.x << " " << c.y;
  }
}

TEST_F(InputTest, ObjectClicksComeBeforeLeftDown) {
  b->Interactive = true;
  // Overlapping buttons and an interactive rectangle; data units of "b".
  b->AddButton(0, 10, 10, 60, 40, "one", 12, col::White, algn::AllignLeft, algn::AllignBottom,
               col::Accent, "btn|1");
  b->AddText(0, 10, 10, "plain", 12, col::White, false, 60, 40, algn::AllignLeft,
             algn::AllignBottom);
  b->AddButton(0, 0, 0, 100, 50, "two", 12, col::White, algn::AllignLeft, algn::AllignBottom,
               col::Accent, "btn|2");
  RectObject r;
  r.Interactive = true;
  r.IDName = "rect";
  r.vX1 = 20;
  r.vY1 = 20;
  r.vX2 = 120;
  r.vY2 = 30;
  b->rects().push_back(r);
  a->Interactive = true;  // not under the cursor: not examined
  a->AddButton(0, 0, 0, 100, 100, "a", 12, col::White, algn::AllignLeft, algn::AllignBottom,
               col::Accent, "a|1");

  win->OnCursorPos(140, 50);  // "b", data (80, 25)
  events.clear();
  win->OnMouseButton(kLeft, kPress);
  ASSERT_EQ(Types(), (std::vector<Type>{EventObjectClick, EventObjectClick, EventLeftDown}));
  EXPECT_EQ(events[0].ObjectID, "rect");  // rectangles first
  EXPECT_EQ(events[1].ObjectID, "btn|2");
  EXPECT_EQ(events[0].ViewName, "b");
  EXPECT_EQ(events[0].Point, (base::Point{140, 50}));
  EXPECT_EQ(events[2].ViewName, "");
  EXPECT_EQ(events[2].Point, (base::Point{140, 50}));
  EXPECT_TRUE(win->CurrentMouseButton);
  EXPECT_EQ(win->CurrentMouseView, "b");
}

TEST_F(InputTest, OverlappingButtonsEachGetAClickAndBordersDoNot) {
  b->Interactive = true;
  b->AddButton(0, 40, 10, 120, 40, "x", 12, col::White, algn::AllignLeft, algn::AllignBottom,
               col::Accent, "first");
  b->AddButton(0, 60, 20, 140, 45, "y", 12, col::White, algn::AllignLeft, algn::AllignBottom,
               col::Accent, "second");
  win->OnCursorPos(140, 25);  // data (80, 37.5)
  events.clear();
  win->OnMouseButton(kLeft, kPress);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].ObjectID, "first");
  EXPECT_EQ(events[1].ObjectID, "second");
  win->OnMouseButton(kLeft, kRelease);

  // Exactly on the border of "first" (data x = 40): no click.
  win->OnCursorPos(120, 25);
  events.clear();
  win->OnMouseButton(kLeft, kPress);
  EXPECT_EQ(Types(), (std::vector<Type>{EventLeftDown}));
}

TEST_F(InputTest, ClickHandlersMayChangeTheObjects) {
  std::vector<std::string> ids;
  win = Window::NewOffscreen("input", 300, 200, 1, [&](const WindowEvent& ev) {
    if (ev.Type != EventObjectClick) return;
    ids.push_back(ev.ObjectID);
    win->ClearObjects();
    win->RemoveView("b");
  });
  b = win->AddView("b", 100, 0, 100, 100, 0, 200, 50, 0);
  b->Interactive = true;
  for (const char* id : {"p", "q"}) {
    b->AddButton(0, 0, 0, 200, 50, id, 12, col::White, algn::AllignLeft, algn::AllignBottom,
                 col::Accent, id);
  }
  win->OnCursorPos(150, 50);
  win->OnMouseButton(kLeft, kPress);
  EXPECT_EQ(ids, (std::vector<std::string>{"p", "q"}));
  EXPECT_TRUE(win->Views().empty());
}

TEST_F(InputTest, NonInteractiveViewsAreNotMatched) {
  b->AddButton(0, 0, 0, 200, 50, "x", 12, col::White, algn::AllignLeft, algn::AllignBottom,
               col::Accent, "x");
  win->OnCursorPos(150, 50);
  events.clear();
  win->OnMouseButton(kLeft, kPress);
  EXPECT_EQ(Types(), (std::vector<Type>{EventLeftDown}));
}

TEST_F(InputTest, DragDeltasAreInDataUnits) {
  win->OnCursorPos(110, 50);  // "b": data (20, 25)
  win->OnMouseButton(kLeft, kPress);
  events.clear();
  win->OnCursorPos(120, 40);  // data (40, 30)
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Type, EventMouseDrag);
  EXPECT_EQ(events[0].ViewName, "b");
  EXPECT_DOUBLE_EQ(events[0].Point.X, 20);
  EXPECT_DOUBLE_EQ(events[0].Point.Y, 5);
  EXPECT_EQ(win->PrevViewCoordMouse, (base::Point{120, 40}));

  // Out of the press view: plain moves in the other view, the drag origin stays.
  win->OnCursorPos(50, 40);
  EXPECT_EQ(events.back().Type, EventMouseMove);
  EXPECT_EQ(events.back().ViewName, "a");
  EXPECT_EQ(events.back().Point, (base::Point{50, 40}));
  EXPECT_EQ(win->PrevViewCoordMouse, (base::Point{120, 40}));
  // Outside every view: nothing, but the position is kept.
  const size_t n = events.size();
  win->OnCursorPos(250, 40);
  EXPECT_EQ(events.size(), n);
  EXPECT_EQ(win->CurrentMouse, (base::Point{250, 40}));
  // Back in: the drag continues from the last point inside.
  win->OnCursorPos(130, 40);
  EXPECT_EQ(events.back().Type, EventMouseDrag);
  EXPECT_DOUBLE_EQ(events.back().Point.X, 20);
  EXPECT_DOUBLE_EQ(events.back().Point.Y, 0);

  win->OnMouseButton(kLeft, kRelease);
  EXPECT_EQ(events.back().Type, EventLeftUp);
  EXPECT_EQ(events.back().Point, (base::Point{130, 40}));
  EXPECT_FALSE(win->CurrentMouseButton);
  EXPECT_EQ(win->CurrentMouseView, "");
  win->OnCursorPos(140, 40);
  EXPECT_EQ(events.back().Type, EventMouseMove);
  EXPECT_DOUBLE_EQ(events.back().Point.X, 80);
  EXPECT_DOUBLE_EQ(events.back().Point.Y, 30);
}

TEST_F(InputTest, PressOutsideEveryViewKeepsThePreviousView) {
  win->OnCursorPos(10, 10);
  win->OnMouseButton(kLeft, kPress);
  win->OnMouseButton(kLeft, kRelease);
  win->OnCursorPos(250, 150);
  win->CurrentMouseView = "a";  // as left by an earlier press without release
  events.clear();
  win->OnMouseButton(kLeft, kPress);
  EXPECT_EQ(Types(), (std::vector<Type>{EventLeftDown}));
  EXPECT_TRUE(win->CurrentMouseButton);
  EXPECT_EQ(win->CurrentMouseView, "a");
}

TEST_F(InputTest, OnlyLeftAndRightPressesAndReleasesCount) {
  win->OnCursorPos(10, 10);
  events.clear();
  win->OnMouseButton(kRight, kPress);
  win->OnMouseButton(kRight, kRepeat);
  win->OnMouseButton(kRight, kRelease);
  win->OnMouseButton(kMiddle, kPress);
  win->OnMouseButton(kMiddle, kRelease);
  win->OnMouseButton(kLeft, kRepeat);
  win->OnMouseButton(4, kPress);
  ASSERT_EQ(Types(), (std::vector<Type>{EventRightDown, EventRightUp}));
  EXPECT_EQ(events[0].Point, (base::Point{10, 10}));
  EXPECT_FALSE(win->CurrentMouseButton);
}

TEST_F(InputTest, ScrollAndKeysGoToTheViewUnderTheCursor) {
  win->OnCursorPos(150, 50);
  events.clear();
  win->OnScroll(0, -1.5);
  win->OnKey(65, kPress, 0x1);
  win->OnKey(65, kRepeat, 0);
  win->OnKey(256, kRelease, 0);
  ASSERT_EQ(Types(), (std::vector<Type>{EventScroll, EventKeyDown, EventKeyDown, EventKeyUp}));
  for (const auto& e : events) {
    EXPECT_EQ(e.ViewName, "b");
    EXPECT_DOUBLE_EQ(e.Point.X, 100);
    EXPECT_DOUBLE_EQ(e.Point.Y, 25);
  }
  EXPECT_EQ(events[0].ScrollWheel, (base::Point{0, -1.5}));
  EXPECT_EQ(events[1].Key, "A");
  EXPECT_EQ(events[1].Code, "A");
  EXPECT_EQ(events[2].Key, "a");
  EXPECT_EQ(events[3].Key, "ESC");
  // Only the auto-repeat is told from a press, so a held key can act once.
  EXPECT_FALSE(events[1].Repeat);
  EXPECT_TRUE(events[2].Repeat);
  EXPECT_FALSE(events[3].Repeat);

  // Outside every view nothing is sent.
  win->OnCursorPos(250, 150);
  events.clear();
  win->OnScroll(0, 1);
  win->OnKey(65, kPress, 0);
  win->OnKey(65, kRelease, 0);
  EXPECT_TRUE(events.empty());
}

TEST_F(InputTest, SharedEdgeBelongsToTheFirstView) {
  win->OnCursorPos(100, 50);
  EXPECT_EQ(events.back().ViewName, "a");
  win->OnScroll(0, 1);
  EXPECT_EQ(events.back().ViewName, "a");
  win->OnKey(32, kPress, 0);
  EXPECT_EQ(events.back().ViewName, "a");
  EXPECT_EQ(events.back().Key, "SPACE");
  win->OnCursorPos(100.9, 50);
  EXPECT_EQ(events.back().ViewName, "a");
}

TEST_F(InputTest, WindowEvents) {
  win->OnFramebufferSize(640, 480);
  win->OnMove(12, 34);
  win->OnIconify(true);
  win->OnIconify(false);
  win->OnClose();
  ASSERT_EQ(Types(), (std::vector<Type>{EventFramebufferSize, EventWindowMove, EventIconify,
                                        EventIconify, EventWindowClose}));
  EXPECT_EQ(events[0].Point, (base::Point{640, 480}));
  EXPECT_EQ(win->Width, 640);
  EXPECT_EQ(win->Height, 480);
  EXPECT_EQ(events[1].Point, (base::Point{12, 34}));
  EXPECT_EQ(events[2].Key, "hide");
  EXPECT_EQ(events[3].Key, "unhide");
  EXPECT_TRUE(win->closeRequested());
  EXPECT_FALSE(win->ShouldRender());
  for (const auto& e : events) EXPECT_EQ(e.ViewName, "");
}

TEST_F(InputTest, NoCallbackNoTrouble) {
  win = Window::NewOffscreen("quiet", 300, 200, 1, nullptr);
  a = win->AddView("a", 0, 0, 100, 100, 0, 100, 0, 100);
  win->OnCursorPos(10, 10);
  win->OnMouseButton(kLeft, kPress);
  win->OnCursorPos(20, 20);
  EXPECT_EQ(win->PrevViewCoordMouse, (base::Point{20, 20}));
  win->OnKey(65, kPress, 0);
  win->OnFramebufferSize(10, 10);
  win->OnClose();
  EXPECT_TRUE(win->closeRequested());
}

}  // namespace
}  // namespace app
