// Several sites chosen together: the branch and bound against every combination
// of a family, the family against the sets that dense sample points win (each
// must lie in a maximal set: the fact the joint optimum rests on), and the joint
// plan against greedy and against the best combination of the sampled sets.
#include "planner/joint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "planner/arrangement.h"
#include "planner/plan.h"

namespace maxrnn {
namespace {

// A reported place at (x, y), nothing else set.
plannedPlace placeAt(double x, double y) {
  plannedPlace p;
  p.x = x;
  p.y = y;
  return p;
}

// The best union of n sets of the family by trying every combination.
double exhaustive(const std::vector<std::vector<int32_t>>& sets, const std::vector<double>& weight,
                  int32_t n) {
  double best = 0;
  std::vector<const std::vector<int32_t>*> chosen;
  std::function<void(size_t)> go = [&](size_t from) {
    best = std::max(best, joint_unionValue(chosen, weight));
    if (static_cast<int32_t>(chosen.size()) == n) return;
    for (size_t j = from; j < sets.size(); ++j) {
      chosen.push_back(&sets[j]);
      go(j + 1);
      chosen.pop_back();
    }
  };
  go(0);
  return best;
}

std::vector<jointSet> familyOf(const std::vector<std::vector<int32_t>>& sets,
                               const std::vector<double>& weight) {
  std::vector<jointSet> family;
  for (size_t i = 0; i < sets.size(); ++i) {
    jointSet s;
    s.clients = sets[i];
    for (const int32_t c : s.clients) s.value += weight[static_cast<size_t>(c)];
    s.face.circle = static_cast<int32_t>(i);
    family.push_back(s);
  }
  return joint_maximal(family, 1);
}

TEST(JointSolve, EqualsEveryCombinationAndNeverBelowGreedy) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    const int32_t clients = 6 + static_cast<int32_t>(seed % 9);
    std::vector<double> weight;
    std::uniform_int_distribution<int32_t> w(0, 6);
    for (int32_t i = 0; i < clients; ++i) {
      weight.push_back(seed % 3 == 0 ? w(rng) * 0.25 : static_cast<double>(w(rng)));
    }
    std::vector<std::vector<int32_t>> sets;
    std::uniform_int_distribution<int32_t> size(1, 5), pick(0, clients - 1);
    for (int32_t s = 0; s < 5 + static_cast<int32_t>(seed % 8); ++s) {
      std::vector<int32_t> set;
      for (int32_t e = size(rng); e > 0; --e) set.push_back(pick(rng));
      std::sort(set.begin(), set.end());
      set.erase(std::unique(set.begin(), set.end()), set.end());
      sets.push_back(set);
    }
    const std::vector<jointSet> family = familyOf(sets, weight);
    std::vector<std::vector<int32_t>> kept;
    for (const jointSet& s : family) kept.push_back(s.clients);
    // Keeping the maximal sets alone loses nothing.
    for (const std::vector<int32_t>& s : sets) {
      EXPECT_TRUE(std::any_of(kept.begin(), kept.end(),
                              [&](const std::vector<int32_t>& t) {
                                return std::includes(t.begin(), t.end(), s.begin(), s.end());
                              }))
          << "seed " << seed;
    }
    for (int32_t n = 1; n <= 4; ++n) {
      const std::string where = "seed " + std::to_string(seed) + " n " + std::to_string(n);
      const double truth = exhaustive(sets, weight, n);
      const jointSolution solved = joint_solve(family, weight, n);
      EXPECT_EQ(solved.total, truth) << where;
      EXPECT_EQ(solved.bound, truth) << where;
      EXPECT_TRUE(solved.optimal) << where;
      EXPECT_LE(static_cast<int32_t>(solved.chosen.size()), n) << where;
      std::vector<const std::vector<int32_t>*> chosen;
      for (const int32_t j : solved.chosen) chosen.push_back(&family[size_t(j)].clients);
      EXPECT_EQ(joint_unionValue(chosen, weight), solved.total) << where;
      // A total had already is beaten or matched, never lost.
      const jointSolution seeded = joint_solve(family, weight, n, truth);
      EXPECT_EQ(seeded.bound, truth) << where;
      // Leaving out the sets below a value keeps the bound above the optimum.
      const double below = family[family.size() / 2].value;
      std::vector<jointSet> top;
      for (const jointSet& s : family) {
        if (s.value >= below) top.push_back(s);
      }
      const jointSolution cut = joint_solve(top, weight, n, -1, INFINITY, below);
      EXPECT_LE(cut.total, truth) << where;
      EXPECT_GE(cut.bound, truth) << where;
      if (cut.optimal) {
        EXPECT_EQ(cut.total, truth) << where;
      }
    }
  }
}

