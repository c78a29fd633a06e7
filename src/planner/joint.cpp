// Several sites chosen together, exactly.
//
// Why the maximal faces suffice. Only clients of positive weight count towards a
// total, so take the arrangement of their circles of positive radius, and write
// S(q) for the set of them that a place at q wins. The claim: for every point q
// some set F of the family (a set the walk finds next to a circle, or with ties at
// a meeting point of boundaries or at a site) holds S(q). Then any N places q_1..q_N
// can each be replaced by a place in a face whose set is maximal under inclusion
// and holds S(q_i) (follow the inclusions up to a maximal set), and the union of
// what they win only grows. So the joint optimum over the whole plane is the best
// union of N maximal sets, and each maximal set is won at the points of its face.
//
// Proof of the claim, strict wins (open disks). S(q) empty is held by any set (and
// with no set at all every total is 0). Else J, the intersection of the open
// disks of S(q), is open, convex, bounded and not empty; its boundary has positive
// length and lies on the circles of S(q). A circle other than those meets that
// boundary, or one of its circles distinct from another, in finitely many points,
// so there is a point p of J's boundary on a circle i of S(q) that lies on no
// circle except those equal to i. Every disk of S(q) other than i's holds p (p is
// in J's closure) and not on its boundary unless it is i's own disk, so p lies
// strictly inside all of them; every other circle has p strictly inside or
// outside. The points just inside circle i near p therefore win S(q) and the
// circles strictly around p. p lies in the open stretch of i's walk between two
// crossings (equal circles cover i's boundary whole and make no crossing), and the
// walk's set for that stretch is exactly what the face just inside wins: a
// superset of S(q). The walk drops a stretch only when a neighbouring stretch's
// set holds it, which keeps a superset in the family.
//
// With ties (closed disks). Clients of radius 0 are won only at their own point,
// which is a site; a site's recount is in the family. Otherwise let I be the
// intersection of the closed disks of S(q). If I has an interior point q', q'
// lies strictly inside all of them, S(q') holds S(q), and the argument above gives
// a stretch of a circle i whose face wins S(q'); the meeting point at the end of
// that stretch lies in every closed disk that covers the stretch, so its set (the
// family's) holds S(q). If I has no interior it is the single point q (disks of
// positive radius meet in a point or in a region with interior), on the boundary
// of every disk of S(q), at least two of them: q is a meeting point of the walk of
// any of them, and the walk's set there is every closed disk holding q, S(q).
//
// Solving. Maximum weighted coverage with N sets: greedy gives the first total
// (and so does the planner's own one-after-another answer, passed in); a depth-
// first branch and bound over the sets in order of value then proves it or beats
// it. A node's bound is what is covered plus the N - chosen greatest marginal
// gains among the sets still open to it (no set gains more later than now, as
// cover only grows). That is sharp on the planner's families, where the sets next
// to one crowd overlap heavily and a chosen set leaves its neighbours little, so a
// general ILP solver buys nothing here and the planner needs no solver library.
#include "planner/joint.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

#include "machine/parallel.h"

