// run and read_case. A run goes on a thread of its own while the calling thread
// waits with the GIL released and looks for signals between waits: Ctrl-C (or any
// signal handler that raises) sets the sink's stop flag, the sink throws at the
// run's next event, and the run unwinds leaving nothing behind.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "bindings.h"
#include "input/config.h"
#include "input/error.h"
#include "engine/budget.h"
#include "engine/run.h"
#include "points.h"

namespace maxrnn::python {

namespace {

// How long the waiting thread sleeps between looks for a signal.
constexpr std::chrono::milliseconds kSignalPoll{20};

// Thrown from the sink to end a run; what the run built unwinds with it.
struct runStopped {};

// Hands events to a Python callable (when there is one) and ends the run at the
// first event after stop is set. event() runs on the run's thread: the GIL is taken
// only to call the callable, and what the callable raises ends the run and is
// raised again in the caller.
struct pythonSink final : runSink {
  explicit pythonSink(py::object onEvent) : callback(std::move(onEvent)) {}

  void event(const runEvent& e) override {
    if (stop.load(std::memory_order_relaxed)) throw runStopped{};
    if (callback.is_none()) return;
    const py::gil_scoped_acquire gil;
    try {
      callback(py::cast(e, py::return_value_policy::copy));
    } catch (...) {
      callbackError = std::current_exception();
      stop.store(true);
      throw runStopped{};
    }
  }