TEST(JointSolve, ATimeLimitKeepsABoundAboveTheOptimum) {
  std::mt19937 rng(7);
  std::vector<double> weight(300);
  std::uniform_real_distribution<double> u(0, 1);
  for (double& w : weight) w = std::floor(u(rng) * 100);
  std::vector<jointSet> family;
  std::uniform_int_distribution<int32_t> pick(0, 299);
  for (int32_t s = 0; s < 400; ++s) {
    jointSet set;
    for (int32_t e = 0; e < 30; ++e) set.clients.push_back(pick(rng));
    std::sort(set.clients.begin(), set.clients.end());
    set.clients.erase(std::unique(set.clients.begin(), set.clients.end()), set.clients.end());
    for (const int32_t c : set.clients) set.value += weight[size_t(c)];
    set.face.circle = s;
    family.push_back(set);
  }
  family = joint_maximal(family, 1);
  const jointSolution full = joint_solve(family, weight, 4);
  const jointSolution cut = joint_solve(family, weight, 4, -1, 1e-9);
  ASSERT_TRUE(full.optimal);
  EXPECT_LE(cut.total, full.total);
  EXPECT_GE(cut.bound, full.total);
  EXPECT_GE(cut.bound, cut.total);
}

struct pointCase {
  std::string name;
  std::vector<planPoint> objects, sites;
  int32_t k = 1;
  bool ties = false;
  double cap = INFINITY;
  std::vector<double> weights;  // empty: 1 each
  bool grid = false;
};

std::vector<pointCase> pointCases() {
  std::vector<pointCase> out;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 100);
    pointCase c;
    c.name = "uniform" + std::to_string(seed);
    for (int32_t i = 0; i < 18; ++i) c.objects.push_back({u(rng), u(rng)});
    for (int32_t i = 0; i < 5; ++i) c.sites.push_back({u(rng), u(rng)});
    c.k = seed % 4 == 0 ? 2 : 1;
    c.ties = seed % 2 == 0;
    if (seed % 3 == 0) c.cap = 25;
    if (seed % 3 == 1) {
      std::uniform_int_distribution<int32_t> w(0, 4);
      for (size_t i = 0; i < c.objects.size(); ++i) c.weights.push_back(w(rng) * 0.5);
    }
    out.push_back(c);
  }
  // Integer grids: coincident clients and circles, clients on sites, circles
  // through several grid points.
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    std::mt19937 rng(100 + seed);
    std::uniform_int_distribution<int32_t> u(0, 8);
    pointCase c;
    c.name = "grid" + std::to_string(seed);
    for (int32_t i = 0; i < 14; ++i) c.objects.push_back({double(u(rng)), double(u(rng))});
    for (int32_t i = 0; i < 4; ++i) c.sites.push_back({double(u(rng)), double(u(rng))});
    c.objects.push_back(c.sites[0]);
    c.objects.push_back(c.objects[0]);
    c.objects.push_back(c.objects[1]);
    c.k = seed % 3 == 0 ? 2 : 1;
    c.ties = seed % 2 == 1;
    if (seed % 4 == 0) c.cap = 3;
    if (seed % 4 == 1) {
      std::uniform_int_distribution<int32_t> w(0, 3);
      for (size_t i = 0; i < c.objects.size(); ++i) c.weights.push_back(w(rng));
    }
    c.grid = true;
    out.push_back(c);
  }
  return out;
}

