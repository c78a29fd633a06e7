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
// Under a least site distance the places must lie in the closed set A, the plane
// minus open disks. The arrangement then has those disks' circles too, and the same
// argument runs in A: where J meets A in a region, its boundary lies on client
// circles and disk circles, and a point p of it on one circle alone names a stretch
// of that circle's walk (a disk's walked from outside) whose face, inside A, wins a
// superset of S(q); a stretch's set is dropped for a neighbour's only where that
// neighbour lies in A. Where J meets A only in points (disks covering all about a
// point but the point), q is a meeting point of two disk circles, which the walk of
// either disk offers: with ties its closed set, strictly the disks holding it inside.
//
// Solving. Maximum weighted coverage with N sets: greedy gives the first total
// (and so does the planner's own one-after-another answer, passed in); a depth-
// first branch and bound over the sets in order of value then proves it or beats
// it. A node's bound is what is covered plus the N - chosen greatest marginal
// gains among the sets still open to it (no set gains more later than now, as
// cover only grows). That is sharp on the planner's families, where the sets next
// to one crowd overlap heavily and a chosen set leaves its neighbours little, so a
// general ILP solver buys nothing here and the planner needs no solver library.
//
// Where the sets are too many to list (dense crowds of clients win sets of
// hundreds of clients at millions of faces), the bound comes from clusters. The
// clients a point wins have disks that meet pairwise, so every set lies in one
// cluster of the graph joining clients whose circles' boxes meet, and what N
// places win is the sum over clusters of what the places in each win: the best
// spread of N places over the clusters, each bounded by f_c(k) <= B_c(k), bounds
// the whole. A cluster's B_c(k) is the least of: its weight; w(S) + k g(S) for any
// clients S taken, with g(S) the greatest gain a place has beside them (the plan's
// greedy and one run inside the cluster give such S); and, for a share t of v, the
// cluster's best single value, max(k t, v + (k - 1) g(K)) with K the clients every
// set worth t or more holds. For the last, take k places in maximal sets: either
// each wins less than t, or one wins a set A worth at least t, so A holds K, and
// the others add at most g(A) <= g(K) each beside it. Only the clusters the spread
// gives places are refined, a walk at a time, until the bound meets the total.
#include "planner/joint.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

#include "machine/parallel.h"
#include "planner/exact.h"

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
  if (x.face.excluded != y.face.excluded) return x.face.excluded < y.face.excluded;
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
      if (!feasible(a, sites[i])) continue;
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

std::vector<int32_t> joint_components(const arrangement& a, const std::vector<double>& weight,
                                      int32_t* count) {
  const size_t n = weight.size();
  std::vector<int32_t> parent(n);
  for (size_t i = 0; i < n; ++i) parent[i] = static_cast<int32_t>(i);
  auto root = [&parent](int32_t x) {
    while (parent[static_cast<size_t>(x)] != x) {
      parent[static_cast<size_t>(x)] = parent[static_cast<size_t>(parent[static_cast<size_t>(x)])];
      x = parent[static_cast<size_t>(x)];
    }
    return x;
  };
  const std::vector<planPoint>& objects = *a.objects;
  for (size_t i = 0; i < n; ++i) {
    if (!(weight[i] > 0)) continue;
    arrangement_near(a, circleBox(objects[i], a.radius[i]), [&](int64_t id) {
      const size_t j = static_cast<size_t>(id);
      if (j == i || !(weight[j] > 0)) return;
      const int32_t x = root(static_cast<int32_t>(i));
      const int32_t y = root(static_cast<int32_t>(j));
      if (x != y) parent[static_cast<size_t>(std::max(x, y))] = std::min(x, y);
    });
  }
  std::vector<int32_t> id(n, -1);
  int32_t next = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!(weight[i] > 0)) continue;
    const size_t r = static_cast<size_t>(root(static_cast<int32_t>(i)));
    if (id[r] < 0) id[r] = next++;
    id[i] = id[r];
  }
  if (count != nullptr) *count = next;
  return id;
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

