#pragma once
// What a plan may be asked: distances and weights whose arithmetic holds, and the
// memory it would take, checked against the memory budget (machine/memoryBudget.h)
// before anything of that size is allocated, as the program's runs are.
#include <cstddef>
#include <cstdint>

#include "planner/plan.h"

namespace maxrnn {

// Coordinates lie within +-1e18, so no two points are farther apart than
// 2 sqrt(2) 1e18: a distance beyond this bound means nothing, and its square is
// where the arithmetic would stop holding (beyond about 1.3e154 it overflows).
constexpr double kPlanDistanceLimit = 3e18;

// What a plan of these parameters would take, in bytes, by the part each count
// sizes. The parts are estimates of what the counts size (per client its circle,
// box, index entry, radius and weight; per site its index; per worker the k-th
// nearest search; per reported place its record and region ring), not the walks'
// scratch, which the data decide.
struct planMemory {
  int64_t objects = 0;
  int64_t sites = 0;
  int64_t workers = 0;
  int64_t places = 0;
  int64_t total = 0;  // their sum (saturated at 2^63 - 1)
};
[[nodiscard]] planMemory planMemory_estimate(const planParameters& params, size_t objects,
                                             size_t sites, int32_t threads);

// The places a plan of these parameters can report: planMode::places stops once
// nothing is left to win, so no more than one new site per client.
[[nodiscard]] int64_t plan_reportedPlaces(const planParameters& params, size_t objects);

// Throws inputError for what no plan can take although each value alone is fine: a
// separation or a radius cap beyond kPlanDistanceLimit, weights whose total is not
// finite (a plan's sums would be infinite, its places wrong), and a plan whose
// estimate exceeds the budget (naming the part that takes the most, the estimate
// and the budget). A plan that fits exactly is taken. Returns the thread count,
// resolved (resolveThreads) for the estimate.
int32_t plan_checkLimits(const planParameters& params, size_t objects, size_t sites);

// The bytes a tool holds per point it reads before the plan (the point as read and
// the plan's copy), for a reader to stop a file that would outgrow the budget.
constexpr int64_t kPlanReadBytesPerPoint = 24 + 16 + 16;

// Throws inputError "<path>: N points would take about B bytes, beyond the memory
// budget ..." when N points read from path, at kPlanReadBytesPerPoint each, would
// exceed the budget: an endless stream is stopped, not read until memory runs out.
void plan_checkReadPoints(const char* path, size_t points);

}  // namespace maxrnn
