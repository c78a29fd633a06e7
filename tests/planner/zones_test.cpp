// Zones: small cases worked by hand (a disk, a lens and a union, a ring of disks
// with a hole, a disk cut by a site's ruled-out disk), and random cases against a
// recount at sample points inside and outside, away from a band about the circles
// where the chords may stray from the arcs.
#include "planner/zones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "planner/plan.h"

namespace maxrnn {
namespace {

// In the zone: inside an outer ring and none of its holes.
bool inZone(const planZone& zone, planPoint p) {
  for (const auto& polygon : zone.polygons) {
    if (!zone_ringHolds(polygon.front(), p)) continue;
    bool inHole = false;
    for (size_t h = 1; h < polygon.size(); ++h) inHole = inHole || zone_ringHolds(polygon[h], p);
    if (!inHole) return true;
  }
  return false;
}

// Every ring closed, outer rings counter-clockwise, holes clockwise, and the
// polygons' area the zone's within the chords' error: each chord of a ring leaves
// out at most its length times 1e-3 of the greatest radius.
void expectWellFormed(const planZone& zone, const std::string& where, double radius = 1) {
  double area = 0;
  double perimeter = 0;
  for (const auto& polygon : zone.polygons) {
    ASSERT_FALSE(polygon.empty()) << where;
    for (size_t r = 0; r < polygon.size(); ++r) {
      const std::vector<planPoint>& ring = polygon[r];
      ASSERT_GE(ring.size(), 4u) << where;
      for (size_t i = 0; i + 1 < ring.size(); ++i) perimeter += plan_distance(ring[i], ring[i + 1]);
      EXPECT_EQ(ring.front().x, ring.back().x) << where;
      EXPECT_EQ(ring.front().y, ring.back().y) << where;
      const double a = zone_ringArea(ring);
      if (r == 0) {
        EXPECT_GT(a, 0) << where << " outer ring";
      } else {
        EXPECT_LT(a, 0) << where << " hole";
      }
      area += a;
    }
  }
  EXPECT_NEAR(area, zone.area, perimeter * 1e-3 * radius + 1e-12) << where;
}

planParameters zoneParameters(std::vector<double> fractions, double cap) {
  planParameters params;
  params.maxRadius = cap;
  params.zones = std::move(fractions);
  return params;
}

TEST(PlanZones, ADiskALensAndAUnionByHand) {
  const std::vector<planPoint> sites = {{100, 100}};
  {
    const planResult one = plan({{0, 0}}, sites, zoneParameters({1}, 1));
    ASSERT_EQ(one.zones.size(), 1u);
    const planZone& z = one.zones[0];
    EXPECT_EQ(z.minValue, 1);
    ASSERT_EQ(z.polygons.size(), 1u);
    ASSERT_EQ(z.polygons[0].size(), 1u);
    EXPECT_NEAR(z.area, M_PI, 1e-12);
    EXPECT_NEAR(z.across, 2, 2e-3);
    // Every vertex on the circle, and no chord farther than 1e-3 from it.
    const std::vector<planPoint>& ring = z.polygons[0][0];
    for (size_t i = 0; i + 1 < ring.size(); ++i) {
      EXPECT_NEAR(plan_distance(ring[i], {0, 0}), 1, 1e-12);
      const planPoint mid{(ring[i].x + ring[i + 1].x) / 2, (ring[i].y + ring[i + 1].y) / 2};
      EXPECT_GE(plan_distance(mid, {0, 0}), 1 - 1e-3);
    }
    expectWellFormed(z, "disk");
  }
  // Two unit disks 1 apart: the lens wins 2, the union 1.
  const planResult two = plan({{0, 0}, {1, 0}}, sites, zoneParameters({1, 0.5}, 1));
  ASSERT_EQ(two.zones.size(), 2u);
  const double lens = 2 * std::acos(0.5) - 0.5 * std::sqrt(3.0);
  EXPECT_EQ(two.zones[0].minValue, 2);
  EXPECT_NEAR(two.zones[0].area, lens, 1e-12);
  EXPECT_NEAR(two.zones[0].across, std::sqrt(3.0), 2e-3);
  EXPECT_EQ(two.zones[1].minValue, 1);
  EXPECT_NEAR(two.zones[1].area, 2 * M_PI - lens, 1e-12);
  EXPECT_NEAR(two.zones[1].across, 3, 2e-3);
  for (const planZone& z : two.zones) {
    EXPECT_EQ(z.polygons.size(), 1u);
    EXPECT_EQ(z.polygons[0].size(), 1u);
    expectWellFormed(z, "pair");
  }
}

TEST(PlanZones, ARingOfDisksHasAHole) {
  std::vector<planPoint> objects;
  for (int32_t i = 0; i < 8; ++i) {
    objects.push_back({2 * std::cos(i * M_PI / 4), 2 * std::sin(i * M_PI / 4)});
  }
  // Neighbours overlap (1.53 apart, radius 1.2), the second neighbours do not.
  const planResult result = plan(objects, {{100, 100}}, zoneParameters({0.5}, 1.2));
  ASSERT_EQ(result.total, 2);
  const planZone& z = result.zones[0];
  ASSERT_EQ(z.polygons.size(), 1u);
  ASSERT_EQ(z.polygons[0].size(), 2u);
  expectWellFormed(z, "ring");
  EXPECT_FALSE(inZone(z, {0, 0}));
  EXPECT_TRUE(inZone(z, {2, 0}));
  EXPECT_NEAR(z.across, 6.4, 1e-2);
}

TEST(PlanZones, ASitesRuledOutDiskCutsTheZone) {
  // One client at the origin served by a site at (1, 0): its unit circle. No place
  // within 1 of the site: the zone is the disk less the lens, a crescent whose
  // edge on the site's side is the ruled-out circle's, walked clockwise.
  planParameters params = zoneParameters({1}, INFINITY);
  params.minSiteDistance = 1;
  const planResult result = plan({{0, 0}}, {{1, 0}}, params);
  const planZone& z = result.zones[0];
  const double lens = 2 * std::acos(0.5) - 0.5 * std::sqrt(3.0);
  EXPECT_NEAR(z.area, M_PI - lens, 1e-12);
  ASSERT_EQ(z.polygons.size(), 1u);
  expectWellFormed(z, "crescent");
  EXPECT_TRUE(inZone(z, {-0.5, 0}));
  EXPECT_FALSE(inZone(z, {0.2, 0}));
}

// Four unit circles through a site at the origin, their centres a quarter turn
// apart: the places that win two are four lenses, each with a corner at the site.
// The four polygons touch there only, so they share that corner to the last bit
// (each circle's own rounding of it would let neighbours overlap or part).
TEST(PlanZones, LensesMeetingAtASiteShareItsCornerExactly) {
  const std::vector<planPoint> objects = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  const planResult result = plan(objects, {{0, 0}}, zoneParameters({1}, INFINITY));
  ASSERT_EQ(result.total, 2);
  const planZone& z = result.zones[0];
  EXPECT_NEAR(z.area, 4 * (M_PI / 2 - 1), 1e-12);
  ASSERT_EQ(z.polygons.size(), 4u);
  expectWellFormed(z, "lenses");
  // The vertex nearest the site in each lens, the same point in all four.
  std::vector<planPoint> corners;
  for (const auto& polygon : z.polygons) {
    ASSERT_EQ(polygon.size(), 1u);
    const auto nearest = std::min_element(
        polygon[0].begin(), polygon[0].end(),
        [](planPoint a, planPoint b) { return std::hypot(a.x, a.y) < std::hypot(b.x, b.y); });
    EXPECT_LT(std::hypot(nearest->x, nearest->y), 1e-12);
    corners.push_back(*nearest);
  }
  for (const planPoint& c : corners) {
    EXPECT_EQ(c.x, corners[0].x);
    EXPECT_EQ(c.y, corners[0].y);
  }
}

// A ring passes no point twice (its closing point aside): where the zone touches
// itself, the ring is split into rings that share the point. Clients about a site
// at the origin, whose circles all pass through it, make such points there.
TEST(PlanZones, NoRingPassesAPointTwice) {
  size_t shared = 0;
  for (uint32_t seed = 0; seed < 40; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> near(-3, 3), far(-10, 10);
    std::vector<planPoint> sites = {{0, 0}};
    for (int32_t i = 0; i < 4; ++i) sites.push_back({far(rng), far(rng)});
    std::vector<planPoint> objects;
    for (int32_t i = 0; i < 40; ++i) objects.push_back({near(rng), near(rng)});
    const planResult result = plan(objects, sites, zoneParameters({0.2, 0.4, 0.6, 0.8}, INFINITY));
    for (const planZone& z : result.zones) {
      const std::string where =
          "seed " + std::to_string(seed) + " zone " + std::to_string(z.fraction);
      expectWellFormed(z, where, 5);
      std::vector<std::pair<double, double>> all;
      for (const auto& polygon : z.polygons) {
        for (const auto& ring : polygon) {
          std::vector<std::pair<double, double>> points;
          for (size_t i = 0; i + 1 < ring.size(); ++i) points.emplace_back(ring[i].x, ring[i].y);
          all.insert(all.end(), points.begin(), points.end());
          std::sort(points.begin(), points.end());
          EXPECT_EQ(std::adjacent_find(points.begin(), points.end()), points.end()) << where;
        }
      }
      std::sort(all.begin(), all.end());
      for (size_t i = 0; i + 1 < all.size(); ++i) shared += all[i] == all[i + 1] ? 1 : 0;
    }
  }
  // Rings that meet at a site do so at one point exactly.
  EXPECT_GT(shared, 0u);
}

struct zoneCase {
  std::string name;
  std::vector<planPoint> objects, sites;
  planParameters params;
};

std::vector<zoneCase> zoneCases() {
  std::vector<zoneCase> out;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    zoneCase c;
    c.name = "case" + std::to_string(seed);
    const bool grid = seed % 3 == 0;
    std::uniform_real_distribution<double> u(0, 20);
    std::uniform_int_distribution<int32_t> g(0, 10);
    for (int32_t i = 0; i < 30; ++i) {
      c.objects.push_back(grid ? planPoint{double(g(rng)), double(g(rng))}
                               : planPoint{u(rng), u(rng)});
    }
    for (int32_t i = 0; i < 5; ++i) {
      c.sites.push_back(grid ? planPoint{double(g(rng)), double(g(rng))}
                             : planPoint{u(rng), u(rng)});
    }
    c.params.zones = {1, 0.6, 0.3};
    c.params.ties = seed % 2 == 0;
    c.params.k = seed % 4 == 1 ? 2 : 1;
    if (seed % 5 == 2) c.params.maxRadius = 4;
    if (seed % 3 != 1) c.params.minSiteDistance = grid ? 2 : 1.5;
    if (seed % 4 == 3) {
      std::uniform_int_distribution<int32_t> w(0, 6);
      for (size_t i = 0; i < c.objects.size(); ++i) c.params.weights.push_back(w(rng) * 0.25);
    }
    if (seed % 6 == 5) c.params.mode = planMode::places, c.params.places = 2;
    out.push_back(c);
  }
  return out;
}

TEST(PlanZones, RecountAtSamplePointsAwayFromTheCircles) {
  for (const zoneCase& c : zoneCases()) {
    const planResult result = plan(c.objects, c.sites, c.params);
    ASSERT_EQ(result.zones.size(), c.params.zones.size()) << c.name;
    const std::vector<double> weight =
        c.params.weights.empty() ? std::vector<double>(c.objects.size(), 1.0) : c.params.weights;
    const double d = c.params.minSiteDistance;
    // A point whose distance to every circle (clients' and ruled-out) exceeds the
    // band; the chords stray at most 1e-3 of a radius.
    const auto clear = [&](planPoint q) {
      for (size_t i = 0; i < c.objects.size(); ++i) {
        const double r = result.radius[i];
        if (weight[i] > 0 && std::abs(plan_distance(q, c.objects[i]) - r) <= 2e-3 * r + 1e-9) {
          return false;
        }
      }
      for (const planPoint& s : c.sites) {
        if (d > 0 && std::abs(plan_distance(q, s) - d) <= 2e-3 * d + 1e-9) return false;
      }
      return true;
    };
    size_t inside = 0, outside = 0;
    for (double x = -6; x <= 26; x += 0.173) {
      for (double y = -6; y <= 26; y += 0.173) {
        const planPoint q{x, y};
        if (!clear(q)) continue;
        bool allowed = true;
        for (const planPoint& s : c.sites) allowed = allowed && plan_distance(q, s) >= d;
        double value = 0;
        for (size_t i = 0; i < c.objects.size(); ++i) {
          if (plan_wins(q, c.objects[i], result.span[i], c.params.ties)) value += weight[i];
        }
        for (const planZone& z : result.zones) {
          const bool in = allowed && value >= z.minValue;
          EXPECT_EQ(inZone(z, q), in) << c.name << " zone " << z.fraction << " at " << x << " " << y
                                      << " value " << value << " of " << z.minValue;
          (in ? inside : outside) += 1;
        }
      }
    }
    EXPECT_GT(inside, 0u) << c.name;
    EXPECT_GT(outside, 0u) << c.name;
    double largest = d;
    for (const double r : result.radius) largest = std::max(largest, r);
    for (const planZone& z : result.zones) expectWellFormed(z, c.name, largest);
    // The zone of F = 1 holds the best value: no more than what the best place wins.
    EXPECT_EQ(result.zones[0].minValue,
              result.places[0].exactPoint ? result.places[0].value : result.places[0].exactValue)
        << c.name;
  }
}

TEST(PlanZones, TheSameForEveryThreadCount) {
  for (const zoneCase& c : zoneCases()) {
    planParameters params = c.params;
    params.threads = 1;
    const planResult one = plan(c.objects, c.sites, params);
    params.threads = 5;
    const planResult five = plan(c.objects, c.sites, params);
    ASSERT_EQ(one.zones.size(), five.zones.size());
    for (size_t z = 0; z < one.zones.size(); ++z) {
      EXPECT_EQ(one.zones[z].area, five.zones[z].area) << c.name;
      EXPECT_EQ(one.zones[z].across, five.zones[z].across) << c.name;
      ASSERT_EQ(one.zones[z].polygons.size(), five.zones[z].polygons.size()) << c.name;
      for (size_t p = 0; p < one.zones[z].polygons.size(); ++p) {
        const auto& a = one.zones[z].polygons[p];
        const auto& b = five.zones[z].polygons[p];
        ASSERT_EQ(a.size(), b.size()) << c.name;
        for (size_t r = 0; r < a.size(); ++r) {
          ASSERT_EQ(a[r].size(), b[r].size()) << c.name;
          for (size_t i = 0; i < a[r].size(); ++i) {
            EXPECT_EQ(a[r][i].x, b[r][i].x) << c.name;
            EXPECT_EQ(a[r][i].y, b[r][i].y) << c.name;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace maxrnn