namespace {

// What is known of one component: a bound of what k places win in it, from the
// plan's greedy (its places in this component and the gains it left) and from a
// greedy run inside the component alone. Any set of clients taken, S, gives
// f(k) <= w(S) + k * (the greatest gain left given S): each of the k places adds
// at most that.
struct componentChain {
  double whole = 0;                  // every client's weight: no places win more
  std::vector<double> seedCovered;   // the plan's greedy: its places' weight here
  std::vector<double> covered{0.0};  // the component's own greedy, step by step
  std::vector<double> gain;          // the greatest gain left after each step
  std::vector<int32_t> taken;
  bool done = false;  // nothing left to win: no later step bounds it better
  // Cores: every maximal set worth at least least[j] holds the clients core,
  // and with them taken one place gains at most coreGain[j].
  std::vector<double> least, coreGain;

  int32_t stage() const { return static_cast<int32_t>(gain.size() + least.size()); }

  double bound(int32_t k, const std::vector<double>& greedyGain) const {
    if (k == 0) return 0;
    double b = whole;
    for (size_t i = 0; i < seedCovered.size() && i < greedyGain.size(); ++i) {
      b = std::min(b, seedCovered[i] + k * greedyGain[i]);
    }
    for (size_t i = 0; i < gain.size(); ++i) b = std::min(b, covered[i] + k * gain[i]);
    // Of k places in maximal sets, either none wins least[j] (all k win less), or
    // one wins a set holding the core, at most gain[0], and the others at most
    // coreGain[j] each beside the core.
    for (size_t j = 0; j < least.size(); ++j) {
      b = std::min(b, std::max(k * least[j], gain[0] + (k - 1) * coreGain[j]));
    }
    return b;
  }
};

}  // namespace