namespace maxrnn {

namespace {

// Where a set is won best: at a site (a double point), else next to a stretch (a
// face with room for double points), else at a meeting point (often no double
// point); then by circle and point, the same whatever found them first.
int32_t sourceRank(const jointSet& s) {
  if (s.site >= 0) return 0;
  return s.face.point ? 2 : 1;
}

bool sourceLess(const jointSet& x, const jointSet& y) {
  if (sourceRank(x) != sourceRank(y)) return sourceRank(x) < sourceRank(y);
  if (x.site != y.site) return x.site < y.site;
  if (x.face.circle != y.face.circle) return x.face.circle < y.face.circle;
  return x.face.g < y.face.g;
}

double valueOf(const std::vector<int32_t>& clients, const std::vector<double>& weight) {
  double value = 0;
  for (const int32_t c : clients) value += weight[static_cast<size_t>(c)];
  return value;
}

}  // namespace

std::vector<jointSet> joint_maximal(std::vector<jointSet> sets, int32_t threads) {
  std::sort(sets.begin(), sets.end(), [](const jointSet& x, const jointSet& y) {
    if (x.clients != y.clients) return x.clients < y.clients;
    return sourceLess(x, y);
  });
  sets.erase(
      std::unique(sets.begin(), sets.end(),
                  [](const jointSet& x, const jointSet& y) { return x.clients == y.clients; }),
      sets.end());
  const size_t n = sets.size();
  int32_t top = -1;
  for (const jointSet& s : sets) {
    if (!s.clients.empty()) top = std::max(top, s.clients.back());
  }
  std::vector<std::vector<int32_t>> postings(static_cast<size_t>(top + 1));
  for (size_t i = 0; i < n; ++i) {
    for (const int32_t c : sets[i].clients) postings[static_cast<size_t>(c)].push_back(int32_t(i));
  }
  std::vector<char> dominated(n, 0);
  parallelFor(threads, static_cast<int64_t>(n), 256, [&](int64_t begin, int64_t end, int32_t) {
    for (int64_t item = begin; item < end; ++item) {
      const std::vector<int32_t>& s = sets[static_cast<size_t>(item)].clients;
      if (s.empty()) {
        dominated[static_cast<size_t>(item)] = n > 1;
        continue;
      }
      // A superset holds every client of s: its rarest one narrows the search most.
      int32_t rarest = s.front();
      for (const int32_t c : s) {
        if (postings[static_cast<size_t>(c)].size() <
            postings[static_cast<size_t>(rarest)].size()) {
          rarest = c;
        }
      }
      for (const int32_t t : postings[static_cast<size_t>(rarest)]) {
        const std::vector<int32_t>& big = sets[static_cast<size_t>(t)].clients;
        if (big.size() > s.size() && std::includes(big.begin(), big.end(), s.begin(), s.end())) {
          dominated[static_cast<size_t>(item)] = 1;
          break;
        }
      }
    }
  });
  std::vector<jointSet> kept;
  for (size_t i = 0; i < n; ++i) {
    if (!dominated[i]) kept.push_back(std::move(sets[i]));
  }
  std::sort(kept.begin(), kept.end(), [](const jointSet& x, const jointSet& y) {
    if (x.value != y.value) return x.value > y.value;
    return x.clients < y.clients;
  });
  return kept;
}

std::vector<jointSet> joint_family(const arrangement& a, const std::vector<planPoint>& sites,
                                   double minValue, int64_t budget, bool* fits) {
  std::vector<std::vector<jointSet>> found(static_cast<size_t>(std::max(a.threads, 1)));
  std::atomic<int64_t> held{0};
  std::atomic<bool> over{false};
  walkFaces(a, minValue, [&](int32_t worker, const faceRef& face, const std::vector<int32_t>& set) {
    if (set.empty()) return true;
    jointSet s;
    s.value = valueOf(set, a.weight);
    if (s.value < minValue) return true;
    s.clients = set;
    s.face = face;
    found[static_cast<size_t>(worker)].push_back(std::move(s));
    const int64_t size = static_cast<int64_t>(set.size());
    if (held.fetch_add(size) + size > budget) {
      over = true;
      return false;
    }
    return true;
  });
  if (fits != nullptr) *fits = !over;
  if (over) return {};  // incomplete: the caller tries again with fewer sets
  std::vector<jointSet> all;
  for (std::vector<jointSet>& part : found) {
    for (jointSet& s : part) all.push_back(std::move(s));
    part = {};
  }
  if (a.ties) {
    recount counted;
    std::vector<int32_t> scratch;
    for (size_t i = 0; i < sites.size(); ++i) {
      recountAt(a, sites[i], counted, scratch);
      jointSet s;
      for (const int32_t c : counted.objects) {
        if (a.weight[static_cast<size_t>(c)] > 0) s.clients.push_back(c);
      }
      if (s.clients.empty()) continue;
      s.value = valueOf(s.clients, a.weight);
      if (s.value < minValue) continue;
      s.site = static_cast<int32_t>(i);
      all.push_back(std::move(s));
    }
  }
  return joint_maximal(std::move(all), a.threads);
}

double joint_unionValue(const std::vector<const std::vector<int32_t>*>& sets,
                        const std::vector<double>& weight) {
  std::vector<int32_t> all;
  for (const std::vector<int32_t>* s : sets) all.insert(all.end(), s->begin(), s->end());
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return valueOf(all, weight);
}

namespace {

struct coverSearch {
  coverSearch(const std::vector<jointSet>& f, const std::vector<double>& w, int32_t count)
      : family(f), weight(w), n(count), cover(w.size(), 0) {}
  const std::vector<jointSet>& family;
  const std::vector<double>& weight;
  int32_t n = 0;
  std::vector<int32_t> cover;  // per client, how many chosen sets hold it
  std::vector<int32_t> path;
  std::vector<int32_t> best;
  double incumbent = -1;
  double bestTotal = -1;
  double left = -1;  // the greatest bound of what a stop left unexplored
  bool stopped = false;
  int64_t nodes = 0;
  double timeLimit = INFINITY;
  double below = 0;  // what a set left out of the family is worth at most
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::vector<double> topGains;

