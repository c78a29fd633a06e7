// The extension module maxrnn._core: the run interface and the planner for the
// package maxrnn, which checks arguments and shapes the results.
#include <pybind11/pybind11.h>

#include <exception>
#include <string>

#include "bindings.h"
#include "engine/run.h"
#include "input/error.h"
#include "input/textReader.h"
#include "records/events.h"

#ifndef MAXRNN_VERSION
// Used only when the build does not define the macro. A definition from the build has to be a
// string literal, as the module stores it as __version__.
#define MAXRNN_VERSION "unknown"
#endif

namespace maxrnn::python {

namespace {

// These strings are what Python code sees as Event.kind, so changing one changes the interface;
// the list in the docstring of kind has to follow. The switch has no default case, which lets a
// compiler with switch warnings point out an enumerator that was added without a name.
const char* kindName(runEventKind kind) {
  switch (kind) {
    case runEventKind::stepRP:
      return "stepRP";
    case runEventKind::stepCircles:
      return "stepCircles";
    case runEventKind::stepRC:
      return "stepRC";
    case runEventKind::stepOverlapTable:
      return "stepOverlapTable";
    case runEventKind::stepRhombi:
      return "stepRhombi";
    case runEventKind::stepInitialization:
      return "stepInitialization";
    case runEventKind::stepEntrySorting:
      return "stepEntrySorting";
    case runEventKind::stepIterative:
      return "stepIterative";
    case runEventKind::resultHeader:
      return "resultHeader";
    case runEventKind::entryProgress:
      return "entryProgress";
    case runEventKind::pairProgress:
      return "pairProgress";
    case runEventKind::candidateProgress:
      return "candidateProgress";
    case runEventKind::levelStart:
      return "levelStart";
    case runEventKind::axisBest:
      return "axisBest";
    case runEventKind::samplePoint:
      return "samplePoint";
    case runEventKind::groupBest:
      return "groupBest";
    case runEventKind::rankValue:
      return "rankValue";
    case runEventKind::averageValue:
      return "averageValue";
    case runEventKind::influenceValue:
      return "influenceValue";
  }
  // Reached only by a value that matches none of the cases.
  return "unknown";
}

// The program's line for the event, without its newline.
std::string eventLine(const runEvent& e) {
  std::string line = runEvent_format(e);
  // The emptiness test comes first because back() on an empty string is undefined. One newline at
  // most is removed, so a line ending in two keeps the first.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// Input errors become ValueError; a file the program reports with its fixed line
// ("File %s does not exist!") becomes FileNotFoundError, or OSError with the reason
// when it exists but cannot be opened.
void translateInputErrors(std::exception_ptr raised) {
  // Rethrowing is how the type of the stored exception is found. Handlers are tried from top to
  // bottom, so a type derived from another listed here must stay above it. An exception that
  // matches none leaves this function, and pybind11 hands it to the next translator.
  try {
    if (raised) std::rethrow_exception(raised);
  } catch (const fileOpenError& error) {
    // The message has two lines, the fixed one and then the reason. The temporary string lives
    // until the call returns, which is long enough because Python makes its own string from it.
    PyErr_SetString(PyExc_OSError, (std::string(error.what()) + "\n" + error.reason).c_str());
  } catch (const fixedMessageError& error) {
    PyErr_SetString(PyExc_FileNotFoundError, error.what());
  } catch (const inputError& error) {
    PyErr_SetString(PyExc_ValueError, error.what());
  }
}

// The class has no init, so Python code can receive events but not construct them, and its
// properties are read-only. The line is formatted anew at each access and not stored in the event.
void defineEvent(py::module_& m) {
  py::class_<runEvent>(m, "Event",
                       "One line of a run's output as a record: a step, progress through a "
                       "long loop, or a result line. Each kind sets the fields its line names.")
      .def_property_readonly(
          "kind", [](const runEvent& e) { return kindName(e.kind); },
          "stepRP, stepCircles, stepRC, stepOverlapTable, stepRhombi, stepInitialization, "
          "stepEntrySorting, stepIterative, resultHeader, entryProgress, pairProgress, "
          "candidateProgress, levelStart, axisBest, samplePoint, groupBest, rankValue, "
          "averageValue or influenceValue")
      .def_readonly("position", &runEvent::position,
                    "entry position, row, candidate, sample number or rank")
      .def_readonly("total", &runEvent::total, "rows or candidates of the loop")
      .def_readonly("size", &runEvent::size, "row size, or the candidate size of a level")
      .def_readonly("bar", &runEvent::bar, "I_o, the value a set must beat")
      .def_readonly("value", &runEvent::value, "a count or an influence value")
      .def_readonly("x", &runEvent::x, "sample point, as searched")
      .def_readonly("y", &runEvent::y, "sample point, as searched")
      .def_readonly("average", &runEvent::average, "the sampled average")
      .def_property_readonly("line", &eventLine,
                             "the line the program prints for this event, without the newline")
      .def("__str__", &eventLine)
      .def("__repr__", [](const runEvent& e) {
        // The line goes through Python's own repr, which adds the quotes and escapes whatever
        // needs it; the kind is a plain word and is quoted by hand.
        return std::string("Event(kind='") + kindName(e.kind) +
               "', line=" + py::repr(py::str(eventLine(e))).cast<std::string>() + ")";
      });
}

// Builds a new list at each call, so a caller that edits it does not touch the method table.
py::list methodRows() {
  py::list rows;
  for (const methodInfo& method : methodTable()) {
    // Whatever is neither ranks nor single is reported as region, so a new resultShape needs its
    // own branch here.
    const char* shape = method.shape == resultShape::ranks    ? "ranks"
                        : method.shape == resultShape::single ? "single"
                                                              : "region";
    rows.append(
        py::make_tuple(method.code, method.family, method.description, shape, method.usesL));
  }
  return rows;
}

}  // namespace

}  // namespace maxrnn::python

// The name _core must match the file name of the built extension, or the import fails. The body
// runs when the module is first imported.
PYBIND11_MODULE(_core, m) {
  namespace py = pybind11;
  using namespace maxrnn::python;
  m.doc() = "The run interface and the planner of maxrnn; use the package maxrnn.";
  m.attr("__version__") = MAXRNN_VERSION;
  // pybind11 tries the translator registered last first, so this one sees input errors before the
  // built-in translation of standard exceptions does.
  py::register_exception_translator(&translateInputErrors);
  // The class is registered before the functions, so that signatures pybind11 writes for later
  // functions can show Event by its Python name.
  defineEvent(m);
  m.def("methods", &methodRows,
        "The table of methods: (code, family, description, shape, whether L applies).");
  m.def("method_codes_text", &maxrnn::methodCodesText);
  defineRuns(m);
  definePlans(m);
  defineTiles(m);
}
