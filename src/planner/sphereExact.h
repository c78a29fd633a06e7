#pragma once
// The exact terms of the sphere planner: points and caps as rationals, and the
// crossing of two cap boundaries as U + sqrt(r) W with rational U, W and r.
#include <gmpxx.h>

#include <cstdint>

#include "planner/plan.h"
#include "planner/sphere.h"

namespace maxrnn {

struct vectorQ {
  mpq_class x, y, z;
};

[[nodiscard]] inline mpq_class dotQ(const vectorQ& a, const vectorQ& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

[[nodiscard]] inline vectorQ crossQ(const vectorQ& a, const vectorQ& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The exact unit vector of a longitude and latitude (the pinned formula).
[[nodiscard]] vectorQ sphere_vectorQ(planPoint lonLat);

// The doubles (u, v, w) the pinned formula starts from.
void sphere_homogeneous(planPoint lonLat, double& u, double& v, double& w);

// A cap {P : P.O > h} (>= when closed), exactly: O a point's vector or its
// opposite, h the dot of O with a site's vector or 1 - c^2 / 2 for a chord c, with
// the sign of O.
struct capTerms {
  planPoint axis;
  bool opposite = false;  // the cap of -O with threshold -h: the outside of (O, h)
  bool bySite = false;
  planPoint site;
  double chord = 0;
};

struct capQ {
  vectorQ o;
  mpq_class h;
};

[[nodiscard]] capQ sphere_capQ(const capTerms& t);

// The sign of a + b sqrt(p), p >= 0.
[[nodiscard]] int32_t sphere_signWithRoot(const mpq_class& a, const mpq_class& b,
                                          const mpq_class& p);

// The sign of A + B sqrt(P) + sqrt(Q) (C + D sqrt(P)), P, Q >= 0.
[[nodiscard]] int32_t sphere_signWithTwoRoots(const mpq_class& A, const mpq_class& B,
                                              const mpq_class& C, const mpq_class& D,
                                              const mpq_class& P, const mpq_class& Q);

}  // namespace maxrnn
