// The walk's fast paths against the plain walk: visiting the circles leaf by leaf,
// leaving out leaves below the bar and circles that repeat an earlier one, must
// choose the very candidate (place, value, margin, order, exact value) the plain
// walk over every circle chooses, at every thread count, for the whole plan and
// for a tile's part of it.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "planner/arrangement.h"
#include "planner/boxIndex.h"
#include "planner/exact.h"
#include "planner/plan.h"

namespace maxrnn {
namespace {

struct walkFixture {
  std::string name;
  std::vector<planPoint> objects, sites;
  std::vector<double> weights;  // empty: 1 each
};

std::vector<walkFixture> fixtures() {
  std::vector<walkFixture> all;
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0, 1000);
  {
    walkFixture f{"uniform", {}, {}, {}};
    for (int32_t i = 0; i < 700; ++i) f.objects.push_back({u(rng), u(rng)});
    for (int32_t i = 0; i < 60; ++i) f.sites.push_back({u(rng), u(rng)});
    all.push_back(f);
    // Weights that are not whole: sums depend on their order, and no circle
    // counts as a repeat.
    std::uniform_int_distribution<int32_t> w(0, 7);
    for (size_t i = 0; i < f.objects.size(); ++i) f.weights.push_back(w(rng) * 0.3);
    f.name = "uniform weighted";
    all.push_back(f);
  }
  {
    // Clients on a line, served from both ends: every circle crosses most others,
    // walks of over a thousand crossings.
    walkFixture f{"line", {}, {{-10, 5}, {700, -7}, {0, 0}}, {}};
    for (int32_t i = 0; i < 700; ++i) f.objects.push_back({double(i), 0});
    all.push_back(f);
  }
  {
    // Clients on one circle around the site at its centre: every circle passes
    // through that site.
    walkFixture f{"circle", {}, {{-10, 5}, {700, -7}, {0, 0}}, {}};
    for (int32_t i = 0; i < 240; ++i) {
      const double t = 2 * std::numbers::pi * i / 240;
      f.objects.push_back({100 * std::cos(t), 100 * std::sin(t)});
    }
    all.push_back(f);
  }
  {
    // Repeated clients in runs and scattered, among others: the repeats of one
    // circle, weights equal or not.
    walkFixture f{"repeats", {}, {}, {}};
    for (int32_t i = 0; i < 60; ++i) f.objects.push_back({1.5, 2.5});
    for (int32_t i = 0; i < 80; ++i) {
      const planPoint p{std::round(u(rng) / 50), std::round(u(rng) / 50)};
      f.objects.push_back(p);
      if (i % 3 == 0) f.objects.push_back(p);
      if (i % 7 == 0) f.objects.insert(f.objects.begin(), p);
    }
    for (int32_t i = 0; i < 12; ++i) {
      f.sites.push_back({std::round(u(rng) / 50), std::round(u(rng) / 50)});
    }
    all.push_back(f);
    std::uniform_int_distribution<int32_t> w(1, 2);
    for (size_t i = 0; i < f.objects.size(); ++i) f.weights.push_back(w(rng));
    f.name = "repeats weighted";
    all.push_back(f);
  }
  {
    walkFixture f{"coincident", {}, {{-10, 5}, {700, -7}, {0, 0}}, {}};
    for (int32_t i = 0; i < 400; ++i) f.objects.push_back({1.5, 2.5});
    all.push_back(f);
  }
  return all;
}

arrangement arrange(const walkFixture& f, bool ties, int32_t threads) {
  planCircles circles = plan_circles(f.objects, f.sites, 1, INFINITY, threads);
  arrangement a;
  a.objects = &f.objects;
  a.radius = std::move(circles.radius);
  arrangement_setSpans(a, std::move(circles.span));
  a.weight = f.weights.empty() ? std::vector<double>(f.objects.size(), 1.0) : f.weights;
  a.taken.assign(f.objects.size(), false);
  a.wholeWeights = arrangement_wholeWeights(a.weight);
  a.ties = ties;
  std::vector<planBox> boxes;
  for (size_t i = 0; i < f.objects.size(); ++i)
    boxes.push_back(circleBox(f.objects[i], a.radius[i]));
  a.index = boxIndex(boxes);
  a.threads = threads;
  return a;
}

bool samePoint(planPoint p, planPoint q) {
  return std::bit_cast<uint64_t>(p.x) == std::bit_cast<uint64_t>(q.x) &&
         std::bit_cast<uint64_t>(p.y) == std::bit_cast<uint64_t>(q.y);
}

void expectSame(const placeCandidate& fast, const placeCandidate& plain, const std::string& where) {
  EXPECT_EQ(std::bit_cast<uint64_t>(fast.x), std::bit_cast<uint64_t>(plain.x)) << where;
  EXPECT_EQ(std::bit_cast<uint64_t>(fast.y), std::bit_cast<uint64_t>(plain.y)) << where;
  EXPECT_EQ(fast.value, plain.value) << where;
  EXPECT_EQ(fast.margin, plain.margin) << where;
  EXPECT_EQ(fast.order, plain.order) << where;
  EXPECT_EQ(fast.exactValue, plain.exactValue) << where;
}

// The plain walk on one thread against the leaves on several, for the whole plan,
// with clients taken, with ruled-out disks, and for a tile's own circles.
TEST(PlanBestLeaves, ChooseWhatThePlainWalkChooses) {
  for (const walkFixture& f : fixtures()) {
    for (const bool ties : {false, true}) {
      arrangement a = arrange(f, ties, 1);
      const size_t n = f.objects.size();
      std::vector<bool> walked(n);
      std::vector<int64_t> order(n), siteOrder(f.sites.size());
      for (size_t i = 0; i < n; ++i) {
        walked[i] = i % 3 != 0;
        order[i] = 2 * static_cast<int64_t>(i) + 5;
      }
      for (size_t s = 0; s < siteOrder.size(); ++s) siteOrder[s] = 2 * static_cast<int64_t>(n + s);
      for (const int32_t stage : {0, 1, 2, 3}) {
        const std::string where =
            f.name + (ties ? " ties" : "") + " stage " + std::to_string(stage);
        if (stage == 1) {
          // Clients an earlier place took weigh nothing.
          for (size_t i = 0; i < n; i += 4) {
            a.taken[i] = true;
            a.weight[i] = 0;
          }
        }
        if (stage == 2) {
          arrangement_exclude(a, f.objects[n / 2], 40);
          arrangement_exclude(a, f.objects[n / 3], 40);
          arrangement_indexExcluded(a);
        }
        walkChoice plain, fast;
        plain.plain = true;
        if (stage == 3) {
          for (walkChoice* c : {&plain, &fast}) {
            c->walked = &walked;
            c->order = &order;
            c->siteOrder = &siteOrder;
            c->outsideFallback = false;
          }
        }
        a.threads = 1;
        const placeCandidate expected = bestPlace(a, f.sites, plain);
        for (const int32_t threads : {1, 7}) {
          a.threads = threads;
          expectSame(bestPlace(a, f.sites, fast), expected,
                     where + " threads " + std::to_string(threads));
        }
      }
    }
  }
}

// The whole plan at every thread count: the greedy places on degenerate data, each
// place's set and witness the same.
TEST(PlanBestLeaves, DegeneratePlansAreTheSameOnEveryThreadCount) {
  for (const walkFixture& f : fixtures()) {
    planParameters params;
    params.mode = planMode::places;
    params.places = 3;
    params.weights = f.weights;
    params.threads = 1;
    const planResult one = plan(f.objects, f.sites, params);
    for (const int32_t threads : {3, 8}) {
      params.threads = threads;
      const planResult many = plan(f.objects, f.sites, params);
      ASSERT_EQ(many.places.size(), one.places.size()) << f.name;
      for (size_t i = 0; i < one.places.size(); ++i) {
        EXPECT_EQ(many.places[i].x, one.places[i].x) << f.name;
        EXPECT_EQ(many.places[i].y, one.places[i].y) << f.name;
        EXPECT_EQ(many.places[i].margin, one.places[i].margin) << f.name;
        EXPECT_EQ(many.places[i].objects, one.places[i].objects) << f.name;
      }
    }
  }
}

// The index built on several threads holds the boxes in the one order a stable
// sort by key gives, repeated keys in input order, and finds what it finds on one.
TEST(BoxIndex, BuiltOnThreadsInTheOrderOfOneStableSort) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(0, 1000);
  std::vector<planBox> boxes;
  for (int32_t i = 0; i < 300000; ++i) {
    // A third repeat an earlier box: equal keys across the parts sorted apart.
    if (i % 3 == 2) {
      boxes.push_back(boxes[static_cast<size_t>(rng() % boxes.size())]);
      continue;
    }
    const double x = u(rng), y = u(rng);
    boxes.push_back({x, y, x + u(rng) / 100, y + u(rng) / 100});
  }
  planBox all = boxes[0];
  for (const planBox& b : boxes) {
    all = {std::min(all.minX, b.minX), std::min(all.minY, b.minY), std::max(all.maxX, b.maxX),
           std::max(all.maxY, b.maxY)};
  }
  std::vector<int32_t> expected(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) expected[i] = static_cast<int32_t>(i);
  std::vector<uint64_t> keys;
  for (const planBox& b : boxes) keys.push_back(boxIndex_hilbertKey(b, all));
  std::stable_sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
    return keys[static_cast<size_t>(a)] < keys[static_cast<size_t>(b)];
  });
  for (const int32_t threads : {1, 2, 7}) {
    const boxIndex index(
        static_cast<int64_t>(boxes.size()),
        [&boxes](int64_t i) { return boxes[static_cast<size_t>(i)]; }, threads);
    std::vector<int32_t> order;
    for (int64_t leaf = 0; leaf < index.leafCount(); ++leaf) {
      for (int64_t slot = index.leafBegin(leaf); slot < index.leafEnd(leaf); ++slot) {
        order.push_back(index.idAt(slot));
      }
    }
    EXPECT_EQ(order, expected) << threads << " threads";
    std::vector<int32_t> found;
    index.search({500, 500, 510, 503}, [&found](int32_t id) { found.push_back(id); });
    std::sort(found.begin(), found.end());
    std::vector<int32_t> meeting;
    for (size_t i = 0; i < boxes.size(); ++i) {
      const planBox& b = boxes[i];
      if (!(b.maxX < 500 || b.minX > 510 || b.maxY < 500 || b.minY > 503)) {
        meeting.push_back(static_cast<int32_t>(i));
      }
    }
    EXPECT_EQ(found, meeting) << threads << " threads";
  }
}

