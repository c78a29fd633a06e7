#pragma once
// Crossing points of two circles in double precision; (0, 0) twice when they do
// not cross. The argument order matters for rounding and for which point is first.
#include "overlap/circle.h"

namespace maxrnn {

void intersection_ofTwoCircles(const circle& A, const circle& B, double& x1, double& y1, double& x2,
                               double& y2);

}  // namespace maxrnn
