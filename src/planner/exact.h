#pragma once
// Exact predicates on the input doubles. Every decision that changes a reported
// value is taken here: a fast double evaluation with a bound on its rounding
// settles it where the bound allows, and rational arithmetic (GMP) on the doubles
// themselves settles the rest. A double is a dyadic rational, so the squared
// distances, the radical lines and the crossings of the circles all have exact
// values that the rationals reach.
#include <cmath>
#include <cstdint>

#include "planner/plan.h"

namespace maxrnn {

// The squared length of the span in double (each square and the sum rounded once).
[[nodiscard]] inline double planSpan_square(const planSpan& s) {
  const double dx = s.to.x - s.from.x;
  const double dy = s.to.y - s.from.y;
  return dx * dx + dy * dy;
}

// The sign of |q - o|^2 - |span|^2 by rationals: the fallback of the test below.
[[nodiscard]] int32_t exact_pointVersusCircleByRationals(planPoint q, planPoint o,
                                                         const planSpan& span);

// The sign of |q - o|^2 - |span|^2, exactly: -1 when q lies strictly inside the
// circle (o, span), 0 on it, 1 outside. The double evaluation errs by under 8
// units of 2^-53 of the sum of the squares; the bound takes ten times that.
[[nodiscard]] inline int32_t exact_pointVersusCircle(planPoint q, planPoint o,
                                                     const planSpan& span) {
  if (span.from.x == o.x && span.from.y == o.y && q.x == span.to.x && q.y == span.to.y) return 0;
  const double dx = q.x - o.x;
  const double dy = q.y - o.y;
  const double d2 = dx * dx + dy * dy;
  const double r2 = planSpan_square(span);
  const double bound = 1e-14 * (d2 + r2);
  const double difference = d2 - r2;
  // Comparisons with NaN are false: infinities and underflow go to the rationals.
  if (bound >= 1e-290 && bound < INFINITY) {
    if (difference > bound) return 1;
    if (difference < -bound) return -1;
  }
  return exact_pointVersusCircleByRationals(q, o, span);
}

// The sign of |a|^2 - |b|^2 for two spans, exactly.
[[nodiscard]] int32_t exact_compareSpans(const planSpan& a, const planSpan& b);

// The sign of (b - a) x (c - a), exactly: 1 when c lies left of the line from a to b.
[[nodiscard]] int32_t exact_orientation(planPoint a, planPoint b, planPoint c);

// 1 when m <= sqrt(|span|^2) - sqrt(|q - o|^2) holds exactly (m >= 0).
[[nodiscard]] bool exact_marginHolds(double m, planPoint q, planPoint o, const planSpan& span);

// sqrt(|span|^2) - sqrt(|q - o|^2) within a few units in its last place: the
// difference of the squares exactly, over the sum of the roots.
[[nodiscard]] double exact_marginEstimate(planPoint q, planPoint o, const planSpan& span);

// How circle j, (cj, span j), covers the boundary of circle i, (c, span i):
// nowhere, all of it (also where they coincide, or where j holds i and touches it
// from inside), an open arc from a start to an end crossing counter-clockwise, or
// (touch) one point where j touches i from outside.
enum class arcCover { none, whole, crossing, touch };
// The double terms the test forms, for callers that go on to the crossings'
// angles: |cj - c|^2, the two squared radii and k = |cj - c|^2 + R_i - R_j.
struct arcCoverTerms {
  double d2 = 0, r2 = 0, rj2 = 0, k = 0;
};
[[nodiscard]] arcCover exact_arcCover(planPoint c, const planSpan& spanI, planPoint cj,
                                      const planSpan& spanJ, arcCoverTerms* terms = nullptr);

// A point of circle i's boundary as the walk orders them: where circle j's
// boundary crosses it (the start of j's arc when sign < 0, its end when sign > 0,
// the touching point when sign == 0), or a double point known to lie on it.
struct boundaryPoint {
  planPoint c;  // circle i
  planSpan spanI;
  planPoint cj;  // circle j (unused for a known point)
  planSpan spanJ;
  int32_t sign = 0;
  bool known = false;
  planPoint at;  // the known point
};

// The sign of the counter-clockwise angle from a to b about their common centre,
// both measured from the direction v: -1 when a comes first, 0 when they are one
// point, 1 when b comes first. Exact; a and b lie on the same circle.
[[nodiscard]] int32_t exact_compareAlong(planPoint v, const boundaryPoint& a,
                                         const boundaryPoint& b);

// The mirror image of p in the line through c and cj, where both its coordinates
// are doubles (then out holds it): two circles about c and cj that cross at p cross
// there again.
[[nodiscard]] bool exact_mirrorIsDouble(planPoint p, planPoint c, planPoint cj, planPoint& out);

}  // namespace maxrnn