// The arrangement keeps a span by its far point where it starts at its centre or is
// a cap: every span must come back to the bit, and a set with any other kind
// (a zero of the other sign, a far point without a number) is kept whole.
TEST(ArrangementSpans, ComeBackToTheBit) {
  const double nan = std::nan("");
  const std::vector<planPoint> objects{{1, 2}, {0, 0}, {-0.0, 0}, {3, 4}};
  const auto bits = [](const planSpan& s) {
    return std::array<uint64_t, 4>{
        std::bit_cast<uint64_t>(s.from.x), std::bit_cast<uint64_t>(s.from.y),
        std::bit_cast<uint64_t>(s.to.x), std::bit_cast<uint64_t>(s.to.y)};
  };
  struct spanCase {
    const char* name;
    planSpan last;  // of objects[3], after three that start at their centres or are caps
    bool compact;
  };
  for (const spanCase& c : std::vector<spanCase>{
           {"from its centre", {{3, 4}, {5, 6}}, true},
           {"a cap", planSpan_ofCap(7), true},
           {"a cap of negative zero", {{-0.0, 0}, {7, 0}}, false},
           {"a cap ending at negative zero", {{0, 0}, {7, -0.0}}, false},
           {"from elsewhere", {{1, 1}, {5, 6}}, false},
           {"to no number", {{3, 4}, {5, nan}}, false},
       }) {
    const std::vector<planSpan> spans{
        {{1, 2}, {2, 2}}, planSpan_ofCap(1), {{-0.0, 0}, {0, 2}}, c.last};
    arrangement a;
    a.objects = &objects;
    arrangement_setSpans(a, std::vector<planSpan>(spans));
    EXPECT_EQ(a.oddSpan.empty(), c.compact) << c.name;
    const std::vector<planSpan> back = arrangement_spans(a);
    ASSERT_EQ(back.size(), spans.size()) << c.name;
    for (size_t i = 0; i < spans.size(); ++i) {
      EXPECT_EQ(bits(back[i]), bits(spans[i])) << c.name << ", span " << i;
      EXPECT_EQ(bits(arrangement_span(a, i)), bits(spans[i])) << c.name << ", span " << i;
    }
  }
}

