#include "planner/exact.h"

#include <gmpxx.h>

#include <cmath>

namespace maxrnn {

namespace {

// The relative bound used by the double evaluations below: each is a sum of at
// most a few products of differences of the inputs, every operation rounded once,
// so its error stays under 8 units of 2^-53 of the sum of the absolute terms; the
// bound takes ten times that. Squares below kTiny may have lost bits to underflow:
// there the rationals decide.
constexpr double kRelative = 1e-14;
constexpr double kTiny = 1e-290;

int32_t signOf(const mpq_class& v) {
  return static_cast<int32_t>(sgn(v));
}

// The sign of a settled by its bound, or 2 when the bound cannot settle it.
int32_t filteredSign(double value, double bound) {
  if (!std::isfinite(value) || !std::isfinite(bound) || bound < kTiny) return 2;
  if (value > bound) return 1;
  if (value < -bound) return -1;
  return 2;
}

mpq_class q(double v) {
  return mpq_class(v);
}

mpq_class squareOf(const planSpan& s) {
  const mpq_class dx = q(s.to.x) - q(s.from.x);
  const mpq_class dy = q(s.to.y) - q(s.from.y);
  return dx * dx + dy * dy;
}

mpq_class squaredDistance(planPoint a, planPoint b) {
  const mpq_class dx = q(a.x) - q(b.x);
  const mpq_class dy = q(a.y) - q(b.y);
  return dx * dx + dy * dy;
}

// Error-free sums and products: where every difference of the inputs is exact in
// double (as for integers and for nearby values), a sum of products is a short
// expansion of doubles whose sign the largest nonzero part gives, with no
// rational arithmetic.
bool exactDifference(double a, double b, double& d) {
  d = a - b;
  const double back = a - d;
  return std::isfinite(d) && (a - (d + back)) + (back - b) == 0;
}

// Adds value to the expansion (non-overlapping, smallest part first).
void growExpansion(double* parts, int32_t& count, double value) {
  int32_t out = 0;
  double q = value;
  for (int32_t i = 0; i < count; ++i) {
    const double sum = q + parts[i];
    const double bv = sum - q;
    const double error = (q - (sum - bv)) + (parts[i] - bv);
    if (error != 0) parts[out++] = error;
    q = sum;
  }
  parts[out++] = q;
  count = out;
}

// The sign of the sum of products x[i] * y[i], or 2 where a product or a part is
// not finite.
int32_t signOfProducts(const double* x, const double* y, int32_t n) {
  double parts[33];
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double product = x[i] * y[i];
    const double error = std::fma(x[i], y[i], -product);
    if (!std::isfinite(product) || !std::isfinite(error)) return 2;
    // Products in the subnormal range may have lost bits that fma cannot show, and
    // one of two factors that are not 0 may have come out 0 altogether.
    if (std::abs(product) < 1e-290 && x[i] != 0 && y[i] != 0) return 2;
    growExpansion(parts, count, product);
    growExpansion(parts, count, error);
  }
  for (int32_t i = count; i-- > 0;) {
    if (!std::isfinite(parts[i])) return 2;
    if (parts[i] != 0) return parts[i] > 0 ? 1 : -1;
  }
  return 0;
}

// The sign of |a - b|^2 - |c - d|^2 by expansions, or 2 where a difference is not
// exact.
int32_t squaresByExpansions(planPoint a, planPoint b, planPoint c, planPoint d) {
  double ax, ay, cx, cy;
  if (!exactDifference(a.x, b.x, ax) || !exactDifference(a.y, b.y, ay) ||
      !exactDifference(c.x, d.x, cx) || !exactDifference(c.y, d.y, cy)) {
    return 2;
  }
  const double x[4] = {ax, ay, -cx, -cy};
  const double y[4] = {ax, ay, cx, cy};
  return signOfProducts(x, y, 4);
}

// The sign of a + b sqrt(p), p >= 0.
int32_t signWithRoot(const mpq_class& a, const mpq_class& b, const mpq_class& p) {
  const int32_t sa = signOf(a);
  const int32_t sb = sgn(p) > 0 ? signOf(b) : 0;
  if (sb == 0) return sa;
  if (sa == 0 || sa == sb) return sb;
  const int32_t s = signOf(a * a - b * b * p);  // |a| against |b| sqrt(p)
  return s > 0 ? sa : s < 0 ? sb : 0;
}

// The sign of A + B sqrt(P) + C sqrt(Q) + D sqrt(P Q), P, Q >= 0: the first two
// terms against sqrt(Q) (C + D sqrt(P)), compared by their squares where their
// signs differ.
int32_t signWithTwoRoots(const mpq_class& A, const mpq_class& B, const mpq_class& C,
                         const mpq_class& D, const mpq_class& P, const mpq_class& Q) {
  const int32_t sx = signWithRoot(A, B, P);
  const int32_t sy = sgn(Q) > 0 ? signWithRoot(C, D, P) : 0;
  if (sy == 0) return sx;
  if (sx == 0 || sx == sy) return sy;
  const mpq_class rational = A * A + B * B * P - Q * (C * C + D * D * P);
  const mpq_class root = 2 * (A * B - Q * C * D);
  const int32_t s = signWithRoot(rational, root, P);
  return s > 0 ? sx : s < 0 ? sy : 0;
}

// A boundary point's direction from its centre in exact terms: (x, y) for a known
// point; otherwise k n + sign sqrt(W) n_perp, with n = 2 (cj - c), k = |cj - c|^2 +
// R_i - R_j and W = R_i |n|^2 - k^2, a positive multiple of the direction.
struct exactDirection {
  bool known = false;
  mpq_class x, y;  // the known direction
  mpq_class nx, ny, k, W;
  int32_t sign = 0;
};

exactDirection directionOf(const boundaryPoint& p) {
  exactDirection d;
  if (p.known) {
    d.known = true;
    d.x = q(p.at.x) - q(p.c.x);
    d.y = q(p.at.y) - q(p.c.y);
    return d;
  }
  const mpq_class dx = q(p.cj.x) - q(p.c.x);
  const mpq_class dy = q(p.cj.y) - q(p.c.y);
  const mpq_class R = squareOf(p.spanI);
  d.nx = 2 * dx;
  d.ny = 2 * dy;
  d.k = dx * dx + dy * dy + R - squareOf(p.spanJ);
  d.W = R * (d.nx * d.nx + d.ny * d.ny) - d.k * d.k;
  if (sgn(d.W) < 0) d.W = 0;  // a touching point, as the caller classified it
  d.sign = p.sign;
  return d;
}

// The sign of u x (direction) for a rational vector u.
int32_t crossWith(const mpq_class& ux, const mpq_class& uy, const exactDirection& d) {
  if (d.known) return signOf(ux * d.y - uy * d.x);
  // u x (k n + s sqrt(W) n_perp) = k (u x n) + s sqrt(W) (u . n)
  return signWithRoot(d.k * (ux * d.ny - uy * d.nx), d.sign * (ux * d.nx + uy * d.ny), d.W);
}

// The sign of u . (direction).
int32_t dotWith(const mpq_class& ux, const mpq_class& uy, const exactDirection& d) {
  if (d.known) return signOf(ux * d.x + uy * d.y);
  // u . (k n + s sqrt(W) n_perp) = k (u . n) - s sqrt(W) (u x n)
  return signWithRoot(d.k * (ux * d.nx + uy * d.ny), -d.sign * (ux * d.ny - uy * d.nx), d.W);
}

// The sign of a x b for two directions.
int32_t crossOf(const exactDirection& a, const exactDirection& b) {
  if (a.known) return crossWith(a.x, a.y, b);
  if (b.known) return -crossWith(b.x, b.y, a);
  const mpq_class cross = a.nx * b.ny - a.ny * b.nx;
  const mpq_class dot = a.nx * b.nx + a.ny * b.ny;
  return signWithTwoRoots(a.k * b.k * cross, -b.k * a.sign * dot, a.k * b.sign * dot,
                          a.sign * b.sign * cross, a.W, b.W);
}

// 0 for the half turn [0, pi) counter-clockwise from v, 1 for the other.
int32_t halfOf(const mpq_class& vx, const mpq_class& vy, const exactDirection& d) {
  const int32_t c = crossWith(vx, vy, d);
  if (c != 0) return c > 0 ? 0 : 1;
  return dotWith(vx, vy, d) > 0 ? 0 : 1;
}

}  // namespace

