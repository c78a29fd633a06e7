// The planner against brute force: radii by sorting every distance, values by
// recounting a dense set of candidate places (centres, sites, points just inside
// every lens of two crossing circles, a grid), greedy places and separated
// alternatives by the same candidates, and the ties value against method 2.
#include "planner/plan.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/run.h"
#include "input/error.h"
#include "planner/boxIndex.h"

namespace maxrnn {
namespace {

// The name is more than a label. Tests read its prefix ("grid") or the whole of it ("nested",
// "coincident", "wedge") to decide whether grid points join the candidates, so renaming a case can
// quietly thin out what it is compared with.
struct planCase {
  std::string name;
  std::vector<planPoint> objects, sites;
};

// Takes the k-th smallest of all distances by a full sort, then the cap. With distances 3, 1, 2, k
// 2 and cap 1.5 the sorted second is 2 and the radius 1.5. k counts from 1 and must not exceed the
// number of sites, as the index k - 1 is unchecked. Distances come from plan_distance because
// callers compare the radii with the planner's for equality, without a tolerance.
std::vector<double> bruteRadii(const std::vector<planPoint>& objects,
                               const std::vector<planPoint>& sites, int32_t k, double cap) {
  std::vector<double> radius;
  for (const planPoint& o : objects) {
    std::vector<double> d;
    for (const planPoint& s : sites) d.push_back(plan_distance(o, s));
    std::sort(d.begin(), d.end());
    radius.push_back(std::min(d[static_cast<size_t>(k - 1)], cap));
  }
  return radius;
}

// Exact rational squares of the input doubles.
mpq_class squared(planPoint a, planPoint b) {
  // A finite double is a dyadic rational, so it converts without loss, and the difference, squares
  // and sum below are rational too. Nothing rounds here, unlike in plan_distance, and so the sign
  // tests built on this are decisive on a circle itself.
  const mpq_class dx = mpq_class(a.x) - mpq_class(b.x);
  const mpq_class dy = mpq_class(a.y) - mpq_class(b.y);
  return dx * dx + dy * dy;
}

// The exact k-th smallest squared distance to the sites, capped.
std::vector<mpq_class> bruteSquares(const std::vector<planPoint>& objects,
                                    const std::vector<planPoint>& sites, int32_t k, double cap) {
  std::vector<mpq_class> out;
  for (const planPoint& o : objects) {
    std::vector<mpq_class> d;
    for (const planPoint& s : sites) d.push_back(squared(o, s));
    std::sort(d.begin(), d.end());
    // Same k-th smallest rule as bruteRadii, but on squares, so that no square root is taken and
    // the radius stays rational in its square. Both functions must be given the same k and cap, or
    // the candidates and the recount describe different circles.
    mpq_class r2 = d[static_cast<size_t>(k - 1)];
    // An infinite cap has no rational value, so the finiteness test must come first and stop the
    // conversion. The cap is squared as a rational for the same reason as the distances: squaring
    // it as a double could round.
    if (std::isfinite(cap) && mpq_class(cap) * mpq_class(cap) < r2) {
      r2 = mpq_class(cap) * mpq_class(cap);
    }
    out.push_back(r2);
  }
  return out;
}

// What a recount needs for one set of rules. The squares decide who wins; the double radii serve
// to construct candidate points and to compare with the planner's reported radii. The members are
// filled by position in the tests, so their order matters.
struct bruteSetting {
  // A reference, not a copy: the planCase it was made from must outlive the setting.
  const std::vector<planPoint>& objects;
  std::vector<double> radius;
  std::vector<double> weight;
  bool ties;
  std::vector<mpq_class> squares;  // exact squared radii
};

// Compares squared distance with squared radius by exact sign: inside wins, outside loses, and on
// the circle the ties rule decides. A client lying on a site has square 0 at k 1, so strictly no
// point wins it, and with ties just its own position does.
bool bruteWins(const bruteSetting& b, planPoint q, size_t i) {
  const int32_t side = sgn(squared(q, b.objects[i]) - b.squares[i]);
  return side < 0 || (b.ties && side == 0);
}

// Sums the weights of the untaken clients won at q, in input order. expectRecount adds in the same
// order, which matters for weights such as 3.1, whose double sums can depend on the order of
// adding.
double bruteValue(const bruteSetting& b, planPoint q, const std::vector<bool>& taken) {
  double value = 0;
  for (size_t i = 0; i < b.objects.size(); ++i) {
    if (!taken[i] && bruteWins(b, q, i)) value += b.weight[i];
  }
  return value;
}

// m <= sqrt(R) - sqrt(D), exactly, for m >= 0.
bool marginHolds(double m, const mpq_class& D, const mpq_class& R) {
  // With no margin claimed, it is enough that the client is not outside its circle; being on it is
  // allowed, which is what a tie gives.
  if (m == 0) return D <= R;
  const mpq_class mq(m);
  // Rewrites m + sqrt(D) <= sqrt(R) without roots: squaring once gives 2 m sqrt(D) <= R - D - m^2,
  // which is rest. A negative rest cannot hold, and must be refused before the second squaring
  // hides its sign. With D 9, R 25 and m 2, rest is 12 and 4 * 4 * 9 = 144 equals 12^2, so it just
  // holds; with m 2.5, rest is 9.75 and 225 exceeds about 95, so it fails.
  const mpq_class rest = R - D - mq * mq;
  return sgn(rest) >= 0 && 4 * mq * mq * D <= rest * rest;
}

// Centres, sites, points a little way into the lens of every crossing pair at
// several depths, and, for integer data, every grid point of the extent.
std::vector<planPoint> denseCandidates(const planCase& c, const std::vector<double>& radius,
                                       bool integerGrid) {
  std::vector<planPoint> out(c.objects);
  out.insert(out.end(), c.sites.begin(), c.sites.end());
  for (size_t i = 0; i < c.objects.size(); ++i) {
    for (size_t j = i + 1; j < c.objects.size(); ++j) {
      const planPoint a = c.objects[i], b = c.objects[j];
      const double ra = radius[i], rb = radius[j];
      const double d = plan_distance(a, b);
      // Circles with one centre, circles too far apart and circles one inside the other have no
      // crossing points to start from. The test for d 0 also guards the divisions by d below.
      // Centres are candidates already, so nested circles are still sampled inside.
      if (d == 0 || d > ra + rb || d < std::abs(ra - rb)) continue;
      // The distance from a, along the line to b, at which the common chord crosses it; h is half
      // the chord's length. For two circles of radius 5 with centres 6 apart, along is 36 / 12 = 3
      // and h is sqrt(25 - 9) = 4.
      const double along = (d * d + ra * ra - rb * rb) / (2 * d);
      // For circles that touch, rounding can leave the difference slightly below 0; the clamp
      // turns that into a chord of length 0 instead of a NaN.
      const double h = std::sqrt(std::max(0.0, ra * ra - along * along));
      const double ux = (b.x - a.x) / d, uy = (b.y - a.y) / d;
      // The two crossings lie on either side of the centre line: (-uy, ux) is the unit direction
      // at right angles to it, and side picks the sign.
      for (const double side : {-1.0, 1.0}) {
        const planPoint v{a.x + along * ux - side * h * uy, a.y + along * uy + side * h * ux};
        out.push_back(v);
        // Into the lens: towards the middle of the two centres' chord.
        const planPoint m{a.x + along * ux, a.y + along * uy};
        const double len = plan_distance(v, m);
        // Touching circles meet in one point, which is then also the middle of the chord. There is
        // no direction to step in and no lens, so the crossing alone is kept.
        if (len == 0) continue;
        // Other circles may pass close to the same crossing and cut thin faces there. A large step
        // can jump over such a face and a tiny one can vanish in rounding, hence several depths.
        for (const double depth : {1e-2, 1e-4, 1e-6, 1e-8}) {
          // The step is a fraction of the smallest of the two radii and the half chord, so at most
          // a hundredth of the way from v to m. The new point therefore stays on the chord, which
          // lies inside both circles.
          const double t = depth * std::min({ra, rb, len});
          out.push_back({v.x + (m.x - v.x) / len * t, v.y + (m.y - v.y) / len * t});
        }
      }
    }
  }
  if (integerGrid) {
    // One range serves both axes: the least and greatest of all client coordinates, x and y
    // together. The grid reaches 10 beyond it in steps of 0.5, a step that doubles hold exactly,
    // so integer and half-integer points are met exactly and ties on them are seen.
    double lo = INFINITY, hi = -INFINITY;
    for (const planPoint& p : c.objects)
      lo = std::min({lo, p.x, p.y}), hi = std::max({hi, p.x, p.y});
    for (double x = lo - 10; x <= hi + 10; x += 0.5) {
      for (double y = lo - 10; y <= hi + 10; y += 0.5) out.push_back({x, y});
    }
  }
  return out;
}

// The seed alone settles the case. The braces make x be drawn before y, and clients come before
// sites; changing the order or number of draws yields other data, which the tests with expected
// numbers written out cannot take.
planCase uniformCase(uint32_t seed, int32_t objects, int32_t sites, double side) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, side);
  planCase c{"uniform" + std::to_string(seed), {}, {}};
  for (int32_t i = 0; i < objects; ++i) c.objects.push_back({u(rng), u(rng)});
  for (int32_t i = 0; i < sites; ++i) c.sites.push_back({u(rng), u(rng)});
  return c;
}

