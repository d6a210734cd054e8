// Views without GL: projection, clipping, objects, the Add operations and chart primitives.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "client/app/text.h"
#include "client/app/view.h"
#include "client/app/window.h"
#include "modules/ext/ext.h"

namespace app {
namespace {

// A window without GLFW; data range given per view.
std::shared_ptr<Window> Win(int w = 200, int h = 100, double dpx = 1) {
  // The window is built without GLFW at the given size and display factor.
  return Window::NewOffscreen("test", w, h, dpx, nullptr);
}

// Renders a view's objects into recording batches.
struct Drawn {
  // The batches are filled once, in the constructor, by View::Fill; the text batch always uses the
  // 1x atlas.
  LineBatch lines;
  RectBatch rects;
  TextBatch texts{std::make_shared<TextureAtlas>(AtlasForLayout(1))};
  explicit Drawn(View& v) { v.Fill(lines, rects, texts); }
};

TEST(ViewProjectionTest, RoundTripsAndEdges) {
  struct Case {
    std::string name;
    int x, y, w, h;
    double left, right, top, bottom;
  };
  const std::vector<Case> cases = {
      {"pixels, y down", 0, 0, 100, 100, 0, 100, 0, 100},
      {"price up", 0, 20, 1092, 635, 1.7e12, 1.7e12 + 3.6e6, 65000.5, 64000.25},
      {"offset view", 1092, 20, 108, 635, 0, 108, 20, 655},
      {"negative range", 10, 10, 50, 40, 5, -5, -1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Make maps the data corner (left, top) to pixel (x, y) and (right, bottom) to (x + w, y + h).
    // The cases include reversed ranges and timestamps near 1.7e12, and every grid point must
    // survive a FromScreen and ToScreen round trip within 1e-6.
    const auto p =
        ViewProjection::Make(c.x, c.y, c.w, c.h, c.left, c.right, c.top, c.bottom, 1200, 675);
    const base::Point tl = p.ToScreen(c.left, c.top);
    const base::Point br = p.ToScreen(c.right, c.bottom);
    EXPECT_NEAR(tl.X, c.x, 1e-6);
    EXPECT_NEAR(tl.Y, c.y, 1e-6);
    EXPECT_NEAR(br.X, c.x + c.w, 1e-6);
    EXPECT_NEAR(br.Y, c.y + c.h, 1e-6);
    for (double fx : {0.0, 0.25, 0.5, 1.0}) {
      for (double fy : {0.0, 0.3, 1.0}) {
        const double sx = c.x + fx * c.w, sy = c.y + fy * c.h;
        const base::Point d = p.FromScreen(sx, sy);
        const base::Point back = p.ToScreen(d.X, d.Y);
        EXPECT_NEAR(back.X, sx, 1e-6);
        EXPECT_NEAR(back.Y, sy, 1e-6);
      }
    }
  }
}

TEST(ViewProjectionTest, DataUnitsFollowTheRangeDirection) {
  auto down = ViewProjection::Make(0, 0, 100, 100, 0, 100, 0, 100, 100, 100);
  EXPECT_EQ(down.ToScreen(30, 70), (base::Point{30, 70}));
  // With top 100 and bottom 0 the y axis flips, so data 70 lands on pixel 30.
  // PixelHeightToProjection takes its sign from the range direction: 10 px is +10 units here and
  // -10 in the downward view. CheckInside includes the edges and accepts either order of bounds.
  auto up = ViewProjection::Make(0, 0, 100, 100, 0, 100, 100, 0, 100, 100);
  EXPECT_DOUBLE_EQ(up.ToScreen(30, 70).X, 30);
  EXPECT_DOUBLE_EQ(up.ToScreen(30, 70).Y, 30);
  EXPECT_DOUBLE_EQ(up.PixelHeightToProjection(10), 10);
  EXPECT_DOUBLE_EQ(down.PixelHeightToProjection(10), -10);
  EXPECT_TRUE(up.CheckInside(0, 100));
  EXPECT_TRUE(up.CheckInside(100, 0));
  EXPECT_FALSE(up.CheckInside(100.01, 50));
  EXPECT_FALSE(up.CheckInside(50, -0.01));
}

TEST(ViewProjectionTest, DegenerateViewsGiveNoInfinities) {
  for (const auto& p : {ViewProjection::Make(0, 0, 0, 0, 0, 100, 0, 100, 100, 100),
                        ViewProjection::Make(0, 0, 100, 100, 5, 5, 7, 7, 100, 100)}) {
    const base::Point s = p.ToScreen(3, 4);
    const base::Point d = p.FromScreen(3, 4);
    EXPECT_TRUE(std::isfinite(s.X) && std::isfinite(s.Y));
    EXPECT_TRUE(std::isfinite(d.X) && std::isfinite(d.Y));
    EXPECT_TRUE(std::isfinite(p.PixelHeightToProjection(10)));
  }
}

TEST(WindowProjectionTest, OrthoMatrixMapsPixelsAndDepth) {
  const WindowProjection wp{0, 800, 600, 0, -10, 10};
  const Matrix m = wp.GetOrthoMatrix();
  // The matrix is column-major, m[col * 4 + row]. Pixel (0, 0) maps to (-1, 1) and (800, 600) to
  // (1, -1). Clip depth z = -10 gives 1 and z = 10 gives 0, so a larger Z is nearer.
  auto apply = [&](float x, float y, float z) {
    std::array<float, 4> r{};
    const float in[4] = {x, y, z, 1};
    for (size_t row = 0; row < 4; ++row)
      for (size_t col = 0; col < 4; ++col) r[row] += m[col * 4 + row] * in[col];
    return r;
  };
  auto tl = apply(0, 0, 0);
  EXPECT_FLOAT_EQ(tl[0], -1);
  EXPECT_FLOAT_EQ(tl[1], 1);  // top of the window
  auto br = apply(800, 600, 0);
  EXPECT_FLOAT_EQ(br[0], 1);
  EXPECT_FLOAT_EQ(br[1], -1);
  // Depth 0.5 - 0.05 Z: larger Z is nearer; beyond +-10 it leaves the clip volume.
  for (float z : {-10.0f, -3.0f, 0.0f, 8.0f, 10.0f}) {
    const float depth = (apply(1, 1, z)[2] + 1) / 2;
    EXPECT_NEAR(depth, 0.5f - 0.05f * z, 1e-6) << z;
  }
  EXPECT_GT(std::fabs(apply(1, 1, 10.5f)[2]), 1.0f);
  EXPECT_EQ(m[15], 1.0f);
  EXPECT_EQ(m[1], 0.0f);
}

TEST(ViewTest, ClipLineTable) {
  struct Case {
    std::string name;
    base::Point a, b;
    bool keep;
    base::Point ca, cb;
  };
  // Rectangle x 0..100, y 0..50 (pixel rows: "top" is the larger row).
  const std::vector<Case> cases = {
      {"inside", {10, 10}, {90, 40}, true, {10, 10}, {90, 40}},
      {"into the view from the left", {-50, 25}, {50, 25}, true, {0, 25}, {50, 25}},
      {"out through the bottom row", {50, 25}, {50, 80}, true, {50, 25}, {50, 50}},
      {"across the whole view", {50, -10}, {50, 60}, true, {50, 0}, {50, 50}},
      {"diagonal cut twice",
       {-10, -10},
       {110, 60},
       true,
       {-10 + 10 * 12 / 7.0, 0},
       {-10 + 60 * 12 / 7.0, 50}},
      {"entirely above", {-10, -5}, {110, -1}, false, {-10, -5}, {110, -1}},
      {"entirely right", {101, 0}, {200, 50}, false, {101, 0}, {200, 50}},
      {"on the edge", {0, 0}, {100, 0}, true, {0, 0}, {100, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool swapped : {false, true}) {
      base::Point a = c.a, b = c.b;
      const bool keep =
          swapped ? View::ClipLine(a, b, 100, 0, 50, 0) : View::ClipLine(a, b, 0, 100, 0, 50);
      EXPECT_EQ(keep, c.keep);
      EXPECT_NEAR(a.X, c.ca.X, 1e-9);
      EXPECT_NEAR(a.Y, c.ca.Y, 1e-9);
      EXPECT_NEAR(b.X, c.cb.X, 1e-9);
      EXPECT_NEAR(b.Y, c.cb.Y, 1e-9);
    }
  }
}

TEST(ViewTest, RenderingClipsLinesAndDropsRectanglesOutside) {
  auto w = Win(300, 200);
  auto v = w->AddView("v", 100, 50, 100, 100, 0, 100, 0, 100);  // data = pixels - (100, 50)
  v->AddLine(0, -50, 50, 50, 50, col::White, false, {});        // cut at the left edge
  v->AddLine(0, 10, -20, 90, -5, col::White, false, {});        // above: dropped
  v->AddRect(0, -10, -10, 110, 110, col::White);                // covers, no corner in
  v->AddRect(0, 50, 50, 150, 150, col::Red);                    // one corner in
  v->AddText(0, 10, 20, "t", 12, col::White, false, 40, 60, algn::AllignLeft, algn::AllignTop);
  v->AddText(0, 500, 500, "far", 12, col::White, false, 0, 0, algn::AllignLeft,
             algn::AllignTop);  // wholly outside: kept, but no cell of it is made
  // Fill writes the pixel fields. The first line is clipped at data x 0 and runs from pixel 100 to
  // 150 at y 100. The second lies above the view and is dropped. The rectangle spanning -10 to 110
  // is dropped because none of its corners is inside, while the one with corner (50, 50) is drawn
  // as 42 floats. The text's W and H come from its opposite corner, 40 - 10 = 30 and 60 - 20 = 40,
  // and only "t" makes a cell.
  Drawn d(*v);
  ASSERT_EQ(d.lines.vertexCounts().size(), 1u);
  EXPECT_EQ(d.lines.vertices()[0], 100.0f);
  EXPECT_EQ(d.lines.vertices()[1], 100.0f);
  EXPECT_EQ(d.lines.vertices()[3], 150.0f);
  EXPECT_EQ(v->lines()[0].X1, 100.0f);  // pixel fields written
  EXPECT_EQ(v->lines()[0].X2, 150.0f);
  ASSERT_EQ(d.rects.vertices().size(), 42u);
  EXPECT_EQ(d.rects.vertices()[0], 150.0f);
  EXPECT_EQ(v->rects()[1].X2, 250.0f);
  EXPECT_EQ(d.texts.vertices().size(), 1u * 6u);
  EXPECT_EQ(v->texts()[0].X, 110.0f);
  EXPECT_EQ(v->texts()[0].Y, 70.0f);
  EXPECT_EQ(v->texts()[0].W, 30.0f);
  EXPECT_EQ(v->texts()[0].H, 40.0f);
  // Rendering keeps the objects.
  EXPECT_EQ(v->lines().size(), 2u);
  EXPECT_EQ(v->rects().size(), 2u);
  EXPECT_EQ(v->texts().size(), 2u);
}

TEST(ViewTest, PointInView) {
  auto w = Win(300, 200);
  auto v = w->AddView("chart", 0, 0, 100, 50, 0, 1000, 10, 0);
  struct Case {
    double x, y;
    bool inside;
  };
  // Points less than one pixel beyond an edge still count as inside, such as 100.7 or -0.5, while
  // 101 and -1 do not.
  for (const Case& c : {Case{100.7, 20, true}, Case{-0.5, 20, true}, Case{101, 20, false},
                        Case{-1, 20, false}, Case{50, 50.9, true}, Case{50, 51, false}}) {
    const ViewPoint p = v->PointInView(c.x, c.y);
    EXPECT_EQ(p.inside, c.inside) << c.x << "," << c.y;
    EXPECT_EQ(p.name, c.inside ? "chart" : "");
  }
  // At 10 units per pixel, x 25.5 px maps to 255. The y range runs from 10 at the top down to 0
  // over 50 px, so y 12.5 px maps to 10 - 2.5 = 7.5.
  const ViewPoint p = v->PointInView(25.5, 12.5);
  EXPECT_DOUBLE_EQ(p.point.X, 255);
  EXPECT_DOUBLE_EQ(p.point.Y, 7.5);
}

TEST(ViewTest, AdjustStringTo) {
  struct Case {
    std::string s;
    int n;
    std::string want;
  };
  for (const Case& c : {Case{"abc", 5, "abc  "}, Case{"abcdef", 4, "abc."}, Case{"abcdef", 0, ""},
                        Case{"abc", 3, "abc"}, Case{"", 2, "  "}, Case{"", 0, ""},
                        Case{"ab", 1, "."}, Case{"\u0416\u0416\u0416", 3, "\u0416\u0416\u0416"},
                        Case{"\u0416\u0416\u0416", 4, "\u0416\u0416\u0416 "},
                        Case{"\u0416\u0416\u0416", 2, "\u0416."}, Case{"abc", -1, ""}}) {
    // AdjustStringTo pads with spaces or truncates to n characters, counting each two-byte Ж as
    // one. When it truncates, the last kept position becomes '.', so "ab" at n = 1 gives ".". An n
    // of 0 or below gives "".
    EXPECT_EQ(AdjustStringTo(c.s, c.n), c.want) << c.s << " " << c.n;
  }
}

TEST(ViewTest, AddOperationsApplyTheDisplayFactor) {
  // At display factor 2, widths, dash lengths and font sizes double: 1 becomes 2, {4, 2} becomes
  // {8, 4}, and 12 becomes 24.
  auto w = Win(400, 300, 2);
  auto v = w->AddView("menu", 0, 0, 400, 300, 0, 400, 0, 300);
  v->AddLine(1, 0, 0, 10, 10, col::Red, true, {4, 2});
  EXPECT_EQ(v->lines()[0].Width, 2.0f);
  EXPECT_EQ(v->lines()[0].Dash, (std::vector<float>{8, 4}));
  EXPECT_TRUE(v->lines()[0].IsDashed);
  EXPECT_FALSE(v->lines()[0].Interactive);

  const auto [x2, y2] = v->AddButtonLen(8, 10, 20, "abcdefgh", 5, 12, col::White, col::Accent,
                                        algn::AllignLeft, algn::AllignBottom, "cmd|1");
  // The button text is cut to 5 characters. Font 24 on the 48-px atlas scales cells to 14 x 24, so
  // x2 = 10 + 5 * 14 = 80 and y2 = 20 + 24 = 44.
  EXPECT_DOUBLE_EQ(x2, 80);
  EXPECT_DOUBLE_EQ(y2, 44);
  const TextObject& b = v->texts().back();
  EXPECT_EQ(b.Text, "abcd.");
  EXPECT_TRUE(b.Interactive);
  EXPECT_EQ(b.IDName, "cmd|1");
  EXPECT_EQ(b.FontSize, 24);
  EXPECT_EQ(b.BgColor, col::Accent);
  EXPECT_FALSE(b.InRect);
  EXPECT_EQ(b.vX1, 10);
  EXPECT_EQ(b.vY1, 20);
  EXPECT_EQ(b.vX2, 80);
  EXPECT_EQ(b.vY2, 44);

  // A set flag on AddText gives an InRect box with a transparent background. AddTextBg instead
  // keeps anchor placement with the background it is given.
  v->AddText(3, 1, 2, "t", 18, col::LightGray, true, 5, 6, algn::AllignRight, algn::AllignTop);
  EXPECT_EQ(v->texts().back().FontSize, 36);
  EXPECT_EQ(v->texts().back().BgColor, col::Transparent);
  EXPECT_TRUE(v->texts().back().InRect);
  EXPECT_FALSE(v->texts().back().Interactive);
  v->AddTextBg(3, 1, 2, 5, 6, "t", 18, col::LightGray, col::Background, algn::AllignRight,
               algn::AllignTop);
  EXPECT_EQ(v->texts().back().BgColor, col::Background);
  EXPECT_FALSE(v->texts().back().InRect);

  v->ClearObjects();
  EXPECT_TRUE(v->lines().empty() && v->rects().empty() && v->texts().empty());
}

TEST(ViewTest, TextRectScreenHeightStandsOnItsBaseInPriceViews) {
  for (double dpx : {1.0, 2.0}) {
    auto w = Win(400, 300, dpx);
    auto v = w->AddView("chart", 0, 0, 400, 300, 0, 400, 150, 0);  // price up: 2 px per unit
    // The box height is 10 screen pixels times dpx, whatever the price scale, and its bottom
    // stands on y1. That is y 50 in a 300 px, 150-unit view, so the bottom is at pixel 300 - 100 =
    // 200. The width comes from x 100 to 200.
    v->AddTextRectScreenHeight(2, 100, 50, 200, 10, "1.5K", col::Gray, algn::AllignLeft,
                               algn::AllignBottom);
    // Rendering is needed first because Fill is what writes the pixel fields H, W and Y.
    Drawn d(*v);
    const TextObject& t = v->texts().back();
    EXPECT_TRUE(t.InRect);
    EXPECT_EQ(t.FontSize, 10);
    EXPECT_FLOAT_EQ(t.H, static_cast<float>(10 * dpx));
    EXPECT_FLOAT_EQ(t.W, 100);
    EXPECT_FLOAT_EQ(t.Y + t.H, 200);  // the box's bottom on y1 = 50
  }
}

// A minute opening at 1000 whose high comes 200 ms in and its low 800 ms in; a short span
// keeps the expected coordinates small.
CandleBar MakeCandle(float o, float c, float hi, float lo) {
  return CandleBar{.OpenTs = 1000,
                   .CloseTs = 2000,
                   .HighTs = 1200,
                   .LowTs = 1800,
                   .OpenPrice = o,
                   .ClosePrice = c,
                   .HighPrice = hi,
                   .LowPrice = lo,
                   .WeightPrice = (o + c) / 2,
                   .BuyFlow = 3,
                   .SellFlow = 1.5f};
}

TEST(ViewTest, CandlePrimitive) {
  auto w = Win(400, 300);
  // The view has 10 time units per pixel and prices from 110 at the top to 90 at the bottom. The
  // body spans open to close; both wicks start at the open price, at the times of the high and the
  // low.
  auto v = w->AddView("chart", 0, 0, 400, 300, 0, 4000, 110, 90);
  v->AddCandle(2, MakeCandle(100, 104, 106, 98), false, true, col::SoftGreen);
  ASSERT_EQ(v->rects().size(), 1u);
  const RectObject& body = v->rects()[0];
  EXPECT_EQ(body.Z, 2);
  EXPECT_EQ(body.vX1, 1000);
  EXPECT_EQ(body.vY1, 100);
  EXPECT_EQ(body.vX2, 2000);
  EXPECT_EQ(body.vY2, 104);
  ASSERT_EQ(v->lines().size(), 4u);
  struct Seg {
    float z;
    double x1, y1, x2, y2;
  };
  // The wicks sit at Z - 0.1, the open tick at Z + 0.1, and the yellow weighted-price line at Z +
  // 0.2.
  const Seg want[] = {{1.9f, 1800, 100, 1800, 98},    // lower wick at the low's time
                      {1.9f, 1200, 100, 1200, 106},   // upper wick at the high's time
                      {2.1f, 1000, 100, 2000, 100},   // open tick
                      {2.2f, 1000, 102, 2000, 102}};  // weighted price
  for (size_t i = 0; i < 4; ++i) {
    const LineObject& l = v->lines()[i];
    EXPECT_FLOAT_EQ(l.Z, want[i].z) << i;
    EXPECT_EQ(l.vX1, want[i].x1) << i;
    EXPECT_EQ(l.vY1, want[i].y1) << i;
    EXPECT_EQ(l.vX2, want[i].x2) << i;
    EXPECT_EQ(l.vY2, want[i].y2) << i;
    EXPECT_FALSE(l.IsDashed);
    EXPECT_EQ(l.Width, 1.0f);
    EXPECT_EQ(l.Color, i == 3 ? (col::Color{255, 255, 0, 255}) : col::SoftGreen);
  }
  ASSERT_EQ(v->texts().size(), 1u);
  const TextObject& label = v->texts()[0];
  // The label shows buy minus sell, 3 - 1.5 = 1.5. It sits one Z step above the body, spans the
  // candle's times and stands on the high.
  EXPECT_EQ(label.Text, ext::AmountToString(1.5));
  EXPECT_EQ(label.Z, 3);
  EXPECT_EQ(label.vY2, 106);  // standing on the high
  EXPECT_EQ(label.vX1, 1000);
  EXPECT_EQ(label.vX2, 2000);
  EXPECT_EQ(label.Align, algn::AllignLeft);
  EXPECT_EQ(label.VAlign, algn::AllignBottom);
  Drawn d(*v);
  EXPECT_FLOAT_EQ(label.H, 32);

  // Quote: the weighted price times the delta.
  v->ClearObjects();
  v->AddCandle(2, MakeCandle(100, 104, 106, 98), true, true, col::SoftGreen);
  EXPECT_EQ(v->texts()[0].Text, ext::AmountToString(102 * 1.5));
}

TEST(ViewTest, CandleClampingAndFlatBodies) {
  auto w = Win(400, 300);
  auto v = w->AddView("chart", 0, 0, 400, 300, 0, 4000, 110, 90);
  // A body crossing the whole view is clamped so a corner lies inside and it is drawn.
  v->AddCandle(0, MakeCandle(200, 10, 250, 5), false, false, col::SoftRed);
  EXPECT_EQ(v->rects()[0].vY1, 110);
  EXPECT_EQ(v->rects()[0].vY2, 90);
  EXPECT_EQ(v->lines()[0].vY2, 90);   // low
  EXPECT_EQ(v->lines()[1].vY2, 110);  // high
  v->AddCandle(0, MakeCandle(10, 200, 250, 5), false, false, col::SoftGreen);
  EXPECT_EQ(v->rects()[1].vY1, 90);
  EXPECT_EQ(v->rects()[1].vY2, 110);
  // Only one side beyond the view: unchanged.
  v->AddCandle(0, MakeCandle(100, 120, 125, 99), false, false, col::SoftGreen);
  EXPECT_EQ(v->rects()[2].vY2, 120);
  EXPECT_TRUE(v->texts().empty());
  // Open equals close: a body of no height and the open tick show it.
  v->AddCandle(0, MakeCandle(100, 100, 101, 99), false, false, col::SoftGreen);
  EXPECT_EQ(v->rects()[3].vY1, v->rects()[3].vY2);
  Drawn d(*v);
  // Four rectangles of 42 floats each are drawn, including the flat one.
  EXPECT_EQ(d.rects.vertices().size(), 4u * 42u);
}

TEST(ViewTest, VolumeAndDeltaBars) {
  auto w = Win(400, 300);
  auto v = w->AddView("chart", 0, 0, 400, 300, 0, 4000, 110, 90);
  CandleBar k = MakeCandle(100, 104, 106, 98);  // buy 3, sell 1.5, weight 102
  // The volumes are scaled by the maximum 9 into the band from 90 to 100. The grey total of 4.5
  // reaches 4.5 / 9 * 10 + 90 = 95 and the coloured 1.5 reaches 91.67. The label shows 4.5 at the
  // top of the grey bar.
  v->AddCandleVolume(1, k, 9, 3, false, false, 90, 100, col::Green, true);
  ASSERT_EQ(v->rects().size(), 2u);
  EXPECT_EQ(v->rects()[0].Color, col::Gray);
  EXPECT_DOUBLE_EQ(v->rects()[0].vY2, 4.5 / 9 * 10 + 90);
  EXPECT_EQ(v->rects()[1].Color, col::Green);
  EXPECT_DOUBLE_EQ(v->rects()[1].vY2, 1.5 / 9 * 10 + 90);
  ASSERT_EQ(v->texts().size(), 1u);
  EXPECT_EQ(v->texts()[0].Text, ext::AmountToString(4.5));
  EXPECT_EQ(v->texts()[0].vY2, v->rects()[0].vY2);
  EXPECT_EQ(v->texts()[0].Color, col::Gray);

  v->ClearObjects();
  k.SellFlow = 5;  // negative delta, scaled by the largest absolute delta
  // With sell 5, the delta is -2 and its label is multiplied by the weighted price 102. The bar's
  // height uses the magnitude 204 over the maximum 4, giving 2.0 * 102 / 4 * 10 + 90, with no
  // clamping.
  v->AddCandleVolume(1, k, 9, 4, true, true, 90, 100, col::DeepRed, true);
  ASSERT_EQ(v->rects().size(), 1u);
  EXPECT_DOUBLE_EQ(v->rects()[0].vY2, 2.0 * 102 / 4 * 10 + 90);
  EXPECT_EQ(v->texts()[0].Text, ext::AmountToString(-2.0 * 102));
  EXPECT_EQ(v->texts()[0].vY2, v->rects()[0].vY2);

  // A zero maximum draws nothing at all (no NaN coordinates).
  v->ClearObjects();
  v->AddCandleVolume(1, k, 0, 4, false, false, 90, 100, col::Green, true);
  // A zero maximum for the quantity being drawn produces no rectangle and no label. The last call
  // has a zero delta maximum but a volume maximum of 9, so its two volume bars still appear.
  v->AddCandleVolume(1, k, 9, 0, false, true, 90, 100, col::Green, true);
  EXPECT_TRUE(v->rects().empty());
  EXPECT_TRUE(v->texts().empty());
  v->AddCandleVolume(1, k, 9, 0, false, false, 90, 100, col::Green, false);
  EXPECT_EQ(v->rects().size(), 2u);
}

TEST(ViewTest, ResizeRunsTheCallbackAndRebuildsTheProjection) {
  auto w = Win(200, 100);
  auto v = w->AddView("v", 0, 0, 200, 100, 0, 200, 0, 100);
  int calls = 0;
  v->SetResizeCallback([&](View& self) {
    ++calls;
    self.Width = self.window()->Width;
    self.Height = self.window()->Height;
    self.UpdateViewProjection(0, self.Width, 0, self.Height);
  });
  // The window runs the view's callback once. The callback itself resizes the view and rebuilds
  // its projection, after which the projection reports the new screen size.
  w->OnFramebufferSize(400, 300);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(v->Width, 400);
  EXPECT_EQ(v->viewProjection().ScreenWidth, 400);
  EXPECT_EQ(v->viewProjection().ScreenHeight, 300);
  EXPECT_EQ(v->viewProjection().ToScreen(400, 300), (base::Point{400, 300}));
  EXPECT_EQ(v->projectionMatrix(), (WindowProjection{0, 400, 300, 0, -10, 10}.GetOrthoMatrix()));
}

TEST(WindowTest, ViewListOperations) {
  auto w = Win();
  auto a = w->AddView("a", 0, 0, 10, 10, 0, 1, 0, 1);
  auto b1 = w->AddView("b", 0, 0, 10, 10, 0, 1, 0, 1);
  auto c = w->AddView("c", 0, 0, 10, 10, 0, 1, 0, 1);
  auto b2 = w->AddView("b", 0, 0, 10, 10, 0, 1, 0, 1);
  EXPECT_EQ(a->dpx(), 1);
  EXPECT_EQ(a->window(), w);
  EXPECT_FALSE(a->Interactive);
  // RemoveView removes only the first view with that name: b1 goes and b2 stays. An unknown name
  // changes nothing.
  w->RemoveView("b");
  EXPECT_EQ(w->Views(), (std::vector<std::shared_ptr<View>>{a, c, b2}));
  w->RemoveView("nothing");
  EXPECT_EQ(w->Views().size(), 3u);
  a->AddRect(0, 0, 0, 1, 1, col::Red);
  c->AddRect(0, 0, 0, 1, 1, col::Red);
  w->ClearObjects();
  EXPECT_TRUE(a->rects().empty() && c->rects().empty());
  // A removed view stays usable by whoever holds it.
  b1->AddLine(0, 0, 0, 1, 1, col::Red, false, {});
  EXPECT_EQ(b1->lines().size(), 1u);
}

TEST(WindowTest, ViewsOutliveTheirWindow) {
  std::shared_ptr<View> v;
  {
    auto w = Win();
    v = w->AddView("v", 0, 0, 10, 10, 0, 1, 0, 1);
  }
  // Once the window is destroyed, window() returns null, and adding, resizing and rendering still
  // run without failing while keeping the objects.
  EXPECT_EQ(v->window(), nullptr);
  v->AddRect(0, 0, 0, 1, 1, col::Red);
  v->UpdateWindowSize();
  v->Render();  // nothing to draw with: no GL touched
  EXPECT_EQ(v->rects().size(), 1u);
}

}  // namespace
}  // namespace app