int32_t exact_pointVersusCircleByRationals(planPoint p, planPoint o, const planSpan& span) {
  const int32_t byExpansions = squaresByExpansions(p, o, span.to, span.from);
  if (byExpansions != 2) return byExpansions;
  return signOf(squaredDistance(p, o) - squareOf(span));
}

int32_t exact_compareSpans(const planSpan& a, const planSpan& b) {
  if (a.from.x == b.from.x && a.from.y == b.from.y && a.to.x == b.to.x && a.to.y == b.to.y) {
    return 0;
  }
  const double sa = planSpan_square(a);
  const double sb = planSpan_square(b);
  const int32_t s = filteredSign(sa - sb, kRelative * (sa + sb));
  if (s != 2) return s;
  if (sa == 0 && sb == 0) return 0;  // both spans join a point to itself
  const int32_t byExpansions = squaresByExpansions(a.to, a.from, b.to, b.from);
  if (byExpansions != 2) return byExpansions;
  return signOf(squareOf(a) - squareOf(b));
}

int32_t exact_orientation(planPoint a, planPoint b, planPoint c) {
  const double left = (b.x - a.x) * (c.y - a.y);
  const double right = (b.y - a.y) * (c.x - a.x);
  const int32_t s = filteredSign(left - right, kRelative * (std::abs(left) + std::abs(right)));
  if (s != 2) return s;
  // Three points on one line parallel to an axis (centres along a street, the walk
  // asking each whether it lies on the line of the last) have both differences
  // across it 0: the determinant is 0 without expansions.
  if ((a.y == b.y && a.y == c.y) || (a.x == b.x && a.x == c.x)) return 0;
  double bx, by, cx, cy;
  if (exactDifference(b.x, a.x, bx) && exactDifference(b.y, a.y, by) &&
      exactDifference(c.x, a.x, cx) && exactDifference(c.y, a.y, cy)) {
    const double x[2] = {bx, -by};
    const double y[2] = {cy, cx};
    const int32_t byExpansions = signOfProducts(x, y, 2);
    if (byExpansions != 2) return byExpansions;
  }
  return signOf((q(b.x) - q(a.x)) * (q(c.y) - q(a.y)) - (q(b.y) - q(a.y)) * (q(c.x) - q(a.x)));
}