// Three tight groups of eight clients with a standard deviation of 3, and six sites placed without
// regard to them. Circles within a group tend to be of similar size and to overlap heavily, which
// makes many small faces.
planCase clusteredCase(uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> n(0, 3);
  std::uniform_real_distribution<double> u(0, 100);
  planCase c{"clustered" + std::to_string(seed), {}, {}};
  for (int32_t cluster = 0; cluster < 3; ++cluster) {
    const double cx = u(rng), cy = u(rng);
    for (int32_t i = 0; i < 8; ++i) c.objects.push_back({cx + n(rng), cy + n(rng)});
  }
  for (int32_t i = 0; i < 6; ++i) c.sites.push_back({u(rng), u(rng)});
  return c;
}

// Integer coordinates on a small grid: tied distances, duplicates, circles through
// several grid points, objects on sites.
planCase gridCase(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> u(0, 8);
  planCase c{"grid" + std::to_string(seed), {}, {}};
  for (int32_t i = 0; i < 14; ++i) c.objects.push_back({double(u(rng)), double(u(rng))});
  for (int32_t i = 0; i < 4; ++i) c.sites.push_back({double(u(rng)), double(u(rng))});
  // A client on a site has radius 0 at k 1, so its circle is a single point. The push after it
  // repeats client 0, which gives two identical circles that must be won or lost together.
  c.objects.push_back(c.sites[0]);
  c.objects.push_back(c.objects[0]);
  return c;
}

// Nested and tangent circles: objects on a line with sites so placed that radii
// grow along it, and a pair of objects whose circles touch.
planCase nestedCase() {
  planCase c{"nested", {}, {}};
  // At k 1 the client at (0, i) is served by (0, -1) and has radius i + 1, so the six circles
  // touch each other from inside at that site. The smallest lies within all the others, and for
  // these pairs rounding decides whether a crossing is found at all.
  for (int32_t i = 0; i < 6; ++i) c.objects.push_back({0, double(i)});
  c.sites = {{0, -1}, {10, 10}, {4, 0}};
  c.objects.push_back({8, 0});
  return c;
}

// Integer data where four circles pass through the site that serves them: the
// best face is a thin wedge at the site, next to slivers of rounding there.
planCase wedgeCase() {
  // Seed, counts and side must stay as they are: FindsTheWedgeAtASiteBesideSliversOfRounding
  // expects particular clients and a particular value from this draw.
  planCase wedge = uniformCase(111, 15, 3, 20);
  wedge.name = "wedge";
  for (std::vector<planPoint>* points : {&wedge.objects, &wedge.sites}) {
    // Rounding to whole numbers is what brings several circles through one site exactly; with the
    // unrounded draw they would seldom share a point other than by being served there.
    for (planPoint& p : *points) p = {std::round(p.x), std::round(p.y)};
  }
  return wedge;
}

// The shared set for the tests of best, greedy, separated and distance-limited places. Each case
// has at least two sites, so tests that ask for k 2 through a minimum with the site count do get
// 2.
std::vector<planCase> cases() {
  std::vector<planCase> all;
  for (uint32_t seed = 1; seed <= 6; ++seed) all.push_back(uniformCase(seed, 25, 5, 100));
  for (uint32_t seed = 1; seed <= 3; ++seed) all.push_back(clusteredCase(seed));
  for (uint32_t seed = 1; seed <= 6; ++seed) all.push_back(gridCase(seed));
  all.push_back(nestedCase());
  all.push_back(wedgeCase());
  // Five clients at (1, 1) share one circle, so pairs among them have d 0 and add no crossing. At
  // k 1 the point (1, 1) wins all six clients, including the one at (2, 1), which lies 1 away with
  // radius sqrt(5).
  planCase coincident{"coincident", {}, {{0, 0}, {5, 5}}};
  for (int32_t i = 0; i < 5; ++i) coincident.objects.push_back({1, 1});
  coincident.objects.push_back({2, 1});
  all.push_back(coincident);
  return all;
}

std::vector<double> randomWeights(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> u(0, 5);
  std::vector<double> w;
  // Weights are multiples of one half from 0 to 2.5, so their sums are exact in doubles and values
  // can be compared for equality. Zeros are wanted: such clients add nothing to a value yet must
  // still be listed when won.
  for (size_t i = 0; i < n; ++i) w.push_back(u(rng) * 0.5);
  return w;
}

// Every reported set is what a recount at the witness gives, the value its weight.
void expectRecount(const plannedPlace& place, const bruteSetting& b, const std::vector<bool>& taken,
                   const std::string& where) {
  // Built in ascending client order and without regard to weight, so the planner's list must be
  // ascending too and include the clients of weight 0. Clients taken by earlier places must be
  // absent from it.
  std::vector<int32_t> won;
  double value = 0;
  for (size_t i = 0; i < b.objects.size(); ++i) {
    if (!taken[i] && bruteWins(b, {place.x, place.y}, i)) {
      won.push_back(static_cast<int32_t>(i));
      value += b.weight[i];
    }
  }
  EXPECT_EQ(place.objects, won) << where;
  EXPECT_EQ(place.value, value) << where;
  // The margin must hold for each listed client, that is, the place is at least that far inside
  // the tightest of their circles. The check is exact, so a margin rounded upwards by one unit
  // would fail here.
  for (const int32_t o : place.objects) {
    EXPECT_TRUE(marginHolds(place.margin, squared({place.x, place.y}, b.objects[o]), b.squares[o]))
        << where << " margin " << place.margin << " object " << o;
  }
  // A strict win means being inside each circle, so some distance to spare must be reported. With
  // ties the margin may be 0, and a place that wins nobody has no circle to measure against.
  if (!b.ties && !place.objects.empty()) {
    EXPECT_GT(place.margin, 0) << where;
  }
}

TEST(PlanRadii, KthSmallestDistanceWithTiesAndCap) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    // Odd seeds give general positions, even ones small integer grids where many distances are
    // equal and the k-th smallest falls within a run of ties.
    planCase c = seed % 2 ? uniformCase(seed, 300, 40, 50) : gridCase(seed);
    if (seed % 4 == 0) c.sites.insert(c.sites.end(), c.sites.begin(), c.sites.end());
    // k goes up to 3, which the four sites of a grid case allow; bruteRadii reads past its list if
    // k exceeds the site count.
    for (const int32_t k : {1, 2, 3}) {
      for (const double cap : {double(INFINITY), 2.5}) {
        EXPECT_EQ(plan_radii(c.objects, c.sites, k, cap, 3), bruteRadii(c.objects, c.sites, k, cap))
            << c.name << " k " << k;
      }
    }
  }
}

