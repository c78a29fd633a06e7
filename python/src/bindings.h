#pragma once
// The parts of the extension module maxrnn._core, each adding its functions.
#include <pybind11/pybind11.h>

namespace maxrnn::python {

namespace py = pybind11;

// run and read_case: the methods through the run interface.
void defineRuns(py::module_& m);
// plan: the exact planner.
void definePlans(py::module_& m);
// plan_tile and place_tile: one tile of a plan split by space.
void defineTiles(py::module_& m);

}  // namespace maxrnn::python