// A few crowds far apart, each about its own sites, with whole weights: clusters
// that share no set, so the spread bound has something to spread over.
std::vector<pointCase> crowdCases() {
  std::vector<pointCase> out;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(200 + seed);
    std::normal_distribution<double> spread(0, 3);
    std::uniform_int_distribution<int32_t> w(1, 5);
    pointCase c;
    c.name = "crowds" + std::to_string(seed);
    const int32_t crowds = 2 + static_cast<int32_t>(seed % 3);
    for (int32_t k = 0; k < crowds; ++k) {
      const planPoint centre{100.0 * k, 50.0 * (k % 2)};
      for (int32_t i = 0; i < 5 + static_cast<int32_t>((seed + k) % 4); ++i) {
        c.objects.push_back({centre.x + spread(rng), centre.y + spread(rng)});
        c.weights.push_back(w(rng));
      }
      c.sites.push_back({centre.x + spread(rng), centre.y + spread(rng)});
      c.sites.push_back({centre.x + spread(rng), centre.y + spread(rng)});
    }
    c.ties = seed % 2 == 0;
    c.k = seed == 3 ? 2 : 1;
    out.push_back(c);
  }
  // Rows of clients 0.8 apart under circles of radius 1, one row far from the
  // other: one place wins three neighbours, and the best pair in a row takes two
  // sets each worth less than the best single one; in the third, the best two
  // sets overlap and the best pair takes one of them and a set that meets the other.
  for (const std::vector<double>& row :
       {std::vector<double>{1, 2, 1, 2, 1}, std::vector<double>{1, 2, 2, 2, 2, 1},
        std::vector<double>{1, 10, 10, 10, 10, 8, 10}}) {
    pointCase c;
    c.name = "crowds-rows" + std::to_string(row.size());
    for (const double at : {0.0, 50.0}) {
      for (size_t i = 0; i < row.size(); ++i) {
        c.objects.push_back({at + 0.8 * double(i), 0});
        c.weights.push_back(row[i] + (at > 0 ? 1 : 0));
      }
    }
    c.sites = {{25, 100}};
    c.cap = 1;
    out.push_back(c);
  }
  return out;
}

// The cases above and the crowds.
std::vector<pointCase> everyCase() {
  std::vector<pointCase> cases = pointCases();
  for (const pointCase& c : crowdCases()) cases.push_back(c);
  return cases;
}

// The clients of positive weight a place at q wins, ascending.
std::vector<int32_t> wonAt(const pointCase& c, const planCircles& circles,
                           const std::vector<double>& weight, planPoint q) {
  std::vector<int32_t> won;
  for (size_t i = 0; i < c.objects.size(); ++i) {
    if (weight[i] > 0 && plan_wins(q, c.objects[i], circles.span[i], c.ties)) {
      won.push_back(static_cast<int32_t>(i));
    }
  }
  return won;
}