TEST(PlanBest, EqualsBruteForceOverDenseCandidates) {
  for (const planCase& c : cases()) {
    // Integer data put optima at isolated grid points when ties count, where points stepped into a
    // lens would miss them. These cases therefore get the half-unit grid as well.
    const bool grid = c.name.rfind("grid", 0) == 0 || c.name == "nested" ||
                      c.name == "coincident" || c.name == "wedge";
    for (const bool ties : {false, true}) {
      for (const bool weighted : {false, true}) {
        for (const double cap : {double(INFINITY), 6.0}) {
          planParameters params;
          params.ties = ties;
          params.maxRadius = cap;
          // Two wherever the case has two sites, as all of them do, so this test covers the second
          // nearest site while the greedy and separated ones cover the nearest.
          params.k = std::min<int32_t>(2, static_cast<int32_t>(c.sites.size()));
          if (weighted) params.weights = randomWeights(c.objects.size(), 7);
          const planResult result = plan(c.objects, c.sites, params);
          const std::string where = c.name + (ties ? " ties" : " strict") +
                                    (weighted ? " weighted" : "") + (std::isinf(cap) ? "" : " cap");
          bruteSetting b{c.objects, bruteRadii(c.objects, c.sites, params.k, cap),
                         weighted ? params.weights : std::vector<double>(c.objects.size(), 1.0),
                         ties, bruteSquares(c.objects, c.sites, params.k, cap)};
          const std::vector<bool> none(c.objects.size(), false);
          // The best of the candidates can only be at or below the true optimum. Equality with the
          // planner's value therefore checks both ways: the planner missed nothing the candidates
          // found, and the candidates are dense enough to reach what it found.
          double brute = 0;
          for (const planPoint& q : denseCandidates(c, b.radius, grid)) {
            brute = std::max(brute, bruteValue(b, q, none));
          }
          ASSERT_EQ(result.places.size(), 1u);
          EXPECT_EQ(result.places[0].value, brute) << where;
          EXPECT_EQ(result.total, result.places[0].value);
          expectRecount(result.places[0], b, none, where);
          EXPECT_EQ(result.radius, b.radius);
        }
      }
    }
  }
}

TEST(PlanBest, FindsTheWedgeAtASiteBesideSliversOfRounding) {
  const planCase wedge = wedgeCase();
  planParameters params;
  // Client weights are drawn with their own seed, and the expected 6.5 is the sum of those of the
  // four clients named below. Both the case and this seed belong to that number.
  params.weights = randomWeights(wedge.objects.size(), 111);
  const planResult result = plan(wedge.objects, wedge.sites, params);
  // Clients 0, 5, 6 and 7, whose circles all pass through the site at (5, 11).
  EXPECT_EQ(result.places[0].value, 6.5);
  EXPECT_EQ(result.places[0].objects, (std::vector<int32_t>{0, 5, 6, 7}));
}

TEST(PlanPlaces, SecondPlaceIsTheGreedyBestOfWhatIsLeft) {
  for (const planCase& c : cases()) {
    for (const bool ties : {false, true}) {
      planParameters params;
      params.ties = ties;
      params.mode = planMode::places;
      params.places = 3;
      const planResult result = plan(c.objects, c.sites, params);
      bruteSetting b{c.objects, bruteRadii(c.objects, c.sites, 1, INFINITY),
                     std::vector<double>(c.objects.size(), 1.0), ties,
                     bruteSquares(c.objects, c.sites, 1, INFINITY)};
      // No grid here, so the candidates may miss an optimum at a lone tied point. That is why the
      // planner is asked to be at least as good rather than equal.
      const std::vector<planPoint> dense = denseCandidates(c, b.radius, false);
      std::vector<bool> taken(c.objects.size(), false);
      // Three places are expected even when fewer win everything. In the coincident case one place
      // can win all six clients, and the two after it then have value 0.
      ASSERT_EQ(result.places.size(), 3u);
      double total = 0;
      for (size_t n = 0; n < 3; ++n) {
        double brute = 0;
        for (const planPoint& q : dense) brute = std::max(brute, bruteValue(b, q, taken));
        const std::string where = c.name + " place " + std::to_string(n + 1);
        EXPECT_GE(result.places[n].value, brute) << where;
        expectRecount(result.places[n], b, taken, where);
        // Follows the planner's own choice, not the brute force's: several places can share the
        // best value while winning different clients, and the next step has to be judged by what
        // was really taken.
        for (const int32_t o : result.places[n].objects) taken[o] = true;
        total += result.places[n].value;
      }
      EXPECT_EQ(result.total, total) << c.name;
    }
  }
}

TEST(PlanAlternatives, SeparatedAndNoWorseThanAnyPlaceThatFar) {
  for (const planCase& c : cases()) {
    planParameters params;
    params.mode = planMode::alternatives;
    params.alternatives = 4;
    params.separation = 3;
    const planResult result = plan(c.objects, c.sites, params);
    bruteSetting b{c.objects, bruteRadii(c.objects, c.sites, 1, INFINITY),
                   std::vector<double>(c.objects.size(), 1.0), false,
                   bruteSquares(c.objects, c.sites, 1, INFINITY)};
    // Alternatives do not compete for clients: each is valued as if it were the only new place, so
    // nothing is marked as taken between them, unlike in the greedy test.
    const std::vector<bool> none(c.objects.size(), false);
    const std::vector<planPoint> dense = denseCandidates(c, b.radius, false);
    ASSERT_EQ(result.places.size(), 4u);
    for (size_t n = 0; n < result.places.size(); ++n) {
      const plannedPlace& place = result.places[n];
      const std::string where = c.name + " alternative " + std::to_string(n + 1);
      double brute = 0;
      for (const planPoint& q : dense) {
        // A candidate counts only if it keeps the separation from the places the planner reported
        // earlier; one exactly 3 away is allowed. Without this filter the brute force would keep
        // finding the first place's neighbourhood.
        bool far = true;
        for (size_t e = 0; e < n; ++e) {
          far = far && plan_distance(q, {result.places[e].x, result.places[e].y}) >= 3;
        }
        if (far) brute = std::max(brute, bruteValue(b, q, none));
      }
      for (size_t e = 0; e < n; ++e) {
        EXPECT_GE(plan_distance({place.x, place.y}, {result.places[e].x, result.places[e].y}), 3)
            << where;
      }
      EXPECT_GE(place.value, brute) << where;
      expectRecount(place, b, none, where);
    }
  }
}

