// The planner on the sphere against brute force: radii by sorting every exact
// dot, values by recounting (exactly, client by client) a dense set of places:
// cap centres, sites, points about every crossing of two cap boundaries and just
// inside and outside every boundary; the witness checked with the plain haversine
// formula away from ties.
#include "planner/sphere.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "input/error.h"
#include "planner/sphereExact.h"
#include "planner/sphereWgs84.h"
#include "planner/zones.h"

namespace maxrnn {
namespace {

constexpr double kPi = std::numbers::pi;

struct sphereCase {
  std::string name;
  std::vector<planPoint> objects, sites;
};

// Returns a + s * b. Callers build a linear combination by nesting calls, starting from {0, 0, 0}
// or from a point, so s = -1 gives the difference a - b.
sphereVector add(sphereVector a, sphereVector b, double s) {
  return {a.x + s * b.x, a.y + s * b.y, a.z + s * b.z};
}
double dotOf(sphereVector a, sphereVector b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
sphereVector crossOf(sphereVector a, sphereVector b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Scales a to length 1. The argument must not be the zero vector, since the division by n would
// then give NaN in all three coordinates.
sphereVector unitOf(sphereVector a) {
  const double n = std::sqrt(dotOf(a, a));
  return {a.x / n, a.y / n, a.z / n};
}

// Two unit vectors perpendicular to a and to each other.
void frameOf(sphereVector a, sphereVector& e1, sphereVector& e2) {
  // The reference axis must not be nearly parallel to a, or the cross product shrinks towards zero
  // and e1 loses its direction. Near a pole, where |a.z| reaches 0.9, the x axis stands in: for a
  // = (0, 0, 1) this gives e1 = (0, 1, 0) and e2 = (-1, 0, 0).
  const sphereVector ref = std::abs(a.z) < 0.9 ? sphereVector{0, 0, 1} : sphereVector{1, 0, 0};
  e1 = unitOf(crossOf(a, ref));
  // No scaling is needed here: a and e1 are unit and perpendicular, so their cross product already
  // has length 1.
  e2 = crossOf(a, e1);
}

// The exact k-th nearest site of every client by sorting every exact dot.
std::vector<int32_t> bruteSites(const std::vector<planPoint>& objects,
                                const std::vector<planPoint>& sites, int32_t k) {
  // Cost is a full rational sort for each client, so the cases keep their site lists short. k is
  // 1-based and must not exceed the number of sites.
  std::vector<int32_t> out;
  for (const planPoint& o : objects) {
    const vectorQ oq = sphere_vectorQ(o);
    std::vector<std::pair<mpq_class, int32_t>> d;
    for (size_t s = 0; s < sites.size(); ++s) {
      // A larger dot means a nearer site, so the negated dot sorts nearest first. Equal dots fall
      // back to the lower site index through the pair's second member.
      d.emplace_back(-dotQ(oq, sphere_vectorQ(sites[s])), static_cast<int32_t>(s));
    }
    std::sort(d.begin(), d.end());
    out.push_back(d[static_cast<size_t>(k - 1)].second);
  }
  return out;
}

struct bruteResult {
  // Starts below what a recount can return with the positive weights used here, so the first
  // allowed place replaces it. A result still at -1 means that no place was allowed.
  double value = -1;
  planPoint at;
};

// Sums the weights of the clients not yet taken whose cap holds q. A client is won when the dot of
// q with it exceeds the cosine h of its cap's radius; with ties, equality counts too, which is
// left to the exact test. Clients flagged in taken add nothing, which is how the greedy rounds are
// replayed.
double weightAt(const sphereCase& c, const sphereCaps& caps, const std::vector<double>& weight,
                const std::vector<bool>& taken, planPoint q, bool ties) {
  double value = 0;
  const sphereVector qv = sphere_vector(q);
  for (size_t o = 0; o < c.objects.size(); ++o) {
    if (taken[o]) continue;
    // Clear cases in double (far beyond the doubles' errors), the rest exactly.
    const sphereVector ov = sphere_vector(c.objects[o]);
    const int32_t site = caps.site[o];
    // A site index below zero means the radius limit set the cap and not a site. Its cosine then
    // follows from the chord: chord squared is 2 - 2 cos, so cos is 1 - chord squared / 2. A chord
    // of 1 gives 0.5, the cosine of 60 degrees.
    const double h = site >= 0 ? dotOf(ov, sphere_vector(c.sites[static_cast<size_t>(site)]))
                               : 1 - caps.capChord * caps.capChord / 2;
    const double d = dotOf(qv, ov) - h;
    // The margin matters most for tiny caps: a radius of 1e-5 degrees is about 1.7e-7 radians, and
    // its cosine differs from 1 by only about 1.5e-14. That is far inside 1e-12, so such a client
    // goes to the exact comparison even for a q at its centre.
    const bool won = d > 1e-12 ? true
                     : d < -1e-12
                         ? false
                         : sphere_wins(c.objects, c.sites, caps, static_cast<int32_t>(o), q, ties);
    if (won) value += weight[o];
  }
  return value;
}

// Places about every crossing, every boundary and every centre.
std::vector<planPoint> bruteCandidates(const sphereCase& c, const sphereCaps& caps) {
  // Clients and sites come first, so a cap of radius zero, skipped by both loops below, still has
  // its centre tried.
  std::vector<planPoint> out(c.objects.begin(), c.objects.end());
  out.insert(out.end(), c.sites.begin(), c.sites.end());
  const size_t n = c.objects.size();
  std::vector<sphereVector> o(n);
  std::vector<double> theta(n);
  for (size_t i = 0; i < n; ++i) {
    o[i] = sphere_vector(c.objects[i]);
    // Arc length over the sphere's radius is the cap's angular radius in radians. Caps are matched
    // to clients by index, so radiusKm must have at least as many entries as c.objects, in the
    // same order.
    theta[i] = caps.radiusKm[i] / kSphereRadiusKm;
  }
  for (size_t i = 0; i < n; ++i) {
    // Written as a negated comparison so that a NaN radius is skipped along with zero: neither has
    // a boundary to walk.
    if (!(theta[i] > 0)) continue;
    sphereVector e1, e2;
    frameOf(o[i], e1, e2);
    // The step off the boundary shrinks with the cap, so the inner point stays inside: for theta =
    // 0.1 it is 1e-6, for theta = 1e-8 it is 1e-12.
    const double eps = std::min(1e-6, theta[i] * 1e-4);
    for (int32_t a = 0; a < 24; ++a) {
      const double angle = 2 * kPi * a / 24;
      const sphereVector dir = add(add({0, 0, 0}, e1, std::cos(angle)), e2, std::sin(angle));
      for (const double t : {theta[i] - eps, theta[i] + eps}) {
        // The point at angle t from o[i] towards dir is cos t * o[i] + sin t * dir. It is unit up
        // to rounding, because dir is a unit vector perpendicular to o[i].
        out.push_back(sphere_lonLat(add(add({0, 0, 0}, o[i], std::cos(t)), dir, std::sin(t))));
      }
    }
    for (size_t j = i + 1; j < n; ++j) {
      if (!(theta[j] > 0)) continue;
      const double g = dotOf(o[i], o[j]);
      const double hi = std::cos(theta[i]), hj = std::cos(theta[j]);
      // m is the squared sine of the angle between the two centres. It vanishes for coincident or
      // opposite centres, whose boundaries are parallel circles without isolated crossings, and
      // the divisions below need it non-zero.
      const double m = 1 - g * g;
      if (!(m > 1e-24)) continue;
      // A crossing x satisfies x.o[i] = hi, x.o[j] = hj and |x| = 1, and is written a * o[i] + b *
      // o[j] +- r * nrm. A negative delta means the boundaries do not meet. With perpendicular
      // centres (g = 0) and hi = hj = 0.5: m = 1, delta = 0.5, a = b = 0.5 and r = 0.707, so |x|^2
      // = 0.25 + 0.25 + 0.5 = 1.
      const double delta = m - hi * hi - hj * hj + 2 * g * hi * hj;
      // r is NaN when delta is negative. It is then not used: the general branch has skipped the
      // pair by the check below, and the small branch does not read it.
      const double a = (hi - g * hj) / m, b = (hj - g * hi) / m, r = std::sqrt(delta) / m;
      const sphereVector nrm = crossOf(o[i], o[j]);
      const double eps = std::min({1e-6, theta[i] * 1e-4, theta[j] * 1e-4});
      // Small caps cross where their circles do in the plane touching the sphere
      // at o[i]: cosines of small angles have lost their digits.
      const bool small = theta[i] + theta[j] < 1e-3;
      sphereVector e1, e2;
      frameOf(o[i], e1, e2);
      // Subtracting the centres first keeps the digits of a small offset. Its components along e1
      // and e2 are the second centre's position in the plane touching at o[i].
      const sphereVector dj = add(o[j], o[i], -1);
      const double px = dotOf(dj, e1), py = dotOf(dj, e2), d = std::hypot(px, py);
      // The usual crossing of two plane circles: along is the distance from the first centre to
      // the common chord, across half the chord's length. With radii 5 and 5 and centres 6 apart,
      // in units of 1e-5 radians, along = 36 / 12 = 3, across2 = 25 - 9 = 16 and across = 4.
      const double along = (d * d + theta[i] * theta[i] - theta[j] * theta[j]) / (2 * d);
      const double across2 = theta[i] * theta[i] - along * along;
      // The negated comparisons also catch the NaN or infinity that d = 0 puts into along and
      // across2. Each branch must be judged by its own quantity, as delta is not reliable for
      // small caps.
      if (small ? !(across2 >= 0) || !(d > 0) : delta < 0) continue;
      for (const double sign : {-1.0, 1.0}) {
        sphereVector x;
        if (small) {
          const double across = std::sqrt(across2);
          // Turns (along, +-across) from the axis joining the two centres into the e1, e2 frame.
          // The two signs give the two crossings, which fall together when the circles touch.
          const double lx = (along * px - sign * across * py) / d;
          const double ly = (along * py + sign * across * px) / d;
          x = unitOf(add(add(o[i], e1, lx), e2, ly));
        } else {
          x = unitOf(add(add(add({0, 0, 0}, o[i], a), o[j], b), nrm, sign * r));
        }
        out.push_back(sphere_lonLat(x));
        sphereVector f1, f2;
        frameOf(x, f1, f2);
        // Two boundaries cut the neighbourhood of a crossing into sectors, each winning a
        // different set of clients. Eight directions 45 degrees apart, turned by 0.1 radian,
        // sample them at distance eps, while x itself stands for the crossing.
        for (int32_t n = 0; n < 8; ++n) {
          const double angle = 2 * kPi * n / 8 + 0.1;
          const sphereVector dir = add(add({0, 0, 0}, f1, std::cos(angle)), f2, std::sin(angle));
          out.push_back(sphere_lonLat(unitOf(add(x, dir, eps))));
        }
      }
    }
  }
  return out;
}

// Returns the first place in the list with the greatest recounted value; later equals do not
// replace it. Places too near an excluded point are passed over, and with no exclusions the whole
// list competes.
bruteResult bruteBest(const sphereCase& c, const sphereCaps& caps,
                      const std::vector<planPoint>& places, const std::vector<double>& weight,
                      const std::vector<bool>& taken, bool ties,
                      const std::vector<planPoint>& excluded = {}, double separationKm = 0) {
  bruteResult best;
  for (const planPoint& q : places) {
    bool allowed = true;
    for (const planPoint& e : excluded) {
      // The separation is asked for with a little extra, 200 km becoming 200.0000002 km, so
      // rounding cannot let the brute force use a place that the planner has to refuse.
      if (sphere_haversineKm(q, e) < separationKm * (1 + 1e-9)) allowed = false;
    }
    if (!allowed) continue;
    const double v = weightAt(c, caps, weight, taken, q, ties);
    if (v > best.value) best = {v, q};
  }
  return best;
}

// Points at random within spread degrees of (lon, lat), across 180 and the poles
// as they fall.
std::vector<planPoint> cluster(std::mt19937_64& rng, int32_t count, double lon, double lat,
                               double spread) {
  std::uniform_real_distribution<double> u(-1, 1);
  const sphereVector centre = sphere_vector({lon, lat});
  sphereVector e1, e2;
  frameOf(centre, e1, e2);
  std::vector<planPoint> out;
  for (int32_t i = 0; i < count; ++i) {
    // Offsets are drawn as radians in the plane touching the sphere at the centre, and the sum is
    // scaled back onto the sphere. No longitude is added to directly, so a cluster about a pole or
    // longitude 180 needs no wrapping here.
    const double a = spread * (kPi / 180) * u(rng), b = spread * (kPi / 180) * u(rng);
    out.push_back(sphere_lonLat(unitOf(add(add(centre, e1, a), e2, b))));
  }
  return out;
}

std::vector<planPoint> world(std::mt19937_64& rng, int32_t count) {
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<planPoint> out;
  for (int32_t i = 0; i < count; ++i) {
    // The sine of the latitude is drawn uniformly, which spreads points evenly by area; a uniform
    // latitude would crowd them at the poles. A draw of 0.5 gives latitude 30.
    out.push_back({180 * u(rng), std::asin(u(rng)) * 180 / kPi});
  }
  return out;
}

// Builds the shared inputs from one fixed seed. The cases draw from the same generator in turn, so
// inserting a case or changing a count alters the later random ones. Some tests also pick cases by
// position (0, 1, 5 and 7), so the order matters too.
std::vector<sphereCase> cases() {
  std::mt19937_64 rng(26);
  std::vector<sphereCase> out;
  out.push_back({"across180", cluster(rng, 40, 180, 10, 6), cluster(rng, 8, 180, 10, 6)});
  out.push_back({"northPole", cluster(rng, 40, 0, 90, 8), cluster(rng, 8, 0, 90, 8)});
  out.push_back({"southPole", cluster(rng, 40, 30, -90, 8), cluster(rng, 8, 30, -90, 8)});
  {
    sphereCase c{"antipodal", world(rng, 15), world(rng, 5)};
    const size_t n = c.objects.size();
    // Adds the opposite point of each client, doubling 15 to 30: (30, 10) gains (-150, -10).
    // Opposite clients have dots of opposite sign with a given site, and their pairs are the ones
    // with m near zero in bruteCandidates. n is fixed beforehand because the list grows inside the
    // loop.
    for (size_t i = 0; i < n; ++i) {
      const planPoint p = c.objects[i];
      c.objects.push_back({p.x > 0 ? p.x - 180 : p.x + 180, -p.y});
    }
    out.push_back(c);
  }
  // Spread over about a metre, so the caps are small enough for the plane crossings in
  // bruteCandidates and for the exact comparison in weightAt.
  out.push_back(
      {"tiny", cluster(rng, 30, -73.98, 40.75, 1e-5), cluster(rng, 6, -73.98, 40.75, 1e-5)});
  // Two sites for 40 clients over the whole sphere make large caps. Two is also the fewest sites
  // that the tests with k = 2 can work with.
  out.push_back({"hemispheres", world(rng, 40), world(rng, 2)});
  {
    sphereCase c{"coincident", cluster(rng, 15, 10, 50, 3), cluster(rng, 5, 10, 50, 3)};
    const size_t n = c.objects.size();
    // Repeats clients 0, 2, ..., 14, so 8 of the 15 appear twice and their caps coincide exactly.
    for (size_t i = 0; i < n; i += 2) c.objects.push_back(c.objects[i]);
    out.push_back(c);
  }
  {
    sphereCase c{"onSites", cluster(rng, 25, 120, -30, 4), cluster(rng, 6, 120, -30, 4)};
    // A client standing on a site has radius zero for k = 1: its open cap is empty, and it can be
    // won only when ties count.
    for (const planPoint& s : c.sites) c.objects.push_back(s);
    out.push_back(c);
  }
  // Exact poles, the date line and the equator, where the pinned vectors are exact.
  out.push_back({"special",
                 {{0, 90},
                  {77, 90},
                  {0, -90},
                  {180, 0},
                  {-180, 0},
                  {90, 0},
                  {0, 0},
                  {-90, 0},
                  {45, 45},
                  {-135, -45}},
                 {{0, 0}, {180, 45}, {90, -45}}});
  return out;
}

// Checks the rational vectors themselves. Different names of one place must give the same vector:
// a pole at two longitudes, or 180 and -180. The unit length has to hold with equality, not within
// a tolerance, because the exact comparisons elsewhere compare dots as they are.
TEST(spherePlan, pinnedVectorsAreUnitAndExactAtSpecialPoints) {
  for (const planPoint p : {planPoint{0, 90},
                            {13, 90},
                            {0, -90},
                            {180, 0},
                            {-180, 0},
                            {540, 0},
                            {90, 0},
                            {0, 0},
                            {-37.5, 12.25}}) {
    const vectorQ q = sphere_vectorQ(p);
    EXPECT_EQ(dotQ(q, q), 1) << p.x << " " << p.y;
  }
  EXPECT_EQ(sphere_vectorQ({0, 90}).z, 1);
  EXPECT_EQ(sphere_vectorQ({55, 90}).z, 1);
  EXPECT_EQ(sphere_vectorQ({-180, 10}).x, sphere_vectorQ({180, 10}).x);
  EXPECT_EQ(sphere_vectorQ({-180, 10}).y, sphere_vectorQ({180, 10}).y);
  EXPECT_EQ(sphere_vectorQ({90, 0}).x, 0);
  EXPECT_EQ(sphere_vectorQ({0, 0}).z, 0);
  EXPECT_EQ(sphere_vectorQ({180, 0}).z, 0);
  EXPECT_NEAR(sphere_haversineKm({0, 0}, {180, 0}), kPi * kSphereRadiusKm, 1e-9);
}

// Compares the planner's caps with bruteSites for k = 1 and 2. No radius limit is set, so each cap
// is set by a site and caps.site can be used as an index.
TEST(spherePlan, radiiAreTheExactKthNearestSite) {
  for (const sphereCase& c : cases()) {
    for (const int32_t k : {1, 2}) {
      const sphereCaps caps = sphere_caps(c.objects, c.sites, k, INFINITY, 3);
      const std::vector<int32_t> brute = bruteSites(c.objects, c.sites, k);
      for (size_t i = 0; i < c.objects.size(); ++i) {
        const vectorQ o = sphere_vectorQ(c.objects[i]);
        // Equal distances may name either site: the dots must agree.
        EXPECT_EQ(dotQ(o, sphere_vectorQ(c.sites[static_cast<size_t>(caps.site[i])])),
                  dotQ(o, sphere_vectorQ(c.sites[static_cast<size_t>(brute[i])])))
            << c.name << " k " << k << " client " << i;
        EXPECT_NEAR(caps.radiusKm[i],
                    sphere_haversineKm(c.objects[i], c.sites[static_cast<size_t>(brute[i])]), 1e-6)
            << c.name;
      }
    }
  }
}

struct option {
  bool ties;
  int32_t k;
  double maxRadius;
  bool weighted;
};

// For each case and option the planner's single place is checked several ways: its value against a
// recount at that point, against the best of the dense candidates, its winners against plain
// distances, and its position against a run on one thread.
TEST(spherePlan, bestValueEqualsBruteForce) {
  const option options[] = {{false, 1, INFINITY, false},
                            {true, 1, INFINITY, false},
                            {false, 2, INFINITY, true},
                            {true, 1, 300, false}};
  for (const sphereCase& c : cases()) {
    for (const option& opt : options) {
      planParameters params;
      params.k = opt.k;
      params.ties = opt.ties;
      params.maxRadius = opt.maxRadius;
      params.threads = 3;
      std::vector<double> weight(c.objects.size(), 1.0);
      if (opt.weighted) {
        // Weights 1, 2, 3, 1, ... are small whole numbers, so their sums are exact in double
        // whatever the order of adding, and the values can be compared with EXPECT_EQ.
        for (size_t i = 0; i < weight.size(); ++i) weight[i] = static_cast<double>(1 + i % 3);
        params.weights = weight;
      }
      const std::string what = c.name + " ties " + std::to_string(opt.ties) + " k " +
                               std::to_string(opt.k) + " cap " + std::to_string(opt.maxRadius);
      const planResult r = sphere_plan(c.objects, c.sites, params);
      ASSERT_EQ(r.places.size(), 1u);
      const plannedPlace& p = r.places[0];
      // The caps are computed apart from the plan, with the same k and radius limit. Differing
      // parameters here would make the recount describe another problem.
      const sphereCaps caps = sphere_caps(c.objects, c.sites, opt.k, opt.maxRadius, 1);
      const std::vector<bool> none(c.objects.size(), false);
      // The value is a recount at the witness, exactly.
      EXPECT_EQ(p.value, weightAt(c, caps, weight, none, {p.x, p.y}, opt.ties)) << what;
      const bruteResult brute =
          bruteBest(c, caps, bruteCandidates(c, caps), weight, none, opt.ties);
      EXPECT_EQ(p.value, brute.value) << what << " brute at " << brute.at.x << " " << brute.at.y;
      EXPECT_TRUE(p.exactPoint) << what << " exact value " << p.exactValue << " at " << p.x << " "
                                << p.y;
      // The plain great-circle formula agrees at the witness away from ties.
      for (size_t o = 0; o < c.objects.size(); ++o) {
        const double d = sphere_haversineKm({p.x, p.y}, c.objects[o]);
        const double radius = caps.radiusKm[o];
        // The haversine result carries rounding error, so clients close to their cap's edge are
        // left to the exact recount. At a radius of 300 km the band is about 3e-4 km, or 0.3 m.
        if (std::abs(d - radius) < 1e-6 * (1 + radius)) continue;
        // The binary search relies on p.objects being in ascending order.
        const bool won =
            std::binary_search(p.objects.begin(), p.objects.end(), static_cast<int32_t>(o));
        EXPECT_EQ(won, d < radius) << what << " client " << o;
      }
      // Every thread count gives the same place.
      params.threads = 1;
      const planResult one = sphere_plan(c.objects, c.sites, params);
      EXPECT_EQ(one.places[0].x, p.x) << what;
      EXPECT_EQ(one.places[0].y, p.y) << what;
    }
  }
}

// Replays the planner's rounds on the brute-force places, first without separation, then with 200
// km between places, then for alternatives. In the places mode the winners of a round are marked
// taken before the next; alternatives are valued afresh, with no clients taken.
TEST(spherePlan, greedyPlacesAndAlternativesEqualBruteForce) {
  for (const sphereCase& c : cases()) {
    const sphereCaps caps = sphere_caps(c.objects, c.sites, 1, INFINITY, 1);
    // One list serves all the rounds below: it is built from the caps of all clients, so it also
    // covers every crossing left once some clients are taken.
    const std::vector<planPoint> places = bruteCandidates(c, caps);
    const std::vector<double> weight(c.objects.size(), 1.0);
    planParameters params;
    params.threads = 2;
    params.mode = planMode::places;
    params.places = 3;
    const planResult greedy = sphere_plan(c.objects, c.sites, params);
    std::vector<bool> taken(c.objects.size(), false);
    double total = 0;
    for (const plannedPlace& p : greedy.places) {
      EXPECT_EQ(p.value, bruteBest(c, caps, places, weight, taken, false).value) << c.name;
      for (const int32_t o : p.objects) taken[static_cast<size_t>(o)] = true;
      total += p.value;
    }
    EXPECT_EQ(greedy.total, total) << c.name;

    // Greedy places kept 200 km apart: each no worse than the brute force's best
    // place that keeps the separation, with the earlier places' clients taken.
    params.separation = 200;
    const planResult apart = sphere_plan(c.objects, c.sites, params);
    std::fill(taken.begin(), taken.end(), false);
    std::vector<planPoint> before;
    for (const plannedPlace& p : apart.places) {
      for (const planPoint& e : before) {
        EXPECT_GE(sphere_haversineKm({p.x, p.y}, e), 200 * (1 - 1e-9)) << c.name;
      }
      EXPECT_GE(p.value, bruteBest(c, caps, places, weight, taken, false, before, 200).value)
          << c.name;
      for (const int32_t o : p.objects) taken[static_cast<size_t>(o)] = true;
      before.push_back({p.x, p.y});
    }

    params.mode = planMode::alternatives;
    params.alternatives = 3;
    params.separation = 200;
    const planResult alt = sphere_plan(c.objects, c.sites, params);
    std::vector<planPoint> earlier;
    const std::vector<bool> none(c.objects.size(), false);
    for (const plannedPlace& p : alt.places) {
      for (const planPoint& e : earlier) {
        EXPECT_GE(sphere_haversineKm({p.x, p.y}, e), 200 * (1 - 1e-9)) << c.name;
      }
      // Brute candidates only where the rule holds with room to spare: the planner
      // may do no worse.
      EXPECT_GE(p.value, bruteBest(c, caps, places, weight, none, false, earlier, 200).value)
          << c.name;
      earlier.push_back({p.x, p.y});
    }
  }
}

// A least site distance rules out an open cap about every site: the best place
// keeps it, and no place outside the caps is better (the brute force also walks the
// site caps' edges and their crossings with the clients' caps). Sites at one point
// rule out one cap; candidates too close are left out and named.
TEST(spherePlan, leastSiteDistanceEqualsBruteForce) {
  for (const sphereCase& c : cases()) {
    const sphereCaps caps = sphere_caps(c.objects, c.sites, 1, INFINITY, 1);
    for (const double least : {50.0, 400.0}) {
      sphereCase both = c;
      // The sites are appended as extra centres, and their radii below in the same order, so that
      // bruteCandidates walks the site caps too. These joined lists serve for making places alone;
      // values are still counted with c and caps, where sites are not clients.
      both.objects.insert(both.objects.end(), c.sites.begin(), c.sites.end());
      sphereCaps ruled = caps;
      ruled.radiusKm.insert(ruled.radiusKm.end(), c.sites.size(), least);
      const std::vector<planPoint> places = bruteCandidates(both, ruled);
      const std::vector<double> weight(c.objects.size(), 1.0);
      const std::vector<bool> none(c.objects.size(), false);
      planParameters params;
      params.threads = 2;
      params.minSiteDistance = least;
      const planResult r = sphere_plan(c.objects, c.sites, params);
      ASSERT_EQ(r.places.size(), 1u);
      const plannedPlace& p = r.places[0];
      for (const planPoint& site : c.sites) {
        EXPECT_GE(sphere_haversineKm({p.x, p.y}, site), least * (1 - 1e-9)) << c.name;
      }
      EXPECT_EQ(p.value, weightAt(c, caps, weight, none, {p.x, p.y}, false)) << c.name;
      // Passing the sites as the excluded points with least as the separation makes the brute
      // force keep the same rule as the planner.
      EXPECT_EQ(p.value, bruteBest(c, caps, places, weight, none, false, c.sites, least).value)
          << c.name << " " << least;

      params.mode = planMode::candidates;
      // The second candidate stands on a site, at distance zero, so at least one is left out for
      // both distances. The minimum distance set above stays in force in this mode.
      params.candidates = {c.objects[0], c.sites[0], c.objects.back()};
      const planResult ranked = sphere_plan(c.objects, c.sites, params);
      std::vector<int32_t> close;
      for (size_t i = 0; i < params.candidates.size(); ++i) {
        double nearest = INFINITY;
        for (const planPoint& site : c.sites) {
          nearest = std::min(nearest, sphere_haversineKm(params.candidates[i], site));
        }
        // Indices are collected in ascending order, and the planner must name the close candidates
        // in that same order for the vectors to be equal.
        if (nearest < least) close.push_back(static_cast<int32_t>(i));
      }
      EXPECT_EQ(ranked.closeCandidates, close) << c.name;
      EXPECT_EQ(ranked.places.size() + close.size(), params.candidates.size()) << c.name;
    }
  }
}

// Two places chosen together win the best union of what any two places win: the
// brute force takes the sets won at its places, keeps the maximal ones and tries
// every pair.
TEST(spherePlan, jointEqualsTheBestPairOfBruteForceSets) {
  for (const bool ties : {false, true}) {
    for (const sphereCase& c : cases()) {
      const sphereCaps caps = sphere_caps(c.objects, c.sites, 1, INFINITY, 1);
      std::vector<std::vector<int32_t>> sets;
      for (const planPoint& q : bruteCandidates(c, caps)) {
        std::vector<int32_t> set;
        const std::vector<double> one(c.objects.size(), 1.0);
        for (size_t o = 0; o < c.objects.size(); ++o) {
          // Marking every client but o as taken makes the recount positive exactly when q wins o.
          // Running o upwards leaves the set sorted, which std::set_union below requires.
          std::vector<bool> only(c.objects.size(), true);
          only[o] = false;
          if (weightAt(c, caps, one, only, q, ties) > 0) set.push_back(static_cast<int32_t>(o));
        }
        sets.push_back(set);
      }
      // Many places win the same set. Sorting puts equal sets side by side so that unique can drop
      // them, which matters because the pairing below grows with the square of their number.
      std::sort(sets.begin(), sets.end());
      sets.erase(std::unique(sets.begin(), sets.end()), sets.end());
      size_t best = 0;
      for (size_t i = 0; i < sets.size(); ++i) {
        // Starting at j = i includes a set joined with itself, so a single place that does as well
        // as two is covered.
        for (size_t j = i; j < sets.size(); ++j) {
          std::vector<int32_t> both;
          std::set_union(sets[i].begin(), sets[i].end(), sets[j].begin(), sets[j].end(),
                         std::back_inserter(both));
          best = std::max(best, both.size());
        }
      }
      planParameters params;
      params.threads = 2;
      params.mode = planMode::places;
      params.places = 2;
      params.joint = true;
      params.ties = ties;
      const planResult r = sphere_plan(c.objects, c.sites, params);
      EXPECT_TRUE(r.joint) << c.name;
      // With ties the best place can be a lone point where boundaries meet, which a rounded
      // candidate can miss. The brute-force total is then a floor and not the exact answer.
      if (ties) {
        EXPECT_GE(r.total, static_cast<double>(best)) << c.name;
      } else {
        EXPECT_EQ(r.total, static_cast<double>(best)) << c.name;
      }
      EXPECT_GE(r.total, r.greedyTotal) << c.name;
      EXPECT_TRUE(r.optimal) << c.name;
      // A proved optimum leaves no gap: the upper bound must have come down to the total itself.
      EXPECT_EQ(r.bound, r.total) << c.name;
      // Each place is recounted with the earlier places' clients taken.
      const std::vector<double> weight(c.objects.size(), 1.0);
      std::vector<bool> taken(c.objects.size(), false);
      for (const plannedPlace& p : r.places) {
        EXPECT_EQ(p.value, weightAt(c, caps, weight, taken, {p.x, p.y}, ties)) << c.name;
        for (const int32_t o : p.objects) taken[static_cast<size_t>(o)] = true;
      }
    }
  }
}

// 1 when q lies in the zone: inside a polygon's outer ring and none of its holes,
// its longitude taken whole turns on as the rings run on past 180.
bool inZone(const planZone& zone, planPoint q) {
  for (const auto& polygon : zone.polygons) {
    // Tries q's longitude up to two turns either way, as a ring may have been drawn beyond the
    // usual range: for q at -179 and a ring reaching 185, turn 1 tests 181. Lying in a hole rules
    // out that turn and polygon but not the others.
    for (int32_t turn = -2; turn <= 2; ++turn) {
      const planPoint p{q.x + 360.0 * turn, q.y};
      if (!zone_ringHolds(polygon[0], p)) continue;
      bool hole = false;
      for (size_t h = 1; h < polygon.size(); ++h) hole = hole || zone_ringHolds(polygon[h], p);
      if (!hole) return true;
    }
  }
  return false;
}

// Points about every client: inside and outside its cap at random depths.
std::vector<planPoint> aroundCaps(const sphereCase& c, const sphereCaps& caps, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<planPoint> out;
  for (size_t i = 0; i < c.objects.size(); ++i) {
    const double theta = caps.radiusKm[i] / kSphereRadiusKm;
    if (!(theta > 0)) continue;
    sphereVector e1, e2;
    const sphereVector o = sphere_vector(c.objects[i]);
    frameOf(o, e1, e2);
    for (int32_t n = 0; n < 40; ++n) {
      // Depths run up to 1.6 times the radius, so a draw below 0.625 falls inside the cap and one
      // above it outside. The limit at pi stops the point from passing the opposite side of the
      // sphere and coming back nearer.
      const double angle = 2 * kPi * u(rng), t = std::min(kPi, 1.6 * theta * u(rng));
      const sphereVector dir = add(add({0, 0, 0}, e1, std::cos(angle)), e2, std::sin(angle));
      out.push_back(sphere_lonLat(add(add({0, 0, 0}, o, std::cos(t)), dir, std::sin(t))));
    }
  }
  return out;
}

// The zones hold every place that wins at least F x best and no other: points
// about every cap and crossing recounted exactly, those within the drawing's
// tolerance of a cap's edge left out. Rings are closed, outer ones counter-
// clockwise, and a zone about a pole runs round every longitude.
TEST(spherePlan, zonesHoldWhatWinsTheirShareAndNothingElse) {
  struct option {
    bool ties;
    int32_t k;
    double maxRadius;
    bool weighted;
    double minSiteDistance;
  };
  const option options[] = {{false, 1, INFINITY, false, 0},
                            {true, 1, INFINITY, true, 0},
                            {false, 2, 400, false, 0},
                            {false, 1, INFINITY, false, 150}};
  const std::vector<double> fractions = {1, 0.6, 0.3};
  for (const sphereCase& c : cases()) {
    for (const option& opt : options) {
      planParameters params;
      params.k = opt.k;
      params.ties = opt.ties;
      params.maxRadius = opt.maxRadius;
      params.minSiteDistance = opt.minSiteDistance;
      params.zones = fractions;
      params.threads = 3;
      std::vector<double> weight(c.objects.size(), 1.0);
      if (opt.weighted) {
        // Weights 0.5, 1.5 and 2.5 are exact in binary, so values and thresholds can be compared
        // without a tolerance.
        for (size_t i = 0; i < weight.size(); ++i) weight[i] = 0.5 + static_cast<double>(i % 3);
        params.weights = weight;
      }
      const std::string what = c.name + " ties " + std::to_string(opt.ties) + " k " +
                               std::to_string(opt.k) + " least " +
                               std::to_string(opt.minSiteDistance);
      const planResult r = sphere_plan(c.objects, c.sites, params);
      ASSERT_EQ(r.zones.size(), fractions.size()) << what;
      if (r.places[0].value == 0) {
        // Nothing to win: a zone would be everywhere, and has no polygons.
        for (const planZone& z : r.zones) EXPECT_TRUE(z.polygons.empty()) << what;
        continue;
      }
      const sphereCaps caps = sphere_caps(c.objects, c.sites, opt.k, opt.maxRadius, 1);
      const std::vector<bool> none(c.objects.size(), false);
      std::vector<planPoint> points = bruteCandidates(c, caps);
      const std::vector<planPoint> more = aroundCaps(c, caps, 7);
      points.insert(points.end(), more.begin(), more.end());
      points.push_back({r.places[0].x, r.places[0].y});
      // axes and radii run in parallel and list every circle that can bound a zone: the clients'
      // caps and, when a least distance is set, the caps about the sites.
      std::vector<sphereVector> axes;
      std::vector<double> radii;
      for (size_t i = 0; i < c.objects.size(); ++i) {
        axes.push_back(sphere_vector(c.objects[i]));
        radii.push_back(caps.radiusKm[i] / kSphereRadiusKm);
      }
      for (const planPoint& s : c.sites) {
        if (opt.minSiteDistance > 0) {
          axes.push_back(sphere_vector(s));
          radii.push_back(opt.minSiteDistance / kSphereRadiusKm);
        }
      }
      size_t checked = 0, inside = 0;
      for (const planPoint& q : points) {
        // Points within 0.001 degree of a pole are left out. Rings about a pole run along latitude
        // 90 or -90, so the pole lies on the ring's edge, and its longitude is arbitrary.
        if (std::abs(q.y) > 89.999) continue;
        const sphereVector qv = sphere_vector(q);
        bool nearEdge = false;
        for (size_t i = 0; i < axes.size() && !nearEdge; ++i) {
          // The angle from sine and cosine together stays accurate for very small and nearly
          // opposite directions, where an arc cosine of the dot would lose digits.
          const double d = std::atan2(std::sqrt(dotOf(crossOf(qv, axes[i]), crossOf(qv, axes[i]))),
                                      dotOf(qv, axes[i]));
          // Drawn edges follow the circles only approximately, so a band of 0.5 % of the radius is
          // skipped: 5e-4 radians for a radius of 0.1. The added 1e-9 keeps a band about circles
          // of radius zero.
          nearEdge = std::abs(d - radii[i]) < 5e-3 * radii[i] + 1e-9;
        }
        if (nearEdge) continue;
        bool allowed = true;
        for (const planPoint& s : c.sites) {
          if (opt.minSiteDistance > 0 && sphere_haversineKm(q, s) < opt.minSiteDistance)
            allowed = false;
        }
        // A place too near a site gets -1, which is below every minValue here since the best value
        // is above zero, so it must lie outside all the zones.
        const double value = allowed ? weightAt(c, caps, weight, none, q, opt.ties) : -1;
        for (const planZone& z : r.zones) {
          ++checked;
          const bool wins = value >= z.minValue;
          inside += wins ? 1 : 0;
          EXPECT_EQ(inZone(z, q), wins) << what << " zone " << z.fraction << " at " << q.x << " "
                                        << q.y << " value " << value;
        }
      }
      // Guards against an empty check: points on both sides of the zones must have been tested, or
      // the comparisons above would prove little.
      EXPECT_GT(inside, 0u) << what;
      EXPECT_GT(checked - inside, 0u) << what;
      for (const planZone& z : r.zones) {
        EXPECT_EQ(z.minValue, z.fraction * r.places[0].value) << what;
        // With ties the best may lie at points alone: a zone without area.
        EXPECT_TRUE(opt.ties || !z.polygons.empty()) << what;
        EXPECT_EQ(z.area > 0, !z.polygons.empty()) << what;
        EXPECT_LE(z.area, 4 * kPi * kSphereRadiusKm * kSphereRadiusKm) << what;
        for (const auto& polygon : z.polygons) {
          for (size_t ring = 0; ring < polygon.size(); ++ring) {
            const std::vector<planPoint>& points = polygon[ring];
            // Three corners and the repeated first point are the least that can enclose an area.
            ASSERT_GE(points.size(), 4u) << what;
            EXPECT_EQ(points.front().x, points.back().x) << what;
            EXPECT_EQ(points.front().y, points.back().y) << what;
            // The sign of the area gives the ring's direction: positive for the outer ring at
            // index 0, negative for the holes after it.
            EXPECT_EQ(zone_ringArea(points) > 0, ring == 0) << what;
            double west = INFINITY, east = -INFINITY;
            bool atPole = false;
            for (const planPoint& p : points) {
              west = std::min(west, p.x);
              east = std::max(east, p.x);
              atPole = atPole || std::abs(p.y) == 90;
            }
            // About a pole: the last boundary point a turn on from the first, then
            // along the pole back to it.
            // (Five points along both poles: the whole world, about holes.)
            if (atPole && points.size() != 5) {
              // Counted from the end: n - 1 repeats the first point, n - 2 is the pole at the
              // first point's longitude, n - 3 the pole a turn on, and n - 4 the first point a
              // turn on. With at least two more points before these, n is 6 or more.
              const size_t n = points.size();
              ASSERT_GE(n, 6u) << what;
              EXPECT_EQ(std::abs(points[n - 4].x - points[0].x), 360) << what;
              EXPECT_EQ(points[n - 4].y, points[0].y) << what;
              EXPECT_EQ(std::abs(points[n - 3].y), 90) << what;
              EXPECT_EQ(points[n - 2].y, points[n - 3].y) << what;
              EXPECT_EQ(points[n - 2].x, points[0].x) << what;
            }
            EXPECT_GE(east - west, atPole ? 360 : 0) << what;
          }
        }
      }
      // Every thread count draws the same zones.
      params.threads = 1;
      const planResult one = sphere_plan(c.objects, c.sites, params);
      for (size_t z = 0; z < r.zones.size(); ++z) {
        // Both drawings are flattened into plain numbers, with a NaN after each polygon so that
        // the same points grouped into other polygons do not pass as equal. NaN differs from
        // itself, hence the isnan pair in the comparison.
        std::vector<double> a, b;
        for (const auto* zone : {&one.zones[z], &r.zones[z]}) {
          std::vector<double>& flat = zone == &one.zones[z] ? a : b;
          for (const auto& polygon : zone->polygons) {
            for (const auto& ring : polygon) {
              for (const planPoint& p : ring) flat.insert(flat.end(), {p.x, p.y});
            }
            flat.push_back(NAN);
          }
        }
        ASSERT_EQ(a.size(), b.size()) << what;
        for (size_t i = 0; i < a.size(); ++i) {
          EXPECT_TRUE(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))) << what;
        }
        EXPECT_EQ(one.zones[z].area, r.zones[z].area) << what;
      }
    }
  }
}

// A region about a pole spans every longitude, from its first point round to that
// point again, and is closed along the pole.
TEST(spherePlan, aRegionAboutAPoleRunsRoundEveryLongitude) {
  for (const double pole : {90.0, -90.0}) {
    std::vector<planPoint> objects, sites;
    for (int32_t i = 0; i < 12; ++i) {
      // Clients stand 3 degrees from the pole and sites 25 degrees from it, so each client has its
      // nearest site at least 22 degrees away. The pole, at 3 degrees, therefore lies in all 12
      // caps, which gives the expected value of 12.
      objects.push_back({-180.0 + 30 * i + 7, pole - (pole > 0 ? 3 : -3)});
      sites.push_back({-180.0 + 30 * i + 22, pole - (pole > 0 ? 25 : -25)});
    }
    const planResult r = sphere_plan(objects, sites, planParameters{});
    ASSERT_EQ(r.places[0].value, 12) << pole;
    const std::vector<planPoint>& ring = r.places[0].region;
    ASSERT_GE(ring.size(), 6u);
    EXPECT_EQ(ring.front().x, ring.back().x);
    EXPECT_EQ(ring.front().y, ring.back().y);
    const size_t n = ring.size();
    // ..., the first point a turn on, the pole there, the pole at the first point.
    EXPECT_EQ(ring[n - 4].y, ring[0].y) << pole;
    EXPECT_EQ(std::abs(ring[n - 4].x - ring[0].x), 360) << pole;
    EXPECT_EQ(ring[n - 3].y, pole);
    EXPECT_EQ(ring[n - 3].x, ring[n - 4].x);
    EXPECT_EQ(ring[n - 2].y, pole);
    EXPECT_EQ(ring[n - 2].x, ring[0].x);
    EXPECT_GT(zone_ringArea(ring), 0) << pole;
    // Apart from the closing points checked above, the boundary must stay off the pole; i + 4 < n
    // stops just before them.
    for (size_t i = 0; i + 4 < n; ++i) EXPECT_NE(std::abs(ring[i].y), 90) << pole;
  }
}

// Places chosen together under a cap on the sets held: the least sets are left
// out, the bound still holds the best total (what the uncapped search proves), a
// total proved optimal is it, and the cap taken is the same on every thread count.
TEST(spherePlan, jointUnderAMemoryCapKeepsItsBound) {
  // Cases 0, 1 and 7 are across180, northPole and onSites, as cases() orders them.
  for (const size_t which : {0u, 1u, 7u}) {
    const sphereCase c = cases()[which];
    planParameters params;
    params.mode = planMode::places;
    params.places = 3;
    params.joint = true;
    params.threads = 3;
    // Run without a budget argument and required to be optimal, so its total is the true best for
    // three places. The capped runs are measured against it.
    const planResult free = sphere_plan(c.objects, c.sites, params);
    ASSERT_TRUE(free.optimal) << c.name;
    EXPECT_EQ(free.jointBelow, 0) << c.name;
    for (const int64_t budget : {int64_t{4000}, int64_t{1000}, int64_t{300}, int64_t{1}}) {
      const std::string what = c.name + " budget " + std::to_string(budget);
      params.threads = 3;
      const planResult capped = sphere_plan(c.objects, c.sites, params, budget);
      // A smaller budget may cost quality but not correctness: the total lies between greedy's and
      // the true best, and the bound may not fall below the true best.
      EXPECT_GE(capped.total, capped.greedyTotal) << what;
      EXPECT_LE(capped.total, free.total) << what;
      EXPECT_GE(capped.bound, free.total) << what;
      if (capped.optimal) {
        EXPECT_EQ(capped.total, free.total) << what;
      }
      // Listed at all (not proved by greedy's bound first), one client is too many.
      if (budget == 1) {
        EXPECT_TRUE(capped.jointBelow > 0 || capped.jointSets == 0) << what;
      }
      params.threads = 1;
      const planResult one = sphere_plan(c.objects, c.sites, params, budget);
      EXPECT_EQ(one.jointBelow, capped.jointBelow) << what;
      EXPECT_EQ(one.jointSets, capped.jointSets) << what;
      EXPECT_EQ(one.bound, capped.bound) << what;
      ASSERT_EQ(one.places.size(), capped.places.size()) << what;
      for (size_t i = 0; i < one.places.size(); ++i) {
        EXPECT_EQ(one.places[i].x, capped.places[i].x) << what;
        EXPECT_EQ(one.places[i].y, capped.places[i].y) << what;
      }
    }
  }
}

// Given places are valued by the same recount as found ones and returned from best to worst. The
// place at (0, 0) is far from this cluster by longitude 180 and wins nothing, yet it still appears
// among the four results.
TEST(spherePlan, candidatesAreRecountedAndRanked) {
  const sphereCase c = cases()[0];
  planParameters params;
  params.mode = planMode::candidates;
  params.candidates = {c.objects[0], c.sites[0], {0, 0}, c.objects[5]};
  const planResult r = sphere_plan(c.objects, c.sites, params);
  ASSERT_EQ(r.places.size(), 4u);
  const sphereCaps caps = sphere_caps(c.objects, c.sites, 1, INFINITY, 1);
  const std::vector<double> weight(c.objects.size(), 1.0);
  const std::vector<bool> none(c.objects.size(), false);
  for (size_t i = 0; i < r.places.size(); ++i) {
    const plannedPlace& p = r.places[i];
    EXPECT_EQ(p.value, weightAt(c, caps, weight, none, {p.x, p.y}, false));
    if (i > 0) {
      EXPECT_GE(r.places[i - 1].value, p.value);
    }
  }
}

TEST(spherePlan, twoClientsAcrossTheDateLine) {
  // Clients at longitudes 0 and 180 on the equator, a site at 90: one new site
  // wins one of them, not both.
  const planResult r = sphere_plan({{0, 0}, {180, 0}}, {{90, 0}}, planParameters{});
  EXPECT_EQ(r.places[0].value, 1);
}

// A latitude beyond 90 among the clients and a NaN longitude among the sites must each raise
// inputError, so both lists are checked.
TEST(spherePlan, refusesPointsOffTheSphere) {
  EXPECT_THROW((void)sphere_plan({{0, 91}}, {{0, 0}}, planParameters{}), inputError);
  EXPECT_THROW((void)sphere_plan({{0, 0}}, {{NAN, 0}}, planParameters{}), inputError);
}

// Recomputes each place's value on the ellipsoid with geodesic distances: the client's second
// nearest site, limited to 1500 km, against its distance to the place. The places themselves still
// come from the plan on the sphere.
TEST(spherePlan, wgs84ValuesAreGeographicLibsOwnRecount) {
  const GeographicLib::Geodesic& earth = GeographicLib::Geodesic::WGS84();
  auto metres = [&](planPoint a, planPoint b) {
    double s12 = 0;
    // Inverse takes latitude before longitude, the reverse of planPoint's x and y, and gives
    // metres where the planner works in kilometres.
    earth.Inverse(a.y, a.x, b.y, b.x, s12);
    return s12;
  };
  const std::vector<sphereCase> all = cases();
  for (const size_t which : {0u, 1u, 5u}) {
    const sphereCase& c = all[which];
    for (const bool ties : {false, true}) {
      planParameters params;
      params.ties = ties;
      params.k = 2;
      params.maxRadius = 1500;
      params.mode = planMode::places;
      params.places = 2;
      const planResult r = sphere_plan(c.objects, c.sites, params);
      const std::vector<double> values = sphere_valuesWgs84(c.objects, c.sites, params, r);
      ASSERT_EQ(values.size(), r.places.size());
      std::vector<bool> taken(c.objects.size(), false);
      for (size_t p = 0; p < r.places.size(); ++p) {
        double expected = 0;
        for (size_t o = 0; o < c.objects.size(); ++o) {
          if (taken[o]) continue;
          std::vector<double> d;
          for (const planPoint& s : c.sites) d.push_back(metres(c.objects[o], s));
          std::sort(d.begin(), d.end());
          // d[1] is the second nearest site, matching k = 2, and 1500e3 metres is the maxRadius of
          // 1500 km. Both must change together with the parameters above.
          const double radius = std::min(d[1], 1500e3);
          const double e = metres({r.places[p].x, r.places[p].y}, c.objects[o]);
          if (ties ? e <= radius : e < radius) expected += 1;
        }
        EXPECT_EQ(values[p], expected) << c.name << " place " << p;
        // Away from the edges the two agree: they differ by at most the clients
        // within 0.6 % of their radius.
        EXPECT_LE(std::abs(values[p] - r.places[p].value), static_cast<double>(c.objects.size()));
        // Clients are taken by the plan's own winners on the sphere, not by those counted here on
        // the ellipsoid, so later places are valued against the same remaining clients as in the
        // plan.
        for (const int32_t o : r.places[p].objects) taken[static_cast<size_t>(o)] = true;
      }
    }
  }
  // One degree along the equator is the WGS84 equatorial radius times pi / 180: 6378.137 km *
  // 0.0174533 = 111.3195 km.
  EXPECT_NEAR(wgs84_distanceKm({0, 0}, {1, 0}), 111.31949079327357, 1e-9);
}

}  // namespace
}  // namespace maxrnn