  std::atomic<bool> stop{false};
  py::object callback;
  std::exception_ptr callbackError;  // released by the caller, with the GIL
};

// What the run's thread hands back.
struct runOutcome {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  std::optional<runResult> result;
  std::exception_ptr error;
};

// Runs on a thread of its own while this thread, the GIL released, waits and looks
// for signals. A signal's exception (KeyboardInterrupt) is raised once the run has
// stopped, before anything the stopped run threw.
runResult runWatched(const pointList& objects, const pointList& sites, const runParameters& params,
                     pythonSink& sink) {
  runOutcome outcome;
  std::thread worker([&]() {
    std::optional<runResult> result;
    std::exception_ptr error;
    try {
      result.emplace(run(objects, sites, params, sink));
    } catch (...) {
      error = std::current_exception();
    }
    const std::lock_guard<std::mutex> hold(outcome.lock);
    outcome.result = std::move(result);
    outcome.error = error;
    outcome.done = true;
    outcome.finished.notify_one();
  });

  bool signalled = false;
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* trace = nullptr;
  PyThreadState* saved = PyEval_SaveThread();
  {
    std::unique_lock<std::mutex> hold(outcome.lock);
    while (!outcome.finished.wait_for(hold, kSignalPoll, [&] { return outcome.done; })) {
      if (signalled) continue;
      // Signal handlers run only on the main thread, with the GIL; elsewhere this
      // finds nothing.
      hold.unlock();
      PyEval_RestoreThread(saved);
      if (PyErr_CheckSignals() != 0) {
        PyErr_Fetch(&type, &value, &trace);
        signalled = true;
        sink.stop.store(true);
      }
      saved = PyEval_SaveThread();
      hold.lock();
    }
  }
  worker.join();
  PyEval_RestoreThread(saved);

  if (signalled) {
    PyErr_Restore(type, value, trace);
    throw py::error_already_set();
  }
  if (sink.callbackError) std::rethrow_exception(sink.callbackError);
  if (outcome.error) std::rethrow_exception(outcome.error);
  return std::move(*outcome.result);
}

py::array_t<int32_t> int32Array(const std::vector<int32_t>& values) {
  py::array_t<int32_t> out(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

// The fifteen figures of "debug.txt", by the statistics record's field names.
py::dict statsDict(const statistics& s) {
  py::dict d;
  d["avgOverlapSize"] = s.avgOverlapSize;
  d["overlapTableStorage"] = s.overlapTableStorage;
  d["noOfProcessedEntry"] = s.noOfProcessedEntry;
  d["noOfIntersection"] = s.noOfIntersection;
  d["noOfNodeRootP"] = s.noOfNodeRootP;
  d["storageRootP"] = s.storageRootP;
  d["noOfNodeRootC"] = s.noOfNodeRootC;
  d["storageRootC"] = s.storageRootC;
  d["totalStorage"] = s.totalStorage;
  d["maxInfluenceValue"] = s.maxInfluenceValue;
  d["avgInfluenceValue"] = s.avgInfluenceValue;
  d["minInfluenceValue"] = s.minInfluenceValue;
  d["noOfCandidate"] = s.noOfCandidate;
  d["candidateStorage"] = s.candidateStorage;
  d["noOfCandidatePoint"] = s.noOfCandidatePoint;
  return d;
}

// The user and system seconds of the seven steps and of the whole run, the
// figures of "time.txt".
py::list timesList(const stepTimes& times) {
  py::list list;
  const auto append = [&list](const stepSeconds& s) {
    list.append(py::make_tuple(static_cast<double>(s.user), static_cast<double>(s.system)));
  };
  for (int32_t step = 0; step < kTimedSteps; ++step) {
    append(stepTimes_step(times, static_cast<runStep>(step)));
  }
  append(stepTimes_whole(times));
  return list;
}

py::dict resultDict(const runResult& result) {
  py::dict out;
  py::list values;
  py::list sets;
  for (const rankResult& rank : result.ranks) {
    values.append(rank.value);
    sets.append(int32Array(rank.objects));
  }
  py::object region = py::none();
  if (result.region) {
    values.append(result.region->sampledAverage);
    py::array_t<double> corners({py::ssize_t{4}, py::ssize_t{2}});
    auto view = corners.mutable_unchecked<2>();
    for (py::ssize_t j = 0; j < 4; ++j) {
      view(j, 0) = result.region->x[j];
      view(j, 1) = result.region->y[j];
    }
    region = corners;
  }
  out["method"] = result.method;
  out["values"] = values;
  out["sets"] = sets;
  out["region"] = region;
  out["stats"] = statsDict(result.stat);
  out["times"] = timesList(result.times);
  out["coincident"] = result.notes.coincident;
  out["tiny_radius"] = result.notes.tinyRadius;
  return out;
}

py::dict runCase(const py::array& objects, const py::array& sites, const py::object& objectLabels,
                 const py::object& siteLabels, int32_t method, int32_t k, int32_t L, int32_t m,
                 int32_t M, int32_t reinsertP, int32_t threads, const py::object& onEvent) {
  runParameters params;
  params.method = method;
  params.k = k;
  params.L = L;
  params.m = m;
  params.M = M;
  params.reinsert_p = reinsertP;
  params.threads = threads;
  // run() holds L, M and the sites to the memory budget before it counts the
  // objects; parameters that pass their rules are held with the objects first, as
  // the program holds them, so that a refusal states the program's figure.
  // The counts come from the shapes, before any point is converted: a run far
  // beyond the budget is refused without first converting its points.
  const size_t objectCount = pointCount(objects, "objects");
  const size_t siteCount = pointCount(sites, "sites");
  if (findMethod(method) != nullptr &&
      !checkTreeAndRunValues(k, L, kDim, m, M, reinsertP,
                             static_cast<int32_t>(std::min<size_t>(siteCount, INT32_MAX)))) {
    checkRunMemory(params, static_cast<int64_t>(objectCount), static_cast<int64_t>(siteCount));
  }
  const pointList objectList = runPoints(objects, objectLabels, "objects");
  const pointList siteList = runPoints(sites, siteLabels, "sites");
  pythonSink sink(onEvent);
  const runResult result = runWatched(objectList, siteList, params, sink);
  return resultDict(result);
}

// A data-file name of "conf.txt" as the program opens it when run in the conf's folder.
std::string besideConf(const std::filesystem::path& folder, const std::string& name) {
  const std::filesystem::path path(name);
  if (folder.empty() || path.is_absolute()) return name;
  return (folder / path).string();
}

// The program's reading and checks, in its order, with the data files found beside
// the configuration; messages name the files by the paths opened.
py::tuple readCase(const std::string& confPath) {
  config cfg;
  runParameters params;
  {
    const py::gil_scoped_release released;
    cfg = readConfigValues(confPath);
    validateLayout(cfg, confPath);
    const std::filesystem::path folder = std::filesystem::path(confPath).parent_path();
    cfg.oFileName = besideConf(folder, cfg.oFileName);
    cfg.pFileName = besideConf(folder, cfg.pFileName);
    readConfigData(cfg, kCoordinateBound);
    validateConfig(cfg, confPath);
    validateMethod(cfg.method, confPath);
    params = runParametersOf(cfg);
    checkRunMemory(params, pointList_count(cfg.oList), pointList_count(cfg.pList), confPath);
  }
  py::dict values;
  values["method"] = params.method;
  values["k"] = params.k;
  values["L"] = params.L;
  values["m"] = params.m;
  values["M"] = params.M;
  values["reinsert_p"] = params.reinsert_p;
  return py::make_tuple(coordinateArray(cfg.oList), coordinateArray(cfg.pList), values);
}

py::array_t<float> runCoordinates(const py::array& points, const std::string& name) {
  return coordinateArray(runPoints(points, py::none(), name));
}

}  // namespace

void defineRuns(py::module_& m) {
  m.def("run_coordinates", &runCoordinates, py::arg("points"), py::arg("name"),
        "The coordinates as a run reads them.");
  m.def("run", &runCase, py::arg("objects"), py::arg("sites"), py::arg("object_labels"),
        py::arg("site_labels"), py::arg("method"), py::arg("k"), py::arg("L"), py::arg("m"),
        py::arg("M"), py::arg("reinsert_p"), py::arg("threads"), py::arg("on_event"),
        "One run of a method; the package's maxrnn.run checks the arguments first.");
  m.def("read_case", &readCase, py::arg("conf_path"),
        "Reads conf.txt and its data files as the program does.");
}

}  // namespace maxrnn::python
