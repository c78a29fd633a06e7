#pragma once
// The planner: where new sites win the most (weighted) clients, exactly, over the
// arrangement of the clients' circles rather than over the probes of the specified
// methods. A client o is served by its k-th nearest existing site at distance r_o
// (the k-th smallest distance, ties included); a place q wins o when
// |q - o|^2 < r_o^2, or <= with ties, with r_o^2 the exact k-th smallest squared
// distance to the sites, capped at maxRadius^2. Every such test is decided exactly
// on the input doubles, so a place exactly at a site wins in a tie exactly the
// clients whose circles pass through it.
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace maxrnn {

struct planPoint {
  double x = 0;
  double y = 0;
};

// An exact squared radius: |to - from|^2, both points exact doubles. A client's
// circle spans from its centre to its k-th nearest site, so the site lies exactly
// on the circle; a radius cap R spans from (0, 0) to (R, 0).
struct planSpan {
  planPoint from;
  planPoint to;
};

[[nodiscard]] inline planSpan planSpan_ofCap(double cap) {
  return {{0, 0}, {cap, 0}};
}

enum class planMode {
  best,          // one place: the best
  places,        // several new sites, placed one after another (greedy)
  alternatives,  // several places for one new site, each far enough from the earlier
  candidates,    // only the given points, best first
};

struct planParameters {
  int32_t k = 1;
  bool ties = false;            // wins include d(q, o) == r_o
  double maxRadius = INFINITY;  // a place serves only clients within this distance
  std::vector<double> weights;  // empty: every client weighs 1; else one per client
  planMode mode = planMode::best;
  int32_t places = 1;  // planMode::places: how many new sites
  // planMode::places: choose them together, the greatest total over the plane, with
  // a proof (branch and bound) stopped after timeLimit seconds.
  bool joint = false;
  double timeLimit = INFINITY;
  int32_t alternatives = 1;  // planMode::alternatives: how many places
  // planMode::alternatives, and planMode::places: the least distance between two
  // new places; 0 for places means no rule. Joint places take none (refused).
  double separation = 0;
  // No new place closer than this to an existing site (0: no rule). The allowed
  // area is the plane minus the sites' disks of this radius, their edges allowed.
  double minSiteDistance = 0;
  // For each fraction F (0 < F <= 1), the region where one new site wins at least
  // F x the best value (with places, of the first place): planResult::zones.
  std::vector<double> zones;
  std::vector<planPoint> candidates;  // planMode::candidates
  int32_t threads = 0;                // 0: MAXRNN_THREADS when set, else every core
  // When set, called on the calling thread at the steps' boundaries, for progress
  // bars: the step ("radii", "index", "walk", "candidates", "zones"), its parts done,
  // of total.
  std::function<void(const char* step, int64_t done, int64_t total)> progress;
};

struct plannedPlace {
  double x = 0;  // the witness point
  double y = 0;
  // The weight of the clients won; with planMode::places only of those no earlier
  // new site wins.
  double value = 0;
  // A proven lower bound of the least r_o - d(q, o) over the clients won: the
  // witness lies at least this far inside every won circle (0 when none is won; 0
  // is possible with ties).
  double margin = 0;
  // false where the best value lies only at points no double represents (a tie at
  // a crossing of three or more circles, a face thinner than the doubles' spacing):
  // the witness then wins value, the best a double point was found to win, and
  // exactValue is what the exact point would win.
  bool exactPoint = true;
  double exactValue = 0;
  // The clients won at the witness, exactly, ascending positions (zero weights
  // too); value is their weights summed in that order.
  std::vector<int32_t> objects;
  // The places that win the same clients: the intersection of the won circles, a
  // convex region, as a closed counter-clockwise ring whose arcs are sampled finely
  // enough to draw (first point repeated last). Empty when no client is won.
  std::vector<planPoint> region;
  int32_t siteAt = -1;       // the existing site exactly at the witness, or -1
  int32_t samePlaceAs = -1;  // an earlier reported place at the same witness, or -1
  int32_t candidate = -1;    // planMode::candidates: its position among the candidates
};

// The region where one new site wins at least minValue = fraction x the best value:
// the union of the arrangement's faces of that weight (their closures, as far as a
// polygon can hold them), with each arc written as a polyline whose chords stay
// within 1e-3 x the arc's radius of it.
struct planZone {
  double fraction = 1;
  double minValue = 0;
  // Each polygon: its outer ring (counter-clockwise) and then its holes (clockwise),
  // every ring closed (first point repeated last).
  std::vector<std::vector<std::vector<planPoint>>> polygons;
  double area = 0;    // the polygons' area, holes taken out, in squared data units
  double across = 0;  // the greatest distance between two of its points
};

struct planResult {
  int32_t k = 1;
  bool ties = false;
  // planMode::places: the weight won by all new sites together; otherwise the
  // value of the first place reported (the best).
  double total = 0;
  std::vector<plannedPlace> places;  // in the order reported
  // With joint: the greedy total (what planMode::places alone reports), a proven
  // upper bound on what any places of that number win together, and whether the
  // total reaches it. Without joint they stay 0 and false.
  bool joint = false;
  double greedyTotal = 0;
  double bound = 0;
  bool optimal = false;
  // With joint and a separation: the places chosen together lay closer than it, so
  // these are placed one after another, kept apart; bound still bounds them.
  bool jointApart = false;
  int64_t jointSets = 0;        // the maximal sets searched
  double jointBelow = 0;        // sets worth less than this were left out (0: none)
  int64_t jointNodes = 0;       // the search's nodes
  std::vector<planZone> zones;  // one per planParameters::zones fraction, in that order
  // planMode::candidates: those closer than minSiteDistance to a site, left out of
  // places, ascending positions.
  std::vector<int32_t> closeCandidates;
  std::vector<double> radius;  // per client: min(r_o, maxRadius), in double
  std::vector<planSpan> span;  // per client: its exact squared radius
};

// A request as its caller was given it, before it is a planParameters: each part
// empty where it was not given, every value as given.
struct planRequest {
  // The parts that choose the mode. places: the tool's --places, the package's
  // places other than 1.
  std::optional<int32_t> places{};
  std::optional<int32_t> alternatives{};
  std::optional<double> separation{};
  bool candidates = false;
  bool joint = false;
  std::optional<double> timeLimit{};
  int32_t k = 1;
  bool ties = false;
  std::optional<double> maxRadius{};
  std::optional<double> minSiteDistance{};
  std::vector<double> zones{};
  int32_t threads = 0;
};

// How a caller names a value in a refusal, and the rule it states: the tool's
// "--places 0: must be at least 1", the package's "time_limit is -1.0; it must be
// a finite number of seconds above 0". A caller that names no such value leaves it
// to plan_check's own refusal, once the counts are known.
struct planValueWords {
  const char* name = nullptr;
  const char* rule = nullptr;
};

// How a caller names the parts of a request in its messages: the tool by its
// options ("--places"), the package by its arguments ("places"). The rules are
// the planner's; only the words are the caller's.
struct planRequestWords {
  const char* places = nullptr;
  const char* alternatives = nullptr;
  const char* separation = nullptr;
  const char* separationValue = nullptr;  // as a value is asked for: "--separation D"
  const char* candidates = nullptr;
  const char* joint = nullptr;
  const char* timeLimit = nullptr;
  // The refusal of joint without places, whole: it says what to do instead in the
  // caller's terms.
  const char* jointNeedsPlaces = nullptr;
  // true: "<name> <value>: <rule>", as the tool echoes an option; false: "<name> is
  // <value>; <rule>".
  bool nameThenValue = false;
  // A real value as the caller prints it (the tool shortest, the package as
  // Python's str).
  std::string (*number)(double) = nullptr;
  // "Positive": positive and finite.
  planValueWords kAtLeastOne{};
  planValueWords maxRadiusPositive{};
  planValueWords placesAtLeastOne{};
  planValueWords alternativesAtLeastOne{};
  planValueWords separationPositive{};
  planValueWords minSiteDistancePositive{};
  // The rule of kPlanDistanceLimit, for the separation, the maximum radius and the
  // least site distance under the names above (null: plan_check's refusal).
  const char* beyondDistanceLimit = nullptr;
  planValueWords timeLimitPositive{};
  planValueWords zoneFraction{};  // each above 0 and at most 1
};

// The mode a request asks for; throws inputError, in the caller's words, for a
// request that breaks a rule of the modes: at most one of places, alternatives and
// candidates; alternatives with a separation; a separation only with alternatives or
// places; joint only with places; a time limit only with joint.
[[nodiscard]] planMode planModeOf(const planRequest& request, const planRequestWords& words);
// "best", "places", "alternatives" or "candidates": the mode's name in the JSON, the
// GIS layers and the package.
[[nodiscard]] const char* planModeName(planMode mode);

// The parameters of a request, every caller's one check of what it was given
// before any count is known: the rules of the modes first (planModeOf), then, in
// this order, each value the caller has words for: k, the maximum radius, places,
// alternatives, the separation, the least site distance, the three distances
// against kPlanDistanceLimit, the time limit and the zone fractions. The weights,
// candidates and progress are the caller's to add; plan_check checks the rest.
[[nodiscard]] planParameters planParametersOf(const planRequest& request,
                                              const planRequestWords& words);

// As the tool and the package plan: no more new sites than clients, each of which
// wins one at least, or nothing.
[[nodiscard]] int32_t plan_placesWorthAsking(int32_t places, size_t objects);

// Parameters plan_check has passed for its counts, with the thread count resolved:
// plan() and sphere_plan() take them without checking again. Only the progress
// callback may change after the check.
class checkedPlan {
 public:
  [[nodiscard]] const planParameters& params() const { return params_; }
  void setProgress(std::function<void(const char*, int64_t, int64_t)> progress) {
    params_.progress = std::move(progress);
  }
  // The parameters back, once planned with (for a report of what was asked).
  [[nodiscard]] planParameters take() && { return std::move(params_); }

 private:
  friend checkedPlan plan_check(planParameters params, size_t objects, size_t sites);
  explicit checkedPlan(planParameters params) : params_(std::move(params)) {}
  planParameters params_;
};

// Throws inputError, naming the rule, for parameters no plan can take: k outside 1
// to the number of sites, a weight count other than the client count, a negative or
// non-finite weight, a maxRadius that is not positive, places or alternatives below
// 1, a separation that is not positive and finite (alternatives) or negative or not
// finite (places), a least site distance that is negative or not finite, a zone
// fraction outside (0, 1], a candidate that is not finite; then resolves the thread
// count (resolveThreads) and holds the plan to its limits (plan_checkLimits).
[[nodiscard]] checkedPlan plan_check(planParameters params, size_t objects, size_t sites);

// Throws inputError "<what> N is not a finite point" for the first point (from 1)
// with a coordinate that is not finite.
void validatePlanPoints(const std::vector<planPoint>& points, const char* what);

// Refuses points that are not finite (validatePlanPoints), then plans on
// parameters already checked for these counts.
[[nodiscard]] planResult plan(const std::vector<planPoint>& objects,
                              const std::vector<planPoint>& sites, const checkedPlan& checked);

// Refuses points that are not finite and parameters as plan_check does.
[[nodiscard]] planResult plan(const std::vector<planPoint>& objects,
                              const std::vector<planPoint>& sites, const planParameters& params);

// The radius of every client: its k-th smallest distance to a site, capped.
[[nodiscard]] std::vector<double> plan_radii(const std::vector<planPoint>& objects,
                                             const std::vector<planPoint>& sites, int32_t k,
                                             double maxRadius, int32_t threads = 0);

// The radius of every client in double (as plan_radii) and exactly: the span to the
// site at the exact k-th smallest squared distance, or the cap where it is smaller.
struct planCircles {
  std::vector<double> radius;
  std::vector<planSpan> span;
};
[[nodiscard]] planCircles plan_circles(const std::vector<planPoint>& objects,
                                       const std::vector<planPoint>& sites, int32_t k,
                                       double maxRadius, int32_t threads = 0);

[[nodiscard]] inline double plan_distance(planPoint a, planPoint b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// 1 when a place at q wins a client at o whose circle has the given exact radius.
[[nodiscard]] bool plan_wins(planPoint q, planPoint o, const planSpan& span, bool ties);

// 1 when q lies exactly on the circle (o, span).
[[nodiscard]] bool plan_onCircle(planPoint q, planPoint o, const planSpan& span);

}  // namespace maxrnn
