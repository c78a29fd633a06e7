// Crossing points of two circles, to the last bit.
#include "overlap/intersection.h"

#include <gtest/gtest.h>

namespace maxrnn {
namespace {

struct crossingCase {
  circle A;  // radius, x, y
  circle B;
  double x1, y1, x2, y2;
};

class Crossing : public ::testing::TestWithParam<crossingCase> {};

TEST_P(Crossing, GivesBothPointsExactly) {
  const crossingCase& c = GetParam();
  double x1 = -1, y1 = -1, x2 = -1, y2 = -1;
  intersection_ofTwoCircles(c.A, c.B, x1, y1, x2, y2);
  EXPECT_EQ(x1, c.x1);
  EXPECT_EQ(y1, c.y1);
  EXPECT_EQ(x2, c.x2);
  EXPECT_EQ(y2, c.y2);
}

// A (centre; radius), B (centre; radius) -> first point, second point.
INSTANTIATE_TEST_SUITE_P(AllFourCases, Crossing,
                         ::testing::Values(
                             // horizontal centres
                             crossingCase{{5, 0, 0}, {5, 6, 0}, 3, 4, 3, -4},
                             // vertical centres
                             crossingCase{{5, 0, 0}, {5, 0, 6}, 4, 3, -4, 3},
                             // general case, from either side
                             crossingCase{{5, 0, 0}, {5, 7, 7}, 4, 3, 3, 4},
                             crossingCase{{5, 7, 7}, {5, 0, 0}, 4, 3, 3, 4},
                             // tangent: the touching point twice
                             crossingCase{{1, 0, 0}, {1, 2, 0}, 1, 0, 1, 0},
                             // B inside A, apart on a line, apart in general position: no crossing
                             crossingCase{{5, 0, 0}, {1, 1, 0}, 0, 0, 0, 0},
                             crossingCase{{1, 0, 0}, {1, 5, 0}, 0, 0, 0, 0},
                             crossingCase{{1, 0, 0}, {1, 3, 3}, 0, 0, 0, 0},
                             // same centre
                             crossingCase{{1, 0, 0}, {2, 0, 0}, 0, 0, 0, 0},
                             crossingCase{{1.5, 2, 3}, {1.5, 2, 3}, 0, 0, 0, 0}));

// Values that are not small integers pin the order of the operations: from the
// two sides of one pair the points differ in their last bits.
INSTANTIATE_TEST_SUITE_P(OrderOfOperations, Crossing,
                         ::testing::Values(crossingCase{{1.3, 0.1, 0.2},
                                                        {0.9, 1.7, -0.4},
                                                        0x1.60aa913aa1038p+0,
                                                        0x1.c2d71e2d1be08p-2,
                                                        0x1.cf264e766700bp-1,
                                                        -0x1.a466a63bba208p-1},
                                           crossingCase{{0.9, 1.7, -0.4},
                                                        {1.3, 0.1, 0.2},
                                                        0x1.60aa913aa103ap+0,
                                                        0x1.c2d71e2d1be20p-2,
                                                        0x1.cf264e7667007p-1,
                                                        -0x1.a466a63bba210p-1},
                                           crossingCase{{2.0, -3.25, 1.5},
                                                        {1.0, -3.25, 3.0},
                                                        -0x1.2410853ac2c4ap+1,
                                                        0x1.ap+1,
                                                        -0x1.0df7bd629e9dbp+2,
                                                        0x1.ap+1},
                                           crossingCase{{10.5, 12.345, 67.89},
                                                        {8.25, 20.1, 60.2},
                                                        0x1.6d83899214c4ep+4,
                                                        0x1.0feb994547442p+6,
                                                        0x1.8afc4f7c787fbp+3,
                                                        0x1.cb1eb864662f2p+5}));

}  // namespace
}  // namespace maxrnn
