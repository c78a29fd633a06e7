#pragma once
// NumPy coordinate arrays as the library's point lists. A run's coordinates become
// single precision exactly as the program reads them from a data file (the value's
// shortest decimal text, rounded once to float), and are refused with the program's
// wording where the program would refuse the same value in a file; the planner's
// stay double, refused as maxrnn-plan refuses them.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "input/point.h"
#include "planner/plan.h"

namespace maxrnn::python {

namespace py = pybind11;

// The number of points of an (n, 2) array, its shape checked, before any value is
// read: a budget refuses a run on the counts before the points are converted.
[[nodiscard]] size_t pointCount(const py::array& coordinates, const std::string& name);

// coordinates: an (n, 2) array of any real or integer dtype, byte order and layout
// (read as float32, float64, longdouble, int64 or uint64, converted once where
// needed);
// labels: None or an int32 array of n labels. name ("objects", "sites") starts the
// messages. Throws inputError for a coordinate the program would refuse.
[[nodiscard]] pointList runPoints(const py::array& coordinates, const py::object& labels,
                                  const std::string& name);

// The same arrays at full double precision, finite and within +-1e18.
[[nodiscard]] std::vector<planPoint> planPoints(const py::array& coordinates,
                                                const std::string& name);

// A list's coordinates as an (n, 2) float32 array, as the run reads them.
[[nodiscard]] py::array_t<float> coordinateArray(const pointList& list);

}  // namespace maxrnn::python
