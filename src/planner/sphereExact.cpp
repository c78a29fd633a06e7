/*
 * Lifts longitudes, latitudes and caps to GMP rationals, and finds the signs of sums with square
 * roots by comparing squares. Rounding enters only through the starting doubles of
 * sphere_homogeneous; sphere_vectorQ, sphere_capQ and the sign functions are exact from there on.
 */
#include "planner/sphereExact.h"

#include <cmath>
#include <numbers>

namespace maxrnn {

namespace {

// sin and cos of x degrees: reduced exactly to within 45 degrees of a multiple of
// 90, so that those multiples give 0 and 1 exactly.
void sinCosDegrees(double x, double& s, double& c) {
  const double r = std::remainder(x, 90.0);  // exact
  // Counts the quarter turns taken off, with r left in [-45, 45]: 120 gives r = 30 and quadrant 1,
  // so s = cos 30 and c = -sin 30.
  const long quadrant = std::lround((x - r) / 90.0) & 3;
  const double a = r * (std::numbers::pi / 180);
  // At 45 degrees sine and cosine are one double, so that the equator is exact.
  const bool half = std::abs(r) == 45;
  const double sr = r == 0 ? 0.0 : half ? std::copysign(std::numbers::sqrt2 / 2, r) : std::sin(a);
  const double cr = r == 0 ? 1.0 : half ? std::numbers::sqrt2 / 2 : std::cos(a);
  switch (quadrant) {
    case 0:
      s = sr, c = cr;
      break;
    case 1:
      s = cr, c = -sr;
      break;
    case 2:
      s = -sr, c = -cr;
      break;
    default:
      s = -cr, c = sr;
      break;
  }
}

}  // namespace

void sphere_homogeneous(planPoint lonLat, double& u, double& v, double& w) {
  double lon = std::remainder(lonLat.x, 360.0);  // exact, in [-180, 180]
  if (lon == -180) lon = 180;                    // one point, one vector
  const double half = (lonLat.y + 90) / 2;
  double sa = 0, ca = 0, sl = 0, cl = 0;
  sinCosDegrees(half, sa, ca);
  sinCosDegrees(lon, sl, cl);
  u = sa * cl;
  v = sa * sl;
  w = ca;
}

vectorQ sphere_vectorQ(planPoint lonLat) {
  double u = 0, v = 0, w = 0;
  sphere_homogeneous(lonLat, u, v, w);
  const mpq_class U(u), V(v), W(w);
  const mpq_class uv = U * U + V * V;
  const mpq_class d = uv + W * W;
  // The squares of the three numerators add up to d^2 whatever U, V and W are, so rounding in them
  // cannot move the point off the sphere.
  return {2 * U * W / d, 2 * V * W / d, (uv - W * W) / d};
}

capQ sphere_capQ(const capTerms& t) {
  capQ c;
  c.o = sphere_vectorQ(t.axis);
  if (t.bySite) {
    c.h = dotQ(c.o, sphere_vectorQ(t.site));
  } else {
    const mpq_class chord(t.chord);
    c.h = 1 - chord * chord / 2;
  }
  // Flipped only after h is taken from the unflipped axis: P.(-O) > -h says P.O < h.
  if (t.opposite) {
    c.o.x = -c.o.x;
    c.o.y = -c.o.y;
    c.o.z = -c.o.z;
    c.h = -c.h;
  }
  return c;
}

int32_t sphere_signWithRoot(const mpq_class& a, const mpq_class& b, const mpq_class& p) {
  const int32_t sa = sgn(a);
  const int32_t sb = sgn(p) > 0 ? sgn(b) : 0;
  if (sb == 0) return sa;
  if (sa == 0 || sa == sb) return sb;
  // The signs differ, so the larger square decides: a = 3, b = -2, p = 2 gives 9 - 8 > 0, the sign
  // of a.
  const int32_t s = sgn(a * a - b * b * p);
  return s > 0 ? sa : s < 0 ? sb : 0;
}

int32_t sphere_signWithTwoRoots(const mpq_class& A, const mpq_class& B, const mpq_class& C,
                                const mpq_class& D, const mpq_class& P, const mpq_class& Q) {
  const int32_t sx = sphere_signWithRoot(A, B, P);
  const int32_t sy = sgn(Q) > 0 ? sphere_signWithRoot(C, D, P) : 0;
  if (sy == 0) return sx;
  if (sx == 0 || sx == sy) return sy;
  // X = A + B sqrt(P) and Y = C + D sqrt(P) differ in sign here; X^2 - Q Y^2 leaves sqrt(P) as its
  // only root, which the one-root test settles.
  const mpq_class rational = A * A + B * B * P - Q * (C * C + D * D * P);
  const mpq_class root = 2 * (A * B - Q * C * D);
  const int32_t s = sphere_signWithRoot(rational, root, P);
  return s > 0 ? sx : s < 0 ? sy : 0;
}

}  // namespace maxrnn