// Centres, sites, every crossing of two circles and points about it in many
// directions at several distances, and for integer data a fine grid.
std::vector<planPoint> samplePoints(const pointCase& c, const std::vector<double>& radius) {
  std::vector<planPoint> out(c.objects);
  out.insert(out.end(), c.sites.begin(), c.sites.end());
  for (size_t i = 0; i < c.objects.size(); ++i) {
    for (size_t j = i + 1; j < c.objects.size(); ++j) {
      const planPoint a = c.objects[i], b = c.objects[j];
      const double ra = radius[i], rb = radius[j];
      const double d = plan_distance(a, b);
      if (d == 0 || d > ra + rb || d < std::abs(ra - rb)) continue;
      const double along = (d * d + ra * ra - rb * rb) / (2 * d);
      const double h = std::sqrt(std::max(0.0, ra * ra - along * along));
      const double ux = (b.x - a.x) / d, uy = (b.y - a.y) / d;
      for (const double side : {-1.0, 1.0}) {
        const planPoint v{a.x + along * ux - side * h * uy, a.y + along * uy + side * h * ux};
        out.push_back(v);
        for (int32_t t = 0; t < 24; ++t) {
          const double angle = t * 2 * M_PI / 24 + 0.01;
          for (const double step : {1e-2, 1e-5}) {
            const double s = step * std::min(ra, rb);
            out.push_back({v.x + s * std::cos(angle), v.y + s * std::sin(angle)});
          }
        }
      }
    }
  }
  if (c.grid) {
    for (double x = -4; x <= 12; x += 0.25) {
      for (double y = -4; y <= 12; y += 0.25) out.push_back({x, y});
    }
  }
  return out;
}

arrangement arrangementOf(const pointCase& c, const planCircles& circles,
                          const std::vector<double>& weight) {
  std::vector<planBox> boxes;
  for (size_t i = 0; i < c.objects.size(); ++i) {
    boxes.push_back(circleBox(c.objects[i], circles.radius[i]));
  }
  arrangement a;
  a.objects = &c.objects;
  a.radius = circles.radius;
  arrangement_setSpans(a, std::vector<planSpan>(circles.span));
  a.weight = weight;
  a.taken.assign(c.objects.size(), false);
  a.wholeWeights = arrangement_wholeWeights(weight);
  a.ties = c.ties;
  a.index = boxIndex(boxes);
  return a;
}

// A plan of n places, greedy, for the case's data and rules.
planParameters placesOf(const pointCase& c, int32_t n) {
  planParameters params;
  params.k = c.k;
  params.ties = c.ties;
  params.maxRadius = c.cap;
  params.weights = c.weights;
  params.mode = planMode::places;
  params.places = n;
  return params;
}

TEST(JointFamily, EverySampledPointsSetLiesInAMaximalSet) {
  for (const pointCase& c : pointCases()) {
    const planCircles circles = plan_circles(c.objects, c.sites, c.k, c.cap, 1);
    const std::vector<double> weight =
        c.weights.empty() ? std::vector<double>(c.objects.size(), 1.0) : c.weights;
    const arrangement a = arrangementOf(c, circles, weight);
    const std::vector<jointSet> family = joint_family(a, c.sites);
    // Each set is won somewhere: at its witness, exactly.
    for (const jointSet& s : family) {
      const planPoint q = s.site >= 0 ? c.sites[size_t(s.site)] : [&] {
        const placeCandidate w = faceWitnessOf(a, s.face, s.value);
        return planPoint{w.x, w.y};
      }();
      // A meeting point may lie at no double point: the witness then wins less.
      const std::vector<int32_t> won = wonAt(c, circles, weight, q);
      if (s.face.point && s.site < 0) {
        EXPECT_TRUE(std::includes(s.clients.begin(), s.clients.end(), won.begin(), won.end()))
            << c.name;
        continue;
      }
      EXPECT_EQ(won, s.clients) << c.name;
    }
    for (const planPoint& q : samplePoints(c, circles.radius)) {
      const std::vector<int32_t> won = wonAt(c, circles, weight, q);
      if (won.empty()) continue;
      EXPECT_TRUE(std::any_of(family.begin(), family.end(),
                              [&](const jointSet& s) {
                                return std::includes(s.clients.begin(), s.clients.end(),
                                                     won.begin(), won.end());
                              }))
          << c.name << " at " << q.x << " " << q.y;
    }
  }
}