double joint_clusterBound(const std::vector<int32_t>& comp, int32_t count,
                          const std::vector<double>& weight, int32_t n,
                          const std::vector<plannedPlace>& greedy,
                          const std::vector<double>& greedyGain, double atLeast, double timeLimit,
                          const jointClusterWalks& walks, int64_t* steps, int64_t maxWalks) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<double> in(weight.size());
  std::vector<componentChain> chains(static_cast<size_t>(count));
  for (size_t i = 0; i < weight.size(); ++i) {
    if (comp[i] >= 0) chains[static_cast<size_t>(comp[i])].whole += weight[i];
  }
  // The plan's greedy: place i's clients lie in one component (a point's disks
  // meet pairwise), so the others gain nothing from it.
  for (componentChain& c : chains) c.seedCovered.assign(greedyGain.size(), 0.0);
  for (size_t i = 0; i < greedy.size(); ++i) {
    int32_t at = -1;
    for (const int32_t o : greedy[i].objects) {
      if (comp[static_cast<size_t>(o)] >= 0) at = comp[static_cast<size_t>(o)];
    }
    if (at < 0) continue;
    std::vector<double>& seed = chains[static_cast<size_t>(at)].seedCovered;
    for (size_t j = i + 1; j < seed.size(); ++j) seed[j] += greedy[i].value;
  }
  const size_t places = static_cast<size_t>(n) + 1;
  std::vector<double> best(places), next(places);
  std::vector<int32_t> choice(static_cast<size_t>(count) * places);
  std::vector<int32_t> won;
  double bound = INFINITY;
  int64_t walked = 0;
  if (count <= 1) return bound;  // one cluster: its greedy is the plan's own
  // Each step walks the component's circles once; a few per place and cluster
  // that matters are enough, and a plan of many tiny clusters stays cheap.
  const int64_t kWalks = maxWalks >= 0 ? maxWalks : 64 + 16 * static_cast<int64_t>(n);
  const std::vector<double> kCores{0.95, 0.9};
  for (;;) {
    // The best spread of n places over the components, by their bounds: the
    // components share no client, so what places win in each adds up.
    std::fill(best.begin(), best.end(), 0.0);
    for (size_t c = 0; c < chains.size(); ++c) {
      std::vector<double> ub(places);
      for (size_t k = 0; k < places; ++k) ub[k] = chains[c].bound(int32_t(k), greedyGain);
      for (size_t j = 0; j < places; ++j) {
        next[j] = best[j];
        choice[c * places + j] = 0;
        for (size_t k = 1; k <= j; ++k) {
          if (best[j - k] + ub[k] > next[j]) {
            next[j] = best[j - k] + ub[k];
            choice[c * places + j] = int32_t(k);
          }
        }
      }
      std::swap(best, next);
    }
    bound = std::min(bound, best[places - 1]);
    if (bound <= atLeast) break;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > timeLimit) break;
    // Refine the component of the spread whose own greedy is shortest.
    int32_t pick = -1;
    size_t j = places - 1;
    for (size_t c = chains.size(); c-- > 0;) {
      const int32_t k = choice[c * places + j];
      j -= static_cast<size_t>(k);
      if (k == 0 || chains[c].done || chains[c].gain.size() > static_cast<size_t>(n)) continue;
      if (pick < 0 || chains[c].stage() <= chains[static_cast<size_t>(pick)].stage()) {
        pick = static_cast<int32_t>(c);
      }
    }
    if (pick < 0 || walked >= kWalks) break;
    componentChain& chain = chains[static_cast<size_t>(pick)];
    for (size_t i = 0; i < weight.size(); ++i) in[i] = comp[i] == pick ? weight[i] : 0;
    ++walked;
    if (chain.gain.size() >= 2 && chain.least.size() < kCores.size()) {
      // The core of the sets worth nearly the best: what every one of them holds.
      const double least = chain.gain[0] * kCores[chain.least.size()];
      std::vector<std::atomic<int32_t>> holding(weight.size());
      std::atomic<int32_t> sets{0};
      walks.sets(in, least, [&](const std::vector<int32_t>& set) {
        ++sets;
        for (const int32_t o : set) ++holding[static_cast<size_t>(o)];
      });
      for (size_t i = 0; i < weight.size(); ++i) {
        if (holding[i] < sets.load())
          in[i] = comp[i] == pick ? weight[i] : 0;
        else
          in[i] = 0;
      }
      double beside = 0, value = 0;
      walks.best(in, beside, value, won);
      chain.least.push_back(least);
      chain.coreGain.push_back(std::max(0.0, beside));
      continue;
    }
    for (const int32_t o : chain.taken) in[static_cast<size_t>(o)] = 0;
    double exactValue = 0, value = 0;
    walks.best(in, exactValue, value, won);
    chain.gain.push_back(std::max(0.0, exactValue));
    chain.taken.insert(chain.taken.end(), won.begin(), won.end());
    chain.covered.push_back(chain.covered.back() + value);
    // Nothing left to win here: no later step bounds it better.
    if (!(exactValue > 0)) chain.done = true;
  }
  if (steps != nullptr) *steps = walked;
  return bound;
}

double joint_componentBound(arrangement& a, const std::vector<planPoint>& sites,
                            const std::vector<double>& weight, int32_t n,
                            const std::vector<plannedPlace>& greedy,
                            const std::vector<double>& greedyGain, double atLeast, double timeLimit,
                            int64_t* steps, int64_t maxWalks) {
  int32_t count = 0;
  const std::vector<int32_t> comp = joint_components(a, weight, &count);
  recount counted;
  std::vector<int32_t> scratch;
  jointClusterWalks walks;
  walks.best = [&](const std::vector<double>& in, double& exactValue, double& value,
                   std::vector<int32_t>& won) {
    a.weight = in;
    const placeCandidate cand = bestPlace(a, sites);
    exactValue = cand.exactValue;
    value = 0;
    won.clear();
    if (cand.value > 0) {
      recountAt(a, {cand.x, cand.y}, counted, scratch);
      for (const int32_t o : counted.objects) {
        if (a.weight[static_cast<size_t>(o)] > 0) won.push_back(o);
      }
      value = counted.value;
    }
  };
  walks.sets = [&](const std::vector<double>& in, double least,
                   const std::function<void(const std::vector<int32_t>&)>& visit) {
    a.weight = in;
    walkFaces(a, least, [&](int32_t, const faceRef&, const std::vector<int32_t>& set) {
      visit(set);
      return true;
    });
    // With ties the sites' own sets are in the family too.
    for (size_t i = 0; a.ties && i < sites.size(); ++i) {
      if (!feasible(a, sites[i])) continue;
      recountAt(a, sites[i], counted, scratch);
      double value = 0;
      for (const int32_t o : counted.objects) value += a.weight[static_cast<size_t>(o)];
      if (value < least * (1 - 1e-6)) continue;
      visit(counted.objects);
    }
  };
  const double bound = joint_clusterBound(comp, count, weight, n, greedy, greedyGain, atLeast,
                                          timeLimit, walks, steps, maxWalks);
  a.weight = weight;
  return bound;
}