  double gain(size_t j) const {
    double g = 0;
    for (const int32_t c : family[j].clients) {
      if (cover[static_cast<size_t>(c)] == 0) g += weight[static_cast<size_t>(c)];
    }
    return g;
  }
  void add(size_t j, int32_t by) {
    for (const int32_t c : family[j].clients) cover[static_cast<size_t>(c)] += by;
  }
  // The r greatest values from position from on: no r sets there gain more.
  double topValues(size_t from, int32_t r) const {
    double sum = 0;
    for (size_t j = from; j < family.size() && r > 0; ++j, --r) sum += family[j].value;
    return sum + r * below;
  }
  // The r greatest gains from position from on, read lazily: a set's value bounds
  // its gain, and the values fall.
  double topMarginals(size_t from, int32_t r) {
    topGains.clear();
    for (size_t j = from; j < family.size(); ++j) {
      if (static_cast<int32_t>(topGains.size()) == r && family[j].value <= topGains.back()) break;
      const double g = gain(j);
      if (g <= 0) continue;
      if (static_cast<int32_t>(topGains.size()) == r) {
        if (g <= topGains.back()) continue;
        topGains.pop_back();
      }
      topGains.insert(std::upper_bound(topGains.begin(), topGains.end(), g, std::greater<>()), g);
    }
    double sum = 0;
    for (int32_t i = 0; i < r; ++i) {
      const double g = i < static_cast<int32_t>(topGains.size()) ? topGains[size_t(i)] : 0.0;
      sum += std::max(g, below);
    }
    return sum;
  }
  bool timeUp() {
    if (!std::isfinite(timeLimit) || (++nodes & 255) != 0) return false;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return seconds > timeLimit;
  }
  void offerPath() {
    std::vector<const std::vector<int32_t>*> sets;
    for (const int32_t j : path) sets.push_back(&family[static_cast<size_t>(j)].clients);
    const double total = joint_unionValue(sets, weight);
    if (total > bestTotal) {
      bestTotal = total;
      best = path;
    }
    incumbent = std::max(incumbent, total);
  }
  void leave(double covered, size_t from, int32_t r) {
    left = std::max(left, covered + topMarginals(from, r));
  }
  void search(size_t from, double covered) {
    const int32_t r = n - static_cast<int32_t>(path.size());
    // The rest taken by sets left out of the family.
    if (below > 0) left = std::max(left, covered + r * below);
    for (size_t j = from; j < family.size(); ++j) {
      if (!stopped && timeUp()) stopped = true;
      if (stopped) {
        leave(covered, j, r);
        return;
      }
      if (!std::isfinite(timeLimit)) ++nodes;
      // Nothing from here on beats what is had.
      if (covered + topValues(j, r) <= incumbent) return;
      const double g = gain(j);
      if (g <= 0 || covered + g + topValues(j + 1, r - 1) <= incumbent) continue;
      add(j, 1);
      path.push_back(static_cast<int32_t>(j));
      const double now = covered + g;
      if (now > incumbent) offerPath();
      if (r > 1 && now + topMarginals(j + 1, r - 1) > incumbent) search(j + 1, now);
      path.pop_back();
      add(j, -1);
      if (stopped) {
        leave(covered, j + 1, r);
        return;
      }
    }
  }
};

}  // namespace

jointSolution joint_solve(const std::vector<jointSet>& family, const std::vector<double>& weight,
                          int32_t n, double atLeast, double timeLimit, double below) {
  coverSearch s(family, weight, n);
  s.timeLimit = timeLimit;
  s.below = below;
  // Greedy: the greatest gain each time, the first of equals.
  for (int32_t round = 0; round < n; ++round) {
    double bestGain = 0;
    size_t chosen = family.size();
    for (size_t j = 0; j < family.size(); ++j) {
      if (family[j].value <= bestGain) break;
      const double g = s.gain(j);
      if (g > bestGain) {
        bestGain = g;
        chosen = j;
      }
    }
    if (chosen == family.size()) break;
    s.add(chosen, 1);
    s.path.push_back(static_cast<int32_t>(chosen));
  }
  s.offerPath();
  for (const int32_t j : s.path) s.add(static_cast<size_t>(j), -1);
  s.path.clear();
  s.incumbent = std::max(s.incumbent, atLeast);
  s.search(0, 0);
  jointSolution out;
  out.chosen = s.best;
  out.total = s.bestTotal;
  out.bound = std::max(s.incumbent, s.left);
  out.optimal = !s.stopped && s.left <= s.incumbent;
  out.nodes = s.nodes;
  return out;
}

void joint_improve(arrangement& a, const std::vector<planPoint>& sites,
                   const std::vector<double>& weight, int32_t n, double timeLimit,
                   const std::function<plannedPlace(planPoint)>& place, planResult& result) {
  double greedy = 0;
  for (const plannedPlace& p : result.places) greedy += p.value;
  result.joint = true;
  result.greedyTotal = greedy;
  // Greedy's own bound: after its first i places, n places add at most n times the
  // greatest gain left, which is the walk's exact best value of place i + 1 (and,
  // for i = n, of one place more).
  double greedyBound = INFINITY;
  {
    double covered = 0;
    for (const plannedPlace& p : result.places) {
      greedyBound = std::min(greedyBound, covered + n * p.exactValue);
      covered += p.value;
    }
    const placeCandidate next = bestPlace(a, sites);
    greedyBound = std::min(greedyBound, covered + n * std::max(0.0, next.exactValue));
  }
  a.weight = weight;
  a.taken.assign(weight.size(), false);
  // Where the faces' sets would not fit in memory, those worth least are left out,
  // and the bound counts what they could add: first none, then those below a
  // growing share of greedy's last gain, at last all below the greedy total.
  constexpr int64_t kBudget = 40'000'000;
  const double last = result.places.empty() ? 0 : result.places.back().value;
  std::vector<jointSet> family;
  double below = 0;
  for (const double least : {0.0, last / 64, last / 16, last / 4, last, greedy}) {
    bool fits = true;
    below = least;
    family = joint_family(a, sites, least, kBudget, &fits);
    if (fits) break;
  }
  const jointSolution solved = joint_solve(family, weight, n, greedy, timeLimit, below);
  result.jointBelow = below;
  result.jointSets = static_cast<int64_t>(family.size());
  result.jointNodes = solved.nodes;
  result.bound = std::max(std::min(solved.bound, greedyBound), greedy);
  if (solved.total > greedy) {
    // The chosen sets in the order greedy would take them, each witnessed where
    // nothing is taken yet.
    std::vector<int32_t> order;
    std::vector<int32_t> rest = solved.chosen;
    std::vector<int32_t> union_;
    while (!rest.empty()) {
      size_t pick = 0;
      double pickGain = -1;
      for (size_t r = 0; r < rest.size(); ++r) {
        double g = 0;
        for (const int32_t c : family[static_cast<size_t>(rest[r])].clients) {
          if (!std::binary_search(union_.begin(), union_.end(), c)) g += weight[size_t(c)];
        }
        if (g > pickGain) {
          pickGain = g;
          pick = r;
        }
      }
      const std::vector<int32_t>& add = family[static_cast<size_t>(rest[pick])].clients;
      union_.insert(union_.end(), add.begin(), add.end());
      std::sort(union_.begin(), union_.end());
      union_.erase(std::unique(union_.begin(), union_.end()), union_.end());
      order.push_back(rest[pick]);
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(pick));
    }
    std::vector<planPoint> witness;
    for (const int32_t j : order) {
      const jointSet& s = family[static_cast<size_t>(j)];
      if (s.site >= 0) {
        witness.push_back(sites[static_cast<size_t>(s.site)]);
      } else {
        const placeCandidate c = faceWitnessOf(a, s.face, s.value);
        witness.push_back({c.x, c.y});
      }
    }
    result.places.clear();
    for (size_t i = 0; i < order.size(); ++i) {
      std::vector<int32_t> fresh;
      for (const int32_t c : family[static_cast<size_t>(order[i])].clients) {
        if (!a.taken[static_cast<size_t>(c)]) fresh.push_back(c);
      }
      const double exactValue = valueOf(fresh, weight);
      plannedPlace p = place(witness[i]);
      if (p.value < exactValue) {
        p.exactPoint = false;
        p.exactValue = exactValue;
      }
      for (const int32_t o : p.objects) {
        a.taken[static_cast<size_t>(o)] = true;
        a.weight[static_cast<size_t>(o)] = 0;
      }
      result.places.push_back(std::move(p));
    }
  }
  double total = 0;
  for (const plannedPlace& p : result.places) total += p.value;
  result.optimal = total >= result.bound;
}

}  // namespace maxrnn