TEST(JointPlan, OptimalNeverBelowGreedyAndAtLeastEverySampledCombination) {
  for (const pointCase& c : everyCase()) {
    const planCircles circles = plan_circles(c.objects, c.sites, c.k, c.cap, 1);
    const std::vector<double> weight =
        c.weights.empty() ? std::vector<double>(c.objects.size(), 1.0) : c.weights;
    std::vector<std::vector<int32_t>> sampled;
    for (const planPoint& q : samplePoints(c, circles.radius)) {
      sampled.push_back(wonAt(c, circles, weight, q));
    }
    std::sort(sampled.begin(), sampled.end());
    sampled.erase(std::unique(sampled.begin(), sampled.end()), sampled.end());
    std::vector<std::vector<int32_t>> maximal;
    for (const jointSet& s : familyOf(sampled, weight)) maximal.push_back(s.clients);
    for (int32_t n = 2; n <= 3; ++n) {
      const std::string where = c.name + " n " + std::to_string(n);
      planParameters params = placesOf(c, n);
      params.threads = 1 + (n % 2) * 3;
      const planResult greedy = plan(c.objects, c.sites, params);
      params.joint = true;
      const planResult joint = plan(c.objects, c.sites, params);
      EXPECT_TRUE(joint.joint) << where;
      EXPECT_EQ(joint.greedyTotal, greedy.total) << where;
      EXPECT_GE(joint.total, greedy.total) << where;
      EXPECT_TRUE(joint.optimal) << where;
      EXPECT_EQ(joint.bound, joint.total) << where;
      EXPECT_GE(joint.total, exhaustive(maximal, weight, n)) << where;
      // Each place lists only what no earlier one wins, and total is their sum.
      std::vector<int32_t> seen;
      double sum = 0;
      for (const plannedPlace& p : joint.places) {
        for (const int32_t o : p.objects) {
          EXPECT_FALSE(std::binary_search(seen.begin(), seen.end(), o)) << where;
          EXPECT_TRUE(plan_wins({p.x, p.y}, c.objects[size_t(o)], circles.span[size_t(o)], c.ties))
              << where;
        }
        seen.insert(seen.end(), p.objects.begin(), p.objects.end());
        std::sort(seen.begin(), seen.end());
        sum += p.value;
      }
      EXPECT_EQ(joint.total, sum) << where;
    }
  }
}

// Under a least site distance the sampled points that keep it (those on the disks'
// edges too) give the sets: the joint places keep it and win at least every
// combination of them, and never less than greedy under the same rule.
TEST(JointPlan, UnderALeastSiteDistanceAtLeastEveryAllowedCombination) {
  for (const pointCase& c : pointCases()) {
    const double d = c.grid ? 2 : 9;
    const planCircles circles = plan_circles(c.objects, c.sites, c.k, c.cap, 1);
    const std::vector<double> weight =
        c.weights.empty() ? std::vector<double>(c.objects.size(), 1.0) : c.weights;
    const auto allowed = [&](planPoint q) {
      for (const planPoint& s : c.sites) {
        if (!plan_wins(q, s, planSpan_ofCap(d), true)) continue;
        if (!plan_onCircle(q, s, planSpan_ofCap(d))) return false;
      }
      return true;
    };
    std::vector<planPoint> points = samplePoints(c, circles.radius);
    for (const planPoint& s : c.sites) {
      for (int32_t t = 0; t < 96; ++t) {
        const double angle = t * 2 * M_PI / 96;
        for (const double r : {d, d * (1 + 1e-9), d * 1.01}) {
          points.push_back({s.x + r * std::cos(angle), s.y + r * std::sin(angle)});
        }
      }
    }
    std::vector<std::vector<int32_t>> sampled;
    for (const planPoint& q : points) {
      if (allowed(q)) sampled.push_back(wonAt(c, circles, weight, q));
    }
    std::sort(sampled.begin(), sampled.end());
    sampled.erase(std::unique(sampled.begin(), sampled.end()), sampled.end());
    std::vector<std::vector<int32_t>> maximal;
    for (const jointSet& s : familyOf(sampled, weight)) maximal.push_back(s.clients);
    const std::string where = c.name;
    planParameters params = placesOf(c, 2);
    params.minSiteDistance = d;
    const planResult greedy = plan(c.objects, c.sites, params);
    params.joint = true;
    const planResult joint = plan(c.objects, c.sites, params);
    EXPECT_GE(joint.total, greedy.total) << where;
    EXPECT_TRUE(joint.optimal) << where;
    EXPECT_GE(joint.total, exhaustive(maximal, weight, 2)) << where;
    for (const plannedPlace& p : joint.places) EXPECT_TRUE(allowed({p.x, p.y})) << where;
  }
}

