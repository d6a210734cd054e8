#pragma once
// Chart geometry: X is a time in milliseconds and Y a price (or, in window events, a cursor
// position or scroll offsets in view units). Plain values; nothing here allocates.
#include <utility>

namespace base {

struct Point {
  double X = 0;
  double Y = 0;

  // True when this point lies on the segment (x1, y1)-(x2, y2): within 0.2 in x at the ends
  // and for vertical segments, and within 0.2 % of this point's price (at least 0.01) in y.
  bool IsPointOnChartLine(double x1, double y1, double x2, double y2) const;

  friend bool operator==(const Point&, const Point&) = default;
};

// A directed segment from Origin to Target. The zero line stands for "no line".
struct Line {
  Point Origin;
  Point Target;

  // True when all four coordinates are 0 (a NaN coordinate makes the line non-zero).
  bool IsZero() const;
  // Moves Target along the segment's slope to x; a vertical segment becomes horizontal at
  // the origin's price.
  void ExpandToX(double x);
  // Cohen-Sutherland clip to the rectangle spanned by the two x and the two y bounds (either
  // order). When part of the segment lies inside, the line becomes that part and the result
  // is true; otherwise the line is unchanged and the result is false.
  bool ClipLine(double xA, double xB, double yA, double yB);

  // Region codes of the clipper.
  static constexpr int kLeft = 1;
  static constexpr int kRight = 2;
  static constexpr int kBottom = 4;
  static constexpr int kTop = 8;
  // The clipper gives up (rejects) after this many rounds, so no input can keep it looping.
  static constexpr int kMaxClipRounds = 16;

  friend bool operator==(const Line&, const Line&) = default;

 private:
  // Target - Origin as (dx, dy).
  std::pair<double, double> distance() const;
  // dy / dx, or 0 when dx is 0.
  double delta() const;
  static int computeCode(double x, double y, double xmin, double xmax, double ymin, double ymax);
};

}  // namespace base
