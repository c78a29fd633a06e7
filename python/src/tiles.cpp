// plan_tile and place_tile: one tile of a plan split by space (maxrnn.distributed),
// with the GIL released while it works.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bindings.h"
#include "input/error.h"
#include "planner/sphere.h"
#include "planner/tile.h"

namespace maxrnn::python {

namespace {

// Reads one per-circle or per-site column into a vector the caller owns. forcecast converts
// whatever numeric dtype arrives to T, and n, taken from the points already read, keeps the
// parallel columns the same length.
template <class T>
std::vector<T> column(const py::object& given, size_t n, const char* name) {
  // c_style makes the cast yield contiguous memory, copying a strided or reversed array if it
  // must. The pointer range copied below relies on that.
  const auto array = given.cast<py::array_t<T, py::array::c_style | py::array::forcecast>>();
  // The dimension is tested first, so a scalar is refused here before its missing shape(0) is
  // asked for.
  if (array.ndim() != 1 || static_cast<size_t>(array.shape(0)) != n) {
    throw inputError(std::string(name) + " must hold " + std::to_string(n) + " values");
  }
  // The copy outlives the temporary array, so the planner can use it once the GIL is released.
  return std::vector<T>(array.data(), array.data() + n);
}

// A nonzero byte counts as true: bytes 0, 1, 2 become false, true, true. Length and dimension are
// checked by column.
std::vector<bool> flags(const py::object& given, size_t n, const char* name) {
  const std::vector<uint8_t> bytes = column<uint8_t>(given, n, name);
  return std::vector<bool>(bytes.begin(), bytes.end());
}

// Copies an (n, 2) array into points and checks the shape alone. NaN coordinates pass through on
// purpose, since a NaN in a "through" row is how spansOf and sphereCapsOf are told of a capped
// circle. An array of shape (0, 2) gives an empty list, while one of shape (0,) is refused.
std::vector<planPoint> pointsOf(const py::object& given, const char* name) {
  const auto array = given.cast<py::array_t<double, py::array::c_style | py::array::forcecast>>();
  if (array.ndim() != 2 || array.shape(1) != 2) {
    throw inputError(std::string(name) + " must be an (n, 2) array");
  }
  std::vector<planPoint> out(static_cast<size_t>(array.shape(0)));
  const double* data = array.data();
  // The c_style cast lays the rows end to end, so point i sits at 2i and 2i + 1: point 3 is read
  // from data[6] and data[7].
  for (size_t i = 0; i < out.size(); ++i) out[i] = {data[2 * i], data[2 * i + 1]};
  return out;
}

// The exact radius of each circle from its "through" point: the site it passes
// through, or (R, NaN) for a circle capped at radius R.
std::vector<planSpan> spansOf(const py::object& given, const std::vector<planPoint>& objects) {
  const size_t n = objects.size();
  const std::vector<planPoint> through = pointsOf(given, "through");
  // pointsOf fixes the two columns but not the number of rows, and the loop below indexes both
  // lists by the same i.
  if (through.size() != n) {
    throw inputError("through must be an (" + std::to_string(n) + ", 2) array");
  }
  std::vector<planSpan> out(n);
  for (size_t i = 0; i < n; ++i) {
    // Only y decides. With an object at (0, 0), the row (3, 4) becomes the span from (0, 0) to (3,
    // 4), of length 5, while (5, NaN) becomes the cap of radius 5. Keeping the two end points
    // instead of the length avoids the rounding of a square root.
    out[i] =
        std::isnan(through[i].y) ? planSpan_ofCap(through[i].x) : planSpan{objects[i], through[i]};
  }
  return out;
}

// A tile's circles, weights and taken flags, as every tile call reads them.
tileCircles circlesOf(const py::object& objects, const py::object& radius,
                      const py::object& through, const py::object& weight, const py::object& taken,
                      bool ties) {
  tileCircles tile;
  // The objects are read first because their count is the length every other column is held to.
  // order, walked and threads are not set here: tileOf fills all three, and placeTile fills the
  // first two itself.
  tile.objects = pointsOf(objects, "objects");
  const size_t n = tile.objects.size();
  tile.radius = column<double>(radius, n, "radius");
  tile.span = spansOf(through, tile.objects);
  tile.weight = column<double>(weight, n, "weight");
  tile.taken = flags(taken, n, "taken");
  tile.ties = ties;
  return tile;
}

// The sites a tile scores (with ties) and the whole plan's order of each.
std::vector<tileSite> sitesOf(const py::object& sites, const py::object& siteOrder) {
  const std::vector<planPoint> at = pointsOf(sites, "sites");
  // at.size() holds site_order to one entry per site, so the pairing by index below stays in
  // range. No sites and an empty order give an empty list.
  const std::vector<int64_t> orders = column<int64_t>(siteOrder, at.size(), "site_order");
  std::vector<tileSite> siteList(at.size());
  for (size_t i = 0; i < at.size(); ++i) siteList[i] = {at[i], orders[i]};
  return siteList;
}

// Completes circlesOf's tile with what the search for a candidate takes besides: each object's
// order, its walked flag and the thread count. planTile alone uses it, since placeTile is given
// none of these.
tileCircles tileOf(const py::object& objects, const py::object& radius, const py::object& through,
                   const py::object& weight, const py::object& taken, const py::object& order,
                   const py::object& walked, bool ties, int32_t threads) {
  tileCircles tile = circlesOf(objects, radius, through, weight, taken, ties);
  const size_t n = tile.objects.size();
  tile.order = column<int64_t>(order, n, "order");
  tile.walked = flags(walked, n, "walked");
  tile.threads = threads;
  return tile;
}

// Searches one tile in three steps: copy the arrays in, search without the GIL, build the tuple
// with it. The x and y returned are what a caller hands to placeTile to get the full place.
py::tuple planTile(const py::object& objects, const py::object& radius, const py::object& through,
                   const py::object& weight, const py::object& taken, const py::object& order,
                   const py::object& walked, const py::object& sites, const py::object& siteOrder,
                   bool ties, int32_t threads) {
  // Both inputs are copied into C++ vectors while the GIL is still held, so the search below reads
  // no Python memory.
  const tileCircles tile =
      tileOf(objects, radius, through, weight, taken, order, walked, ties, threads);
  const std::vector<tileSite> siteList = sitesOf(sites, siteOrder);
  placeCandidate best;
  {
    // The scope ends before the tuple is built, because creating Python objects needs the GIL. If
    // the search throws, unwinding this guard takes the GIL back before pybind11 turns the
    // exception into a Python one.
    const py::gil_scoped_release released;
    best = tileBestPlace(tile, siteList);
  }
  return py::make_tuple(best.value, best.margin, best.order, best.x, best.y, best.exactValue);
}

// Turns a place into Python objects, for flat and sphere tiles alike. It allocates arrays, so it
// must be called with the GIL held, after the release scope has closed.
py::dict tilePlaceDict(const plannedPlace& place) {
  py::dict d;
  d["x"] = place.x;
  d["y"] = place.y;
  d["value"] = place.value;
  d["margin"] = place.margin;
  py::array_t<int32_t> won(static_cast<py::ssize_t>(place.objects.size()));
  std::copy(place.objects.begin(), place.objects.end(), won.mutable_data());
  d["objects"] = won;
  // One row per vertex of the region, in the order the planner gives them. An empty region yields
  // a (0, 2) array, not None, so callers can index its columns either way.
  py::array_t<double> ring({static_cast<py::ssize_t>(place.region.size()), py::ssize_t{2}});
  auto view = ring.mutable_unchecked<2>();
  for (size_t i = 0; i < place.region.size(); ++i) {
    view(static_cast<py::ssize_t>(i), 0) = place.region[i].x;
    view(static_cast<py::ssize_t>(i), 1) = place.region[i].y;
  }
  d["region"] = ring;
  return d;
}

py::dict placeTile(const py::object& objects, const py::object& radius, const py::object& through,
                   const py::object& weight, const py::object& taken, bool ties, double x,
                   double y) {
  tileCircles tile = circlesOf(objects, radius, through, weight, taken, ties);
  // The Python call passes neither order nor walked, so both get neutral values, one per object,
  // to keep them as long as the tile's other columns.
  tile.order.assign(tile.objects.size(), 0);
  tile.walked.assign(tile.objects.size(), false);
  plannedPlace place;
  {
    const py::gil_scoped_release released;
    place = tilePlace(tile, {x, y});
  }
  return tilePlaceDict(place);
}

// The sphere's tiles: caps of longitude and latitude, each through its site or, where
// its through point is NaN, of the radius cap's chord.
sphereTile sphereCapsOf(const py::object& objects, const py::object& through, double capChord,
                        const py::object& weight, const py::object& taken, bool ties) {
  sphereTile tile;
  tile.objects = pointsOf(objects, "objects");
  const size_t n = tile.objects.size();
  // Unlike spansOf, this keeps the raw through points, NaN rows included. A capped row carries no
  // radius of its own here; capChord serves them all.
  tile.through = pointsOf(through, "through");
  if (tile.through.size() != n) {
    throw inputError("through must be an (" + std::to_string(n) + ", 2) array");
  }
  tile.capChord = capChord;
  tile.weight = column<double>(weight, n, "weight");
  tile.taken = flags(taken, n, "taken");
  // Defaults of the right length. placeSphereTile keeps them, while planSphereTile overwrites both
  // with the caller's columns.
  tile.order.assign(n, 0);
  tile.walked.assign(n, false);
  tile.ties = ties;
  return tile;
}

// The sphere's counterpart of planTile, returning the same six figures in the same order, so a
// caller can compare candidates of either kind alike.
py::tuple planSphereTile(const py::object& objects, const py::object& through, double capChord,
                         const py::object& weight, const py::object& taken, const py::object& order,
                         const py::object& walked, int64_t centreOrder, const py::object& sites,
                         const py::object& siteOrder, bool ties, int32_t threads) {
  sphereTile tile = sphereCapsOf(objects, through, capChord, weight, taken, ties);
  const size_t n = tile.objects.size();
  // Replaces the zeros and false flags from sphereCapsOf. column and flags refuse a wrong length,
  // so both still match the objects.
  tile.order = column<int64_t>(order, n, "order");
  tile.walked = flags(walked, n, "walked");
  tile.centreOrder = centreOrder;
  tile.threads = threads;
  const std::vector<tileSite> siteList = sitesOf(sites, siteOrder);
  placeCandidate best;
  {
    const py::gil_scoped_release released;
    best = sphere_tileBest(tile, siteList);
  }
  return py::make_tuple(best.value, best.margin, best.order, best.x, best.y, best.exactValue);
}

// The sphere's counterpart of placeTile: order and walked stay at sphereCapsOf's defaults, and the
// result has the same keys.
py::dict placeSphereTile(const py::object& objects, const py::object& through, double capChord,
                         const py::object& weight, const py::object& taken, bool ties, double x,
                         double y) {
  const sphereTile tile = sphereCapsOf(objects, through, capChord, weight, taken, ties);
  plannedPlace place;
  {
    const py::gil_scoped_release released;
    place = sphere_tilePlace(tile, {x, y});
  }
  return tilePlaceDict(place);
}

// Each client's cap on the sphere: its radius in km, the site it passes through
// ((NaN, NaN) where the radius cap is the smaller) and the radius cap's chord.
py::tuple sphereCirclesOf(const py::object& objects, const py::object& sites, int32_t k,
                          double maxRadius, int32_t threads) {
  const std::vector<planPoint> objectPoints = pointsOf(objects, "objects");
  const std::vector<planPoint> sitePoints = pointsOf(sites, "sites");
  // Ensures that a k-th site exists before any work starts. With 3 sites, k may be 1, 2 or 3; with
  // no sites every k is refused.
  if (k < 1 || static_cast<size_t>(k) > sitePoints.size()) {
    throw inputError("k is " + std::to_string(k) +
                     "; k must be between 1 and the number of sites (" +
                     std::to_string(sitePoints.size()) + ")");
  }
  // Runs with the GIL held and after the check of k, so when both k and the points are wrong, the
  // message about k is the one raised.
  validateSpherePoints(objectPoints, "object");
  validateSpherePoints(sitePoints, "site");
  sphereCaps caps;
  {
    const py::gil_scoped_release released;
    caps = sphere_caps(objectPoints, sitePoints, k, maxRadius, threads);
  }
  const auto n = static_cast<py::ssize_t>(objectPoints.size());
  py::array_t<double> radius(n);
  std::copy(caps.radiusKm.begin(), caps.radiusKm.end(), radius.mutable_data());
  py::array_t<double> through({n, py::ssize_t{2}});
  double* out = through.mutable_data();
  for (size_t i = 0; i < caps.site.size(); ++i) {
    // A negative index means that no site bounds the cap. Both columns then become NaN, where
    // circlesOfSites writes (R, NaN): the radius cap is common to all clients, so its chord is
    // returned once, beside the arrays.
    const int32_t site = caps.site[i];
    out[2 * i] = site >= 0 ? sitePoints[static_cast<size_t>(site)].x : NAN;
    out[2 * i + 1] = site >= 0 ? sitePoints[static_cast<size_t>(site)].y : NAN;
  }
  return py::make_tuple(radius, through, caps.capChord);
}

// Computes the boxes of the caps without the GIL, then flattens each into a row of six numbers,
// the three lower bounds before the three upper ones.
py::array_t<double> sphereBoxesOf(const py::object& objects, const py::object& through,
                                  double capChord) {
  const std::vector<planPoint> points = pointsOf(objects, "objects");
  const std::vector<planPoint> at = pointsOf(through, "through");
  std::vector<sphereBox> boxes;
  {
    const py::gil_scoped_release released;
    boxes = sphere_capBoxes(points, at, capChord);
  }
  py::array_t<double> out({static_cast<py::ssize_t>(boxes.size()), py::ssize_t{6}});
  double* data = out.mutable_data();
  for (size_t i = 0; i < boxes.size(); ++i) {
    for (size_t d = 0; d < 3; ++d) {
      // For box 1 and axis 2, the lower bound goes to data[8] and the upper to data[11].
      data[6 * i + d] = boxes[i].lo[d];
      data[6 * i + 3 + d] = boxes[i].hi[d];
    }
  }
  return out;
}

// Each object's radius in double, and the point its circle passes through exactly.
py::tuple circlesOfSites(const py::object& objects, const py::object& sites, int32_t k,
                         double maxRadius, int32_t threads) {
  const std::vector<planPoint> objectPoints = pointsOf(objects, "objects");
  const std::vector<planPoint> sitePoints = pointsOf(sites, "sites");
  // The same rule as in sphereCirclesOf: k = 4 with 3 sites is refused here, before the search for
  // k-th distances begins.
  if (k < 1 || static_cast<size_t>(k) > sitePoints.size()) {
    throw inputError("k is " + std::to_string(k) +
                     "; k must be between 1 and the number of sites (" +
                     std::to_string(sitePoints.size()) + ")");
  }
  planCircles circles;
  {
    const py::gil_scoped_release released;
    circles = plan_circles(objectPoints, sitePoints, k, maxRadius, threads);
  }
  const auto n = static_cast<py::ssize_t>(circles.radius.size());
  py::array_t<double> radius(n);
  std::copy(circles.radius.begin(), circles.radius.end(), radius.mutable_data());
  py::array_t<double> through({n, py::ssize_t{2}});
  double* out = through.mutable_data();
  for (size_t i = 0; i < circles.span.size(); ++i) {
    const planSpan& s = circles.span[i];
    // A span that starts at its own object ends at the site, as spansOf builds it; any other start
    // marks a circle held by the radius cap. The comparison is exact, with no tolerance.
    const bool capped = s.from.x != objectPoints[i].x || s.from.y != objectPoints[i].y;
    // Writes the layout spansOf reads back. An object at (0, 0) bound by a site at (3, 4) gives
    // the row (3, 4); a capped one gets NaN in y, which is the column spansOf tests.
    out[2 * i] = s.to.x;
    out[2 * i + 1] = capped ? NAN : s.to.y;
  }
  return py::make_tuple(radius, through);
}

// One box per circle, in the objects' order; column refuses a radius list of another length.
std::vector<planBox> boxesOf(const py::object& objects, const py::object& radius) {
  const std::vector<planPoint> points = pointsOf(objects, "objects");
  const std::vector<double> r = column<double>(radius, points.size(), "radius");
  std::vector<planBox> boxes(points.size());
  for (size_t i = 0; i < boxes.size(); ++i) boxes[i] = circleBox(points[i], r[i]);
  return boxes;
}

// The union of the circles' boxes as (min x, min y, max x, max y); None for none.
py::object boxUnion(const py::object& objects, const py::object& radius) {
  const std::vector<planBox> boxes = boxesOf(objects, radius);
  // Must come before boxes[0] is read, and tells a caller that there is no extent at all, which no
  // box could express.
  if (boxes.empty()) return py::none();
  // Starting from a real box needs no infinite start values. Boxes (0, 0, 2, 2) and (1, -1, 3, 1)
  // give (0, -1, 3, 2).
  planBox u = boxes[0];
  for (const planBox& b : boxes) {
    u.minX = std::min(u.minX, b.minX);
    u.minY = std::min(u.minY, b.minY);
    u.maxX = std::max(u.maxX, b.maxX);
    u.maxY = std::max(u.maxY, b.maxY);
  }
  return py::make_tuple(u.minX, u.minY, u.maxX, u.maxY);
}

}  // namespace

// Registers the functions above, which are local to this source and reach Python only through
// here. pybind11 pairs each py::arg with a parameter by position, so the names must follow the C++
// order: swapping two of the same type, such as "order" and "walked", would still build but
// misroute keyword arguments.
void defineTiles(py::module_& m) {
  m.def("box_union", &boxUnion, py::arg("objects"), py::arg("radius"),
        "The union of the planner's boxes of the circles, or None.");
  // The two arrays returned fit the radius and through arguments of plan_tile and place_tile as
  // they are.
  m.def("circles", &circlesOfSites, py::arg("objects"), py::arg("sites"), py::arg("k"),
        py::arg("max_radius"), py::arg("threads"),
        "Each object's radius, its k-th smallest distance to a site, capped, and what fixes it "
        "exactly: an (n, 2) array of the site at that distance, or (R, nan) where the cap R "
        "is smaller.");
  m.def("plan_tile", &planTile, py::arg("objects"), py::arg("radius"), py::arg("through"),
        py::arg("weight"), py::arg("taken"), py::arg("order"), py::arg("walked"), py::arg("sites"),
        py::arg("site_order"), py::arg("ties"), py::arg("threads"),
        "A tile's best candidate: (value, margin, order, x, y, exact value); value -1 for none.");
  m.def("place_tile", &placeTile, py::arg("objects"), py::arg("radius"), py::arg("through"),
        py::arg("weight"), py::arg("taken"), py::arg("ties"), py::arg("x"), py::arg("y"),
        "The place reported at a tile's candidate (x, y); objects are positions in the tile.");
  // The through array and the chord go together into plan_sphere_tile and place_sphere_tile: a NaN
  // row has meaning only with the chord it was made with.
  m.def("sphere_circles", &sphereCirclesOf, py::arg("objects"), py::arg("sites"), py::arg("k"),
        py::arg("max_radius"), py::arg("threads"),
        "Each client's cap on the sphere: (radius in km, an (n, 2) array of the site it "
        "passes through or (nan, nan) where the radius cap is smaller, the cap's chord).");
  m.def("sphere_boxes", &sphereBoxesOf, py::arg("objects"), py::arg("through"),
        py::arg("cap_chord"),
        "The planner's boxes of the caps, (n, 6): least x, y, z and greatest x, y, z of their "
        "unit vectors; through a point's own position for the box about it.");
  m.def("plan_sphere_tile", &planSphereTile, py::arg("objects"), py::arg("through"),
        py::arg("cap_chord"), py::arg("weight"), py::arg("taken"), py::arg("order"),
        py::arg("walked"), py::arg("centre_order"), py::arg("sites"), py::arg("site_order"),
        py::arg("ties"), py::arg("threads"),
        "A tile's best candidate on the sphere: (value, margin, order, x, y, exact value).");
  m.def("place_sphere_tile", &placeSphereTile, py::arg("objects"), py::arg("through"),
        py::arg("cap_chord"), py::arg("weight"), py::arg("taken"), py::arg("ties"), py::arg("x"),
        py::arg("y"), "The place reported at a sphere tile's candidate (x, y).");
}

}  // namespace maxrnn::python