bool exact_marginHolds(double m, planPoint p, planPoint o, const planSpan& span) {
  const mpq_class D = squaredDistance(p, o);
  const mpq_class R = squareOf(span);
  if (m <= 0) return m == 0 ? D <= R : true;
  // m + sqrt(D) <= sqrt(R)  <=>  2 m sqrt(D) <= R - D - m^2
  const mpq_class mq = q(m);
  const mpq_class rest = R - D - mq * mq;
  if (sgn(rest) < 0) return false;
  return 4 * mq * mq * D <= rest * rest;
}

double exact_marginEstimate(planPoint p, planPoint o, const planSpan& span) {
  const mpq_class exactDifference = squareOf(span) - squaredDistance(p, o);
  const double difference = exactDifference.get_d();
  const double r = std::sqrt(planSpan_square(span));
  const double d = plan_distance(p, o);
  const double m = difference / (r + d);
  return std::isfinite(m) ? m : r - d;
}

arcCover exact_arcCover(planPoint c, const planSpan& spanI, planPoint cj, const planSpan& spanJ,
                        arcCoverTerms* terms) {
  const double dx = cj.x - c.x;
  const double dy = cj.y - c.y;
  if (dx == 0 && dy == 0) {
    // One centre: j covers the boundary of i when it is no smaller.
    return exact_compareSpans(spanJ, spanI) >= 0 ? arcCover::whole : arcCover::none;
  }
  const double d2 = dx * dx + dy * dy;
  const double r2 = planSpan_square(spanI);
  const double rj2 = planSpan_square(spanJ);
  const double k = d2 + r2 - rj2;
  if (terms != nullptr) *terms = {d2, r2, rj2, k};
  const double ek = kRelative * (d2 + r2 + rj2);
  const double w = 4 * r2 * d2 - k * k;
  const double ew = kRelative * (4 * r2 * d2 + k * k) + 2 * std::abs(k) * ek + ek * ek;
  const int32_t sw = filteredSign(w, ew);
  if (sw == 1) return arcCover::crossing;
  if (sw == -1) {
    const int32_t sk = filteredSign(k, ek);
    if (sk == 1) return arcCover::none;
    if (sk == -1) return arcCover::whole;
  }
  // Two circles through one known point (a site both serve from, or one's site on
  // the other) cross there, or touch there where the point lies on the line of
  // their centres: then k, which is not 0, tells how.
  const bool iThrough = spanI.from.x == c.x && spanI.from.y == c.y;
  const bool jThrough = spanJ.from.x == cj.x && spanJ.from.y == cj.y;
  const planPoint* common = nullptr;
  if (iThrough && exact_pointVersusCircle(spanI.to, cj, spanJ) == 0) {
    common = &spanI.to;
  } else if (jThrough && exact_pointVersusCircle(spanJ.to, c, spanI) == 0) {
    common = &spanJ.to;
  }
  if (common != nullptr && (common->x != c.x || common->y != c.y) &&
      (common->x != cj.x || common->y != cj.y)) {
    if (exact_orientation(c, cj, *common) != 0) return arcCover::crossing;
    const int32_t sk = filteredSign(k, ek);
    if (sk == 1) return arcCover::touch;
    if (sk == -1) return arcCover::whole;
  }
  const mpq_class ex = q(cj.x) - q(c.x);
  const mpq_class ey = q(cj.y) - q(c.y);
  const mpq_class D = ex * ex + ey * ey;
  const mpq_class R = squareOf(spanI);
  const mpq_class K = D + R - squareOf(spanJ);
  const int32_t W = signOf(4 * R * D - K * K);
  if (W > 0) return arcCover::crossing;
  const int32_t sk = signOf(K);
  if (sk < 0) return arcCover::whole;
  if (sk == 0) return arcCover::none;  // a circle of radius 0
  return W == 0 ? arcCover::touch : arcCover::none;
}