TEST(PlanCandidates, EveryCandidateBestFirstInInputOrderOnTies) {
  const planCase c = uniformCase(3, 30, 4, 50);
  planParameters params;
  params.mode = planMode::candidates;
  // Candidate 4 cannot win: clients and sites lie in a square of side 50, so no radius exceeds
  // about 70.7, while (-100, -100) is more than 141 from the nearest corner. Candidates 1 and 3
  // are the same point, to test the order among equals.
  params.candidates = {{1, 1}, {25, 25}, {10, 40}, {25, 25}, {-100, -100}};
  const planResult result = plan(c.objects, c.sites, params);
  ASSERT_EQ(result.places.size(), 5u);
  bruteSetting b{c.objects, bruteRadii(c.objects, c.sites, 1, INFINITY),
                 std::vector<double>(c.objects.size(), 1.0), false,
                 bruteSquares(c.objects, c.sites, 1, INFINITY)};
  const std::vector<bool> none(c.objects.size(), false);
  for (size_t i = 0; i < result.places.size(); ++i) {
    expectRecount(result.places[i], b, none, "candidate " + std::to_string(i));
    if (i > 0) {
      EXPECT_GE(result.places[i - 1].value, result.places[i].value);
    }
  }
  // A candidate that wins nobody stays in the result, at the end, with value 0 and no region,
  // rather than being dropped.
  EXPECT_EQ(result.places.back().value, 0);
  EXPECT_TRUE(result.places.back().region.empty());
  // The two at (25, 25) win the same and keep their input order.
  std::vector<int32_t> order;
  // candidate is the index in the input list, counted from 0, which lets a caller trace a place
  // back after the sorting by value.
  for (const plannedPlace& place : result.places) order.push_back(place.candidate);
  EXPECT_EQ(std::count(order.begin(), order.end(), 4), 1);
  EXPECT_LT(std::find(order.begin(), order.end(), 1), std::find(order.begin(), order.end(), 3));
  EXPECT_EQ(order.back(), 4);
}

TEST(PlanTies, AtASiteTheTieWinsEveryClientItServes) {
  // Four clients around one site, far from the other: only the site itself is in
  // all four closed circles.
  const std::vector<planPoint> objects = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  const std::vector<planPoint> sites = {{0, 0}, {100, 100}};
  planParameters params;
  // With ties the site at the origin lies on all four unit circles and wins them, at margin 0, and
  // siteAt gives its index. Strictly, the circles of opposite clients merely touch there, so two
  // neighbours are the most: (0.5, 0.5) is about 0.71 from (1, 0) and (0, 1). siteAt is then -1,
  // for no site.
  params.ties = true;
  const planResult tied = plan(objects, sites, params);
  EXPECT_EQ(tied.places[0].value, 4);
  EXPECT_EQ(tied.places[0].siteAt, 0);
  EXPECT_EQ(tied.places[0].margin, 0);
  params.ties = false;
  const planResult strict = plan(objects, sites, params);
  EXPECT_EQ(strict.places[0].value, 2);
  EXPECT_EQ(strict.places[0].siteAt, -1);
}

TEST(PlanTies, AtLeastMethodTwoAndEqualWithoutToleranceEffects) {
  // Below 16 a coordinate's unit in the last place of single precision (1e-6) is
  // within the search's tolerance of 1e-5, so method 2 too sees every circle pass
  // through its site; at 1000 it is not (6e-5), and the ties there it misses.
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    const bool small = seed <= 12;
    const planCase c = uniformCase(seed, 200, 20, small ? 10 : 1000);
    pointList objects, sites;
    std::vector<planPoint> fo, fs;
    for (const planPoint& p : c.objects) {
      // Method 2 works on single precision points, so the planner is given the same rounded values
      // through fo and fs. With the unrounded doubles the two would be solving slightly different
      // problems and the equality below would mean nothing.
      objects.items.push_back({0, 0, {static_cast<float>(p.x), static_cast<float>(p.y)}});
      fo.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
    }
    for (const planPoint& p : c.sites) {
      sites.items.push_back({0, 0, {static_cast<float>(p.x), static_cast<float>(p.y)}});
      fs.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
    }
    runParameters run2;
    discardSink sink;
    const runResult method2 = run(objects, sites, run2, sink);
    planParameters params;
    params.ties = true;
    const planResult planned = plan(fo, fs, params);
    if (small) {
      EXPECT_EQ(planned.places[0].value, method2.ranks[0].value) << c.name;
    } else {
      EXPECT_GE(planned.places[0].value, method2.ranks[0].value) << c.name;
    }
  }
}

TEST(PlanRefusals, NameTheRule) {
  const std::vector<planPoint> objects = {{0, 0}, {1, 1}};
  const std::vector<planPoint> sites = {{5, 5}};
  struct refusal {
    planParameters params;
    std::string message;
  };
  // Seven requests that each break one rule in their parameters; the eighth is added below and
  // breaks its rule through the data instead. Positions in the messages count from 1, so weights
  // {1, -2} are refused at weight 2.
  std::vector<refusal> refusals(7);
  refusals[0].params.k = 2;
  refusals[0].message = "k is 2; k must be between 1 and the number of sites (1)";
  refusals[1].params.weights = {1};
  refusals[1].message = "there are 1 weights for 2 objects; give one weight per object";
  refusals[2].params.weights = {1, -2};
  refusals[2].message = "weight 2 is -2; a weight must be a finite number, 0 or more";
  refusals[3].params.maxRadius = 0;
  refusals[3].message = "the maximum radius is 0; it must be above 0";
  refusals[4].params.mode = planMode::places;
  refusals[4].params.places = 0;
  refusals[4].message = "places is 0; it must be 1 or more";
  refusals[5].params.mode = planMode::alternatives;
  refusals[5].params.separation = NAN;
  refusals[5].message = "the separation is nan; it must be a finite distance above 0";
  refusals[6].params.mode = planMode::candidates;
  refusals[6].params.candidates = {{INFINITY, 0}};
  refusals[6].message = "candidate 1 is not a finite point";
  refusals.push_back({});
  refusals.back().message = "object 2 is not a finite point";
  for (const refusal& r : refusals) {
    std::vector<planPoint> given = objects;
    // The message itself marks the case whose client data must be spoiled; a new message that
    // begins with "object" would get the NaN as well. The list is copied for each refusal so the
    // spoiled point does not reach the next.
    if (r.message.rfind("object", 0) == 0) given[1].y = NAN;
    try {
      (void)plan(given, sites, r.params);
      // Reached when plan returns instead of throwing. Only inputError is caught, so an exception
      // of another type also fails the test.
      ADD_FAILURE() << "accepted: " << r.message;
    } catch (const inputError& e) {
      EXPECT_EQ(std::string(e.what()), r.message);
    }
  }
}

// The rules of the modes, for every caller in its own words: the mode a request
// asks for, or the first rule it breaks.
TEST(PlanModes, OneModeAndItsRulesInTheCallersWords) {
  // Short letters make it plain in the expected messages which parts come from the caller's words
  // and which are the planner's fixed text.
  const planRequestWords words{.places = "P",
                               .alternatives = "A",
                               .separation = "S",
                               .separationValue = "S D",
                               .candidates = "C",
                               .joint = "J",
                               .timeLimit = "T",
                               .jointNeedsPlaces = "J needs P"};
  struct request {
    planRequest given;
    planMode mode;
    const char* message;  // null: accepted
  };
  // Rows that break more than one rule settle which is named. Alternatives with candidates and
  // joint both clash and lack P for J; the clash of modes is the one reported. For refused rows
  // the mode is left empty and never compared.
  const request requests[] = {
      {{}, planMode::best, nullptr},
      {{.places = 2}, planMode::places, nullptr},
      {{.places = 2, .separation = 1.0}, planMode::places, nullptr},
      {{.places = 2, .joint = true, .timeLimit = 5.0}, planMode::places, nullptr},
      {{.alternatives = 2, .separation = 1.0}, planMode::alternatives, nullptr},
      {{.candidates = true}, planMode::candidates, nullptr},
      {{.places = 2, .alternatives = 2}, {}, "give one of P, A (with S) and C, not P and A"},
      {{.alternatives = 2, .candidates = true, .joint = true},
       {},
       "give one of P, A (with S) and C, not A and C"},
      {{.alternatives = 2}, {}, "A needs S D, the least distance between the places"},
      {{.separation = 1.0, .candidates = true}, {}, "S goes with A or P"},
      {{.alternatives = 2, .separation = 1.0, .joint = true}, {}, "J needs P"},
      {{.places = 2, .separation = 1.0, .joint = true}, planMode::places, nullptr},
      {{.places = 2, .timeLimit = 5.0}, {}, "T goes with J"},
      {{.timeLimit = 5.0}, {}, "T goes with J"},
  };
  for (const request& r : requests) {
    try {
      const planMode mode = planModeOf(r.given, words);
      // The streamed text is evaluated only when the expectation fails, and then message is not
      // null, so a null pointer is never printed.
      EXPECT_EQ(r.message, nullptr) << "accepted, not: " << r.message;
      EXPECT_EQ(mode, r.mode);
    } catch (const inputError& e) {
      EXPECT_STREQ(e.what(), r.message == nullptr ? "(accepted)" : r.message);
    }
  }
}