// The leaves test single-precision boxes first: each must hold its box, never round
// inward, and the exact box must still decide. Boxes a few units in the last place of
// a double apart share their single bounds, and queries end exactly on theirs.
TEST(BoxIndex, SingleBoundsHoldTheBoxAndTheExactOneDecides) {
  const double fine = std::ldexp(1.0, -40);
  for (const double v : {0.0, 1.0, 1 + fine, -(1 + fine), 1e-300, -1e-300, 16777217.0, -16777217.0,
                         3e38, -3e38, 1e39, -1e39, 1e18 + 4096, 1e300 * 1e300, -1e300 * 1e300}) {
    const roughBox r = roughBox_around({v, v, v, v});
    EXPECT_TRUE(r.minX <= v && r.minY <= v && r.maxX >= v && r.maxY >= v) << v;
    EXPECT_TRUE(std::nextafter(r.minX, INFINITY) > v || r.minX == v) << v;
    EXPECT_TRUE(std::nextafter(r.maxX, -INFINITY) < v || r.maxX == v) << v;
  }
  const roughBox none = roughBox_around({NAN, NAN, NAN, NAN});
  EXPECT_TRUE(std::isnan(none.minX) && std::isnan(none.maxY));

  // Apart by a double's few units, and by a float's.
  for (const double step : {fine, std::ldexp(1.0, -23)}) {
    std::vector<planBox> boxes;
    for (int32_t i = 0; i < 400; ++i) {
      const double x = 1 + (i % 20) * step / 2;
      const double y = 3 + (i / 20) * step;
      boxes.push_back({x, y, x + (i % 7) * step, y + (i % 5) * step});
    }
    for (const int32_t threads : {1, 7}) {
      const auto boxOf = [&boxes](int64_t i) { return boxes[static_cast<size_t>(i)]; };
      const boxIndex kept(static_cast<int64_t>(boxes.size()), boxOf, threads);
      const boxIndex bare(static_cast<int64_t>(boxes.size()), boxOf, threads, false);
      for (int32_t q = 0; q < 40; ++q) {
        const double x = 1 + (q % 23) * step / 2;
        const double y = 3 + (q % 19) * step;
        const planBox query{x, y, x + (q % 3) * step, y + (q % 4) * step};
        std::vector<int32_t> expected, found, foundBare;
        for (size_t i = 0; i < boxes.size(); ++i) {
          const planBox& b = boxes[i];
          if (!(b.maxX < query.minX || b.minX > query.maxX || b.maxY < query.minY ||
                b.minY > query.maxY)) {
            expected.push_back(static_cast<int32_t>(i));
          }
        }
        kept.search(query, [&found](int32_t id) { found.push_back(id); });
        bare.searchBy(
            query, [&boxes](int32_t id) { return boxes[static_cast<size_t>(id)]; },
            [&foundBare](int32_t id) { foundBare.push_back(id); });
        EXPECT_EQ(found, foundBare) << q;  // the same boxes in the same order
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected) << q << ", " << threads << " threads";
      }
    }
  }
}

