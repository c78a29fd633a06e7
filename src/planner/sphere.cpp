#include "planner/sphere.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <numbers>
#include <numeric>
#include <optional>
#include <string>
#include <utility>

#include "engine/run.h"
#include "input/error.h"
#include "machine/parallel.h"
#include "planner/boxIndex.h"
#include "planner/crossingOrder.h"
#include "planner/joint.h"
#include "planner/sphereExact.h"
#include "planner/zones.h"

namespace maxrnn {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * kPi;
constexpr double kDegree = kPi / 180;
// Each coordinate of a pinned vector in double lies within 1e-15 of the exact
// one (a few roundings of terms below 1); a dot of two, or a threshold, within
// 1e-14; a difference of two such within 3e-14: kDecide settles a sign above that.
constexpr double kDecide = 1e-13;

double dot(const sphereVector& a, const sphereVector& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
sphereVector cross(const sphereVector& a, const sphereVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
sphereVector scaled(const sphereVector& a, double s) {
  return {a.x * s, a.y * s, a.z * s};
}
sphereVector sum(const sphereVector& a, const sphereVector& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
double norm(const sphereVector& a) {
  return std::sqrt(dot(a, a));
}
sphereVector unit(const sphereVector& a) {
  const double n = norm(a);
  return n > 0 ? scaled(a, 1 / n) : sphereVector{0, 0, 1};
}
// The angle between two directions, accurate for small and large angles alike.
double angleBetween(const sphereVector& a, const sphereVector& b) {
  return std::atan2(norm(cross(a, b)), dot(a, b));
}

[[noreturn]] void refuse(const std::string& message) {
  throw inputError(message);
}

// The chord of the unit sphere that spans km on the Earth's sphere (2 for half
// round and more).
double chordOfKm(double km) {
  const double angle = km / kSphereRadiusKm;
  if (!(angle < kPi)) return 2;
  return 2 * std::sin(angle / 2);
}

// A 3-d tree over the sites' vectors for the nearest by chord.
class siteTree {
 public:
  explicit siteTree(std::vector<sphereVector> points) : p_(std::move(points)), id_(p_.size()) {
    std::iota(id_.begin(), id_.end(), 0);
    build(0, static_cast<int64_t>(p_.size()), 0);
    // From here on p_ is by slot.
    std::vector<sphereVector> bySlot(p_.size());
    for (size_t i = 0; i < p_.size(); ++i) bySlot[i] = p_[static_cast<size_t>(id_[i])];
    p_ = std::move(bySlot);
  }
  // The k-th smallest squared chord from q.
  double kth(const sphereVector& q, int32_t k, std::vector<double>& heap) const {
    heap.clear();
    kthIn(0, static_cast<int64_t>(p_.size()), 0, q, static_cast<size_t>(k), heap);
    return heap.front();
  }
  // Every site within squared chord bound of q.
  void within(const sphereVector& q, double bound, std::vector<int32_t>& out) const {
    out.clear();
    withinIn(0, static_cast<int64_t>(p_.size()), 0, q, bound, out);
  }

 private:
  static double along(const sphereVector& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
  }
  double chord2(int64_t slot, const sphereVector& q) const {
    const sphereVector& v = p_[static_cast<size_t>(slot)];
    const double dx = v.x - q.x, dy = v.y - q.y, dz = v.z - q.z;
    return dx * dx + dy * dy + dz * dz;
  }
  void build(int64_t begin, int64_t end, int axis) {
    if (end - begin <= 1) return;
    const int64_t mid = (begin + end) / 2;
    std::nth_element(id_.begin() + begin, id_.begin() + mid, id_.begin() + end,
                     [&](int32_t a, int32_t b) {
                       const double x = along(p_[static_cast<size_t>(a)], axis);
                       const double y = along(p_[static_cast<size_t>(b)], axis);
                       return x < y || (x == y && a < b);
                     });
    build(begin, mid, (axis + 1) % 3);
    build(mid + 1, end, (axis + 1) % 3);
  }
  void kthIn(int64_t begin, int64_t end, int axis, const sphereVector& q, size_t k,
             std::vector<double>& heap) const {
    if (begin >= end) return;
    const int64_t mid = (begin + end) / 2;
    const double d = chord2(mid, q);
    if (heap.size() < k) {
      heap.push_back(d);
      std::push_heap(heap.begin(), heap.end());
    } else if (d < heap.front()) {
      std::pop_heap(heap.begin(), heap.end());
      heap.back() = d;
      std::push_heap(heap.begin(), heap.end());
    }
    const double diff = along(q, axis) - along(p_[static_cast<size_t>(mid)], axis);
    const int next = (axis + 1) % 3;
    if (diff < 0) {
      kthIn(begin, mid, next, q, k, heap);
      if (heap.size() < k || diff * diff <= heap.front()) kthIn(mid + 1, end, next, q, k, heap);
    } else {
      kthIn(mid + 1, end, next, q, k, heap);
      if (heap.size() < k || diff * diff <= heap.front()) kthIn(begin, mid, next, q, k, heap);
    }
  }
  void withinIn(int64_t begin, int64_t end, int axis, const sphereVector& q, double bound,
                std::vector<int32_t>& out) const {
    if (begin >= end) return;
    const int64_t mid = (begin + end) / 2;
    if (chord2(mid, q) <= bound) out.push_back(id_[static_cast<size_t>(mid)]);
    const double diff = along(q, axis) - along(p_[static_cast<size_t>(mid)], axis);
    const int next = (axis + 1) % 3;
    if (diff <= 0 || diff * diff <= bound) withinIn(begin, mid, next, q, bound, out);
    if (diff >= 0 || diff * diff <= bound) withinIn(mid + 1, end, next, q, bound, out);
  }
  std::vector<sphereVector> p_;
  std::vector<int32_t> id_;
};

// A cap in double beside its exact terms: {P : P.o > h}, >= when closed.
struct capD {
  sphereVector o;
  double h = 0;
  double theta = 0;  // its angular radius
  bool closed = false;
  bool hasSite = false;  // a site's point lies exactly on the boundary
  planPoint site;
  sphereVector siteVector;
};

// The sign of P.o - h for the pinned point p (vector pv), exactly.
int32_t sideOf(planPoint p, const sphereVector& pv, const capD& c, const capTerms& t) {
  if (c.hasSite && p.x == c.site.x && p.y == c.site.y) return 0;
  const double difference = dot(pv, c.o) - c.h;
  if (difference > kDecide) return 1;
  if (difference < -kDecide) return -1;
  const capQ q = sphere_capQ(t);
  return sgn(dotQ(sphere_vectorQ(p), q.o) - q.h);
}

// The box of a cap's points, padded well beyond the doubles' errors.
void capBox(const capD& c, planBox& box, double& zMin, double& zMax) {
  const double theta = std::min(kPi, c.theta * (1 + 1e-9) + 1e-9);
  auto range = [&](double coordinate, double& low, double& high) {
    const double phi = std::acos(std::clamp(coordinate, -1.0, 1.0));
    high = phi - theta <= 0 ? 1.0 : std::cos(phi - theta) + 1e-9;
    low = phi + theta >= kPi ? -1.0 : std::cos(phi + theta) - 1e-9;
  };
  range(c.o.x, box.minX, box.maxX);
  range(c.o.y, box.minY, box.maxY);
  range(c.o.z, zMin, zMax);
}

}  // namespace

sphereVector sphere_vector(planPoint lonLat) {
  double u = 0, v = 0, w = 0;
  sphere_homogeneous(lonLat, u, v, w);
  const double uu = u * u, vv = v * v, ww = w * w;
  const double d = uu + vv + ww;
  return {2 * u * w / d, 2 * v * w / d, (uu + vv - ww) / d};
}

planPoint sphere_lonLat(sphereVector v) {
  return {std::atan2(v.y, v.x) / kDegree, std::atan2(v.z, std::hypot(v.x, v.y)) / kDegree};
}

double sphere_haversineKm(planPoint a, planPoint b) {
  const double p1 = a.y * kDegree, p2 = b.y * kDegree;
  const double dp = (b.y - a.y) * kDegree, dl = (b.x - a.x) * kDegree;
  const double s = std::sin(dp / 2) * std::sin(dp / 2) +
                   std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
  return 2 * kSphereRadiusKm * std::asin(std::min(1.0, std::sqrt(s)));
}

void validateSpherePoints(const std::vector<planPoint>& points, const char* what) {
  for (size_t i = 0; i < points.size(); ++i) {
    const planPoint p = points[i];
    if (!std::isfinite(p.x) || !(p.y >= -90 && p.y <= 90)) {
      refuse(std::string(what) + " " + std::to_string(i + 1) +
             " is not a point of longitude and latitude (a latitude lies between -90 and 90)");
    }
  }
}

sphereCaps sphere_caps(const std::vector<planPoint>& objects, const std::vector<planPoint>& sites,
                       int32_t k, double maxRadiusKm, int32_t threads) {
  std::vector<sphereVector> sv(sites.size());
  for (size_t i = 0; i < sites.size(); ++i) sv[i] = sphere_vector(sites[i]);
  const siteTree tree(sv);
  sphereCaps out;
  out.site.assign(objects.size(), -1);
  out.radiusKm.assign(objects.size(), 0);
  const bool capped = std::isfinite(maxRadiusKm);
  out.capChord = capped ? chordOfKm(maxRadiusKm) : 4;
  const double capH = 1 - out.capChord * out.capChord / 2;
  const int32_t workers = resolveThreads(threads);
  struct scratch {
    std::vector<double> heap;
    std::vector<int32_t> near;
  };
  std::vector<scratch> scratches(static_cast<size_t>(workers));
  parallelFor(workers, static_cast<int64_t>(objects.size()), 1024,
              [&](int64_t begin, int64_t end, int32_t worker) {
                scratch& s = scratches[static_cast<size_t>(worker)];
                for (int64_t i = begin; i < end; ++i) {
                  const planPoint o = objects[static_cast<size_t>(i)];
                  const sphereVector ov = sphere_vector(o);
                  const double c2 = tree.kth(ov, k, s.heap);
                  // The double chords err by under 4e-15: every site whose exact
                  // chord may be among the k smallest lies within this of the k-th.
                  const double reach = std::sqrt(c2) + 1e-14;
                  tree.within(ov, reach * reach, s.near);
                  std::sort(s.near.begin(), s.near.end());
                  vectorQ oq;
                  bool haveQ = false;
                  // Nearer is a greater dot with the client, exactly.
                  auto nearer = [&](int32_t a, int32_t b) {
                    const double d =
                        dot(ov, sv[static_cast<size_t>(a)]) - dot(ov, sv[static_cast<size_t>(b)]);
                    if (d > kDecide) return true;
                    if (d < -kDecide) return false;
                    if (!haveQ) oq = sphere_vectorQ(o), haveQ = true;
                    const int32_t c = sgn(dotQ(oq, sphere_vectorQ(sites[static_cast<size_t>(a)])) -
                                          dotQ(oq, sphere_vectorQ(sites[static_cast<size_t>(b)])));
                    return c > 0 || (c == 0 && a < b);
                  };
                  std::sort(s.near.begin(), s.near.end(), nearer);
                  const int32_t site = s.near[static_cast<size_t>(k - 1)];
                  const sphereVector& siteV = sv[static_cast<size_t>(site)];
                  double km = angleBetween(ov, siteV) * kSphereRadiusKm;
                  bool useSite = true;
                  if (capped) {
                    // The smaller cap is the greater threshold.
                    const double d = dot(ov, siteV) - capH;
                    int32_t c = d > kDecide ? 1 : d < -kDecide ? -1 : 2;
                    if (c == 2) {
                      if (!haveQ) oq = sphere_vectorQ(o), haveQ = true;
                      const mpq_class chord(out.capChord);
                      c = sgn(dotQ(oq, sphere_vectorQ(sites[static_cast<size_t>(site)])) -
                              (1 - chord * chord / 2));
                    }
                    useSite = c >= 0;
                    km = std::min(km, maxRadiusKm);
                  }
                  out.site[static_cast<size_t>(i)] = useSite ? site : -1;
                  out.radiusKm[static_cast<size_t>(i)] = km;
                }
              });
  return out;
}

namespace {

// The clients' caps and the ruled-out caps around earlier alternatives, with an
// index of the clients' caps by their boxes.
struct sphereWorld {
  const std::vector<planPoint>* objects = nullptr;
  const std::vector<planPoint>* sites = nullptr;
  std::vector<capD> caps;
  std::vector<capTerms> terms;
  std::vector<double> weight;
  std::vector<bool> walkable;  // a boundary to walk: 0 < radius < half round
  bool ties = false;
  boxIndex index;
  std::vector<double> zMin, zMax;
  // Ruled-out open caps: the least site distance around the sites, then the
  // separation around earlier places.
  std::vector<capD> excluded;
  std::vector<capTerms> excludedTerms;
  double separationChord = 0;
  int32_t threads = 1;
  int64_t jointBudget = kSphereJointBudget;  // clients the joint's sets may hold in all
  std::map<std::pair<double, double>, int32_t> siteAt;
  // A tile's part of a plan split by space: the clients whose candidates it gives,
  // and the whole plan's order of its walks, sites and centres. Empty: every
  // client, orders by position.
  std::vector<bool> owned;
  std::vector<int64_t> rowOrder, siteOrder;
  int64_t centreOrder = 0;
  bool lastResort = true;  // a grid point where nothing wins anywhere

  bool owns(size_t i) const { return owned.empty() || owned[i]; }

  template <class Visit>
  void near(const capD& c, Visit&& visit) const {
    planBox box{};
    double z0 = 0, z1 = 0;
    capBox(c, box, z0, z1);
    index.search(box, [&](int32_t id) {
      if (zMax[static_cast<size_t>(id)] >= z0 && zMin[static_cast<size_t>(id)] <= z1) visit(id);
    });
  }
};

// Each client's cap, its box and the index of the boxes: the cap through the
// client's site (siteOf(i), a pointer), or of the radius cap where siteOf gives none.
template <class SiteOf>
void setCaps(sphereWorld& w, const std::vector<planPoint>& objects, SiteOf&& siteOf,
             double capChord) {
  w.caps.resize(objects.size());
  w.terms.resize(objects.size());
  w.walkable.resize(objects.size());
  w.zMin.resize(objects.size());
  w.zMax.resize(objects.size());
  std::vector<planBox> boxes(objects.size());
  const double capH = 1 - capChord * capChord / 2;
  for (size_t i = 0; i < objects.size(); ++i) {
    capD& c = w.caps[i];
    capTerms& t = w.terms[i];
    t.axis = objects[i];
    t.chord = capChord;
    c.o = sphere_vector(objects[i]);
    c.closed = w.ties;
    const planPoint* site = siteOf(i);
    if (site != nullptr) {
      t.bySite = true;
      t.site = *site;
      c.hasSite = true;
      c.site = t.site;
      c.siteVector = sphere_vector(t.site);
      c.h = dot(c.o, c.siteVector);
      c.theta = angleBetween(c.o, c.siteVector);
    } else {
      c.h = capH;
      c.theta = 2 * std::asin(capChord / 2);
    }
    // Caps of radius 0 or of all but one point have no boundary to walk.
    w.walkable[i] =
        c.theta > 0 && !(site != nullptr && objects[i].x == t.site.x && objects[i].y == t.site.y);
    // Exactly where the double threshold is near 1 or -1 (one point, or all but one).
    if (w.walkable[i] && !(std::abs(c.h) < 1 - 1e-12)) {
      const capQ q = sphere_capQ(t);
      w.walkable[i] = q.h < 1 && q.h > -1;
    }
    capBox(c, boxes[i], w.zMin[i], w.zMax[i]);
  }
  w.index = boxIndex(boxes);
}

struct counted {
  double value = 0;
  double margin = 0;
  std::vector<int32_t> objects;
};

bool feasibleAt(const sphereWorld& w, planPoint q, const sphereVector& qv) {
  for (size_t e = 0; e < w.excluded.size(); ++e) {
    if (sideOf(q, qv, w.excluded[e], w.excludedTerms[e]) > 0) return false;
  }
  return true;
}

// The clients a place at q wins (weight above 0 or not, untaken), exactly.
void recountAt(const sphereWorld& w, planPoint q, counted& out, std::vector<int32_t>& ids) {
  const sphereVector qv = sphere_vector(q);
  ids.clear();
  const planBox box{qv.x - 1e-9, qv.y - 1e-9, qv.x + 1e-9, qv.y + 1e-9};
  w.index.search(box, [&](int32_t id) {
    if (w.zMax[static_cast<size_t>(id)] >= qv.z - 1e-9 &&
        w.zMin[static_cast<size_t>(id)] <= qv.z + 1e-9) {
      ids.push_back(id);
    }
  });
  std::sort(ids.begin(), ids.end());
  out.objects.clear();
  out.value = 0;
  out.margin = INFINITY;
  for (const int32_t id : ids) {
    const size_t i = static_cast<size_t>(id);
    if (w.weight[i] < 0) continue;  // taken
    const int32_t side = sideOf(q, qv, w.caps[i], w.terms[i]);
    if (side > 0 || (side == 0 && w.caps[i].closed)) {
      out.objects.push_back(id);
      out.value += w.weight[i];
      const double m = (w.caps[i].theta - angleBetween(qv, w.caps[i].o)) * kSphereRadiusKm;
      out.margin = std::min(out.margin, m);
    }
  }
  // The double margin errs by far less than a micrometre; it is reported as a
  // bound, never below 0.
  out.margin = out.objects.empty() ? 0 : std::max(0.0, out.margin - 1e-9);
}

struct candidate {
  planPoint at;
  double value = -1;
  double margin = 0;
  int64_t order = INT64_MAX;
  double exactValue = -1;
};

bool better(const candidate& a, const candidate& b) {
  if (a.value != b.value) return a.value > b.value;
  if (a.margin != b.margin) return a.margin > b.margin;
  return a.order < b.order;
}

void offer(const candidate& c, candidate& best) {
  const double exactValue = std::max(best.exactValue, c.exactValue);
  if (better(c, best)) best = c;
  best.exactValue = exactValue;
}

// --- the walk along one cap's boundary ---

enum class cover { none, whole, crossing, touch };

// 1 when two caps have the same terms: one cap, without arithmetic.
bool sameCap(const capTerms& a, const capTerms& b) {
  return a.axis.x == b.axis.x && a.axis.y == b.axis.y && a.opposite == b.opposite &&
         a.bySite == b.bySite &&
         (a.bySite ? a.site.x == b.site.x && a.site.y == b.site.y : a.chord == b.chord);
}

// A point of the walked boundary, exactly: U + sqrt(r) W.
struct exactPointQ {
  vectorQ u, w;
  mpq_class r;
};

struct event {
  double angle = 0;
  double slack = 0;
  int32_t arc = 0;
  int32_t sign = 0;  // -1 start, 1 end, 0 touch
  bool known = false;
  planPoint at;  // the known point (a site)
};

struct arcRec {
  int32_t cap = 0;  // a client, or -1 - e for ruled-out cap e
  double weight = 0;
  bool blocked = false;
  bool touch = false;
  int32_t startGroup = -1, endGroup = -1;
};

struct walked {
  capD c;
  capTerms t;
  int32_t self = -1;          // the client walked, or -1
  int32_t selfExcluded = -1;  // the ruled-out cap whose outside is walked, or -1
  double own = 0;
  sphereVector e1, e2;  // the frame of its plane
};

struct walkScratch {
  std::vector<int32_t> near, ids, whole;
  std::vector<arcRec> arcs;
  std::vector<event> events;
  std::vector<int32_t> order, group;
  std::vector<double> groupAngle;
  std::vector<std::pair<double, int32_t>> keys;
  counted count;
  // The last walk's stretches (one, the whole boundary, without crossings): the
  // weight just inside, summed in double, and how many ruled-out caps cover each.
  std::vector<double> stretchValue;
  std::vector<int32_t> stretchBlocked;
};

const capD& capOf(const sphereWorld& w, int32_t id) {
  return id >= 0 ? w.caps[static_cast<size_t>(id)] : w.excluded[static_cast<size_t>(-1 - id)];
}
const capTerms& termsOf(const sphereWorld& w, int32_t id) {
  return id >= 0 ? w.terms[static_cast<size_t>(id)] : w.excludedTerms[static_cast<size_t>(-1 - id)];
}

// How cap j covers the walked boundary, exactly: by the greatest and least of P.oj
// - hj over the boundary, hi g - hj +- sqrt((1 - hi^2)(1 - g^2)), g = oi.oj.
cover coverOf(const walked& wk, const capD& cj, const capTerms& tj, bool ties) {
  // One cap twice (clients at one point served by one site): without arithmetic.
  if (sameCap(wk.t, tj)) return cover::whole;
  const double g = dot(wk.c.o, cj.o);
  const double hi = wk.c.h, hj = cj.h;
  const double A = hi * g - hj;
  const double B2 = std::max(0.0, (1 - hi * hi) * (1 - g * g));
  const double eA = 4e-14, eB = 1e-13;
  const double eS = B2 > 4 * eB ? eB / std::sqrt(B2) : std::sqrt(5 * eB);
  const double bound = 2 * (eA + eS) + 1e-15;
  const double root = std::sqrt(B2);
  auto filtered = [&](double v) { return v > bound ? 1 : v < -bound ? -1 : 2; };
  int32_t high = filtered(A + root), low = filtered(A - root);
  bool antipodal = false;
  if (high == 2 || low == 2 || g < -1 + 1e-9) {
    const capQ qi = sphere_capQ(wk.t), qj = sphere_capQ(tj);
    const mpq_class gq = dotQ(qi.o, qj.o);
    const mpq_class aq = qi.h * gq - qj.h;
    const mpq_class b2 = (1 - qi.h * qi.h) * (1 - gq * gq);
    high = sphere_signWithRoot(aq, 1, b2);
    low = sphere_signWithRoot(aq, -1, b2);
    antipodal = gq == -1 && sgn(aq) == 0;
  }
  // One boundary, the caps on its two sides (exactly opposite axes, checked
  // exactly wherever the axes are nearly opposite): only a closed cap holds it.
  if (antipodal) return ties && cj.closed ? cover::whole : cover::none;
  if (low >= 0) return cover::whole;
  if (high < 0) return cover::none;
  if (high == 0) return cover::touch;
  return cover::crossing;
}

double angleOf(const walked& wk, const sphereVector& p) {
  double a = std::atan2(dot(p, wk.e2), dot(p, wk.e1));
  if (a < 0) a += kTwoPi;
  if (a >= kTwoPi || a < 0) a = 0;
  return a;
}

// A cap's boundary in the stereographic plane of the walked cap (from the
// opposite of its axis): a circle, the walked boundary one of radius R about the
// origin, azimuths about the axis kept. Lengths keep their relative precision
// there, so small caps cross at accurate angles. Invalid where cap j nearly holds
// the walked axis's opposite (its image is then the outside of a circle).
struct image {
  double cx = 0, cy = 0, radius = 0;
  bool valid = false;
};

image imageOf(const walked& wk, const capD& cj) {
  image out;
  const double delta = angleBetween(wk.c.o, cj.o);
  if (!(delta + cj.theta < kPi - 1e-6)) return out;
  const double phi = std::atan2(dot(cj.o, wk.e2), dot(cj.o, wk.e1));
  const double t1 = std::tan((delta - cj.theta) / 2), t2 = std::tan((delta + cj.theta) / 2);
  const double d = (t1 + t2) / 2;
  out.cx = d * std::cos(phi);
  out.cy = d * std::sin(phi);
  out.radius = (t2 - t1) / 2;
  out.valid = true;
  return out;
}

// The crossings' angles by the images, with a bound on their error: the angles
// between double vectors err by under 2e-15, lengths in the plane by under 2e-15
// of R, D and rho, the azimuth of a centre by 2e-15 over its distance, and the
// frame's tilt moves azimuths by under 1e-14 over the walked radius.
bool imageCrossings(const walked& wk, const capD& cj, double& start, double& end, double& slack) {
  const image im = imageOf(wk, cj);
  if (!im.valid || !(wk.c.theta < kPi - 1e-6)) return false;
  const double R = std::tan(wk.c.theta / 2);
  const double D = std::hypot(im.cx, im.cy), rho = im.radius;
  if (!(D > 0) || !(R > 0)) return false;
  const double denominator = 2 * R * D;
  const double x = std::clamp((R * R + D * D - rho * rho) / denominator, -1.0, 1.0);
  const double ex =
      (4e-15 * (R + D + rho) * (1 + R * R + D * D) + 1e-14 * (R * R + D * D + rho * rho)) /
          denominator +
      1e-15;
  const double sine2 = 1 - x * x;
  const double alphaSlack =
      sine2 > 16 * ex ? 2 * ex / std::sqrt(sine2) : 4 * std::sqrt(ex + (1 - std::abs(x)));
  const double alpha = std::acos(x);
  const double phi = std::atan2(im.cy, im.cx);
  auto normal = [](double a) {
    while (a < 0) a += kTwoPi;
    while (a >= kTwoPi) a -= kTwoPi;
    return a;
  };
  start = normal(phi - alpha);
  end = normal(phi + alpha);
  const double sd = std::sin(std::min(angleBetween(wk.c.o, cj.o), kPi / 2));
  slack = alphaSlack + 4e-15 / std::max(sd, 1e-300) +
          1e-14 / std::sin(std::min(wk.c.theta, kPi / 2)) + 1e-14;
  if (!(slack < 1)) slack = 10;
  return true;
}

// The distance along the ray p + t u (u of unit length) to where it crosses circle
// (c, r); INFINITY when never.
double crossingAlong(double px, double py, double ux, double uy, double cx, double cy, double r) {
  const double qx = px - cx, qy = py - cy;
  const double b = ux * qx + uy * qy;
  const double cc = qx * qx + qy * qy - r * r;
  const double disc = b * b - cc;
  if (disc < 0) return INFINITY;
  const double root = std::sqrt(disc);
  if (cc < 0) return -b + root;
  const double t = -b - root;
  return t > 0 ? t : INFINITY;
}

// The crossings of cap j with the walked boundary in double: start (where j's arc
// begins, counter-clockwise about the walked axis) and end, with a bound on the
// error of their angles.
void crossingsOf(const walked& wk, const capD& cj, double& start, double& end, double& slack,
                 sphereVector* points = nullptr) {
  const sphereVector& oi = wk.c.o;
  const double g = std::clamp(dot(oi, cj.o), -1.0, 1.0);
  const double hi = wk.c.h, hj = cj.h;
  const double m = 1 - g * g;
  if (!(m > 1e-8)) {
    start = end = 0;
    slack = 10;  // nearly one axis: the exact order decides
    return;
  }
  const double a = (hi - g * hj) / m, b = (hj - g * hi) / m;
  const double delta = std::max(0.0, m - hi * hi - hj * hj + 2 * g * hi * hj);
  const double sd = std::sqrt(delta);
  const double c = sd / m;
  const sphereVector n = cross(oi, cj.o);
  const sphereVector base = sum(scaled(oi, a), scaled(cj.o, b));
  const sphereVector ps = sum(base, scaled(n, -c));
  const sphereVector pe = sum(base, scaled(n, c));
  if (points != nullptr) points[0] = ps, points[1] = pe;
  start = angleOf(wk, ps);
  end = angleOf(wk, pe);
  const double rho = std::sin(wk.c.theta);
  if (!(m > 1e-8) || !(rho > 1e-12)) {
    slack = 10;  // too close to call in double: the exact order decides
    return;
  }
  const double eDelta = 2e-13;
  const double eRoot = delta > 4 * eDelta ? eDelta / sd : std::sqrt(5 * eDelta);
  const double ea = 1e-13 / (m * m);
  const double ec = (eRoot + 2.2e-14 * sd / m) / m;
  const double eP =
      2 * ea + (std::abs(a) + std::abs(b)) * 2e-15 + ec * std::sqrt(m) * 1.01 + c * 6e-15 + 1e-15;
  slack = 4 * eP / rho + 1e-14;
  if (!(slack < 1)) slack = 10;
}

exactPointQ exactOf(const sphereWorld& w, const walked& wk, const event& e, const arcRec& arc) {
  exactPointQ p;
  if (e.known) {
    p.u = sphere_vectorQ(e.at);
    p.w = {0, 0, 0};
    p.r = 0;
    return p;
  }
  const capQ qi = sphere_capQ(wk.t);
  const capQ qj = sphere_capQ(termsOf(w, arc.cap));
  const mpq_class g = dotQ(qi.o, qj.o);
  const mpq_class m = 1 - g * g;
  const mpq_class a = (qi.h - g * qj.h) / m, b = (qj.h - g * qi.h) / m;
  p.u = {a * qi.o.x + b * qj.o.x, a * qi.o.y + b * qj.o.y, a * qi.o.z + b * qj.o.z};
  if (e.sign == 0) {
    p.w = {0, 0, 0};
    p.r = 0;
    return p;
  }
  const vectorQ n = crossQ(qi.o, qj.o);
  const mpq_class f = mpq_class(e.sign) / m;
  p.w = {f * n.x, f * n.y, f * n.z};
  p.r = m - qi.h * qi.h - qj.h * qj.h + 2 * g * qi.h * qj.h;
  return p;
}

// The order of two points of the walked boundary counter-clockwise from the
// direction v, exactly: -1 when a comes first, 0 when they are one point.
int32_t compareAlong(const vectorQ& v, const capQ& qi, const exactPointQ& a, const exactPointQ& b) {
  const vectorQ ov = crossQ(qi.o, v);
  const mpq_class vo = dotQ(v, qi.o) * qi.h;
  // x = P.v - (v.o) h, y = P.(o x v), each X + X' sqrt(r).
  const mpq_class xa = dotQ(a.u, v) - vo, xa1 = dotQ(a.w, v);
  const mpq_class ya = dotQ(a.u, ov), ya1 = dotQ(a.w, ov);
  const mpq_class xb = dotQ(b.u, v) - vo, xb1 = dotQ(b.w, v);
  const mpq_class yb = dotQ(b.u, ov), yb1 = dotQ(b.w, ov);
  auto half = [](const mpq_class& x, const mpq_class& x1, const mpq_class& y, const mpq_class& y1,
                 const mpq_class& r) {
    const int32_t sy = sphere_signWithRoot(y, y1, r);
    if (sy != 0) return sy > 0 ? 0 : 1;
    return sphere_signWithRoot(x, x1, r) > 0 ? 0 : 1;
  };
  const int32_t ha = half(xa, xa1, ya, ya1, a.r), hb = half(xb, xb1, yb, yb1, b.r);
  if (ha != hb) return ha < hb ? -1 : 1;
  const int32_t s = sphere_signWithTwoRoots(xa * yb - xb * ya, xa1 * yb - xb * ya1,
                                            xa * yb1 - xb1 * ya, xa1 * yb1 - xb1 * ya1, a.r, b.r);
  return s > 0 ? -1 : s < 0 ? 1 : 0;
}

// Orders the events exactly from a direction in their widest gap and numbers the
// distinct points they lie at; returns the number of points.
int32_t orderEvents(const sphereWorld& w, const walked& wk, walkScratch& s) {
  std::vector<event>& ev = s.events;
  const size_t n = ev.size();
  s.group.assign(n, 0);
  s.groupAngle.clear();
  if (n == 0) return 0;
  s.keys.resize(n);
  for (size_t i = 0; i < n; ++i) s.keys[i] = {ev[i].angle, static_cast<int32_t>(i)};
  std::sort(s.keys.begin(), s.keys.end());
  std::vector<int32_t>& order = s.order;
  order.resize(n);
  for (size_t i = 0; i < n; ++i) order[i] = s.keys[i].second;
  bool allExact = false;
  const double start = crossingOrder_start(ev, order, allExact);
  const sphereVector vd = sum(scaled(wk.e1, std::cos(start)), scaled(wk.e2, std::sin(start)));
  const vectorQ v{vd.x, vd.y, vd.z};
  capQ qi;
  bool haveQi = false;
  std::vector<std::optional<exactPointQ>> exact(n);
  auto compare = [&](int32_t x, int32_t y) {
    const event& ex = ev[static_cast<size_t>(x)];
    const event& ey = ev[static_cast<size_t>(y)];
    if (ex.known && ey.known && ex.at.x == ey.at.x && ex.at.y == ey.at.y) return 0;
    // One cap twice (clients at one point, one site) crosses at the same points.
    if (ex.sign == ey.sign && ex.known == ey.known) {
      const capTerms& a = termsOf(w, s.arcs[static_cast<size_t>(ex.arc)].cap);
      const capTerms& b = termsOf(w, s.arcs[static_cast<size_t>(ey.arc)].cap);
      if (sameCap(a, b)) return 0;
    }
    if (!haveQi) qi = sphere_capQ(wk.t), haveQi = true;
    for (const int32_t id : {x, y}) {
      const size_t i = static_cast<size_t>(id);
      if (!exact[i]) exact[i] = exactOf(w, wk, ev[i], s.arcs[static_cast<size_t>(ev[i].arc)]);
    }
    return compareAlong(v, qi, *exact[static_cast<size_t>(x)], *exact[static_cast<size_t>(y)]);
  };
  const int32_t groups = crossingOrder_group(
      ev, order, start, allExact, [](size_t, size_t) {}, compare, s.group, s.groupAngle);
  for (size_t i = 0; i < n; ++i) {
    arcRec& arc = s.arcs[static_cast<size_t>(ev[i].arc)];
    if (ev[i].sign <= 0) arc.startGroup = s.group[i];
    if (ev[i].sign >= 0) arc.endGroup = s.group[i];
  }
  return groups;
}

// Tags a crossing that lies at a known site: the walked cap's own, or j's.
void tagKnown(const walked& wk, const capD& cj, const capTerms& tj, event& start, event& end) {
  auto tag = [&](planPoint p, const sphereVector& pv) {
    // Which crossing: the sign of p.(oi x oj), that of the crossing's root term.
    const sphereVector n = cross(wk.c.o, cj.o);
    const double d = dot(pv, n);
    int32_t side = d > kDecide ? 1 : d < -kDecide ? -1 : 2;
    if (side == 2) {
      const capQ qi = sphere_capQ(wk.t), qj = sphere_capQ(tj);
      side = sgn(dotQ(sphere_vectorQ(p), crossQ(qi.o, qj.o)));
    }
    if (side == 0) return;
    event& e = side > 0 ? end : start;
    if (e.known) return;
    e.known = true;
    e.at = p;
  };
  if (wk.c.hasSite && sideOf(wk.c.site, wk.c.siteVector, cj, tj) == 0) {
    tag(wk.c.site, wk.c.siteVector);
  }
  if (cj.hasSite && !(wk.c.hasSite && cj.site.x == wk.c.site.x && cj.site.y == wk.c.site.y) &&
      sideOf(cj.site, cj.siteVector, wk.c, wk.t) == 0) {
    tag(cj.site, cj.siteVector);
  }
}

struct find {
  int32_t g = -1;  // the stretch ending at point g, or point g
  bool point = false;
  double depth = 0;
};

bool coversStretch(const arcRec& arc, int32_t g) {
  if (arc.touch) return false;
  if (arc.startGroup < arc.endGroup) return arc.startGroup < g && g <= arc.endGroup;
  return g <= arc.endGroup || g > arc.startGroup;
}

bool holdsPoint(const arcRec& arc, int32_t g) {
  if (arc.touch) return arc.startGroup == g;
  if (arc.startGroup < arc.endGroup) return arc.startGroup <= g && g <= arc.endGroup;
  return g <= arc.endGroup || g >= arc.startGroup;
}

// The walk along one boundary: its finds, the best first. A boundary whose weight
// and its neighbours' together fall below bar is not walked.
std::vector<find> walkBoundary(const sphereWorld& w, const walked& wk, double bar, walkScratch& s,
                               size_t keep = 6) {
  s.arcs.clear();
  s.events.clear();
  s.near.clear();
  s.whole.clear();
  s.stretchValue.clear();
  s.stretchBlocked.clear();
  w.near(wk.c, [&](int32_t id) { s.near.push_back(id); });
  std::vector<find> finds;
  double total = wk.own;
  for (const int32_t j : s.near) {
    if (j != wk.self && w.weight[static_cast<size_t>(j)] > 0)
      total += w.weight[static_cast<size_t>(j)];
  }
  if (total * (1 + 1e-12) < bar) return finds;
  // In ascending order, as the recounts take them.
  std::sort(s.near.begin(), s.near.end());
  double base = wk.own;
  int32_t baseBlocked = 0;
  auto add = [&](int32_t id, double weight, bool blocked) {
    const capD& cj = capOf(w, id);
    const capTerms& tj = termsOf(w, id);
    const cover how = coverOf(wk, cj, tj, w.ties);
    if (how == cover::none) return;
    if (how == cover::whole) {
      if (blocked) {
        ++baseBlocked;
      } else {
        base += weight;
        s.whole.push_back(id);
      }
      return;
    }
    const int32_t arc = static_cast<int32_t>(s.arcs.size());
    arcRec rec;
    rec.cap = id;
    rec.weight = weight;
    rec.blocked = blocked;
    if (how == cover::touch) {
      if (!w.ties || blocked || !cj.closed) return;
      rec.touch = true;
      s.arcs.push_back(rec);
      event e;
      const sphereVector toward = sum(cj.o, scaled(wk.c.o, -dot(cj.o, wk.c.o)));
      e.angle = angleOf(wk, toward);
      const double off = norm(toward);
      e.slack = off > 1e-6 ? 1e-14 / off + 1e-14 : 10;
      e.arc = arc;
      s.events.push_back(e);
      return;
    }
    s.arcs.push_back(rec);
    event start, end;
    double slack = 0;
    if (!imageCrossings(wk, cj, start.angle, end.angle, slack)) {
      crossingsOf(wk, cj, start.angle, end.angle, slack);
    }
    start.slack = end.slack = slack;
    start.arc = end.arc = arc;
    start.sign = -1;
    end.sign = 1;
    if (!blocked) tagKnown(wk, cj, tj, start, end);
    s.events.push_back(start);
    s.events.push_back(end);
  };
  for (const int32_t j : s.near) {
    if (j == wk.self || w.weight[static_cast<size_t>(j)] <= 0) continue;
    add(j, w.weight[static_cast<size_t>(j)], false);
  }
  for (size_t e = 0; e < w.excluded.size(); ++e) {
    if (static_cast<int32_t>(e) == wk.selfExcluded) continue;
    add(-1 - static_cast<int32_t>(e), 0, true);
  }
  const int32_t groups = orderEvents(w, wk, s);
  if (groups == 0) {
    s.stretchValue.assign(1, base);
    s.stretchBlocked.assign(1, baseBlocked);
    if (baseBlocked == 0) finds.push_back({0, false, base});
    return finds;
  }
  // The weight and blocking over each stretch and at each point, by differences
  // over inclusive ranges of points (an arc's ranges wrap past the last).
  const size_t n = static_cast<size_t>(groups);
  std::vector<double> stretchDiff(n + 1, 0), pointDiff(n + 1, 0);
  std::vector<int32_t> blockedDiff(n + 1, 0), pointBlockedDiff(n + 1, 0);
  auto range = [&](auto& diff, int32_t lo, int32_t hi, auto amount) {
    if (lo > hi) return;
    diff[static_cast<size_t>(lo)] += amount;
    diff[static_cast<size_t>(hi) + 1] -= amount;
  };
  for (const arcRec& arc : s.arcs) {
    const int32_t sg = arc.startGroup, eg = arc.endGroup;
    if (arc.touch) {
      if (!arc.blocked) range(pointDiff, sg, sg, arc.weight);
      continue;
    }
    // Stretch g ends at point g: an arc covers the stretches after its start up to
    // its end, holds its points from start to end and blocks those strictly inside.
    if (arc.blocked) {
      if (sg < eg) {
        range(blockedDiff, sg + 1, eg, 1);
        range(pointBlockedDiff, sg + 1, eg - 1, 1);
      } else {
        range(blockedDiff, 0, eg, 1);
        range(blockedDiff, sg + 1, groups - 1, 1);
        range(pointBlockedDiff, 0, eg - 1, 1);
        range(pointBlockedDiff, sg + 1, groups - 1, 1);
      }
      continue;
    }
    if (sg < eg) {
      range(stretchDiff, sg + 1, eg, arc.weight);
      range(pointDiff, sg, eg, arc.weight);
    } else {
      range(stretchDiff, 0, eg, arc.weight);
      range(stretchDiff, sg + 1, groups - 1, arc.weight);
      range(pointDiff, 0, eg, arc.weight);
      range(pointDiff, std::max(sg, eg + 1), groups - 1, arc.weight);
    }
  }
  std::vector<double> stretch(n), point(n);
  std::vector<int32_t> blockedAt(n), pointBlocked(n);
  double sw = base, pw = base;
  int32_t sb = baseBlocked, pb = baseBlocked;
  for (size_t g = 0; g < n; ++g) {
    sw += stretchDiff[g];
    pw += pointDiff[g];
    sb += blockedDiff[g];
    pb += pointBlockedDiff[g];
    stretch[g] = sw;
    point[g] = pw;
    blockedAt[g] = sb;
    pointBlocked[g] = pb;
  }
  s.stretchValue = stretch;
  s.stretchBlocked = blockedAt;
  for (int32_t g = 0; g < groups; ++g) {
    if (blockedAt[static_cast<size_t>(g)] == 0)
      finds.push_back({g, false, stretch[static_cast<size_t>(g)]});
    if (w.ties && pointBlocked[static_cast<size_t>(g)] == 0) {
      finds.push_back({g, true, point[static_cast<size_t>(g)]});
    }
  }
  std::stable_sort(finds.begin(), finds.end(),
                   [](const find& a, const find& b) { return a.depth > b.depth; });
  if (finds.size() > keep) finds.resize(keep);
  return finds;
}

// The clients of a find, ascending: the walked one, those over all the boundary
// and the arcs over the stretch or the point.
double findValue(const sphereWorld& w, const walked& wk, const find& f, const walkScratch& s,
                 std::vector<int32_t>& set) {
  set.clear();
  if (wk.self >= 0) set.push_back(wk.self);
  for (const int32_t id : s.whole) set.push_back(id);
  if (!s.groupAngle.empty()) {
    for (const arcRec& arc : s.arcs) {
      if (arc.blocked) continue;
      if (f.point ? holdsPoint(arc, f.g) : coversStretch(arc, f.g)) set.push_back(arc.cap);
    }
  }
  std::sort(set.begin(), set.end());
  double value = 0;
  for (const int32_t id : set) value += w.weight[static_cast<size_t>(id)];
  return value;
}

candidate scored(const sphereWorld& w, planPoint q, int64_t order, walkScratch& s) {
  candidate c;
  if (!feasibleAt(w, q, sphere_vector(q))) return c;
  recountAt(w, q, s.count, s.ids);
  c.at = q;
  c.value = s.count.value;
  c.margin = s.count.margin;
  c.order = order;
  c.exactValue = c.value;
  return c;
}

sphereVector boundaryPoint(const walked& wk, double angle) {
  const sphereVector r = sum(scaled(wk.e1, std::cos(angle)), scaled(wk.e2, std::sin(angle)));
  return unit(sum(scaled(wk.c.o, std::cos(wk.c.theta)), scaled(r, std::sin(wk.c.theta))));
}

// A point of the face next to the stretch, in the walked cap's stereographic
// plane: the share depth of the way inward to the first other boundary.
planPoint faceWitness(const sphereWorld& w, const walked& wk, double from, double to, double along,
                      double depth, const walkScratch& s) {
  const double mid = from + (to - from) * along;
  if (!(wk.c.theta < kPi - 1e-6)) return sphere_lonLat(boundaryPoint(wk, mid));
  const double R = std::tan(wk.c.theta / 2);
  const double ux = -std::cos(mid), uy = -std::sin(mid);
  const double px = -R * ux, py = -R * uy;
  double limit = 2 * R;
  auto consider = [&](const capD& c) {
    const image im = imageOf(wk, c);
    if (im.valid) limit = std::min(limit, crossingAlong(px, py, ux, uy, im.cx, im.cy, im.radius));
  };
  for (const int32_t j : s.near) {
    if (j == wk.self || w.weight[static_cast<size_t>(j)] <= 0) continue;
    consider(w.caps[static_cast<size_t>(j)]);
  }
  for (size_t e = 0; e < w.excluded.size(); ++e) {
    if (static_cast<int32_t>(e) != wk.selfExcluded) consider(w.excluded[e]);
  }
  const double t = limit * depth;
  const double qx = px + t * ux, qy = py + t * uy;
  const double q2 = qx * qx + qy * qy;
  const sphereVector x =
      sum(sum(scaled(wk.e1, 2 * qx), scaled(wk.e2, 2 * qy)), scaled(wk.c.o, 1 - q2));
  return sphere_lonLat(scaled(x, 1 / (1 + q2)));
}

void stretchCandidates(const sphereWorld& w, const walked& wk, const find& f, double value,
                       int64_t order, candidate& best, walkScratch& s) {
  double from = 0, to = kTwoPi;
  const int32_t groups = static_cast<int32_t>(s.groupAngle.size());
  if (groups > 0) {
    to = s.groupAngle[static_cast<size_t>(f.g)];
    from = f.g > 0 ? s.groupAngle[static_cast<size_t>(f.g - 1)]
                   : s.groupAngle[static_cast<size_t>(groups - 1)] - kTwoPi;
  }
  constexpr double kAlong[] = {0.5, 0.25, 0.75};
  constexpr double kDepth[] = {0.5, 1.0 / 16, 1.0 / 1024, 1.0 / 1048576};
  for (const double along : kAlong) {
    for (const double depth : kDepth) {
      candidate c = scored(w, faceWitness(w, wk, from, to, along, depth, s), order, s);
      c.exactValue = std::max(c.exactValue, value);
      offer(c, best);
      if (c.value >= value) return;
    }
  }
}

// Double points where a meeting point may lie: a known site, else the doubles of
// longitude and latitude about its rounded position.
void pointCandidates(const sphereWorld& w, const walked& wk, const find& f, double value,
                     int64_t order, candidate& best, walkScratch& s) {
  std::vector<planPoint> points;
  for (size_t i = 0; i < s.events.size(); ++i) {
    if (s.group[i] == f.g && s.events[i].known) {
      points.push_back(s.events[i].at);
      break;
    }
  }
  if (points.empty()) {
    const planPoint p = sphere_lonLat(boundaryPoint(wk, s.groupAngle[static_cast<size_t>(f.g)]));
    double xs[5], ys[5];
    xs[2] = p.x;
    ys[2] = p.y;
    for (int32_t i = 1; i <= 2; ++i) {
      xs[2 + i] = std::nextafter(xs[1 + i], INFINITY);
      xs[2 - i] = std::nextafter(xs[3 - i], -INFINITY);
      ys[2 + i] = std::nextafter(ys[1 + i], INFINITY);
      ys[2 - i] = std::nextafter(ys[3 - i], -INFINITY);
    }
    for (const double x : xs) {
      for (const double y : ys) points.push_back({x, std::clamp(y, -90.0, 90.0)});
    }
  }
  for (const planPoint& q : points) {
    candidate c = scored(w, q, order, s);
    c.exactValue = std::max(c.exactValue, value);
    offer(c, best);
    if (c.value >= value) return;
  }
}

void raise(std::atomic<double>& bar, double value) {
  double seen = bar.load(std::memory_order_relaxed);
  while (value > seen && !bar.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

walked walkedOf(const capD& c, const capTerms& t) {
  walked wk;
  wk.c = c;
  wk.t = t;
  const sphereVector& o = c.o;
  const sphereVector ref = std::abs(o.x) <= std::abs(o.y) && std::abs(o.x) <= std::abs(o.z)
                               ? sphereVector{1, 0, 0}
                           : std::abs(o.y) <= std::abs(o.z) ? sphereVector{0, 1, 0}
                                                            : sphereVector{0, 0, 1};
  wk.e1 = unit(cross(o, ref));
  wk.e2 = cross(o, wk.e1);
  return wk;
}

void walkCandidates(const sphereWorld& w, const walked& wk, int64_t order, candidate& best,
                    std::atomic<double>& bar, walkScratch& s) {
  const std::vector<find> finds = walkBoundary(w, wk, bar.load(std::memory_order_relaxed), s);
  if (finds.empty()) return;
  std::vector<std::pair<double, size_t>> ranked;
  std::vector<int32_t> set;
  for (size_t i = 0; i < finds.size(); ++i)
    ranked.emplace_back(findValue(w, wk, finds[i], s, set), i);
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& x, const auto& y) { return x.first > y.first; });
  candidate mine;
  for (const auto& [value, i] : ranked) {
    if (finds[i].point) {
      pointCandidates(w, wk, finds[i], value, order, mine, s);
    } else {
      stretchCandidates(w, wk, finds[i], value, order, mine, s);
    }
    if (mine.value >= value) break;
  }
  offer(mine, best);
  raise(bar, mine.value);
}

// Rules out the open cap of the given chord about a point: a place closer than that.
void ruleOut(sphereWorld& w, planPoint at, double chord) {
  capD e;
  capTerms t;
  t.axis = at;
  t.chord = chord;
  e.o = sphere_vector(at);
  e.h = 1 - chord * chord / 2;
  e.theta = 2 * std::asin(std::min(1.0, chord / 2));
  e.closed = false;
  w.excluded.push_back(e);
  w.excludedTerms.push_back(t);
}

// The boundary walked for item i of bestPlace's first two ranges (a client's cap,
// then the outside of a ruled-out cap); false where there is none to walk.
bool boundaryOf(const sphereWorld& w, int64_t item, walked& wk) {
  const int64_t clients = static_cast<int64_t>(w.caps.size());
  if (item < clients) {
    const size_t i = static_cast<size_t>(item);
    if (w.weight[i] <= 0 || !w.walkable[i]) return false;
    wk = walkedOf(w.caps[i], w.terms[i]);
    wk.self = static_cast<int32_t>(i);
    wk.own = w.weight[i];
    return true;
  }
  const size_t e = static_cast<size_t>(item - clients);
  capD outside = w.excluded[e];
  capTerms t = w.excludedTerms[e];
  outside.o = scaled(outside.o, -1);
  outside.h = -outside.h;
  outside.theta = kPi - outside.theta;
  outside.closed = true;
  t.opposite = !t.opposite;
  if (!(outside.theta > 0) || !(outside.theta < kPi)) return false;
  wk = walkedOf(outside, t);
  wk.selfExcluded = static_cast<int32_t>(e);
  return true;
}

candidate bestPlace(const sphereWorld& w) {
  const int64_t clients = static_cast<int64_t>(w.caps.size());
  const int64_t excluded = static_cast<int64_t>(w.excluded.size());
  const int64_t sites = w.ties ? static_cast<int64_t>(w.sites->size()) : 0;
  // Every cap's centre: a place inside caps with no boundary to walk.
  const int64_t items = clients + excluded + sites + clients;
  constexpr int64_t kGrain = 64;
  const int64_t blocks = (items + kGrain - 1) / kGrain;
  std::vector<candidate> blockBest(static_cast<size_t>(blocks));
  const int32_t workers = parallelWorkers(w.threads, items, kGrain);
  std::vector<walkScratch> scratch(static_cast<size_t>(std::max(workers, 1)));
  std::atomic<double> bar{-1};
  parallelFor(w.threads, items, kGrain, [&](int64_t begin, int64_t end, int32_t worker) {
    walkScratch& s = scratch[static_cast<size_t>(worker)];
    candidate best;
    for (int64_t item = begin; item < end; ++item) {
      if (item < clients + excluded) {
        walked wk;
        if (item < clients && !w.owns(static_cast<size_t>(item))) continue;
        const int64_t order =
            item < clients && !w.rowOrder.empty() ? w.rowOrder[static_cast<size_t>(item)] : item;
        if (boundaryOf(w, item, wk)) walkCandidates(w, wk, order, best, bar, s);
      } else if (item < clients + excluded + sites) {
        const size_t site = static_cast<size_t>(item - clients - excluded);
        const int64_t order = w.siteOrder.empty() ? item : w.siteOrder[site];
        const candidate c = scored(w, (*w.sites)[site], order, s);
        offer(c, best);
        raise(bar, c.value);
      } else {
        const size_t i = static_cast<size_t>(item - clients - excluded - sites);
        if (w.weight[i] <= 0 || !w.owns(i)) continue;
        const int64_t order = w.rowOrder.empty() ? item : w.centreOrder + w.rowOrder[i];
        const candidate c = scored(w, (*w.objects)[i], order, s);
        offer(c, best);
        raise(bar, c.value);
      }
    }
    blockBest[static_cast<size_t>(begin / kGrain)] = best;
  });
  candidate best;
  for (const candidate& c : blockBest) offer(c, best);
  if (best.value >= 0 || !w.lastResort) return best;
  // Nothing to win anywhere (or every client taken): the first allowed point of a
  // coarse grid.
  walkScratch s;
  int64_t order = items;
  for (double lat = 0; lat <= 90 && best.value < 0; lat += 15) {
    for (double lon = -180; lon < 180 && best.value < 0; lon += 15) {
      for (const double y : {lat, -lat}) offer(scored(w, {lon, y}, order++, s), best);
    }
  }
  return best;
}

// Drops the sets another of the list holds (of equal ones all but the first): a
// set held by another is no maximal one, and the sets next to one boundary overlap
// heavily, so the family stays small.
void dropHeld(std::vector<jointSet>& sets) {
  std::vector<char> held(sets.size(), 0);
  for (size_t i = 0; i < sets.size(); ++i) {
    const std::vector<int32_t>& small = sets[i].clients;
    for (size_t j = 0; j < sets.size() && !held[i]; ++j) {
      const std::vector<int32_t>& big = sets[j].clients;
      if (j == i || big.size() < small.size() || (big.size() == small.size() && j > i)) continue;
      held[i] = std::includes(big.begin(), big.end(), small.begin(), small.end());
    }
  }
  size_t kept = 0;
  for (size_t i = 0; i < sets.size(); ++i) {
    if (held[i]) continue;
    if (kept != i) sets[kept] = std::move(sets[i]);
    ++kept;
  }
  sets.resize(kept);
}

// The sets of clients the faces next to every walked boundary win (and with ties
// its meeting points and the sites; the centres of caps with no boundary), with the
// clients' own weights: the family of the joint search, its faces named by the
// walked client (circle) or ruled-out cap (excluded), stretch or point g. A site or
// centre is named by site: a site's position, else sites + the client's.
// The family's least value, from the first of tiers (ascending): where the sets
// worth tiers[t] or more hold more than budget clients in all, the next tier's.
// One walk: each tier counts the clients of its sets, and once the tier in use
// overflows the walk goes on with the next (the sets below it dropped at the end).
// The tier taken is so the first whose sets fit, however the walk was shared out;
// below receives it. Where even the last overflows the family is empty.
std::vector<jointSet> sphereFamily(const sphereWorld& w, const std::vector<double>& tiers,
                                   int64_t budget, double& below) {
  const size_t levels = tiers.size();
  std::vector<std::atomic<int64_t>> held(levels);
  std::atomic<size_t> level{0};
  std::atomic<bool> over{false};
  // Counts a boundary's (or point's) sets and moves on past the tiers that overflow.
  auto count = [&](const std::vector<jointSet>& out) {
    for (size_t t = level.load(); t < levels; ++t) {
      int64_t size = 0;
      for (const jointSet& js : out) {
        if (js.value >= tiers[t]) size += static_cast<int64_t>(js.clients.size());
      }
      held[t] += size;
    }
    for (size_t t = level.load(); t < levels && held[t].load() > budget;) {
      if (t + 1 == levels) {
        over = true;
        break;
      }
      level.compare_exchange_strong(t, t + 1);
      t = level.load();
    }
  };
  const int64_t clients = static_cast<int64_t>(w.caps.size());
  const int64_t excluded = static_cast<int64_t>(w.excluded.size());
  const int64_t sites = w.ties ? static_cast<int64_t>(w.sites->size()) : 0;
  const int64_t items = clients + excluded + sites + clients;
  std::vector<std::vector<jointSet>> found(static_cast<size_t>(items));
  const int32_t workers = parallelWorkers(w.threads, items, 16);
  std::vector<walkScratch> scratch(static_cast<size_t>(std::max(workers, 1)));
  // Per worker, the items it has walked and the tier it last pruned them to: on
  // a new tier each drops its own sets below it (no other worker touches them).
  std::vector<std::vector<int64_t>> walkedBy(scratch.size());
  std::vector<size_t> prunedTo(scratch.size(), 0);
  parallelFor(w.threads, items, 16, [&](int64_t begin, int64_t end, int32_t worker) {
    walkScratch& s = scratch[static_cast<size_t>(worker)];
    std::vector<int64_t>& mine = walkedBy[static_cast<size_t>(worker)];
    std::vector<int32_t> set;
    for (int64_t item = begin; item < end && !over.load(std::memory_order_relaxed); ++item) {
      std::vector<jointSet>& out = found[static_cast<size_t>(item)];
      const size_t now = level.load();
      if (now != prunedTo[static_cast<size_t>(worker)]) {
        prunedTo[static_cast<size_t>(worker)] = now;
        for (const int64_t done : mine) {
          std::vector<jointSet>& sets = found[static_cast<size_t>(done)];
          std::erase_if(sets, [&](const jointSet& js) { return js.value < tiers[now]; });
          sets.shrink_to_fit();
        }
      }
      mine.push_back(item);
      const double minValue = tiers[now];
      if (item < clients + excluded) {
        walked wk;
        if (!boundaryOf(w, item, wk)) continue;
        for (const find& f : walkBoundary(w, wk, minValue, s, SIZE_MAX)) {
          if (f.depth < minValue * (1 - 1e-9)) break;  // the finds come best first
          jointSet js;
          js.value = findValue(w, wk, f, s, set);
          if (set.empty() || js.value < minValue) continue;
          js.clients = set;
          js.face = {wk.self, f.g, f.point, wk.selfExcluded};
          out.push_back(std::move(js));
        }
        dropHeld(out);
        count(out);
        continue;
      }
      // A site, or a client's centre where its cap has no boundary to walk.
      const int64_t at = item - clients - excluded;
      if (at >= sites && w.walkable[static_cast<size_t>(at - sites)]) continue;
      const planPoint q = at < sites ? (*w.sites)[static_cast<size_t>(at)]
                                     : (*w.objects)[static_cast<size_t>(at - sites)];
      if (!feasibleAt(w, q, sphere_vector(q))) continue;
      recountAt(w, q, s.count, s.ids);
      jointSet js;
      for (const int32_t o : s.count.objects) {
        if (w.weight[static_cast<size_t>(o)] > 0) {
          js.clients.push_back(o);
          js.value += w.weight[static_cast<size_t>(o)];
        }
      }
      if (js.clients.empty() || js.value < minValue) continue;
      js.site = static_cast<int32_t>(
          at < sites ? at : static_cast<int64_t>(w.sites->size()) + at - sites);
      out.push_back(std::move(js));
      count(out);
    }
  });
  below = tiers[level.load()];
  if (over) return {};
  std::vector<jointSet> family;
  for (std::vector<jointSet>& f : found) {
    for (jointSet& js : f) {
      if (js.value >= below) family.push_back(std::move(js));
    }
    f = {};
  }
  return family;
}

std::vector<jointSet> sphereFamily(const sphereWorld& w, double minValue = 0) {
  double below = 0;
  return sphereFamily(w, {minValue}, INT64_MAX, below);
}

// The clusters of clients no place wins together (joint_components on caps):
// clients whose caps' boxes meet share one.
std::vector<int32_t> sphereClusters(const sphereWorld& w, const std::vector<double>& weight,
                                    int32_t& count) {
  const size_t n = weight.size();
  std::vector<int32_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  auto root = [&parent](int32_t x) {
    while (parent[static_cast<size_t>(x)] != x) {
      parent[static_cast<size_t>(x)] = parent[static_cast<size_t>(parent[static_cast<size_t>(x)])];
      x = parent[static_cast<size_t>(x)];
    }
    return x;
  };
  for (size_t i = 0; i < n; ++i) {
    if (!(weight[i] > 0)) continue;
    w.near(w.caps[i], [&](int32_t id) {
      const size_t j = static_cast<size_t>(id);
      if (j == i || !(weight[j] > 0)) return;
      const int32_t x = root(static_cast<int32_t>(i)), y = root(id);
      if (x != y) parent[static_cast<size_t>(std::max(x, y))] = std::min(x, y);
    });
  }
  std::vector<int32_t> id(n, -1);
  count = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!(weight[i] > 0)) continue;
    const size_t r = static_cast<size_t>(root(static_cast<int32_t>(i)));
    if (id[r] < 0) id[r] = count++;
    id[i] = id[r];
  }
  return id;
}

// The cluster bound on caps: the sphere's best place and family under weights
// given. w's weights are left as the last walk set them.
double sphereClusterBound(sphereWorld& w, const std::vector<int32_t>& comp, int32_t count,
                          const std::vector<double>& own, int32_t n,
                          const std::vector<plannedPlace>& greedy,
                          const std::vector<double>& greedyGain, double atLeast, double timeLimit,
                          int64_t maxWalks) {
  walkScratch s;
  jointClusterWalks walks;
  walks.best = [&](const std::vector<double>& in, double& exactValue, double& value,
                   std::vector<int32_t>& won) {
    w.weight = in;
    const candidate c = bestPlace(w);
    exactValue = c.exactValue;
    value = 0;
    won.clear();
    if (c.value > 0) {
      recountAt(w, c.at, s.count, s.ids);
      for (const int32_t o : s.count.objects) {
        if (w.weight[static_cast<size_t>(o)] > 0) won.push_back(o);
      }
      value = s.count.value;
    }
  };
  walks.sets = [&](const std::vector<double>& in, double least,
                   const std::function<void(const std::vector<int32_t>&)>& visit) {
    w.weight = in;
    for (const jointSet& js : sphereFamily(w, least)) visit(js.clients);
  };
  return joint_clusterBound(comp, count, own, n, greedy, greedyGain, atLeast, timeLimit, walks,
                            nullptr, maxWalks);
}

// A double point that wins a family's set (with the clients' own weights), the
// best the face offers where none wins it all.
planPoint sphereWitness(const sphereWorld& w, const jointSet& js, walkScratch& s) {
  const int32_t sites = static_cast<int32_t>(w.sites->size());
  if (js.site >= 0) {
    return js.site < sites ? (*w.sites)[static_cast<size_t>(js.site)]
                           : (*w.objects)[static_cast<size_t>(js.site - sites)];
  }
  walked wk;
  const int64_t item = js.face.excluded >= 0
                           ? static_cast<int64_t>(w.caps.size()) + js.face.excluded
                           : js.face.circle;
  (void)boundaryOf(w, item, wk);
  (void)walkBoundary(w, wk, -1, s, 0);
  const find f{js.face.g, js.face.point, js.value};
  candidate best;
  if (f.point) {
    pointCandidates(w, wk, f, js.value, 0, best, s);
  } else {
    stretchCandidates(w, wk, f, js.value, 0, best, s);
  }
  if (best.value >= 0) return best.at;
  return sphere_lonLat(wk.c.o);
}

// With places and joint: the greedy places in result are replaced by the best
// union of places maximal sets of the family win, where it wins more (the
// argument that maximal faces suffice holds on caps as on disks: a cap's boundary is
// a circle, and the intersection of caps is bounded by their arcs). w's weights are
// the greedy's (taken clients -1) on entry.
void jointOnSphere(sphereWorld& w, const planParameters& params,
                   const std::function<plannedPlace(planPoint)>& place, planResult& result) {
  const int32_t n = params.places;
  const std::vector<double> own =
      params.weights.empty() ? std::vector<double>(w.caps.size(), 1.0) : params.weights;
  const auto start = std::chrono::steady_clock::now();
  double greedy = 0;
  for (const plannedPlace& p : result.places) greedy += p.value;
  result.joint = true;
  result.greedyTotal = greedy;
  // Greedy's own bound, as in the plane: after its first i places, n places add
  // at most n times the greatest gain left, the exact best value of place i + 1
  // (and, for i = n, of one place more). Kept apart, greedy's places saw less of
  // the sphere than the joint ones may: then there is none.
  const bool anywhere = params.separation <= 0;
  double greedyBound = INFINITY;
  std::vector<double> greedyGain;
  if (anywhere) {
    double covered = 0;
    for (const plannedPlace& p : result.places) {
      greedyBound = std::min(greedyBound, covered + n * p.exactValue);
      greedyGain.push_back(std::max(0.0, p.exactValue));
      covered += p.value;
    }
    const double next = std::max(0.0, bestPlace(w).exactValue);
    greedyBound = std::min(greedyBound, covered + n * next);
    greedyGain.push_back(next);
  }
  const std::vector<plannedPlace> greedyPlaces = result.places;
  // A few walks of the clusters may prove greedy's total first: then the sets
  // need not be listed at all. A walk of a cluster costs as a walk of its
  // clients: where one cluster holds a large share of them (clients spread all
  // over the sphere, their caps all overlapping), those few walks would cost more
  // than listing the sets, and the clusters wait for a total left unproved.
  int32_t clusters = 0;
  std::vector<int32_t> comp;
  double largest = 0, all = 0;
  if (anywhere) {
    comp = sphereClusters(w, own, clusters);
    std::vector<double> weightOf(static_cast<size_t>(clusters), 0.0);
    for (size_t i = 0; i < own.size(); ++i) {
      if (comp[i] >= 0) weightOf[static_cast<size_t>(comp[i])] += own[i], all += own[i];
    }
    for (const double cw : weightOf) largest = std::max(largest, cw);
  }
  const int64_t earlyWalks = 4 * (static_cast<int64_t>(n) + 1);
  if (anywhere && (greedyBound <= greedy ||
                   (largest * static_cast<double>(earlyWalks) <= all &&
                    sphereClusterBound(w, comp, clusters, own, n, greedyPlaces, greedyGain, greedy,
                                       params.timeLimit, earlyWalks) <= greedy))) {
    w.weight = own;
    result.bound = greedy;
    result.optimal = true;
    return;
  }
  w.weight = own;
  // Where the sets would not fit in memory, those worth least are left out, and
  // the bound counts what they could add: the plane's budget and steps.
  const int64_t kBudget = w.jointBudget;
  const double last = result.places.empty() ? 0 : result.places.back().value;
  double below = 0;
  const std::vector<jointSet> family = joint_maximal(
      sphereFamily(w, {0.0, last / 64, last / 16, last / 4, last, greedy}, kBudget, below),
      w.threads);
  const jointSolution solved = joint_solve(family, own, n, greedy, params.timeLimit, below);
  result.jointBelow = below;
  result.jointSets = static_cast<int64_t>(family.size());
  result.jointNodes = solved.nodes;
  result.bound = std::max(std::min(solved.bound, greedyBound), greedy);
  if (anywhere && !solved.optimal && result.bound > std::max(solved.total, greedy)) {
    // Unproved: spread the places over the clusters of clients that share no set.
    const double used =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double spread =
        sphereClusterBound(w, comp, clusters, own, n, greedyPlaces, greedyGain,
                           std::max(solved.total, greedy), params.timeLimit - used, -1);
    w.weight = own;
    result.bound = std::max(std::min(result.bound, spread), std::max(solved.total, greedy));
  }
  if (solved.total > greedy) {
    // The chosen sets in the order greedy would take them, each witnessed where
    // nothing is taken yet.
    std::vector<int32_t> order, rest = solved.chosen, union_;
    while (!rest.empty()) {
      size_t pick = 0;
      double pickGain = -1;
      for (size_t r = 0; r < rest.size(); ++r) {
        double g = 0;
        for (const int32_t c : family[static_cast<size_t>(rest[r])].clients) {
          if (!std::binary_search(union_.begin(), union_.end(), c)) g += own[size_t(c)];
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
    walkScratch s;
    std::vector<planPoint> witness;
    for (const int32_t j : order) witness.push_back(sphereWitness(w, family[size_t(j)], s));
    result.places.clear();
    for (size_t i = 0; i < order.size(); ++i) {
      double exactValue = 0;
      for (const int32_t c : family[static_cast<size_t>(order[i])].clients) {
        if (w.weight[static_cast<size_t>(c)] > 0) exactValue += own[static_cast<size_t>(c)];
      }
      plannedPlace p = place(witness[i]);
      if (p.value < exactValue) {
        p.exactPoint = false;
        p.exactValue = exactValue;
      }
      for (const int32_t o : p.objects) w.weight[static_cast<size_t>(o)] = -1;
      result.places.push_back(std::move(p));
    }
  }
  double total = 0;
  for (const plannedPlace& p : result.places) total += p.value;
  result.optimal = total >= result.bound;
}

// A closed ring of longitude and latitude through the points of a boundary, in
// order with the region on their left. Longitudes run on past 180 so that the ring
// stays simple. A ring about a pole starts at its point nearest the pole, comes
// round to it 360 degrees on (the last edge, from the last point to the first,
// kept) and is closed along that pole: eastward about the north pole, westward
// about the south one.
// A point of a boundary, with its longitude and latitude where they are known
// exactly (a site's; else NaN).
struct ringPoint {
  sphereVector v;
  planPoint at{NAN, NAN};
};

std::vector<planPoint> unrolledRing(std::vector<ringPoint> boundary) {
  std::vector<planPoint> ring;
  const auto unroll = [&]() {
    ring.clear();
    for (const ringPoint& rp : boundary) {
      planPoint q = std::isnan(rp.at.x) ? sphere_lonLat(rp.v) : rp.at;
      if (!ring.empty()) {
        while (q.x - ring.back().x > 180) q.x -= 360;
        while (q.x - ring.back().x < -180) q.x += 360;
      }
      ring.push_back(q);
    }
  };
  unroll();
  if (ring.empty()) return ring;
  // Whole turns from the last point on round to the first again.
  const auto turnedOf = [&]() {
    double last = ring.back().x;
    while (ring.front().x - last > 180) last += 360;
    while (ring.front().x - last < -180) last -= 360;
    return std::round((ring.back().x - last) / 360) * 360;
  };
  double turned = turnedOf();
  if (turned != 0) {
    // Opened at its point nearest the pole, the edges up to the pole meet no other
    // point of the ring (all lie farther from it): the polygon stays simple.
    const bool north = turned > 0;
    const auto nearest = std::max_element(boundary.begin(), boundary.end(),
                                          [&](const ringPoint& a, const ringPoint& b) {
                                            return north ? a.v.z < b.v.z : a.v.z > b.v.z;
                                          });
    std::rotate(boundary.begin(), nearest, boundary.end());
    unroll();
    turned = turnedOf();
  }
  if (turned != 0) {
    // Its longitude on a grid of 2^-40 degrees, so that it and its turns on are
    // exact: the outputs cut the ring at 180 and join the parts along it.
    ring.front().x = std::round(std::ldexp(ring.front().x, 40)) / 0x1p40;
  }
  const planPoint first = ring.front();
  if (turned != 0) {
    const double pole = turned > 0 ? 90 : -90;
    ring.push_back({first.x + turned, first.y});
    ring.push_back({first.x + turned, pole});
    ring.push_back({first.x, pole});
  }
  ring.push_back(first);
  return ring;
}

// The places that win every client of set: the boundary of the intersection of
// their caps, sampled, as a closed ring of longitude and latitude about the centre.
std::vector<planPoint> regionOf(const sphereWorld& w, const std::vector<int32_t>& set,
                                planPoint at) {
  std::vector<planPoint> ring;
  if (set.empty()) return ring;
  const sphereVector centre = sphere_vector(at);
  capD around;
  around.o = centre;
  const walked frame = walkedOf(around, {});
  std::vector<std::pair<double, sphereVector>> points;
  constexpr int32_t kSamples = 256;
  for (const int32_t id : set) {
    const walked wk = walkedOf(w.caps[static_cast<size_t>(id)], {});
    for (int32_t n = 0; n < kSamples; ++n) {
      const sphereVector p = boundaryPoint(wk, kTwoPi * n / kSamples);
      bool inside = true;
      for (const int32_t other : set) {
        if (other == id) continue;
        const capD& c = w.caps[static_cast<size_t>(other)];
        if (dot(p, c.o) < c.h - 1e-12) {
          inside = false;
          break;
        }
      }
      if (inside) points.emplace_back(angleOf(frame, p), p);
    }
  }
  // The corners: crossings of two boundaries inside every other cap.
  for (size_t a = 0; a < set.size(); ++a) {
    const walked wk = walkedOf(w.caps[static_cast<size_t>(set[a])], {});
    for (size_t b = a + 1; b < set.size(); ++b) {
      const capD& cb = w.caps[static_cast<size_t>(set[b])];
      const double g = dot(wk.c.o, cb.o);
      if (!(1 - g * g > 1e-8)) continue;  // nearly one axis: the samples suffice
      double from = 0, to = 0, slack = 0;
      sphereVector corner[2];
      crossingsOf(wk, cb, from, to, slack, corner);
      for (const sphereVector& c : corner) {
        const sphereVector p = unit(c);
        bool inside = std::isfinite(p.x);
        for (const int32_t other : set) {
          const capD& oc = w.caps[static_cast<size_t>(other)];
          if (inside && dot(p, oc.o) < oc.h - 1e-12) inside = false;
        }
        if (inside) points.emplace_back(angleOf(frame, p), p);
      }
    }
  }
  // Ordered about their mean: the witness may lie on the edge (with ties).
  sphereVector mean{0, 0, 0};
  for (const auto& entry : points) mean = sum(mean, entry.second);
  if (norm(mean) > 1e-9) {
    capD middle;
    middle.o = unit(mean);
    const walked about = walkedOf(middle, {});
    for (auto& entry : points) entry.first = angleOf(about, entry.second);
  }
  std::sort(points.begin(), points.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  points.erase(std::unique(points.begin(), points.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first; }),
               points.end());
  std::vector<ringPoint> boundary;
  for (const auto& entry : points) boundary.push_back({entry.second});
  ring = unrolledRing(boundary);
  if (ring.empty()) ring = {at, at};
  return ring;
}

// The place reported at q: the clients it wins, exactly, their margin and region.
plannedPlace placedAt(const sphereWorld& w, planPoint q, walkScratch& s) {
  recountAt(w, q, s.count, s.ids);
  plannedPlace p;
  p.x = q.x;
  p.y = q.y;
  p.value = s.count.value;
  p.margin = s.count.margin;
  p.exactValue = p.value;
  p.objects = s.count.objects;
  p.region = regionOf(w, p.objects, q);
  return p;
}

// --- zones ---

// A stretch of a walked boundary on a zone's edge, the zone on its left: from
// `from` to `to` counter-clockwise about the walked axis.
struct zoneArcS {
  int64_t item = 0;  // the walked boundary, as bestPlace numbers them
  double from = 0, to = 0;
  sphereVector o, e1, e2;
  double theta = 0;
  planPoint fromAt{NAN, NAN};  // the start's longitude and latitude where it is a site
};

sphereVector zonePoint(const zoneArcS& a, double angle) {
  const sphereVector r = sum(scaled(a.e1, std::cos(angle)), scaled(a.e2, std::sin(angle)));
  return unit(sum(scaled(a.o, std::cos(a.theta)), scaled(r, std::sin(a.theta))));
}

// The samples of an arc but its end (the next arc's start): chords of at most
// zone_chordAngle() about its axis and of at most a degree of the sphere.
void appendZoneArc(const zoneArcS& a, const ringPoint& start, std::vector<ringPoint>& out) {
  const double span = std::max(0.0, a.to - a.from);
  const double steps = std::max(
      {2.0, std::ceil(span / zone_chordAngle()), std::ceil(span * std::sin(a.theta) / kDegree)});
  const auto n = static_cast<int32_t>(std::min(steps, 1e6));
  out.push_back(start);
  for (int32_t i = 1; i < n; ++i) out.push_back({zonePoint(a, a.from + span * i / n)});
}

// The area on the left of a closed ring of longitude and latitude in degrees, on
// the unit sphere: minus the integral of sin(latitude) over longitude, along each
// edge as the ring draws it (straight in longitude and latitude).
// Taken about the first point's latitude (the longitudes of a closed ring add up
// to nothing), so that a small ring keeps its digits.
double lonLatRingArea(const std::vector<planPoint>& ring) {
  if (ring.empty()) return 0;
  const double p0 = ring.front().y * kDegree;
  double area = 0;
  for (size_t i = 0; i + 1 < ring.size(); ++i) {
    const double dl = (ring[i + 1].x - ring[i].x) * kDegree;
    if (dl == 0) continue;
    const double p1 = ring[i].y * kDegree, p2 = ring[i + 1].y * kDegree;
    // The mean of sin over [p1, p2] is sin(m) sinc(h), m the middle and h the
    // half width; less sin(p0), with the differences taken as products.
    const double m = (p1 + p2) / 2, h = (p2 - p1) / 2;
    const double sincLess1 = std::abs(h) < 1e-4 ? -h * h / 6 : std::sin(h) / h - 1;
    const double mean =
        2 * std::cos((m + p0) / 2) * std::sin((m - p0) / 2) + std::sin(m) * sincLess1;
    area -= dl * mean;
  }
  return area;
}

// The greatest angle between two of the points: exact among up to 2048 of them
// spread along the rings, then each end pushed to the farthest of all in turn.
double zoneAcross(const std::vector<sphereVector>& points) {
  if (points.size() < 2) return 0;
  const size_t step = std::max<size_t>(1, points.size() / 2048);
  size_t a = 0, b = 0;
  double best = -2;  // by the dot: the farthest pair has the least
  for (size_t i = 0; i < points.size(); i += step) {
    for (size_t j = i + step; j < points.size(); j += step) {
      const double d = -dot(points[i], points[j]);
      if (d > best) best = d, a = i, b = j;
    }
  }
  for (int32_t round = 0; round < 4; ++round) {
    size_t far = b;
    for (size_t j = 0; j < points.size(); ++j) {
      if (-dot(points[a], points[j]) > -dot(points[a], points[far])) far = j;
    }
    b = far;
    std::swap(a, b);
  }
  return angleBetween(points[a], points[b]);
}

// Two computations of one crossing from two frames differ by far less, and by
// far less than the cap is wide.
double zoneTolerance(const zoneArcS& a) {
  return std::min(1e-9, 1e-6 * std::sin(a.theta)) + 1e-13;
}

// Links the arcs end to start into cycles (where several rings meet at a point,
// the one turning farthest left), each as the arcs' numbers in order.
std::vector<std::vector<size_t>> linkZoneArcs(const std::vector<zoneArcS>& arcs,
                                              const std::vector<sphereVector>& starts,
                                              const std::vector<sphereVector>& ends) {
  const size_t n = arcs.size();
  std::vector<size_t> byX(n);
  for (size_t i = 0; i < n; ++i) byX[i] = i;
  std::sort(byX.begin(), byX.end(), [&](size_t x, size_t y) {
    return starts[x].x != starts[y].x ? starts[x].x < starts[y].x : x < y;
  });
  std::vector<char> used(n, 0);
  std::vector<std::vector<size_t>> rings;
  for (size_t first = 0; first < n; ++first) {
    if (used[first]) continue;
    used[first] = 1;
    std::vector<size_t> ring;
    size_t at = first;
    for (size_t guard = 0; guard <= n; ++guard) {
      ring.push_back(at);
      const sphereVector e = ends[at];
      const sphereVector in = cross(arcs[at].o, e);
      const double kTolerance = zoneTolerance(arcs[at]);
      size_t next = n;
      double bestTurn = -INFINITY;
      const auto lower = std::lower_bound(byX.begin(), byX.end(), e.x - kTolerance,
                                          [&](size_t i, double x) { return starts[i].x < x; });
      for (auto it = lower; it != byX.end() && starts[*it].x <= e.x + kTolerance; ++it) {
        const size_t j = *it;
        if ((used[j] && j != first) || std::abs(starts[j].y - e.y) > kTolerance ||
            std::abs(starts[j].z - e.z) > kTolerance) {
          continue;
        }
        const sphereVector out = cross(arcs[j].o, starts[j]);
        const double turn = std::atan2(dot(e, cross(in, out)), dot(in, out));
        if (turn > bestTurn) bestTurn = turn, next = j;
      }
      if (next == n) {
        // Rounding beyond the tolerance: the nearest start still free, or the first.
        double nearest = INFINITY;
        for (size_t j = 0; j < n; ++j) {
          if (used[j] && j != first) continue;
          const double d = norm(sum(starts[j], scaled(e, -1)));
          if (d < nearest) nearest = d, next = j;
        }
      }
      if (next == first || next == n) break;
      used[next] = 1;
      at = next;
    }
    rings.push_back(std::move(ring));
  }
  return rings;
}

planBox lonLatBox(const std::vector<planPoint>& ring) {
  planBox b{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const planPoint& p : ring) {
    b = {std::min(b.minX, p.x), std::min(b.minY, p.y), std::max(b.maxX, p.x),
         std::max(b.maxY, p.y)};
  }
  return b;
}

std::vector<planPoint> shiftedRing(std::vector<planPoint> ring, double by) {
  for (planPoint& p : ring) p.x += by;
  return ring;
}

// Most of the hole's points lie inside the ring (a hole may touch it at points).
bool holeWithin(const std::vector<planPoint>& hole, const std::vector<planPoint>& ring) {
  const size_t tries = std::min<size_t>(7, hole.size() - 1);
  size_t in = 0;
  for (size_t t = 0; t < tries; ++t) {
    in += zone_ringHolds(ring, hole[t * (hole.size() - 1) / tries]) ? 1 : 0;
  }
  return 2 * in > tries;
}

// The zone the arcs bound, as polygons of longitude and latitude: outer rings
// counter-clockwise (a ring about a pole closed along it), holes clockwise and
// moved by whole turns into their ring's longitudes. Holes no ring holds lie in a
// zone that covers the rest of the sphere: the whole world is then their ring.
planZone sphereZoneOf(const std::vector<zoneArcS>& arcs) {
  planZone zone;
  const size_t n = arcs.size();
  std::vector<sphereVector> starts(n), ends(n);
  double window = 0;
  for (size_t i = 0; i < n; ++i) {
    starts[i] = zonePoint(arcs[i], arcs[i].from);
    ends[i] = zonePoint(arcs[i], arcs[i].to);
    window = std::max(window, zoneTolerance(arcs[i]));
  }
  const auto boundaryOf = [&](const std::vector<size_t>& cycle,
                              const std::vector<ringPoint>& first) {
    std::vector<ringPoint> boundary;
    for (const size_t i : cycle) appendZoneArc(arcs[i], first[i], boundary);
    return boundary;
  };
  // Each arc's start as computed, with its longitude and latitude where it is a
  // site exactly (each boundary's rounding of the point differs).
  std::vector<ringPoint> computed(n);
  for (size_t i = 0; i < n; ++i) computed[i] = {starts[i], arcs[i].fromAt};
  // Arcs that start at one point (one site, or within the rounding) start at the
  // least one's exactly, so that the rings meeting there share it.
  const std::vector<size_t> junction = zone_junctions(
      n, [&](size_t i) { return starts[i].x; }, window,
      [&](size_t i, size_t j) {
        if (!std::isnan(arcs[i].fromAt.x) && arcs[i].fromAt.x == arcs[j].fromAt.x &&
            arcs[i].fromAt.y == arcs[j].fromAt.y) {
          return true;
        }
        const double tol = std::max(zoneTolerance(arcs[i]), zoneTolerance(arcs[j]));
        return std::abs(starts[i].x - starts[j].x) <= tol &&
               std::abs(starts[i].y - starts[j].y) <= tol &&
               std::abs(starts[i].z - starts[j].z) <= tol;
      });
  std::vector<ringPoint> first(n);
  for (size_t i = 0; i < n; ++i) {
    first[i] = {starts[junction[i]], arcs[i].fromAt};
    if (std::isnan(first[junction[i]].at.x)) first[junction[i]].at = arcs[i].fromAt;
  }
  for (size_t i = 0; i < n; ++i) first[i].at = first[junction[i]].at;
  std::vector<std::vector<planPoint>> rings;
  std::vector<sphereVector> all;
  // The rings as computed: their areas, and whether each is an outer ring.
  std::vector<std::pair<double, bool>> linked;
  for (const std::vector<size_t>& cycle : linkZoneArcs(arcs, starts, ends)) {
    const std::vector<ringPoint> boundary = boundaryOf(cycle, computed);
    for (const ringPoint& p : boundary) all.push_back(p.v);
    const std::vector<planPoint> ring = unrolledRing(boundary);
    if (ring.size() < 4) continue;
    linked.emplace_back(lonLatRingArea(ring), zone_ringArea(ring) >= 0);
    // A ring through one point twice (a pinch, where the zone touches itself, most
    // often at a site) is no simple ring: it is split there into rings that share
    // the point.
    for (const std::vector<size_t>& part : zone_splitPinches(cycle, junction)) {
      std::vector<planPoint> piece = unrolledRing(boundaryOf(part, first));
      if (piece.size() >= 4) rings.push_back(std::move(piece));
    }
  }
  // The area is the rings' as linked, added in the order of their kind and size.
  double total = 0;
  {
    std::vector<size_t> wide, narrow;
    for (size_t i = 0; i < linked.size(); ++i) (linked[i].second ? wide : narrow).push_back(i);
    std::stable_sort(wide.begin(), wide.end(),
                     [&](size_t x, size_t y) { return linked[x].first > linked[y].first; });
    for (const size_t o : wide) total += linked[o].first;
    for (const size_t h : narrow) total += linked[h].first;
  }
  std::vector<size_t> outers, holes;
  std::vector<double> area(rings.size());
  for (size_t i = 0; i < rings.size(); ++i) {
    area[i] = lonLatRingArea(rings[i]);
    (zone_ringArea(rings[i]) >= 0 ? outers : holes).push_back(i);
  }
  std::stable_sort(outers.begin(), outers.end(),
                   [&](size_t x, size_t y) { return area[x] > area[y]; });
  std::vector<std::vector<std::vector<planPoint>>> holesOf(outers.size());
  std::vector<std::vector<planPoint>> orphans;
  for (const size_t h : holes) {
    const planBox hb = lonLatBox(rings[h]);
    bool placed = false;
    for (size_t o = outers.size(); o-- > 0 && !placed;) {
      const planBox ob = lonLatBox(rings[outers[o]]);
      const double turns = std::floor(((hb.minX + hb.maxX) / 2 - ob.minX) / 360);
      for (const double k : {-turns, -turns - 1, -turns + 1}) {
        const double by = 360 * k;
        if (hb.minY < ob.minY || hb.maxY > ob.maxY || hb.minX + by < ob.minX ||
            hb.maxX + by > ob.maxX) {
          continue;
        }
        std::vector<planPoint> moved = shiftedRing(rings[h], by);
        if (holeWithin(moved, rings[outers[o]])) {
          holesOf[o].push_back(std::move(moved));
          placed = true;
          break;
        }
      }
    }
    if (!placed) orphans.push_back(rings[h]);
  }
  for (size_t o = 0; o < outers.size(); ++o) {
    std::vector<std::vector<planPoint>> polygon{std::move(rings[outers[o]])};
    for (std::vector<planPoint>& h : holesOf[o]) polygon.push_back(std::move(h));
    zone.polygons.push_back(std::move(polygon));
  }
  if (!orphans.empty()) {
    total += 4 * kPi;
    std::vector<planBox> boxes;
    for (const std::vector<planPoint>& h : orphans) boxes.push_back(lonLatBox(h));
    // The world's edge, where it runs through a hole, would cut it: the edge then
    // goes where no hole reaches across it, at the east end of one (a hole may
    // touch the edge at a point).
    const auto cut = [&](double edge) {
      for (const planBox& b : boxes) {
        const double at = edge + 360 * std::ceil((b.minX - edge) / 360);
        if (at < b.maxX) return true;
      }
      return false;
    };
    double west = (boxes.front().minX + boxes.front().maxX) / 2 - 180;
    bool moved = false;
    if (cut(west)) {
      for (const planBox& b : boxes) {
        if (!cut(b.maxX)) {
          west = b.maxX;
          moved = true;
          break;
        }
      }
    }
    std::vector<std::vector<planPoint>> polygon{
        {{west, -90}, {west + 360, -90}, {west + 360, 90}, {west, 90}, {west, -90}}};
    for (size_t i = 0; i < orphans.size(); ++i) {
      const planBox& b = boxes[i];
      const double turns = moved ? std::ceil((west - b.minX) / 360)
                                 : -std::floor(((b.minX + b.maxX) / 2 - west) / 360);
      polygon.push_back(shiftedRing(orphans[i], 360 * turns));
    }
    zone.polygons.push_back(std::move(polygon));
  }
  zone.area = std::max(0.0, total) * kSphereRadiusKm * kSphereRadiusKm;
  zone.across = zoneAcross(all) * kSphereRadiusKm;
  return zone;
}

// 1 when cap j is the walked cap itself (the same terms, or the same point and
// threshold however given: longitude 180 and -180, any longitude at a pole).
bool oneCap(const walked& wk, const capD& cj, const capTerms& tj) {
  if (sameCap(wk.t, tj)) return true;
  if (!(dot(wk.c.o, cj.o) > 1 - 1e-12) || !(std::abs(wk.c.h - cj.h) < 1e-12)) return false;
  const capQ a = sphere_capQ(wk.t), b = sphere_capQ(tj);
  return a.o.x == b.o.x && a.o.y == b.o.y && a.o.z == b.o.z && a.h == b.h;
}

// The zones on the sphere, as plan_zones makes them in the plane: a walked
// boundary's stretch is on the edge of a zone where the face just inside (on the
// walked side) reaches the threshold and the face just outside does not (a
// client's cap: without it and the caps of the same boundary; a ruled-out cap's
// outside: none there). Values near a threshold are the recount's own sums.
std::vector<planZone> sphereZones(const sphereWorld& w, double best,
                                  const std::vector<double>& fractions) {
  std::vector<double> thresholds;
  for (const double f : fractions) thresholds.push_back(f * best);
  const size_t count = thresholds.size();
  const int64_t items = static_cast<int64_t>(w.caps.size() + w.excluded.size());
  const int32_t workers = parallelWorkers(w.threads, items, 16);
  std::vector<std::vector<std::vector<zoneArcS>>> found(static_cast<size_t>(std::max(workers, 1)),
                                                        std::vector<std::vector<zoneArcS>>(count));
  std::vector<walkScratch> scratch(static_cast<size_t>(std::max(workers, 1)));
  if (count > 0 && best > 0) {
    parallelFor(w.threads, items, 16, [&](int64_t begin, int64_t end, int32_t worker) {
      walkScratch& s = scratch[static_cast<size_t>(worker)];
      std::vector<std::vector<zoneArcS>>& mine = found[static_cast<size_t>(worker)];
      std::vector<int32_t> set;
      for (int64_t item = begin; item < end; ++item) {
        walked wk;
        if (!boundaryOf(w, item, wk)) continue;
        (void)walkBoundary(w, wk, -1, s, 0);
        // A client's cap twice (clients at one point, one site): the first walks it.
        double twins = 0;
        bool walkedBefore = false;
        std::vector<int32_t> same;
        for (const int32_t j : s.whole) {
          if (wk.self >= 0 &&
              oneCap(wk, w.caps[static_cast<size_t>(j)], w.terms[static_cast<size_t>(j)])) {
            same.push_back(j);
            twins += w.weight[static_cast<size_t>(j)];
            walkedBefore = walkedBefore || (j < wk.self && w.walkable[static_cast<size_t>(j)]);
          }
        }
        if (walkedBefore) continue;
        double scale = wk.own;
        for (const arcRec& arc : s.arcs) scale += arc.weight;
        for (const int32_t j : s.whole) scale += w.weight[static_cast<size_t>(j)];
        const double slack = 2.3e-16 * static_cast<double>(2 * s.arcs.size() + 4) * scale;
        const int32_t groups = static_cast<int32_t>(s.groupAngle.size());
        // The points of the walk that are sites, exactly.
        std::vector<planPoint> knownAt(static_cast<size_t>(groups), planPoint{NAN, NAN});
        for (size_t e = 0; e < s.events.size(); ++e) {
          if (s.events[e].known) knownAt[static_cast<size_t>(s.group[e])] = s.events[e].at;
        }
        for (int32_t g = 0; g < static_cast<int32_t>(s.stretchValue.size()); ++g) {
          if (s.stretchBlocked[static_cast<size_t>(g)] > 0) continue;
          double inside = s.stretchValue[static_cast<size_t>(g)];
          double outside = wk.self >= 0 ? inside - wk.own - twins : -INFINITY;
          bool close = false;
          for (const double t : thresholds) {
            close = close || std::abs(inside - t) <= slack || std::abs(outside - t) <= slack;
          }
          if (close) {
            inside = findValue(w, wk, {g, false, 0}, s, set);
            if (wk.self >= 0) {
              outside = 0;
              for (const int32_t id : set) {
                if (id != wk.self && !std::binary_search(same.begin(), same.end(), id)) {
                  outside += w.weight[static_cast<size_t>(id)];
                }
              }
            }
          }
          zoneArcS arc;
          arc.item = item;
          arc.o = wk.c.o;
          arc.e1 = wk.e1;
          arc.e2 = wk.e2;
          arc.theta = wk.c.theta;
          if (groups > 0) arc.fromAt = knownAt[static_cast<size_t>(g > 0 ? g - 1 : groups - 1)];
          if (groups > 0) {
            arc.to = s.groupAngle[static_cast<size_t>(g)];
            arc.from = g > 0 ? s.groupAngle[static_cast<size_t>(g - 1)]
                             : s.groupAngle[static_cast<size_t>(groups - 1)] - kTwoPi;
          } else {
            arc.from = 0;
            arc.to = kTwoPi;
          }
          for (size_t t = 0; t < count; ++t) {
            if (inside >= thresholds[t] && !(outside >= thresholds[t])) mine[t].push_back(arc);
          }
        }
      }
    });
  }
  std::vector<planZone> zones;
  for (size_t t = 0; t < count; ++t) {
    std::vector<zoneArcS> arcs;
    for (auto& worker : found) {
      arcs.insert(arcs.end(), worker[t].begin(), worker[t].end());
      worker[t] = {};
    }
    // The order the workers found them in is theirs: the zone's is the boundaries'.
    std::sort(arcs.begin(), arcs.end(), [](const zoneArcS& x, const zoneArcS& y) {
      return x.item != y.item ? x.item < y.item : x.from < y.from;
    });
    planZone zone = thresholds[t] > 0 ? sphereZoneOf(arcs) : planZone{};
    zone.fraction = fractions[t];
    zone.minValue = thresholds[t];
    zones.push_back(std::move(zone));
  }
  return zones;
}

}  // namespace

bool sphere_wins(const std::vector<planPoint>& objects, const std::vector<planPoint>& sites,
                 const sphereCaps& caps, int32_t o, planPoint q, bool ties) {
  capTerms t;
  t.axis = objects[static_cast<size_t>(o)];
  const int32_t site = caps.site[static_cast<size_t>(o)];
  t.bySite = site >= 0;
  if (t.bySite) t.site = sites[static_cast<size_t>(site)];
  t.chord = caps.capChord;
  const capQ c = sphere_capQ(t);
  const int32_t side = sgn(dotQ(sphere_vectorQ(q), c.o) - c.h);
  return side > 0 || (ties && side == 0);
}

planResult sphere_plan(const std::vector<planPoint>& objects, const std::vector<planPoint>& sites,
                       const planParameters& params) {
  return sphere_plan(objects, sites, params, kSphereJointBudget);
}

planResult sphere_plan(const std::vector<planPoint>& objects, const std::vector<planPoint>& sites,
                       const planParameters& params, int64_t jointBudget) {
  validateSpherePoints(objects, "object");
  validateSpherePoints(sites, "site");
  return sphere_plan(objects, sites, plan_check(params, objects.size(), sites.size()), jointBudget);
}

planResult sphere_plan(const std::vector<planPoint>& objects, const std::vector<planPoint>& sites,
                       const checkedPlan& checked, int64_t jointBudget) {
  validateSpherePoints(objects, "object");
  validateSpherePoints(sites, "site");
  const planParameters& params = checked.params();
  validateSpherePoints(params.candidates, "candidate");
  const int32_t threads = params.threads;
  auto step = [&](const char* name, int64_t done, int64_t total) {
    if (params.progress) params.progress(name, done, total);
  };
  step("radii", 0, 1);
  const sphereCaps caps = sphere_caps(objects, sites, params.k, params.maxRadius, threads);
  step("radii", 1, 1);
  step("index", 0, 1);
  sphereWorld w;
  w.objects = &objects;
  w.sites = &sites;
  w.ties = params.ties;
  w.threads = threads;
  w.jointBudget = jointBudget;
  w.weight = params.weights.empty() ? std::vector<double>(objects.size(), 1.0) : params.weights;
  setCaps(
      w, objects,
      [&](size_t i) {
        return caps.site[i] >= 0 ? &sites[static_cast<size_t>(caps.site[i])] : nullptr;
      },
      caps.capChord);
  for (size_t i = 0; i < sites.size(); ++i) {
    w.siteAt.emplace(std::make_pair(sites[i].x, sites[i].y), static_cast<int32_t>(i));
  }
  step("index", 1, 1);

  if (params.minSiteDistance > 0) {
    // Sites at one point rule out one cap, in the order of the first of them; a
    // place on the cap's edge is allowed (the cap is open).
    const double chord = chordOfKm(params.minSiteDistance);
    for (size_t i = 0; i < sites.size(); ++i) {
      if (w.siteAt.at({sites[i].x, sites[i].y}) == static_cast<int32_t>(i))
        ruleOut(w, sites[i], chord);
    }
  }
  const size_t siteCaps = w.excluded.size();

  walkScratch s;
  auto place = [&](planPoint q) {
    plannedPlace p = placedAt(w, q, s);
    const auto at = w.siteAt.find({q.x, q.y});
    if (at != w.siteAt.end()) p.siteAt = at->second;
    return p;
  };
  auto found = [&](const candidate& best) {
    plannedPlace p = place(best.at);
    if (best.exactValue > p.value) {
      p.exactPoint = false;
      p.exactValue = best.exactValue;
    }
    return p;
  };
  planResult result;
  result.k = params.k;
  result.ties = params.ties;
  switch (params.mode) {
    case planMode::best:
      step("walk", 0, 1);
      result.places.push_back(found(bestPlace(w)));
      step("walk", 1, 1);
      break;
    case planMode::places:
      for (int32_t n = 0; n < params.places; ++n) {
        step("walk", n, params.places);
        plannedPlace placed = found(bestPlace(w));
        // A client won once is taken: the later sites count only the rest.
        for (const int32_t o : placed.objects) w.weight[static_cast<size_t>(o)] = -1;
        // Places kept apart: the later ones keep the separation from this one.
        if (params.separation > 0) ruleOut(w, {placed.x, placed.y}, chordOfKm(params.separation));
        result.places.push_back(std::move(placed));
      }
      step("walk", params.places, params.places);
      if (params.joint) jointOnSphere(w, params, place, result);
      // Taken clients are left out of the recounts; report them as planned.
      break;
    case planMode::alternatives:
      w.separationChord = chordOfKm(params.separation);
      for (int32_t n = 0; n < params.alternatives; ++n) {
        step("walk", n, params.alternatives);
        plannedPlace placed = found(bestPlace(w));
        ruleOut(w, {placed.x, placed.y}, w.separationChord);
        result.places.push_back(std::move(placed));
      }
      step("walk", params.alternatives, params.alternatives);
      break;
    case planMode::candidates: {
      std::vector<plannedPlace> placed;
      for (size_t i = 0; i < params.candidates.size(); ++i) {
        step("candidates", static_cast<int64_t>(i), static_cast<int64_t>(params.candidates.size()));
        // A candidate the rules forbid is no choice: it is left out and named.
        const planPoint q = params.candidates[i];
        if (!feasibleAt(w, q, sphere_vector(q))) {
          result.closeCandidates.push_back(static_cast<int32_t>(i));
          continue;
        }
        placed.push_back(place(q));
        placed.back().candidate = static_cast<int32_t>(i);
      }
      std::vector<size_t> order(placed.size());
      std::iota(order.begin(), order.end(), 0);
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t x, size_t y) { return placed[x].value > placed[y].value; });
      for (const size_t i : order) result.places.push_back(std::move(placed[i]));
      break;
    }
  }
  for (size_t i = 0; i < result.places.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (result.places[j].x == result.places[i].x && result.places[j].y == result.places[i].y) {
        result.places[i].samePlaceAs = static_cast<int32_t>(j);
        break;
      }
    }
  }
  if (params.mode == planMode::places) {
    for (const plannedPlace& p : result.places) result.total += p.value;
  } else if (!result.places.empty()) {
    result.total = result.places.front().value;
  }
  if (!params.zones.empty()) {
    // The zones are where one new site wins, under the site rule alone: the clients
    // as they are, no earlier place taken or kept apart from.
    w.weight = params.weights.empty() ? std::vector<double>(objects.size(), 1.0) : params.weights;
    w.excluded.resize(siteCaps);
    w.excludedTerms.resize(siteCaps);
    const bool fresh = params.mode != planMode::candidates && !params.joint;
    const double best = fresh && !result.places.empty() ? result.places.front().exactValue
                                                        : bestPlace(w).exactValue;
    step("zones", 0, 1);
    result.zones = sphereZones(w, std::max(0.0, best), params.zones);
    step("zones", 1, 1);
  }
  result.radius = caps.radiusKm;
  return result;
}

namespace {

void checkSphereTile(const sphereTile& tile) {
  const size_t n = tile.objects.size();
  if (tile.through.size() != n || tile.weight.size() != n || tile.taken.size() != n ||
      tile.order.size() != n || tile.walked.size() != n) {
    refuse(
        "a tile's caps must give one site, weight, taken flag, order and walk flag per object (" +
        std::to_string(n) + " objects)");
  }
}

// The world of a tile: its caps as the whole plan builds them, a taken client's
// weight -1 as the whole plan marks it.
void tileWorld(const sphereTile& tile, const std::vector<planPoint>& sites, sphereWorld& w) {
  checkSphereTile(tile);
  w.objects = &tile.objects;
  w.sites = &sites;
  w.ties = tile.ties;
  w.threads = std::max(tile.threads, 1);
  w.weight = tile.weight;
  for (size_t i = 0; i < w.weight.size(); ++i) {
    if (tile.taken[i]) w.weight[i] = -1;
  }
  setCaps(
      w, tile.objects,
      [&](size_t i) { return std::isnan(tile.through[i].x) ? nullptr : &tile.through[i]; },
      tile.capChord);
}

}  // namespace

std::vector<sphereBox> sphere_capBoxes(const std::vector<planPoint>& objects,
                                       const std::vector<planPoint>& through, double capChord) {
  if (through.size() != objects.size()) refuse("one site per object is needed for its cap's box");
  sphereWorld w;
  setCaps(
      w, objects, [&](size_t i) { return std::isnan(through[i].x) ? nullptr : &through[i]; },
      capChord);
  std::vector<sphereBox> out(objects.size());
  for (size_t i = 0; i < objects.size(); ++i) {
    planBox box{};
    capBox(w.caps[i], box, out[i].lo[2], out[i].hi[2]);
    out[i].lo[0] = box.minX;
    out[i].lo[1] = box.minY;
    out[i].hi[0] = box.maxX;
    out[i].hi[1] = box.maxY;
  }
  return out;
}

placeCandidate sphere_tileBest(const sphereTile& tile, const std::vector<tileSite>& sites) {
  std::vector<planPoint> at;
  sphereWorld w;
  for (const tileSite& site : sites) {
    at.push_back(site.at);
    w.siteOrder.push_back(site.order);
  }
  tileWorld(tile, at, w);
  w.owned = tile.walked;
  w.rowOrder = tile.order;
  w.centreOrder = tile.centreOrder;
  // A tile without weight leaves the last resort to the whole plan.
  w.lastResort = false;
  const candidate best = bestPlace(w);
  placeCandidate out;
  out.x = best.at.x;
  out.y = best.at.y;
  out.value = best.value;
  out.margin = best.margin;
  out.order = best.order;
  out.exactValue = best.exactValue;
  return out;
}

plannedPlace sphere_tilePlace(const sphereTile& tile, planPoint q) {
  const std::vector<planPoint> none;
  sphereWorld w;
  tileWorld(tile, none, w);
  walkScratch s;
  return placedAt(w, q, s);
}

}  // namespace maxrnn