// A request's values, checked once for every caller in its own words and in one
// order: the first refused value of each request, or none where the caller leaves
// it to plan_check.
TEST(PlanModes, ValuesRefusedInTheCallersWordsInOneOrder) {
  // Prints whole numbers, dropping any fraction; the values refused below are whole, and 4e18
  // still fits in 64 bits. The lambda captures nothing, so the plus sign in +shortest can turn it
  // into the plain function pointer that number takes.
  const auto shortest = [](double v) { return std::to_string(static_cast<int64_t>(v)); };
  // The command line's way: nameThenValue gives "-k 0: rule" where the other set of words gives
  // "time_limit is 0; rule". The empty zoneFraction means that this caller does not refuse zone
  // fractions here, as the row with zones 0.5 and 2 shows.
  const planRequestWords option{.places = "--places",
                                .alternatives = "--alternatives",
                                .separation = "--separation",
                                .separationValue = "--separation D",
                                .candidates = "--candidates",
                                .joint = "--joint",
                                .timeLimit = "--time-limit",
                                .jointNeedsPlaces = "J needs P",
                                .nameThenValue = true,
                                .number = +shortest,
                                .kAtLeastOne = {"-k", "k must be at least 1"},
                                .maxRadiusPositive = {"--max-radius", "positive"},
                                .placesAtLeastOne = {"--places", "at least 1"},
                                .alternativesAtLeastOne = {"--alternatives", "at least 1"},
                                .separationPositive = {"--separation", "positive"},
                                .minSiteDistancePositive = {"--min-site-distance", "positive"},
                                .beyondDistanceLimit = "beyond",
                                .timeLimitPositive = {"--time-limit", "positive"},
                                .zoneFraction = {}};
  // Words for k, the radius, the counts, the separation and the distance limit are not given, so
  // those values pass at this stage. That is why the rows that break them have no message for
  // byArgument.
  const planRequestWords argument{.places = "places",
                                  .alternatives = "alternatives",
                                  .separation = "separation",
                                  .separationValue = "separation",
                                  .candidates = "candidates",
                                  .joint = "joint",
                                  .timeLimit = "time_limit",
                                  .jointNeedsPlaces = "J needs P",
                                  .number = +shortest,
                                  .minSiteDistancePositive = {"min_site_distance", "above 0"},
                                  .timeLimitPositive = {"time_limit", "above 0"},
                                  .zoneFraction = {"a zone fraction", "at most 1"}};
  struct request {
    planRequest given;
    const char* byOption;    // null: accepted
    const char* byArgument;  // null: accepted
  };
  // Rows with two bad values fix the order: k 0 comes before a radius of -1, and a least site
  // distance of -1 is named although the radius is 4e18. In the zones row 0.5 is accepted and 2 is
  // the value quoted.
  const request requests[] = {
      {{}, nullptr, nullptr},
      {{.k = 0}, "-k 0: k must be at least 1", nullptr},
      {{.k = 0, .maxRadius = -1.0}, "-k 0: k must be at least 1", nullptr},
      {{.maxRadius = 0.0}, "--max-radius 0: positive", nullptr},
      {{.places = 0}, "--places 0: at least 1", nullptr},
      {{.alternatives = 0, .separation = 1.0}, "--alternatives 0: at least 1", nullptr},
      {{.places = 2, .separation = 4e18}, "--separation 4000000000000000000: beyond", nullptr},
      {{.maxRadius = 4e18, .minSiteDistance = -1.0},
       "--min-site-distance -1: positive",
       "min_site_distance is -1; above 0"},
      {{.places = 2, .joint = true, .timeLimit = 0.0},
       "--time-limit 0: positive",
       "time_limit is 0; above 0"},
      {{.zones = {0.5, 2}}, nullptr, "a zone fraction is 2; at most 1"},
      // The rules of the modes come first.
      {{.alternatives = 0, .k = 0},
       "--alternatives needs --separation D, the least distance "
       "between the places",
       "alternatives needs separation, the "
       "least distance between the places"},
  };
  for (const request& r : requests) {
    for (const bool byOption : {true, false}) {
      const char* expected = byOption ? r.byOption : r.byArgument;
      try {
        const planParameters params = planParametersOf(r.given, byOption ? option : argument);
        EXPECT_EQ(expected, nullptr) << "accepted, not: " << expected;
        // An accepted request passes its values on as given, even k 0 with the argument words.
        // Values that were left out become the defaults: one place and no limit on the radius.
        EXPECT_EQ(params.k, r.given.k);
        EXPECT_EQ(params.places, r.given.places.value_or(1));
        EXPECT_EQ(params.maxRadius, r.given.maxRadius.value_or(INFINITY));
      } catch (const inputError& e) {
        EXPECT_STREQ(e.what(), expected == nullptr ? "(accepted)" : expected);
      }
    }
  }
}

// Three circles through one site, with no point strictly inside all three (the
// directions from the site to the clients lie in no open half-plane): strictly the
// best is 2, which a double test of the site's neighbourhood claimed was 3; with
// ties the site itself wins all three.
TEST(PlanExact, CirclesThroughASiteWithoutACommonInterior) {
  const std::vector<planPoint> objects = {{-2.7, -3.8}, {-2.7, 2.4}, {-0.8, 4.4}};
  const std::vector<planPoint> sites = {{-1.3, 2.6}};
  planParameters params;
  const planResult strict = plan(objects, sites, params);
  EXPECT_EQ(strict.places[0].value, 2);
  // The value 2 is reached at a point that doubles do hold, so the place must report itself as
  // exact, with a margin well clear of the rounding that makes the site's surroundings
  // treacherous.
  EXPECT_TRUE(strict.places[0].exactPoint);
  EXPECT_GT(strict.places[0].margin, 0.1);
  params.ties = true;
  const planResult tied = plan(objects, sites, params);
  EXPECT_EQ(tied.places[0].value, 3);
  EXPECT_EQ(tied.places[0].siteAt, 0);
  // Compared for equality on purpose: the winning point is the site's own pair of doubles. A point
  // computed from the crossings could be one unit off and would then miss some of the three
  // circles.
  EXPECT_EQ(tied.places[0].x, -1.3);
  EXPECT_EQ(tied.places[0].y, 2.6);
  EXPECT_EQ(tied.places[0].margin, 0);
}

// Three circles through (0.6, 0.8), which no double holds (0.6 is no dyadic
// number): their squared radii 1, 18 and 26 are exact, and the directions from that
// point to the centres lie in no half-plane, so with ties it is the one point all
// three win. A double point wins at most two; the place says that the exact point
// would win three.
TEST(PlanExact, ATieAtAPointNoDoubleHoldsIsReportedAsSuch) {
  // Client (0, 0) is served by (-1, 0), client (0, 5) by (3, 8) and client (4, -3) by (9, -2).
  // From (0.6, 0.8) the squared distances are 0.36 + 0.64 = 1, 0.36 + 17.64 = 18 and 11.56 + 14.44
  // = 26, the same as the squared radii.
  const std::vector<planPoint> objects = {{0, 0}, {0, 5}, {4, -3}};
  const std::vector<planPoint> sites = {{-1, 0}, {3, 8}, {9, -2}};
  planParameters params;
  params.ties = true;
  const planResult tied = plan(objects, sites, params);
  const plannedPlace& place = tied.places[0];
  // value counts what the reported doubles win, while exactValue is the optimum over all real
  // points. exactPoint is false just because the two differ.
  EXPECT_EQ(place.value, 2);
  EXPECT_FALSE(place.exactPoint);
  EXPECT_EQ(place.exactValue, 3);
  params.ties = false;
  const planResult strict = plan(objects, sites, params);
  EXPECT_EQ(strict.places[0].value, 2);
  EXPECT_TRUE(strict.places[0].exactPoint);
}