// Two crowds, each best won by one site in its middle, and between them a place
// that wins the most of both's edges: greedy takes the middle first and loses.
TEST(JointPlan, BeatsGreedyWhereTheBestSingleSiteSpoilsThePair) {
  planParameters params;
  params.mode = planMode::places;
  params.places = 2;
  params.maxRadius = 1;
  // Five clients on a line, 0.8 apart, a far site: circles of radius 1. One place
  // wins three neighbours at most; the middle three weigh most (5), and after them
  // the two ends are 3.2 apart (6 in all), where two places beside the middle win
  // every client (7).
  std::vector<planPoint> objects;
  std::vector<double> weights;
  for (const double x : {-1.6, -0.8, 0.0, 0.8, 1.6}) {
    objects.push_back({x, 0});
    weights.push_back(std::abs(x) == 0.8 ? 2 : 1);
  }
  const std::vector<planPoint> sites = {{100, 100}};
  params.weights = weights;
  const planResult greedy = plan(objects, sites, params);
  params.joint = true;
  const planResult joint = plan(objects, sites, params);
  EXPECT_EQ(greedy.total, 6);
  EXPECT_EQ(joint.total, 7);
  EXPECT_TRUE(joint.optimal);
  EXPECT_EQ(joint.greedyTotal, greedy.total);
  EXPECT_LT(greedy.total, joint.total);
}

// Every set a point wins lies in one cluster, and the bound got by spreading the
// places over the clusters never falls below the best combination of the maximal
// sets; for one place it is that best exactly (the best of the clusters' bests).
TEST(JointClusters, EachSetInOneClusterAndTheSpreadBoundHoldsTheOptimum) {
  for (const pointCase& c : everyCase()) {
    const planCircles circles = plan_circles(c.objects, c.sites, c.k, c.cap, 1);
    const std::vector<double> weight =
        c.weights.empty() ? std::vector<double>(c.objects.size(), 1.0) : c.weights;
    arrangement a = arrangementOf(c, circles, weight);
    int32_t count = 0;
    const std::vector<int32_t> cluster = joint_components(a, weight, &count);
    const std::vector<jointSet> family = joint_family(a, c.sites);
    std::vector<std::vector<int32_t>> maximal;
    for (const jointSet& s : family) {
      maximal.push_back(s.clients);
      for (const int32_t o : s.clients) {
        EXPECT_EQ(cluster[size_t(o)], cluster[size_t(s.clients.front())]) << c.name;
      }
    }
    if (c.name.rfind("crowds", 0) == 0) {
      EXPECT_GE(count, 2) << c.name;
    }
    for (int32_t n = 1; n <= 3; ++n) {
      const std::string where = c.name + " n " + std::to_string(n);
      planParameters params = placesOf(c, n);
      params.threads = 1;
      const planResult greedy = plan(c.objects, c.sites, params);
      // The greatest gain after each greedy place, and after the last.
      std::vector<double> gains;
      for (const plannedPlace& p : greedy.places) gains.push_back(p.exactValue);
      for (const plannedPlace& p : greedy.places) {
        for (const int32_t o : p.objects) a.weight[size_t(o)] = 0;
      }
      gains.push_back(std::max(0.0, bestPlace(a, c.sites).exactValue));
      a.weight = weight;
      a.threads = 1 + (n % 2) * 3;  // the walks' threads change no bound
      const double optimum = exhaustive(maximal, weight, n);
      const double bound =
          joint_componentBound(a, c.sites, weight, n, greedy.places, gains, -1, INFINITY);
      EXPECT_EQ(a.weight, weight) << where;
      if (count <= 1) {
        EXPECT_EQ(bound, INFINITY) << where;
        continue;
      }
      EXPECT_GE(bound, optimum) << where;
      if (n == 1) {
        EXPECT_EQ(bound, optimum) << where;
      }
      // Stopping once the bound reaches a total had keeps it above the optimum.
      const double early =
          joint_componentBound(a, c.sites, weight, n, greedy.places, gains, greedy.total, INFINITY);
      EXPECT_GE(early, optimum) << where;
      // So does a time limit that stops it before any walk.
      EXPECT_GE(joint_componentBound(a, c.sites, weight, n, greedy.places, gains, -1, 0), optimum)
          << where;
    }
  }
}

