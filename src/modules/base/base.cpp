#include "modules/base/base.h"

#include <algorithm>
#include <cmath>

namespace base {

bool Point::IsPointOnChartLine(double x1, double y1, double x2, double y2) const {
  double tol = 0.002 * Y;
  if (tol < 0.01) tol = 0.01;
  double dx = x2 - x1;
  double dy = y2 - y1;
  if (dx == 0) return std::fabs(X - x1) <= 0.2;
  if (dy == 0) {
    if (X < std::min(x1, x2) - 0.2 || X > std::max(x1, x2) + 0.2) return false;
    return std::fabs(Y - y1) <= tol;
  }
  double t = (X - x1) / dx;
  if (t < 0 || t > 1) return false;
  return std::fabs(Y - (y1 + dy * t)) <= tol;
}

bool Line::IsZero() const {
  return Origin.X == 0 && Origin.Y == 0 && Target.X == 0 && Target.Y == 0;
}

std::pair<double, double> Line::distance() const {
  return {Target.X - Origin.X, Target.Y - Origin.Y};
}

double Line::delta() const {
  auto [dx, dy] = distance();
  if (dx == 0) return 0;
  return dy / dx;
}

void Line::ExpandToX(double x) {
  double k = delta();
  Target.X = x;
  Target.Y = Origin.Y + (x - Origin.X) * k;
}

int Line::computeCode(double x, double y, double xmin, double xmax, double ymin, double ymax) {
  int code = 0;
  if (x < xmin) {
    code |= kLeft;
  } else if (x > xmax) {
    code |= kRight;
  }
  if (y < ymin) {
    code |= kBottom;
  } else if (y > ymax) {
    code |= kTop;
  }
  return code;
}

bool Line::ClipLine(double xA, double xB, double yA, double yB) {
  const double xmin = std::min(xA, xB), xmax = std::max(xA, xB);
  const double ymin = std::min(yA, yB), ymax = std::max(yA, yB);
  double x1 = Origin.X, y1 = Origin.Y, x2 = Target.X, y2 = Target.Y;
  int c1 = computeCode(x1, y1, xmin, xmax, ymin, ymax);
  int c2 = computeCode(x2, y2, xmin, xmax, ymin, ymax);
  // Exact arithmetic needs at most four rounds per end; the bound only guards against inputs
  // (NaN, infinities, huge values) whose rounding could keep moving an end back and forth.
  for (int round = 0; round < kMaxClipRounds; ++round) {
    if (c1 == 0 && c2 == 0) {
      Origin = {x1, y1};
      Target = {x2, y2};
      return true;
    }
    if ((c1 & c2) != 0) return false;
    const int c = c1 != 0 ? c1 : c2;
    double x = 0, y = 0;
    if (c & kTop) {
      x = x1 + (x2 - x1) * (ymax - y1) / (y2 - y1);
      y = ymax;
    } else if (c & kBottom) {
      x = x1 + (x2 - x1) * (ymin - y1) / (y2 - y1);
      y = ymin;
    } else if (c & kRight) {
      y = y1 + (y2 - y1) * (xmax - x1) / (x2 - x1);
      x = xmax;
    } else {
      y = y1 + (y2 - y1) * (xmin - x1) / (x2 - x1);
      x = xmin;
    }
    if (c1 != 0) {
      x1 = x;
      y1 = y;
      c1 = computeCode(x1, y1, xmin, xmax, ymin, ymax);
    } else {
      x2 = x;
      y2 = y;
      c2 = computeCode(x2, y2, xmin, xmax, ymin, ymax);
    }
  }
  return false;
}

}  // namespace base