void joint_improve(arrangement& a, const std::vector<planPoint>& sites,
                   const std::vector<double>& weight, int32_t n, double timeLimit,
                   const std::function<plannedPlace(planPoint)>& place, planResult& result) {
  const auto start = std::chrono::steady_clock::now();
  double greedy = 0;
  for (const plannedPlace& p : result.places) greedy += p.value;
  result.joint = true;
  result.greedyTotal = greedy;
  // Greedy's own bound: after its first i places, n places add at most n times the
  // greatest gain left, which is the walk's exact best value of place i + 1 (and,
  // for i = n, of one place more).
  double greedyBound = INFINITY;
  std::vector<double> greedyGain;
  {
    double covered = 0;
    for (const plannedPlace& p : result.places) {
      greedyBound = std::min(greedyBound, covered + n * p.exactValue);
      greedyGain.push_back(std::max(0.0, p.exactValue));
      covered += p.value;
    }
    const placeCandidate next = bestPlace(a, sites);
    greedyBound = std::min(greedyBound, covered + n * std::max(0.0, next.exactValue));
    greedyGain.push_back(std::max(0.0, next.exactValue));
  }
  const std::vector<plannedPlace> greedyPlaces = result.places;
  a.weight = weight;
  a.taken.assign(weight.size(), false);
  // A few walks of the clusters may prove greedy's total first: then the sets
  // need not be listed at all, which in dense crowds is the most of the work.
  if (greedyBound > greedy &&
      joint_componentBound(a, sites, weight, n, greedyPlaces, greedyGain, greedy, timeLimit,
                           nullptr, 4 * (static_cast<int64_t>(n) + 1)) <= greedy) {
    result.bound = greedy;
    result.optimal = true;
    return;
  }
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
  if (!solved.optimal && result.bound > std::max(solved.total, greedy)) {
    // Unproved: spread the places over the clusters of clients that share no set.
    const double used =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int64_t walks = 0;
    const double spread =
        joint_componentBound(a, sites, weight, n, greedyPlaces, greedyGain,
                             std::max(solved.total, greedy), timeLimit - used, &walks);
    result.bound = std::max(std::min(result.bound, spread), std::max(solved.total, greedy));
  }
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

bool joint_apart(const std::vector<plannedPlace>& places, double separation) {
  const planSpan apart = planSpan_ofCap(separation);
  for (size_t i = 0; i < places.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      const planPoint p{places[i].x, places[i].y};
      if (exact_pointVersusCircle(p, {places[j].x, places[j].y}, apart) < 0) return false;
    }
  }
  return true;
}

void joint_keepApart(std::vector<plannedPlace> apart, double separation, planResult& result) {
  double greedy = 0;
  for (const plannedPlace& p : apart) greedy += p.value;
  result.greedyTotal = greedy;
  if (joint_apart(result.places, separation)) return;
  // The places anywhere win at most the bound, so the places kept apart do too.
  result.places = std::move(apart);
  result.jointApart = true;
  result.bound = std::max(result.bound, greedy);
  result.optimal = greedy >= result.bound;
}

}  // namespace maxrnn