// With a separation the places anywhere are the answer only where they keep it;
// else greedy's places kept apart, under the same bound. Against a brute force
// over a grid and the sets' witnesses: the places keep the separation exactly and
// win what they list, and the bound holds every combination of apart points.
TEST(JointPlan, ApartPlacesKeepTheSeparationUnderABoundOfEveryApartCombination) {
  int32_t kept = 0, apart = 0;
  for (const pointCase& c : pointCases()) {
    const planCircles circles = plan_circles(c.objects, c.sites, c.k, c.cap, 1);
    const std::vector<double> weight =
        c.weights.empty() ? std::vector<double>(c.objects.size(), 1.0) : c.weights;
    const arrangement a = arrangementOf(c, circles, weight);
    std::vector<planPoint> points;
    for (const jointSet& s : joint_family(a, c.sites)) {
      if (s.site >= 0) {
        points.push_back(c.sites[size_t(s.site)]);
      } else {
        const placeCandidate w = faceWitnessOf(a, s.face, s.value);
        points.push_back({w.x, w.y});
      }
    }
    const double lo = c.grid ? -4 : -10, hi = c.grid ? 12 : 110, step = c.grid ? 1 : 10;
    for (double x = lo; x <= hi; x += step) {
      for (double y = lo; y <= hi; y += step) points.push_back({x, y});
    }
    std::vector<uint32_t> mask;
    for (const planPoint& q : points) {
      uint32_t m = 0;
      for (const int32_t o : wonAt(c, circles, weight, q)) m |= uint32_t{1} << o;
      mask.push_back(m);
    }
    const auto valueOf = [&](uint32_t m) {
      double v = 0;
      for (size_t o = 0; o < weight.size(); ++o) v += (m >> o & 1) ? weight[o] : 0;
      return v;
    };
    for (const double d : c.grid ? std::vector<double>{0.5, 3, 8} : std::vector<double>{5, 30}) {
      const auto far = [&](size_t i, size_t j) {
        return joint_apart({placeAt(points[i].x, points[i].y), placeAt(points[j].x, points[j].y)}, d);
      };
      for (int32_t n = 2; n <= 3; ++n) {
        const std::string where = c.name + " n " + std::to_string(n) + " d " + std::to_string(d);
        // The brute force: the best union of n points pairwise d apart (or fewer).
        double best = 0;
        for (size_t i = 0; i < points.size(); ++i) {
          best = std::max(best, valueOf(mask[i]));
          for (size_t j = i + 1; j < points.size(); ++j) {
            if ((mask[j] & ~mask[i]) == 0 || !far(i, j)) continue;
            best = std::max(best, valueOf(mask[i] | mask[j]));
            for (size_t l = j + 1; n == 3 && l < points.size(); ++l) {
              if ((mask[l] & ~(mask[i] | mask[j])) == 0 || !far(i, l) || !far(j, l)) continue;
              best = std::max(best, valueOf(mask[i] | mask[j] | mask[l]));
            }
          }
        }
        planParameters params = placesOf(c, n);
        params.separation = d;
        const planResult greedy = plan(c.objects, c.sites, params);
        params.joint = true;
        params.threads = 1 + (n % 2) * 3;
        const planResult joint = plan(c.objects, c.sites, params);
        EXPECT_TRUE(joint_apart(joint.places, d)) << where;
        EXPECT_GE(joint.bound, best) << where;
        EXPECT_GE(joint.bound, joint.total) << where;
        EXPECT_GE(joint.total, greedy.total) << where;
        EXPECT_EQ(joint.greedyTotal, greedy.total) << where;
        EXPECT_EQ(joint.optimal, joint.total >= joint.bound) << where;
        // Joint places that keep the separation are the best of all.
        if (!joint.jointApart) {
          EXPECT_TRUE(joint.optimal) << where;
          EXPECT_GE(joint.total, best) << where;
        } else {
          EXPECT_EQ(joint.total, greedy.total) << where;
        }
        (joint.jointApart ? apart : kept) += 1;
        std::vector<int32_t> seen;
        double sum = 0;
        for (const plannedPlace& p : joint.places) {
          for (const int32_t o : p.objects) {
            EXPECT_FALSE(std::binary_search(seen.begin(), seen.end(), o)) << where;
            EXPECT_TRUE(
                plan_wins({p.x, p.y}, c.objects[size_t(o)], circles.span[size_t(o)], c.ties))
                << where;
          }
          seen.insert(seen.end(), p.objects.begin(), p.objects.end());
          std::sort(seen.begin(), seen.end());
          sum += p.value;
        }
        EXPECT_EQ(joint.total, sum) << where;
      }
    }
  }
  // Both answers were exercised.
  EXPECT_GT(kept, 0);
  EXPECT_GT(apart, 0);
}

