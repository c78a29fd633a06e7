// plan: the exact planner on double-precision arrays, with the GIL released while
// it works.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bindings.h"
#include "input/error.h"
#include "planner/plan.h"
#include "planner/sphere.h"
#include "points.h"

namespace maxrnn::python {

namespace {

// A real value as Python prints it, for messages in Python's terms.
std::string pythonNumber(double value) {
  return py::str(py::float_(value)).cast<std::string>();
}

// The planner's rules of a request, in the package's words (its arguments' names).
// The values the package does not name here are refused by plan_check, in the
// planner's words.
constexpr planRequestWords kArgumentWords{
    .places = "places",
    .alternatives = "alternatives",
    .separation = "separation",
    .separationValue = "separation",
    .candidates = "candidates",
    .joint = "joint",
    .timeLimit = "time_limit",
    .jointNeedsPlaces = "joint goes with places: several new sites chosen together",
    .nameThenValue = false,
    .number = pythonNumber,
    .minSiteDistancePositive = {"min_site_distance", "it must be a finite distance above 0"},
    .timeLimitPositive = {"time_limit", "it must be a finite number of seconds above 0"},
    .zoneFraction = {"a zone fraction", "it must lie above 0 and at most 1"},
};

// Row i holds the x and y of ring[i]. An empty ring gives an array of shape (0, 2), so callers can
// index the columns without a special case.
py::array_t<double> ringArray(const std::vector<planPoint>& ring) {
  py::array_t<double> out({static_cast<py::ssize_t>(ring.size()), py::ssize_t{2}});
  auto view = out.mutable_unchecked<2>();
  for (size_t i = 0; i < ring.size(); ++i) {
    view(static_cast<py::ssize_t>(i), 0) = ring[i].x;
    view(static_cast<py::ssize_t>(i), 1) = ring[i].y;
  }
  return out;
}

// Any negative index means there is none; 0 is a real index and stays 0. The cast to py::object
// gives both branches of the conditional a common type.
py::object indexOrNone(int32_t index) {
  return index < 0 ? py::none() : py::object(py::int_(index));
}

py::dict placeDict(const plannedPlace& place) {
  py::dict d;
  d["x"] = place.x;
  d["y"] = place.y;
  d["value"] = place.value;
  d["margin"] = place.margin;
  py::array_t<int32_t> objects(static_cast<py::ssize_t>(place.objects.size()));
  std::copy(place.objects.begin(), place.objects.end(), objects.mutable_data());
  d["objects"] = objects;
  d["region"] = ringArray(place.region);
  d["site_at"] = indexOrNone(place.siteAt);
  d["same_place_as"] = indexOrNone(place.samePlaceAs);
  d["candidate"] = indexOrNone(place.candidate);
  d["exact_point"] = place.exactPoint;
  d["exact_value"] = place.exactValue;
  return d;
}

// A zone's polygons as lists of (n, 2) ring arrays, the outer ring first.
py::dict zoneDict(const planZone& zone) {
  py::dict d;
  d["fraction"] = zone.fraction;
  d["min_value"] = zone.minValue;
  py::list polygons;
  for (const auto& polygon : zone.polygons) {
    py::list rings;
    for (const std::vector<planPoint>& ring : polygon) rings.append(ringArray(ring));
    polygons.append(rings);
  }
  d["polygons"] = polygons;
  d["area"] = zone.area;
  d["across"] = zone.across;
  return d;
}

py::dict planCase(const py::array& objects, const py::array& sites, int32_t k,
                  const py::object& weights, bool ties, std::optional<double> maxRadius,
                  int32_t places, std::optional<int32_t> alternatives,
                  std::optional<double> separation, const py::object& candidates, int32_t threads,
                  const py::object& progress, bool joint, std::optional<double> timeLimit,
                  const py::object& zones, std::optional<double> minSiteDistance, bool geographic) {
  planRequest request;
  // places of 1 is the default: one new site, the best place.
  if (places != 1) request.places = places;
  request.alternatives = alternatives;
  request.separation = separation;
  request.candidates = !candidates.is_none();
  request.joint = joint;
  request.timeLimit = timeLimit;
  request.k = k;
  request.ties = ties;
  request.maxRadius = maxRadius;
  request.minSiteDistance = minSiteDistance;
  if (!zones.is_none()) {
    for (const py::handle f : zones) request.zones.push_back(f.cast<double>());
  }
  request.threads = threads;
  planParameters params = planParametersOf(request, kArgumentWords);
  if (!weights.is_none()) {
    const auto given = weights.cast<py::array_t<double, py::array::forcecast>>();
    const auto view = given.unchecked<1>();
    params.weights.resize(static_cast<size_t>(view.shape(0)));
    for (size_t i = 0; i < params.weights.size(); ++i) {
      params.weights[i] = view(static_cast<py::ssize_t>(i));
    }
  }
  if (!candidates.is_none()) params.candidates = planPoints(candidates, "candidates");
  // As maxrnn-plan: no more new sites than clients, and no empty places after the
  // first (nothing is left to win).
  const size_t objectCount = pointCount(objects, "objects");
  if (params.mode == planMode::places) {
    params.places = plan_placesWorthAsking(params.places, objectCount);
  }
  // The parameters and the budget on the shapes' counts, once, before the points
  // are converted.
  checkedPlan checked = plan_check(std::move(params), objectCount, pointCount(sites, "sites"));
  const std::vector<planPoint> objectPoints = planPoints(objects, "objects");
  const std::vector<planPoint> sitePoints = planPoints(sites, "sites");

  // The callback runs on this thread at the planner's step boundaries, with the
  // GIL taken again. Its first exception (a KeyboardInterrupt from a bar, say) is
  // kept and raised once the plan returns; the planner goes on without it.
  std::optional<py::error_already_set> failed;
  if (!progress.is_none()) {
    checked.setProgress([&progress, &failed](const char* step, int64_t done, int64_t total) {
      const py::gil_scoped_acquire held;
      if (failed) return;
      try {
        progress(step, done, total);
      } catch (py::error_already_set& error) {
        failed = std::move(error);
      }
    });
  }
  planResult result;
  {
    const py::gil_scoped_release released;
    result = geographic ? sphere_plan(objectPoints, sitePoints, checked)
                        : plan(objectPoints, sitePoints, checked);
  }
  if (failed) throw std::move(*failed);
  while (checked.params().mode != planMode::candidates && result.places.size() > 1 &&
         result.places.back().objects.empty()) {
    result.places.pop_back();
  }
  py::dict out;
  out["k"] = result.k;
  out["ties"] = result.ties;
  out["total"] = result.total;
  out["joint"] = result.joint;
  out["greedy_total"] = result.joint ? py::object(py::float_(result.greedyTotal)) : py::none();
  out["bound"] = result.joint ? py::object(py::float_(result.bound)) : py::none();
  out["optimal"] = result.joint ? py::object(py::bool_(result.optimal)) : py::none();
  out["joint_too_close"] = result.joint ? py::object(py::bool_(result.jointApart)) : py::none();
  py::array_t<double> radius(static_cast<py::ssize_t>(result.radius.size()));
  std::copy(result.radius.begin(), result.radius.end(), radius.mutable_data());
  out["radius"] = radius;
  py::list placeList;
  for (const plannedPlace& place : result.places) placeList.append(placeDict(place));
  out["places"] = placeList;
  py::list zoneList;
  for (const planZone& zone : result.zones) zoneList.append(zoneDict(zone));
  out["zones"] = zoneList;
  py::list tooClose;
  for (const int32_t c : result.closeCandidates) tooClose.append(c);
  out["candidates_too_close"] = tooClose;
  return out;
}

}  // namespace

void definePlans(py::module_& m) {
  m.def("plan", &planCase, py::arg("objects"), py::arg("sites"), py::arg("k"), py::arg("weights"),
        py::arg("ties"), py::arg("max_radius"), py::arg("places"), py::arg("alternatives"),
        py::arg("separation"), py::arg("candidates"), py::arg("threads"),
        py::arg("progress") = py::none(), py::arg("joint") = false,
        py::arg("time_limit") = py::none(), py::arg("zones") = py::none(),
        py::arg("min_site_distance") = py::none(), py::arg("geographic") = false,
        "The planner; the package's maxrnn.plan converts the arguments' kinds first, and "
        "the planner checks their values (the rules of the modes first), in the "
        "arguments' words.");
}

}  // namespace maxrnn::python