// Many clients are searched along a curve through them: each radius and span is
// what the client alone gives, clustered and repeated clients too.
TEST(PlanRadii, ManyClientsInAnyOrderGetTheirOwnCircles) {
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> u(0, 1000);
  std::normal_distribution<double> spread(0, 3);
  std::vector<planPoint> objects, sites;
  for (int32_t i = 0; i < 40; ++i) sites.push_back({u(rng), u(rng)});
  for (int32_t i = 0; i < 70000; ++i) {
    if (i % 5 == 0) {
      objects.push_back(sites[static_cast<size_t>(i) % sites.size()]);
    } else if (i % 5 == 1) {
      objects.push_back({500 + spread(rng), 500 + spread(rng)});
    } else {
      objects.push_back({u(rng), u(rng)});
    }
  }
  for (const int32_t k : {1, 3}) {
    const planCircles all = plan_circles(objects, sites, k, 200, 7);
    for (size_t i = 0; i < objects.size(); i += 97) {
      const planCircles one = plan_circles({objects[i]}, sites, k, 200, 1);
      EXPECT_EQ(all.radius[i], one.radius[0]) << i;
      EXPECT_TRUE(samePoint(all.span[i].from, one.span[0].from) &&
                  samePoint(all.span[i].to, one.span[0].to))
          << i;
    }
  }
}

// The mirror image of p in the line through c and cj by rationals, and whether
// both its coordinates are doubles.
bool rationalMirror(planPoint p, planPoint c, planPoint cj, planPoint& out) {
  const mpq_class ux = mpq_class(p.x) - mpq_class(c.x), uy = mpq_class(p.y) - mpq_class(c.y);
  const mpq_class nx = mpq_class(cj.x) - mpq_class(c.x), ny = mpq_class(cj.y) - mpq_class(c.y);
  const mpq_class n2 = nx * nx + ny * ny;
  if (sgn(n2) == 0) return false;
  const mpq_class t = 2 * (ux * nx + uy * ny) / n2;
  const mpq_class x = mpq_class(c.x) + t * nx - ux, y = mpq_class(c.y) + t * ny - uy;
  out = {x.get_d(), y.get_d()};
  return mpq_class(out.x) == x && mpq_class(out.y) == y;
}

