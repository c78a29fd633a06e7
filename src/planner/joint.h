#pragma once
// Several new sites chosen together: the N places that win the greatest total
// weight over the whole plane, proved by a branch and bound over the sets of
// clients that the arrangement's faces win, those maximal under inclusion.
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "planner/arrangement.h"
#include "planner/plan.h"

namespace maxrnn {

// A set of clients some point wins, and where: a face of a walk, or (circle -1)
// the site `site` with ties.
struct jointSet {
  std::vector<int32_t> clients;  // ascending, positive weights only
  double value = 0;              // their weights summed in that order
  faceRef face;
  int32_t site = -1;
};

// The sets the faces and (with ties) the sites win, deduplicated, those maximal
// under inclusion alone, by value (greatest first), then by their clients. The
// arrangement's weights must be the clients' own (nothing taken). Only sets worth
// minValue or more; when the sets found hold more than budget clients in all, the
// walk stops, fits is false and the family is empty.
[[nodiscard]] std::vector<jointSet> joint_family(const arrangement& a,
                                                 const std::vector<planPoint>& sites,
                                                 double minValue = 0, int64_t budget = INT64_MAX,
                                                 bool* fits = nullptr);

// Keeps the sets that no other contains, deduplicated, in the family's order.
[[nodiscard]] std::vector<jointSet> joint_maximal(std::vector<jointSet> sets, int32_t threads);

struct jointSolution {
  std::vector<int32_t> chosen;  // positions in the family, at most n
  double total = 0;             // the weight of their union, in ascending client order
  double bound = 0;             // no n sets of the family win more
  bool optimal = false;         // the search ran to its end: bound == total
  int64_t nodes = 0;
};

// The weight of the union of the sets, summed in ascending client order.
[[nodiscard]] double joint_unionValue(const std::vector<const std::vector<int32_t>*>& sets,
                                      const std::vector<double>& weight);

// Maximum weighted coverage with n sets of the family, exactly: greedy first, then
// a depth-first branch and bound that beats atLeast (a total already had) or
// proves that nothing does. timeLimit (seconds) stops the search; the bound then
// covers what it left unexplored. below: every set the family leaves out is worth
// less than this; the bound counts each place that could take one as winning that
// much more, and optimal holds only where no such place could beat the total.
[[nodiscard]] jointSolution joint_solve(const std::vector<jointSet>& family,
                                        const std::vector<double>& weight, int32_t n,
                                        double atLeast = -1, double timeLimit = INFINITY,
                                        double below = 0);

// The clusters of clients that no point wins together: an id per client of
// positive weight (-1 for the rest), from 0, in the order of their first client;
// count receives how many. Clients whose circles' boxes meet share a cluster, so
// every set a point wins lies in one.
[[nodiscard]] std::vector<int32_t> joint_components(const arrangement& a,
                                                    const std::vector<double>& weight,
                                                    int32_t* count = nullptr);

// A proven bound on what n places win together, by spreading them over the
// clusters: in each, what greedy (the plan's, whose places are greedy with
// greedyGain[i] the greatest gain after i of them, i <= n, and one inside the
// cluster alone) left bounds what k places win there. Stops once the bound is at
// most atLeast, or after timeLimit seconds; a holds the clients' own weights, and
// again on return. steps receives how many walks it made, at most maxWalks (-1: a
// few per place and cluster). INFINITY for one cluster.
[[nodiscard]] double joint_componentBound(arrangement& a, const std::vector<planPoint>& sites,
                                          const std::vector<double>& weight, int32_t n,
                                          const std::vector<plannedPlace>& greedy,
                                          const std::vector<double>& greedyGain, double atLeast,
                                          double timeLimit, int64_t* steps = nullptr,
                                          int64_t maxWalks = -1);

// What the cluster bound asks of the geometry, given the clients' weights (0 for
// those left out). best: the exact value of the best single place, and the clients
// of weight above 0 a place of that value wins (none where it wins nothing), their
// weight recounted in value. sets: visit every set worth least or more that a
// face (and with ties a site) wins; visit may be called from several threads.
struct jointClusterWalks {
  std::function<void(const std::vector<double>& weight, double& exactValue, double& value,
                     std::vector<int32_t>& won)>
      best;
  std::function<void(const std::vector<double>& weight, double least,
                     const std::function<void(const std::vector<int32_t>&)>& visit)>
      sets;
};

// joint_componentBound over clusters given (comp, count as joint_components makes
// them) and the geometry's walks: the same bound on the plane or the sphere.
[[nodiscard]] double joint_clusterBound(const std::vector<int32_t>& comp, int32_t count,
                                        const std::vector<double>& weight, int32_t n,
                                        const std::vector<plannedPlace>& greedy,
                                        const std::vector<double>& greedyGain, double atLeast,
                                        double timeLimit, const jointClusterWalks& walks,
                                        int64_t* steps = nullptr, int64_t maxWalks = -1);

// With planMode::places and joint: result holds the greedy places (their
// objects those no earlier one wins). Replaces them with the joint optimum where
// it wins more, and fills joint, greedyTotal, bound and optimal. a must hold the
// clients' own weights again; place reports a place at a witness, with the clients
// of earlier places taken (a.taken and a.weight are set as each place is added).
void joint_improve(arrangement& a, const std::vector<planPoint>& sites,
                   const std::vector<double>& weight, int32_t n, double timeLimit,
                   const std::function<plannedPlace(planPoint)>& place, planResult& result);

// Whether every two places lie at least separation apart, exactly (exactly that
// far is apart enough).
[[nodiscard]] bool joint_apart(const std::vector<plannedPlace>& places, double separation);

// With a separation: result holds what joint_improve made of the places free to lie
// anywhere, apart the places greedy kept that far apart, one after another. Keeps
// the joint places where they are apart enough (the best of all then, as nothing
// kept apart wins more than the best of places anywhere); else takes apart's,
// with the joint bound, which bounds them too, and sets jointApart. greedyTotal
// becomes apart's total either way: what the places one after another win.
void joint_keepApart(std::vector<plannedPlace> apart, double separation, planResult& result);

}  // namespace maxrnn
