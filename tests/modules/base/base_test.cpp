/*
 * Table tests for the geometry in base: Line's zero test, its extension to a given x, its clipping
 * to a rectangle, and Point's hit test against a chart segment. Each test walks a list of cases
 * and prints the failing input through the PrintTo overloads, which GoogleTest finds by
 * argument-dependent lookup because they sit in namespace base beside Point and Line.
 */
#include "modules/base/base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace base {

// Without these overloads GoogleTest prints a Point or Line as raw bytes; PrintToString in the
// tests below uses them too.
void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.X << ", " << p.Y << ")"; }
// A line prints as its two ends, e.g. "(0, 100)->(10, 110)".
void PrintTo(const Line& l, std::ostream* os) {
  PrintTo(l.Origin, os);
  *os << "->";
  PrintTo(l.Target, os);
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(LineTest, IsZero) {
  struct Case {
    Line line;
    bool zero;
  };
  // -0.0 counts as zero while 1e-300 does not, so the check is exact with no tolerance, and a NaN
  // coordinate is never zero.
  const std::vector<Case> cases = {
      {{{0, 0}, {0, 0}}, true},  {{{-0.0, 0}, {0, -0.0}}, true}, {{{0, 0}, {0, 1e-300}}, false},
      {{{1, 0}, {0, 0}}, false}, {{{0, kNaN}, {0, 0}}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.line.IsZero(), c.zero) << ::testing::PrintToString(c.line);
}

TEST(LineTest, ExpandToX) {
  struct Case {
    Line line;
    double x;
    Point target;
  };
  // Target moves to x along the slope through both ends while Origin stays; e.g. (0,100)->(10,50)
  // falls 5 per unit of x, so x=4 gives 100 - 5*4 = 80.
  const std::vector<Case> cases = {
      {{{0, 100}, {10, 110}}, 20, {20, 120}},
      {{{0, 100}, {10, 110}}, -10, {-10, 90}},    // backwards along the same slope
      {{{10, 110}, {0, 100}}, 20, {20, 120}},     // direction does not change the slope
      {{{5, 100}, {5, 200}}, 20, {20, 100}},      // vertical becomes horizontal at origin
      {{{0, 100}, {10, 50}}, 4, {4, 80}},         // falling line
      {{{1000, 7}, {2000, 7}}, 1e12, {1e12, 7}},  // flat
  };
  for (const auto& c : cases) {
    Line l = c.line;
    l.ExpandToX(c.x);
    EXPECT_EQ(l.Origin, c.line.Origin);
    EXPECT_EQ(l.Target, c.target) << ::testing::PrintToString(c.line) << " to x=" << c.x;
  }
}

struct ClipCase {
  std::string name;
  Line line;
  bool visible;
  Line clipped;  // expected line afterwards (the input itself when not visible)
};

// Every case uses the rectangle x 0..10, y 0..10, given in all four bound orders.
TEST(LineTest, ClipLineTable) {
  // Clipping keeps the line's direction and replaces only the ends outside: (5,5)->(7,15) rises 5
  // per unit of x, so it leaves y=10 at x=6. The corner case follows y = x + 11, already 11 at
  // x=0, so it never enters.
  const std::vector<ClipCase> cases = {
      {"inside", {{1, 1}, {5, 5}}, true, {{1, 1}, {5, 5}}},
      {"on the border counts as inside", {{0, 0}, {10, 10}}, true, {{0, 0}, {10, 10}}},
      {"wholly left", {{-5, 1}, {-1, 9}}, false, {{-5, 1}, {-1, 9}}},
      {"both ends above", {{1, 11}, {9, 20}}, false, {{1, 11}, {9, 20}}},
      {"both ends right, crossing y", {{11, -5}, {12, 15}}, false, {{11, -5}, {12, 15}}},
      {"inside to above", {{5, 5}, {7, 15}}, true, {{5, 5}, {6, 10}}},
      {"below to inside moves the origin", {{2, -10}, {4, 10}}, true, {{3, 0}, {4, 10}}},
      {"vertical across", {{5, -5}, {5, 15}}, true, {{5, 0}, {5, 10}}},
      {"vertical downwards", {{5, 15}, {5, -5}}, true, {{5, 10}, {5, 0}}},
      {"horizontal across", {{-5, 5}, {15, 5}}, true, {{0, 5}, {10, 5}}},
      {"diagonal through two corners", {{-5, -5}, {15, 15}}, true, {{0, 0}, {10, 10}}},
      {"passes outside the top-left corner", {{-5, 6}, {6, 17}}, false, {{-5, 6}, {6, 17}}},
      {"left to right with a slope", {{-10, 0}, {20, 6}}, true, {{0, 2}, {10, 4}}},
      {"a point inside", {{3, 3}, {3, 3}}, true, {{3, 3}, {3, 3}}},
      {"a point outside", {{30, 3}, {30, 3}}, false, {{30, 3}, {30, 3}}},
  };
  // Each row gives the x bounds, then the y bounds, either way round, so ClipLine has to order
  // them itself.
  const double bounds[4][4] = {{0, 10, 0, 10}, {10, 0, 0, 10}, {0, 10, 10, 0}, {10, 0, 10, 0}};
  for (const auto& c : cases) {
    for (const auto& b : bounds) {
      Line l = c.line;
      EXPECT_EQ(l.ClipLine(b[0], b[1], b[2], b[3]), c.visible) << c.name;
      EXPECT_EQ(l, c.clipped) << c.name << " bounds " << b[0] << "," << b[1] << "," << b[2] << ","
                              << b[3];
    }
  }
}

TEST(LineTest, ClipLineToADegenerateRectangle) {
  Line l{{5, -5}, {5, 15}};
  // A rectangle of zero width still accepts a line lying exactly on it, and rejects one a unit
  // away.
  EXPECT_TRUE(l.ClipLine(5, 5, 0, 10));
  EXPECT_EQ(l, (Line{{5, 0}, {5, 10}}));
  Line m{{4, -5}, {4, 15}};
  EXPECT_FALSE(m.ClipLine(5, 5, 0, 10));
}

TEST(LineTest, ClipLineEndsForEveryHostileInput) {
  // Non-finite and extreme coordinates must neither hang the clipper nor change a rejected
  // line; an accepted finite result lies in the rectangle.
  const double values[] = {kNaN,
                           kInf,
                           -kInf,
                           1e308,
                           -1e308,
                           std::numeric_limits<double>::max(),
                           -std::numeric_limits<double>::max(),
                           1e16,
                           -1e16,
                           5e-324,
                           0,
                           5,
                           10,
                           -5,
                           15,
                           9.999999999999998};
  // The three rectangles are the usual one, one spanning nearly the whole double range, and a
  // single point; each is tried with all 16^4 = 65'536 lines built from the values.
  const double rects[][4] = {{0, 10, 0, 10}, {-1e300, 1e300, -1e300, 1e300}, {3, 3, 3, 3}};
  for (const auto& r : rects) {
    for (double a : values)
      for (double b : values)
        for (double c : values)
          for (double d : values) {
            const Line in{{a, b}, {c, d}};
            Line l = in;
            bool visible = l.ClipLine(r[0], r[1], r[2], r[3]);
            if (!visible) {
              // memcmp rather than == because a NaN never equals itself; it also tells -0.0 from
              // 0, so a rejected line must keep every bit. ASSERT stops at the first failure
              // instead of flooding the log over 196'608 lines.
              ASSERT_TRUE(std::memcmp(&l, &in, sizeof l) == 0) << ::testing::PrintToString(in);
              continue;
            }
            // Non-finite ends of an accepted line are not checked; finite ones must lie in the
            // rectangle, borders included.
            for (const Point& p : {l.Origin, l.Target}) {
              if (!std::isfinite(p.X) || !std::isfinite(p.Y)) continue;
              ASSERT_TRUE(p.X >= r[0] && p.X <= r[1] && p.Y >= r[2] && p.Y <= r[3])
                  << ::testing::PrintToString(in) << " gave " << ::testing::PrintToString(l);
            }
          }
  }
}

TEST(PointTest, IsPointOnChartLine) {
  struct Case {
    Point p;
    double x1, y1, x2, y2;
    bool on;
  };
  // Worked numbers: the line is at 150 for x=50, and 0.2 % of 150.2 is 0.3004, so 0.2 off passes
  // and 0.4 off fails. At 1.005 the 0.2 % is about 0.002, under the 0.01 floor, so 0.005 off
  // passes and 0.02 off fails.
  const std::vector<Case> cases = {
      // Sloped segment (0,100)-(100,200): tolerance 0.2 % of the point's price.
      {{50, 150.2}, 0, 100, 100, 200, true},  // tol 0.3004
      {{50, 150.4}, 0, 100, 100, 200, false},
      {{50, 149.8}, 0, 100, 100, 200, true},
      {{100.1, 200}, 0, 100, 100, 200, false},  // t > 1: no slack at the ends
      {{-0.1, 100}, 0, 100, 100, 200, false},   // t < 0
      {{0, 100}, 0, 100, 100, 200, true},
      {{100, 200}, 0, 100, 100, 200, true},
      {{50, 150.2}, 100, 200, 0, 100, true},  // either direction
      // Horizontal segment: 0.2 of slack in x at both ends.
      {{100.1, 100.1}, 0, 100, 100, 100, true},
      {{100.3, 100}, 0, 100, 100, 100, false},
      {{-0.2, 100}, 0, 100, 100, 100, true},
      {{50, 100.3}, 0, 100, 100, 100, false},
      // Vertical segment: only x counts.
      {{5.15, 1e6}, 5, 100, 5, 200, true},
      {{5.3, 150}, 5, 100, 5, 200, false},
      {{4.85, -50}, 5, 100, 5, 200, true},
      // Small and negative prices use the floor tolerance 0.01.
      {{50, 1.005}, 0, 1, 100, 1, true},
      {{50, 1.02}, 0, 1, 100, 1, false},
      {{50, -100.005}, 0, -100, 100, -100, true},
      {{50, -100.05}, 0, -100, 100, -100, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.p.IsPointOnChartLine(c.x1, c.y1, c.x2, c.y2), c.on)
        << ::testing::PrintToString(c.p) << " on (" << c.x1 << "," << c.y1 << ")-(" << c.x2 << ","
        << c.y2 << ")";
  }
}

}  // namespace
}  // namespace base