// Small random cases of the kinds where a double test goes wrong: one, two and six
// decimals, integer lattices, clients at one distance from a site (exactly, with
// dyadic offsets, and nearly, with decimal ones). Every place recounts exactly at
// its witness to the set and value it claims, its margin holds exactly, no dense
// candidate beats it, and it says where the exact optimum lies at no double.
planCase exactnessCase(uint32_t seed) {
  std::mt19937 rng(seed);
  const int32_t kind = static_cast<int32_t>(seed % 6);
  std::uniform_int_distribution<int32_t> count(3, 14);
  planCase c{"exact" + std::to_string(seed) + " kind " + std::to_string(kind), {}, {}};
  // Draws a whole number and divides once, giving the double nearest to a decimal with that many
  // digits, between -5 and 5. Adding up tenths instead would collect rounding errors and lose the
  // equal distances such data are meant to have.
  auto decimal = [&](int32_t digits) {
    const double scale = std::pow(10.0, digits);
    std::uniform_int_distribution<int64_t> u(-static_cast<int64_t>(5 * scale),
                                             static_cast<int64_t>(5 * scale));
    return static_cast<double>(u(rng)) / scale;
  };
  // Between 3 and 14 clients and, through the remainder, 1 to 4 sites. A case may have a single
  // site, so callers must check before asking for k 2.
  const int32_t objects = count(rng), sites = 1 + count(rng) % 4;
  if (kind <= 2) {
    const int32_t digits = kind == 0 ? 1 : kind == 1 ? 2 : 6;
    for (int32_t i = 0; i < objects; ++i) c.objects.push_back({decimal(digits), decimal(digits)});
    for (int32_t i = 0; i < sites; ++i) c.sites.push_back({decimal(digits), decimal(digits)});
  } else if (kind == 3) {
    std::uniform_int_distribution<int32_t> u(0, 6);
    for (int32_t i = 0; i < objects; ++i) c.objects.push_back({double(u(rng)), double(u(rng))});
    for (int32_t i = 0; i < sites; ++i) c.sites.push_back({double(u(rng)), double(u(rng))});
  } else {
    // Clients about a site at the Pythagorean offsets of 5, scaled by a quarter
    // (exact) or a tenth (decimal), and a few others.
    const double scale = kind == 4 ? 0.25 : 0.1;
    const planPoint site{decimal(1), decimal(1)};
    c.sites.push_back(site);
    const int32_t offsets[12][2] = {{3, 4},  {4, 3},  {5, 0},  {0, 5},   {-3, 4}, {-4, 3},
                                    {-5, 0}, {0, -5}, {3, -4}, {-4, -3}, {4, -3}, {-3, -4}};
    // The offsets table has 12 rows while up to 14 clients may be asked for, hence the second
    // bound.
    for (int32_t i = 0; i < objects && i < 12; ++i) {
      c.objects.push_back({site.x + offsets[i][0] * scale, site.y + offsets[i][1] * scale});
    }
    // Spread three times as wide as the first site, from -15 to 15, so the ring mostly stays
    // served by its own site. The client added after them lies off the ring and breaks the
    // symmetry.
    for (int32_t i = 1; i < sites; ++i) c.sites.push_back({decimal(1) * 3, decimal(1) * 3});
    c.objects.push_back({decimal(2), decimal(2)});
  }
  return c;
}

TEST(PlanExact, RandomCasesRecountExactlyAtTheWitness) {
  // Counts places whose exact optimum no double reaches. Half of the 240 seeds ask for one place
  // and half for three, so up to 480 places are looked at.
  int32_t notRepresentable = 0;
  for (uint32_t seed = 1; seed <= 240; ++seed) {
    const planCase c = exactnessCase(seed);
    // A generator of its own for the weights, so drawing them does not disturb the points, which
    // exactnessCase draws from the seed itself.
    std::mt19937 rng(seed * 7919);
    planParameters params;
    params.ties = seed % 2 == 0;
    params.k = seed % 5 == 0 && c.sites.size() >= 2 ? 2 : 1;
    params.maxRadius = seed % 7 == 0 ? 2.5 : INFINITY;
    const bool weighted = seed % 3 == 0;
    if (weighted) {
      // About a third of the clients get weight 0, and 3.1 is no exact double, so values here also
      // test that the planner adds in the same order as the recount.
      const double choices[] = {0, 0, 0.5, 1, 2.5, 3.1};
      for (size_t i = 0; i < c.objects.size(); ++i) params.weights.push_back(choices[rng() % 6]);
    }
    // Remainders 0 and 1 ask for one best place, 2 and 3 for three greedy ones. As ties depend on
    // the seed being even, both modes meet both rules.
    params.mode = seed % 4 < 2 ? planMode::best : planMode::places;
    params.places = 3;
    const planResult result = plan(c.objects, c.sites, params);
    bruteSetting b{c.objects, bruteRadii(c.objects, c.sites, params.k, params.maxRadius),
                   weighted ? params.weights : std::vector<double>(c.objects.size(), 1.0),
                   params.ties, bruteSquares(c.objects, c.sites, params.k, params.maxRadius)};
    const std::vector<planPoint> dense = denseCandidates(c, b.radius, false);
    std::vector<bool> taken(c.objects.size(), false);
    for (size_t n = 0; n < result.places.size(); ++n) {
      const plannedPlace& place = result.places[n];
      const std::string where = c.name + (params.ties ? " ties" : " strict") +
                                (weighted ? " weighted" : "") + " k " + std::to_string(params.k) +
                                " place " + std::to_string(n + 1);
      expectRecount(place, b, taken, where);
      EXPECT_LE(place.value, place.exactValue) << where;
      // The flag must agree with the two values: it is set when the reported point reaches the
      // exact optimum, and not when it falls short.
      EXPECT_EQ(place.exactPoint, place.value == place.exactValue) << where;
      if (!place.exactPoint) ++notRepresentable;
      double brute = 0;
      for (const planPoint& q : dense) brute = std::max(brute, bruteValue(b, q, taken));
      EXPECT_GE(place.value, brute) << where;
      for (const int32_t o : place.objects) taken[static_cast<size_t>(o)] = true;
    }
  }
  // Optima off the doubles do occur in such data (ties where three circles meet,
  // faces at a site thinner than the doubles' spacing, about 2 % of places), but
  // not in most of it.
  EXPECT_LT(notRepresentable, 60);
}