// The expansions' shortcut gives the rationals' answer, zeros as +0: centres on an
// axis, on a slant, points on the line itself, halves and values far from 1.
TEST(ExactMirror, ShortcutAgreesWithTheRationals) {
  std::vector<std::array<planPoint, 3>> table = {
      {{{5000, -7}, {3, 0}, {9, 0}}},  {{{5000, -7}, {3, 0}, {3, 0}}},
      {{{2, 5}, {0, 0}, {0, 4}}},      {{{1, 2}, {0, 0}, {1, 1}}},
      {{{0, 0}, {-1, 0}, {1, 0}}},     {{{-3, 0}, {1, 0}, {2, 0}}},
      {{{0.5, 0.25}, {0, 0}, {3, 3}}}, {{{1, 0}, {0, 0}, {1, 2}}},
      {{{1e300, 1}, {0, 0}, {1, 0}}},  {{{0.1, 0.2}, {0.3, 0.1}, {0.7, 0.1}}},
      {{{-7, -7}, {0, 0}, {-2, 2}}},   {{{3, 4}, {1e-200, 0}, {1, 0}}},
      {{{-0.0, 5}, {0, 0}, {0, -1}}},
  };
  std::mt19937_64 rng(3);
  std::uniform_int_distribution<int32_t> u(-20, 20);
  for (int32_t i = 0; i < 3000; ++i) {
    const double scale = i % 3 == 0 ? 0.5 : i % 3 == 1 ? 1 : 1024;
    auto point = [&] { return planPoint{u(rng) * scale, u(rng) * scale}; };
    table.push_back({point(), point(), point()});
  }
  for (const auto& [p, c, cj] : table) {
    planPoint expected{-1, -1}, got{-2, -2};
    const bool is = rationalMirror(p, c, cj, expected);
    ASSERT_EQ(exact_mirrorIsDouble(p, c, cj, got), is)
        << p.x << " " << p.y << " " << c.x << " " << cj.x;
    if (!is) continue;
    EXPECT_EQ(std::bit_cast<uint64_t>(got.x), std::bit_cast<uint64_t>(expected.x));
    EXPECT_EQ(std::bit_cast<uint64_t>(got.y), std::bit_cast<uint64_t>(expected.y));
  }
}

// Points on a line parallel to an axis are collinear without expansions; one a
// unit in the last place off it is not, at any scale, down to products of
// coordinates that underflow to 0 in double.
TEST(ExactOrientation, AxisLinesAndTinyScalesAgreeWithTheRationals) {
  std::vector<std::array<planPoint, 3>> table;
  for (const double scale : {1e-200, 0.1, 1.0, 5000.0, 1e17}) {
    for (const double off : {0.0, -0.0, 3.0, -7.5}) {
      const double at = off * scale;
      const double near = std::nextafter(at, INFINITY);
      table.push_back({{{0 * scale, at}, {3 * scale, at}, {-9 * scale, at}}});
      table.push_back({{{at, 1 * scale}, {at, -2 * scale}, {at, 4 * scale}}});
      table.push_back({{{0 * scale, at}, {3 * scale, at}, {-9 * scale, near}}});
      table.push_back({{{at, 1 * scale}, {near, -2 * scale}, {at, 4 * scale}}});
      table.push_back({{{-0.0, at}, {0.0, at}, {2 * scale, at}}});
    }
  }
  for (const auto& [a, b, c] : table) {
    const mpq_class det = (mpq_class(b.x) - mpq_class(a.x)) * (mpq_class(c.y) - mpq_class(a.y)) -
                          (mpq_class(b.y) - mpq_class(a.y)) * (mpq_class(c.x) - mpq_class(a.x));
    EXPECT_EQ(exact_orientation(a, b, c), sgn(det))
        << a.x << " " << a.y << " " << b.x << " " << b.y << " " << c.x << " " << c.y;
  }
}

// A point against a circle where the squares of the distances underflow to 0:
// outside, on and inside, as the rationals say.
TEST(ExactPointVersusCircle, TinyScalesAgreeWithTheRationals) {
  const planSpan span{{0, 0}, {1e-170, 0}};
  for (const double x : {2e-170, 1e-170, 5e-171, 0.0}) {
    const planPoint p{x, 0};
    const mpq_class d = mpq_class(p.x) * mpq_class(p.x) - mpq_class(1e-170) * mpq_class(1e-170);
    EXPECT_EQ(exact_pointVersusCircle(p, {0, 0}, span), sgn(d)) << x;
    EXPECT_EQ(exact_pointVersusCircle({0, x}, {0, 0}, span), sgn(d)) << x;
  }
}

}  // namespace
}  // namespace maxrnn
