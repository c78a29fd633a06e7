// Crossing points of two circles. Every operation below is one double operation in
// a fixed order: the probes that follow are rounded to single precision, and a
// different order can move a point across a float boundary.
#include "overlap/intersection.h"

#include <cmath>

namespace maxrnn {

namespace {

struct crossing {
  double x1 = 0.0;
  double y1 = 0.0;
  double x2 = 0.0;
  double y2 = 0.0;
};

// Centres on a vertical line: the radical line is y = K / (2 dy).
crossing verticalCase(const circle& A, double K, double dy) {
  crossing c;
  const double y = K / (dy + dy);
  const double h = A.radius * A.radius - (y - A.y) * (y - A.y);
  if (!(h >= 0.0)) return c;  // below 0 or not a number: no crossing
  const double s = std::sqrt(h);
  c = {A.x + s, y, A.x - s, y};
  return c;
}

// Centres on a horizontal line: the radical line is x = K / (2 dx).
crossing horizontalCase(const circle& A, double K, double dx) {
  crossing c;
  const double x = K / (dx + dx);
  const double h = A.radius * A.radius - (x - A.x) * (x - A.x);
  if (!(h >= 0.0)) return c;
  const double s = std::sqrt(h);
  c = {x, A.y + s, x, A.y - s};
  return c;
}

// The radical line y = K / (2 dy) - (dx / dy) x put into A's equation gives
// qa x^2 + qb x + qc = 0.
crossing generalCase(const circle& A, double K, double dx, double dy) {
  crossing c;
  const double p = dx / dy;
  const double q = K / (dy + dy) - A.y;
  const double qa = p * p + 1.0;
  const double qb = ((A.y + A.y) * dx) / dy - (A.x + A.x) - (dx * K) / (dy * dy);
  const double qc = (q * q + A.x * A.x) - A.radius * A.radius;
  const double disc = qb * qb - (qa * 4.0) * qc;
  if (!(disc >= 0.0)) return c;
  const double s = std::sqrt(disc);
  c.x1 = (qb * (-1.0) + s) / (qa + qa);
  c.x2 = (qb * (-1.0) - s) / (qa + qa);
  const double t = K / (dy + dy);
  const double slope = dx / dy;
  c.y1 = t - slope * c.x1;
  c.y2 = t - slope * c.x2;
  return c;
}

}  // namespace

void intersection_ofTwoCircles(const circle& A, const circle& B, double& x1, double& y1, double& x2,
                               double& y2) {
  const double KA = (A.x * A.x + A.y * A.y) - A.radius * A.radius;
  const double KB = (B.x * B.x + B.y * B.y) - B.radius * B.radius;
  const double K = KA - KB;
  const double dx = A.x - B.x;
  const double dy = A.y - B.y;
  crossing c;  // same centre (equal circles included): no crossing
  if (A.x == B.x && A.y != B.y) {
    c = verticalCase(A, K, dy);
  } else if (A.x != B.x && A.y == B.y) {
    c = horizontalCase(A, K, dx);
  } else if (A.x != B.x && A.y != B.y) {
    c = generalCase(A, K, dx, dy);
  }
  x1 = c.x1;
  y1 = c.y1;
  x2 = c.x2;
  y2 = c.y2;
}

}  // namespace maxrnn