// The weights choose the place, not the count of clients: three light clients lose
// to two heavy ones elsewhere; with the weights equal, the three win. The witness
// is the same whichever thread count finds it, at the greatest margin the
// candidates offer.
TEST(PlanBest, TheWeightsChooseThePlaceAndItsWitness) {
  // The two groups are about 20 apart with radii near 3, so no point wins from both. The choice is
  // between the three on the left and the two on the right: 3 against 4 with the heavy weights, 3
  // against 2 with equal ones.
  const std::vector<planPoint> objects = {{0, 0}, {1, 0}, {0.5, 0.8}, {20, 0}, {21, 0}};
  const std::vector<planPoint> sites = {{0.5, 3}, {20.5, 3}};
  planParameters params;
  params.weights = {1, 1, 1, 2, 2};
  const planResult heavy = plan(objects, sites, params);
  EXPECT_EQ(heavy.places[0].value, 4);
  EXPECT_EQ(heavy.places[0].objects, (std::vector<int32_t>{3, 4}));
  params.weights = {1, 1, 1, 1, 1};
  const planResult even = plan(objects, sites, params);
  EXPECT_EQ(even.places[0].value, 3);
  EXPECT_EQ(even.places[0].objects, (std::vector<int32_t>{0, 1, 2}));
  params.weights = {1, 1, 1, 2, 2};
  for (const int32_t threads : {1, 3}) {
    params.threads = threads;
    const planResult again = plan(objects, sites, params);
    EXPECT_EQ(again.places[0].x, heavy.places[0].x);
    EXPECT_EQ(again.places[0].y, heavy.places[0].y);
    EXPECT_EQ(again.places[0].margin, heavy.places[0].margin);
  }
  // The two heavy circles have radius sqrt(9.25) and lie 1 apart: the deepest point
  // of their lens is its middle, where the margin is sqrt(9.25) - 0.5.
  EXPECT_GT(heavy.places[0].margin, 0.9 * (std::sqrt(9.25) - 0.5));
}

TEST(PlanTies, PointsSoCloseThatTheirDistanceUnderflowsStillWin) {
  // 1e-300 apart the square of the distance is 0, and so is the distance: a tie.
  const std::vector<planPoint> objects = {{1e-300, 0}, {0, 1e-300}};
  planParameters params;
  params.ties = true;
  const planResult result = plan(objects, {{0, 0}}, params);
  EXPECT_EQ(result.places[0].value, 2);
}

TEST(PlanThreads, SameResultForEveryThreadCount) {
  // Large enough to give several threads work, and 3000 clients do not divide evenly by 7.
  // Coordinates are compared for equality: among equally good points the one reported must not
  // depend on which thread finishes first.
  const planCase c = uniformCase(9, 3000, 300, 1000);
  planParameters params;
  params.mode = planMode::places;
  params.places = 3;
  params.threads = 1;
  const planResult one = plan(c.objects, c.sites, params);
  for (const int32_t threads : {2, 7}) {
    params.threads = threads;
    const planResult many = plan(c.objects, c.sites, params);
    ASSERT_EQ(many.places.size(), one.places.size());
    for (size_t i = 0; i < one.places.size(); ++i) {
      EXPECT_EQ(many.places[i].x, one.places[i].x);
      EXPECT_EQ(many.places[i].y, one.places[i].y);
      EXPECT_EQ(many.places[i].objects, one.places[i].objects);
    }
  }
}

// Points on and about every site's circle of radius D: where the clients' circles
// cross it, and along it just outside; for integer data the grid points on it.
std::vector<planPoint> edgePoints(const planCase& c, const std::vector<double>& radius, double d,
                                  bool integerGrid) {
  std::vector<planPoint> out;
  for (const planPoint& s : c.sites) {
    for (int32_t t = 0; t < 64; ++t) {
      const double angle = t * 2 * M_PI / 64 + 0.003;
      // A point computed on the circle itself may round to just inside it, so slightly larger
      // circles are sampled as well. The caller filters all of them with farFromSites, which keeps
      // those that truly are far enough.
      for (const double grow : {0.0, 1e-9, 1e-3}) {
        const double r = d * (1 + grow);
        out.push_back({s.x + r * std::cos(angle), s.y + r * std::sin(angle)});
      }
    }
    for (size_t i = 0; i < c.objects.size(); ++i) {
      const planPoint o = c.objects[i];
      const double dist = plan_distance(s, o);
      if (dist == 0 || dist > d + radius[i] || dist < std::abs(d - radius[i])) continue;
      // The chord construction of denseCandidates, with the site's circle of radius d as the first
      // one. For dist 5, d 3 and a client radius of 4, along is (25 + 9 - 16) / 10 = 1.8 and h is
      // 2.4.
      const double along = (dist * dist + d * d - radius[i] * radius[i]) / (2 * dist);
      const double h = std::sqrt(std::max(0.0, d * d - along * along));
      const double ux = (o.x - s.x) / dist, uy = (o.y - s.y) / dist;
      for (const double side : {-1.0, 1.0}) {
        for (const double grow : {0.0, 1e-9, 1e-6}) {
          // Scaling both parts by the same factor moves the crossing straight away from the site,
          // to d * (1 + grow), and so off the forbidden disk by a hair.
          const double a2 = along * (1 + grow), h2 = h * (1 + grow);
          out.push_back({s.x + a2 * ux - side * h2 * uy, s.y + a2 * uy + side * h2 * ux});
        }
      }
    }
  }
  if (integerGrid) {
    // Whole numbers from -12 to 20, for cases where the distance is whole too: points such as the
    // site moved by d along an axis then lie exactly on the edge, where no rounding can put them
    // inside.
    for (double x = -12; x <= 20; x += 1) {
      for (double y = -12; y <= 20; y += 1) out.push_back({x, y});
    }
  }
  return out;
}

// 1 when q lies at least d from every site, exactly (on the edge allowed).
bool farFromSites(const planCase& c, planPoint q, double d) {
  for (const planPoint& s : c.sites) {
    // Compares exact squares, so a point on the edge gives 0 and passes while one closer by a
    // single unit of rounding fails.
    if (sgn(squared(q, s) - mpq_class(d) * mpq_class(d)) < 0) return false;
  }
  return true;
}

TEST(PlanSiteDistance, NoPlaceCloserAndNoAllowedPointWinsMore) {
  for (const planCase& c : cases()) {
    const bool grid = c.name.rfind("grid", 0) == 0 || c.name == "coincident" || c.name == "wedge";
    for (const double d : {grid ? 1.0 : 4.0, grid ? 3.0 : 11.0}) {
      for (const bool ties : {false, true}) {
        for (const planMode mode : {planMode::best, planMode::places, planMode::alternatives}) {
          planParameters params;
          params.ties = ties;
          params.minSiteDistance = d;
          params.mode = mode;
          params.places = 3;
          params.alternatives = 2;
          params.separation = 2;
          params.k = std::min<int32_t>(2, static_cast<int32_t>(c.sites.size()));
          // Weights are tied to the ties setting to cover weighted data without doubling an
          // already large number of runs. The recount below must choose its weights by the same
          // condition.
          if (ties) params.weights = randomWeights(c.objects.size(), 5);
          const planResult result = plan(c.objects, c.sites, params);
          const std::string where = c.name + " d " + std::to_string(d) + (ties ? " ties" : "") +
                                    " mode " + std::to_string(static_cast<int>(mode));
          bruteSetting b{c.objects, bruteRadii(c.objects, c.sites, params.k, INFINITY),
                         ties ? params.weights : std::vector<double>(c.objects.size(), 1.0), ties,
                         bruteSquares(c.objects, c.sites, params.k, INFINITY)};
          std::vector<planPoint> dense = denseCandidates(c, b.radius, grid);
          const std::vector<planPoint> edge = edgePoints(c, b.radius, d, grid);
          dense.insert(dense.end(), edge.begin(), edge.end());
          std::vector<planPoint> allowed;
          for (const planPoint& q : dense) {
            // Filtering once here is enough, since the sites and d stay the same for all places of
            // a run; what changes from place to place is checked in the loop below.
            if (farFromSites(c, q, d)) allowed.push_back(q);
          }
          std::vector<bool> taken(c.objects.size(), false);
          for (size_t n = 0; n < result.places.size(); ++n) {
            const plannedPlace& place = result.places[n];
            const std::string at = where + " place " + std::to_string(n + 1);
            EXPECT_TRUE(farFromSites(c, {place.x, place.y}, d)) << at;
            double brute = 0;
            for (const planPoint& q : allowed) {
              bool apart = true;
              for (size_t e = 0; e < n && mode == planMode::alternatives; ++e) {
                apart = apart && plan_distance(q, {result.places[e].x, result.places[e].y}) >= 2;
              }
              if (apart) brute = std::max(brute, bruteValue(b, q, taken));
            }
            // The allowed area can shrink to points that no double holds. Where the place says so,
            // its exact value is the one that must not be beaten, while expectRecount still checks
            // what the reported point wins.
            EXPECT_GE(place.exactPoint ? place.value : place.exactValue, brute) << at;
            expectRecount(place, b, taken, at);
            // Greedy places use up their clients. The other modes leave taken empty, so each
            // alternative is valued on all the clients.
            if (mode == planMode::places) {
              for (const int32_t o : place.objects) taken[o] = true;
            }
          }
        }
      }
    }
  }
}

