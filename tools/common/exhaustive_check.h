#pragma once
// An independent check of the best influence value, in double precision and
// without the search's tolerance: every crossing point of two overlapping circles
// and every circle's centre is probed, and the circles covering each are counted.
// The centres catch a deepest region that no crossing point bounds, such as a small
// circle inside larger ones.
#include <cstdint>

#include "maxrnn/circle.h"

namespace maxrnn::tools {

struct checkResult {
  int32_t best = 0;  // largest number of circles covering one probe; 0 without circles
  double x = 0;      // the first probe, in the order below, that reaches it
  double y = 0;
  bool atCentre = false;  // that probe is a circle's centre, not a crossing point
  int64_t probes = 0;
  int64_t crossingPairs = 0;  // pairs of circles whose boundaries cross or touch
  // Wins without ties: the most circles whose insides hold one probe (distance below
  // the radius, no allowance). Besides the centres, each crossing point is probed a
  // little way into the lens of its two circles. A site lies on the circles of all
  // the objects it serves, so a best value reached only there is a tie with it.
  int32_t strictBest = 0;
  double strictX = 0;
  double strictY = 0;
};

// Centres first (circle order), then the crossing points of each pair i < j. A
// point counts as covered by a circle when its distance from the centre is at most
// the radius plus a relative allowance of 1e-9 for the rounding of the crossing.
[[nodiscard]] checkResult exhaustiveCheck(const circleList& circles);

// The plain form of the same check: every pair, every circle, no index.
[[nodiscard]] checkResult exhaustiveCheck_plain(const circleList& circles);

// 1 when c covers (x, y) by the check's rule.
[[nodiscard]] bool check_covers(const circle& c, double x, double y);
// 1 when (x, y) lies inside c, off its boundary.
[[nodiscard]] bool check_strictlyInside(const circle& c, double x, double y);
// A point a little way from the crossing point (x, y) of a and b into both: along
// the bisector of the directions to their centres; false when there is none.
[[nodiscard]] bool check_intoLens(const circle& a, const circle& b, double x, double y, double& qx,
                                  double& qy);
// The crossing points of two circles whose distance of centres d satisfies
// |r1 - r2| <= d <= r1 + r2 and d > 0; false otherwise.
[[nodiscard]] bool check_crossings(const circle& a, const circle& b, double& x1, double& y1,
                                   double& x2, double& y2);

}  // namespace maxrnn::tools