// The line of five: the joint pair lies about 1.6 apart. A small separation keeps
// it (7, proved); a wide one leaves greedy's middle three alone, under the bound 7.
TEST(JointPlan, ASeparationKeepsOrSetsAsideTheJointPair) {
  planParameters params;
  params.mode = planMode::places;
  params.places = 2;
  params.maxRadius = 1;
  params.joint = true;
  std::vector<planPoint> objects;
  for (const double x : {-1.6, -0.8, 0.0, 0.8, 1.6}) {
    objects.push_back({x, 0});
    params.weights.push_back(std::abs(x) == 0.8 ? 2 : 1);
  }
  const std::vector<planPoint> sites = {{100, 100}};
  params.separation = 0.01;
  const planResult near = plan(objects, sites, params);
  EXPECT_FALSE(near.jointApart);
  EXPECT_EQ(near.total, 7);
  EXPECT_TRUE(near.optimal);
  params.separation = 100;
  const planResult far = plan(objects, sites, params);
  EXPECT_TRUE(far.jointApart);
  EXPECT_EQ(far.total, 5);
  EXPECT_EQ(far.greedyTotal, 5);
  EXPECT_EQ(far.bound, 7);
  EXPECT_FALSE(far.optimal);
  // Places exactly the separation apart keep it.
  EXPECT_TRUE(joint_apart({placeAt(0, 0), placeAt(3, 4)}, 5));
  EXPECT_FALSE(joint_apart({placeAt(0, 0), placeAt(3, 4)}, std::nextafter(5.0, 6.0)));
}

TEST(JointPlan, RefusesJointWithoutPlacesAndATimeLimitNotAbove0) {
  const std::vector<planPoint> objects = {{0, 0}}, sites = {{1, 0}};
  planParameters params;
  params.joint = true;
  EXPECT_THROW((void)plan(objects, sites, params), std::exception);
  params.mode = planMode::places;
  params.timeLimit = 0;
  EXPECT_THROW((void)plan(objects, sites, params), std::exception);
}

}  // namespace
}  // namespace maxrnn