// Four sites 1 from the origin and a least site distance of 1: inside the client's
// circle about the origin only the origin itself is allowed, and it wins, strictly
// too. Its zone of the best value has no area.
TEST(PlanSiteDistance, ALonePointOfTheAllowedAreaWins) {
  // The origin wins client (0, 0), radius 1 and weight 2, and client (0.25, 0), radius 0.75 and
  // weight 1: 3 in all. Client (5, 5) has radius sqrt(41), about 6.4, and is about 7.07 away, so
  // its 0.5 is not won.
  const std::vector<planPoint> objects = {{0, 0}, {0.25, 0}, {5, 5}};
  const std::vector<planPoint> sites = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
  for (const bool ties : {false, true}) {
    for (const bool joint : {false, true}) {
      planParameters params;
      params.ties = ties;
      params.minSiteDistance = 1;
      params.weights = {2, 1, 0.5};
      // Asks for the zone where the full best value is reached. Here that is the single point, so
      // no polygon and an area of exactly 0 must come back instead of a sliver.
      params.zones = {1};
      params.mode = joint ? planMode::places : planMode::best;
      params.joint = joint;
      const planResult result = plan(objects, sites, params);
      const std::string where = std::string(ties ? "ties" : "strict") + (joint ? " joint" : "");
      ASSERT_FALSE(result.places.empty()) << where;
      EXPECT_EQ(result.places[0].x, 0) << where;
      EXPECT_EQ(result.places[0].y, 0) << where;
      EXPECT_EQ(result.places[0].value, 3) << where;
      ASSERT_EQ(result.zones.size(), 1u);
      EXPECT_TRUE(result.zones[0].polygons.empty()) << where;
      EXPECT_EQ(result.zones[0].area, 0) << where;
    }
  }
}

TEST(PlanSiteDistance, CandidatesTooCloseAreLeftOutAndNamed) {
  const std::vector<planPoint> objects = {{0, 0}, {1, 0}, {5, 5}};
  const std::vector<planPoint> sites = {{2, 0}, {9, 9}};
  planParameters params;
  params.mode = planMode::candidates;
  params.minSiteDistance = 1;
  // 1.5 from the site is too close; exactly 1 away (on the edge) is allowed.
  params.candidates = {{0.5, 0}, {1, 0}, {3, 0}, {2, 0.5}};
  const planResult result = plan(objects, sites, params);
  // The distances from the site at (2, 0) are 1.5, 1, 1 and 0.5, so just the last candidate, index
  // 3, is under the limit of 1. It is reported by its input index and gets no place.
  EXPECT_EQ(result.closeCandidates, (std::vector<int32_t>{3}));
  ASSERT_EQ(result.places.size(), 3u);
  for (const plannedPlace& p : result.places) EXPECT_NE(p.candidate, 3);
}

TEST(PlanSeparation, GreedyPlacesStayApartAndEachIsTheBestApart) {
  for (const planCase& c : cases()) {
    for (const bool ties : {false, true}) {
      planParameters params;
      params.ties = ties;
      params.mode = planMode::places;
      params.places = 3;
      params.separation = 5;
      const planResult result = plan(c.objects, c.sites, params);
      bruteSetting b{c.objects, bruteRadii(c.objects, c.sites, 1, INFINITY),
                     std::vector<double>(c.objects.size(), 1.0), ties,
                     bruteSquares(c.objects, c.sites, 1, INFINITY)};
      const std::vector<planPoint> dense = denseCandidates(c, b.radius, false);
      std::vector<bool> taken(c.objects.size(), false);
      for (size_t n = 0; n < result.places.size(); ++n) {
        const plannedPlace& place = result.places[n];
        const std::string where = c.name + " place " + std::to_string(n + 1);
        double brute = 0;
        for (const planPoint& q : dense) {
          // Candidates are held to the same distance from the places already reported as the
          // planner is; a better point that is too close is no evidence against it.
          bool apart = true;
          for (size_t e = 0; e < n; ++e) {
            apart = apart && plan_distance(q, {result.places[e].x, result.places[e].y}) >= 5;
          }
          if (apart) brute = std::max(brute, bruteValue(b, q, taken));
        }
        for (size_t e = 0; e < n; ++e) {
          const planPoint earlier{result.places[e].x, result.places[e].y};
          // The planner's promise is checked on exact squares against 25, because plan_distance
          // rounds and could call a place slightly under 5 away far enough.
          EXPECT_GE(sgn(squared({place.x, place.y}, earlier) - 25), 0) << where;
        }
        EXPECT_GE(place.value, brute) << where;
        expectRecount(place, b, taken, where);
        for (const int32_t o : place.objects) taken[o] = true;
      }
    }
  }
}

TEST(PlanSeparation, JointTakesASeparationAndBadOnesAreRefused) {
  const std::vector<planPoint> objects = {{0, 0}}, sites = {{1, 0}};
  planParameters params;
  params.mode = planMode::places;
  params.joint = true;
  // A positive separation goes together with joint. The calls after it change one thing at a time,
  // and a bad value is put back to 0 before the next is tried, so each refusal points to the value
  // just set.
  params.separation = 1;
  EXPECT_NO_THROW((void)plan(objects, sites, params));
  params.separation = -1;
  EXPECT_THROW((void)plan(objects, sites, params), inputError);
  params.joint = false;
  EXPECT_THROW((void)plan(objects, sites, params), inputError);
  params.separation = 0;
  params.minSiteDistance = NAN;
  EXPECT_THROW((void)plan(objects, sites, params), inputError);
  params.minSiteDistance = 0;
  // One good fraction before the bad one: the check has to go through the whole list and not stop
  // at the first entry.
  params.zones = {0.5, 0};
  EXPECT_THROW((void)plan(objects, sites, params), inputError);
}

TEST(BoxIndex, FindsEveryMeetingBox) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0, 100), s(0, 8);
  std::vector<planBox> boxes;
  for (int32_t i = 0; i < 2000; ++i) {
    const double x = u(rng), y = u(rng);
    boxes.push_back({x, y, x + s(rng), y + s(rng)});
  }
  // The ids handed to the search callback are positions in boxes, which is what lets the results
  // be compared with a plain scan.
  const boxIndex index(boxes);
  for (int32_t q = 0; q < 200; ++q) {
    const double x = u(rng), y = u(rng);
    const planBox query{x, y, x + s(rng), y + s(rng)};
    std::vector<int32_t> found, expected;
    index.search(query, [&found](int32_t id) { found.push_back(id); });
    for (int32_t i = 0; i < 2000; ++i) {
      const planBox& b = boxes[i];
      // Boxes meet unless one lies wholly to one side of the other. The comparisons are strict, so
      // boxes that share just an edge or a corner count as meeting and the index must report them.
      if (!(b.maxX < query.minX || b.minX > query.maxX || b.maxY < query.minY ||
            b.minY > query.maxY)) {
        expected.push_back(i);
      }
    }
    // The order in which the index reports boxes is not part of the contract, so it is sorted
    // away. A box reported twice still fails, as the scan lists each id once.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
  }
}

}  // namespace
}  // namespace maxrnn