int32_t exact_compareAlong(planPoint v, const boundaryPoint& a, const boundaryPoint& b) {
  if (a.known && b.known && a.at.x == b.at.x && a.at.y == b.at.y) return 0;
  const exactDirection da = directionOf(a);
  const exactDirection db = directionOf(b);
  const mpq_class vx = q(v.x), vy = q(v.y);
  const int32_t ha = halfOf(vx, vy, da);
  const int32_t hb = halfOf(vx, vy, db);
  if (ha != hb) return ha < hb ? -1 : 1;
  const int32_t s = crossOf(da, db);
  return s > 0 ? -1 : s < 0 ? 1 : 0;
}

namespace {

// The mirror image by a double candidate checked by expansions, where the
// differences it needs are exact (integer-like data): q is the image of p in the
// line through c along n exactly when (q - p) . n = 0 and n x (p - c) + n x (q - c)
// = 0. A zero is written +0, as the rationals give it. false leaves the question
// to the rationals.
bool mirrorByExpansions(planPoint p, planPoint c, planPoint cj, planPoint& out) {
  double nx, ny;
  if (!exactDifference(cj.x, c.x, nx) || !exactDifference(cj.y, c.y, ny)) return false;
  if (nx == 0 && ny == 0) return false;
  const double s = (p.x - c.x) * -ny + (p.y - c.y) * nx;
  // Each step divided last, so that centres on an axis give the image exactly.
  const double m2 = nx * nx + ny * ny;
  const double qx = (p.x + 2 * s * ny / m2) + 0.0;
  const double qy = (p.y - 2 * s * nx / m2) + 0.0;
  if (!std::isfinite(qx) || !std::isfinite(qy)) return false;
  double dx, dy, ux, uy, vx, vy;
  if (!exactDifference(qx, p.x, dx) || !exactDifference(qy, p.y, dy) ||
      !exactDifference(p.x, c.x, ux) || !exactDifference(p.y, c.y, uy) ||
      !exactDifference(qx, c.x, vx) || !exactDifference(qy, c.y, vy)) {
    return false;
  }
  const double along[2] = {dx, dy};
  const double normal[2] = {nx, ny};
  if (signOfProducts(along, normal, 2) != 0) return false;
  const double x[4] = {nx, -ny, nx, -ny};
  const double y[4] = {uy, ux, vy, vx};
  if (signOfProducts(x, y, 4) != 0) return false;
  out = {qx, qy};
  return true;
}

}  // namespace

bool exact_mirrorIsDouble(planPoint p, planPoint c, planPoint cj, planPoint& out) {
  if (mirrorByExpansions(p, c, cj, out)) return true;
  const mpq_class ux = q(p.x) - q(c.x), uy = q(p.y) - q(c.y);
  const mpq_class nx = q(cj.x) - q(c.x), ny = q(cj.y) - q(c.y);
  const mpq_class n2 = nx * nx + ny * ny;
  if (sgn(n2) == 0) return false;
  const mpq_class t = 2 * (ux * nx + uy * ny) / n2;
  const mpq_class x = q(c.x) + t * nx - ux;
  const mpq_class y = q(c.y) + t * ny - uy;
  const double dx = x.get_d(), dy = y.get_d();
  if (!std::isfinite(dx) || !std::isfinite(dy) || q(dx) != x || q(dy) != y) return false;
  out = {dx, dy};
  return true;
}

}  // namespace maxrnn
