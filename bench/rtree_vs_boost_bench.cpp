// The R*-tree against Boost.Geometry's rtree<value, rstar<50, 20, 15>> on the squares
// R_C holds: the bounding squares (float corners) of the influence circles, k 1, of
// uniform random objects against a tenth as many sites. The points are those
// gen_uniform writes with seed 1 and range 10000, read as the program reads them, so
// the squares are R_C's for bench/run_bench.sh's data of that size. Both trees take
// the squares one by one in object order (Boost's packing constructor is not used)
// and answer the same radius-0 stabbing queries, the project's tree itself and its
// search layout (which the program searches); a table of the two side by side
// follows the benchmark's own.
//
//   rtree_vs_boost_bench [--sizes=N,N,...] [benchmark options]
//
// --sizes: square counts (default 1000000). The side-by-side table (best of the
// repetitions) comes with the console format only: other formats are left intact.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/iterator/function_output_iterator.hpp>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "input/point.h"
#include "machine/parallel.h"
#include "overlap/circle.h"
#include "rtree/rtree.h"

namespace {

using namespace maxrnn;
namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

using boostPoint = bg::model::point<float, 2, bg::cs::cartesian>;
using boostBox = bg::model::box<boostPoint>;
using boostValue = std::pair<boostBox, int32_t>;
using boostTree = bgi::rtree<boostValue, bgi::rstar<50, 20, 15>>;

constexpr int64_t kRange = 10000;
constexpr int kProbes = 4096;

rtreeInfo benchInfo() {
  rtreeInfo info;
  info.M = 50;
  info.m = 20;
  info.reinsert_p = 15;
  info.metric = 2;
  return info;
}

// A coordinate in ten-thousandths as the program reads gen_uniform's text of it.
float readCoordinate(uint64_t tenThousandths) {
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%llu.%04llu",
                                   static_cast<unsigned long long>(tenThousandths / 10000),
                                   static_cast<unsigned long long>(tenThousandths % 10000));
  float value = 0.0f;
  std::from_chars(text, text + length, value, std::chars_format::general);
  return value;
}

// gen_uniform's draws: x then y of each point, objects first, then sites.
pointList uniformPoints(int64_t count, std::mt19937_64& rng) {
  const auto cells = static_cast<uint64_t>(kRange) * 10000u;
  pointList list;
  list.items.resize(static_cast<size_t>(count));
  for (point& p : list.items) {
    const uint64_t x = rng() % cells;
    const uint64_t y = rng() % cells;
    p.coords = {readCoordinate(x), readCoordinate(y)};
  }
  return list;
}

// Low and high corners, two floats per square.
struct squares {
  std::vector<float> low;
  std::vector<float> high;
};

squares makeSquares(int64_t n) {
  std::mt19937_64 rng(1);
  twoData pair;
  pair.oList = uniformPoints(n, rng);
  pair.pList = uniformPoints(std::max<int64_t>(1, n / 10), rng);
  // Sites are numbered after the objects, as a run numbers them.
  int32_t id = 0;
  for (point& p : pair.oList.items) p.id = id++;
  for (point& p : pair.pList.items) p.id = id++;
  const rtreeInfo info = benchInfo();
  rtree R_P = buildSiteTree(pair.pList, info);
  const circleList circles = constructCircle(R_P, pair.oList, info, 1, pair, hardwareThreads());
  squares s;
  s.low.resize(static_cast<size_t>(2 * n));
  s.high.resize(static_cast<size_t>(2 * n));
  for (int32_t i = 0; i < circleList_count(circles); ++i) {
    const auto at = static_cast<size_t>(2 * i);
    transformCircleToMBR(circle_getCircle(circles, i), &s.low[at], &s.high[at], info);
  }
  return s;
}

// The objects' k-nearest-neighbour searches take longer than a build: made once per size.
const squares& cachedSquares(int64_t n) {
  static std::map<int64_t, squares> made;
  auto found = made.find(n);
  if (found == made.end()) found = made.emplace(n, makeSquares(n)).first;
  return found->second;
}

rtree buildProject(const squares& s) {
  const rtreeInfo info = benchInfo();
  const auto n = static_cast<int64_t>(s.low.size() / 2);
  rtree tree = rtree_new(info, n);
  for (int64_t i = 0; i < n; ++i) {
    const auto at = static_cast<size_t>(2 * i);
    rtree_insertRect(tree, &s.low[at], &s.high[at], static_cast<int32_t>(i), info);
  }
  return tree;
}

boostTree buildBoost(const squares& s) {
  const auto n = static_cast<int64_t>(s.low.size() / 2);
  boostTree tree;
  for (int64_t i = 0; i < n; ++i) {
    const auto at = static_cast<size_t>(2 * i);
    tree.insert(boostValue(
        boostBox(boostPoint(s.low[at], s.low[at + 1]), boostPoint(s.high[at], s.high[at + 1])),
        static_cast<int32_t>(i)));
  }
  return tree;
}

std::vector<float> probePoints() {
  std::mt19937 random(99);
  std::uniform_real_distribution<float> coordinate(0.0f, static_cast<float>(kRange));
  std::vector<float> points(static_cast<size_t>(2 * kProbes));
  for (float& c : points) c = coordinate(random);
  return points;
}

void stabProject(const rtree& tree, const float* probe, mySet& result) {
  result.elts.clear();
  rangeSearch(result, tree, tree.root, probe, 0.0, benchInfo());
}

// The project's search tests a square's inscribed circle, within its tolerance, once
// the square holds the probe; Boost is asked the same so that both give one answer.
void stabBoost(const boostTree& tree, const float* probe, std::vector<int32_t>& ids) {
  ids.clear();
  const rtreeInfo info = benchInfo();
  auto circleMeets = [probe, &info](const boostValue& v) {
    const boostPoint& low = v.first.min_corner();
    const boostPoint& high = v.first.max_corner();
    const float centre[kDim] = {(bg::get<0>(low) + bg::get<0>(high)) * 0.5f,
                                (bg::get<1>(low) + bg::get<1>(high)) * 0.5f};
    const double radius = static_cast<double>(bg::get<0>(high) - bg::get<0>(low)) * 0.5;
    return twoCircle_isOverlap(centre, radius, probe, 0.0, info) == 1;
  };
  tree.query(bgi::intersects(boostPoint(probe[0], probe[1])) && bgi::satisfies(circleMeets),
             boost::make_function_output_iterator(
                 [&ids](const boostValue& v) { ids.push_back(v.second); }));
}

struct builtTrees {
  rtree project;
  packedTree layout;  // the project's tree laid out for searching, as the program searches it
  boostTree boost;
  std::vector<float> probes;
  std::string disagreement;  // empty when both trees answer every probe alike
};

// Built once per size for the queries; a timing of two different answers means nothing.
const builtTrees& cachedTrees(int64_t n) {
  static std::map<int64_t, std::unique_ptr<builtTrees>> built;
  auto found = built.find(n);
  if (found != built.end()) return *found->second;
  auto trees = std::make_unique<builtTrees>();
  const squares& s = cachedSquares(n);
  trees->project = buildProject(s);
  trees->layout = packedTree_new(trees->project, benchInfo());
  trees->boost = buildBoost(s);
  trees->probes = probePoints();
  mySet fromProject;
  std::vector<int32_t> fromBoost;
  for (int q = 0; q < kProbes && trees->disagreement.empty(); ++q) {
    const float* probe = &trees->probes[static_cast<size_t>(2 * q)];
    stabProject(trees->project, probe, fromProject);
    stabBoost(trees->boost, probe, fromBoost);
    std::sort(fromProject.elts.begin(), fromProject.elts.end());
    std::sort(fromBoost.begin(), fromBoost.end());
    if (fromProject.elts != fromBoost) {
      trees->disagreement = "probe " + std::to_string(q) + ": the trees find " +
                            std::to_string(fromProject.elts.size()) + " and " +
                            std::to_string(fromBoost.size()) + " squares";
    }
  }
  return *built.emplace(n, std::move(trees)).first->second;
}

void BM_BuildProject(benchmark::State& state) {
  const squares& input = cachedSquares(state.range(0));
  for (auto _ : state) {
    rtree tree = buildProject(input);
    benchmark::DoNotOptimize(tree.nodes.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BuildBoost(benchmark::State& state) {
  const squares& input = cachedSquares(state.range(0));
  for (auto _ : state) {
    boostTree tree = buildBoost(input);
    benchmark::DoNotOptimize(tree.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename Stab>
void stabbing(benchmark::State& state, Stab stab) {
  const builtTrees& trees = cachedTrees(state.range(0));
  if (!trees.disagreement.empty()) {
    state.SkipWithError(trees.disagreement.c_str());
    return;
  }
  size_t next = 0;
  int64_t found = 0;
  for (auto _ : state) {
    found += stab(trees, &trees.probes[2 * next]);
    next = (next + 1) % kProbes;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["found/query"] =
      benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
}

void BM_StabbingProject(benchmark::State& state) {
  mySet result;
  stabbing(state, [&result](const builtTrees& trees, const float* probe) {
    stabProject(trees.project, probe, result);
    return static_cast<int64_t>(result.elts.size());
  });
}

// The same searches over the layout, which the program's radius-0 searches use.
void BM_StabbingLayoutProject(benchmark::State& state) {
  mySet result;
  const rtreeInfo info = benchInfo();
  stabbing(state, [&result, &info](const builtTrees& trees, const float* probe) {
    result.elts.clear();
    packed_rangeSearch(result, nullptr, trees.layout, probe, 0.0, info);
    return static_cast<int64_t>(result.elts.size());
  });
}

void BM_StabbingBoost(benchmark::State& state) {
  std::vector<int32_t> ids;
  stabbing(state, [&ids](const builtTrees& trees, const float* probe) {
    stabBoost(trees.boost, probe, ids);
    return static_cast<int64_t>(ids.size());
  });
}

// The console table, then per size the two trees' best time of each benchmark.
class sideBySide : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      const std::string& name = run.run_name.function_name;
      const bool boost = name.ends_with("Boost");
      const std::string what = name.substr(3, name.size() - 3 - (boost ? 5 : 7));
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      double& best = best_[{what, std::atoll(run.run_name.args.c_str())}][boost ? 1 : 0];
      if (best == 0.0 || seconds < best) best = seconds;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::ostream& out = GetOutputStream();
    char line[160];
    std::snprintf(line, sizeof line, "\n%-15s %9s %12s %12s %-5s %13s\n", "benchmark", "squares",
                  "project", "boost", "unit", "boost/project");
    out << line;
    for (const auto& [key, seconds] : best_) {
      const bool build = key.first == "Build";
      const double scale = build ? 1e3 : 1e9;
      const bool both = seconds[0] > 0.0 && seconds[1] > 0.0;
      std::snprintf(line, sizeof line, "%-15s %9lld %12.1f %12.1f %-5s %13.2f\n", key.first.c_str(),
                    static_cast<long long>(key.second), seconds[0] * scale, seconds[1] * scale,
                    build ? "ms" : "ns", both ? seconds[1] / seconds[0] : 0.0);
      out << line;
    }
    out.flush();
  }

 private:
  // (benchmark, size) -> best seconds per iteration of the project's tree and Boost's.
  std::map<std::pair<std::string, int64_t>, std::array<double, 2>> best_;
};

std::vector<int64_t> parseSizes(const char* text) {
  std::vector<int64_t> sizes;
  for (const char* at = text; *at != '\0';) {
    char* end = nullptr;
    const long long n = std::strtoll(at, &end, 10);
    if (end == at || n < 1 || n > INT32_MAX || (*end != ',' && *end != '\0')) return {};
    sizes.push_back(n);
    at = *end == ',' ? end + 1 : end;
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int64_t> sizes{1000000};
  bool console = true;
  // A reporter of one's own takes no colour flag: it is read here, as the library would.
  bool colour = isatty(fileno(stdout)) != 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--sizes=", 8) == 0) {
      sizes = parseSizes(argv[i] + 8);
      if (sizes.empty()) {
        std::fprintf(stderr, "rtree_vs_boost_bench: --sizes takes counts such as 100000,1000000\n");
        return 2;
      }
    }
    if (std::strncmp(argv[i], "--benchmark_format=", 19) == 0) {
      console = std::strcmp(argv[i] + 19, "console") == 0;
    }
    if (std::strncmp(argv[i], "--benchmark_color=", 18) == 0) {
      const std::string value = argv[i] + 18;
      if (value != "auto") colour = value != "false" && value != "no" && value != "0";
    }
  }
  for (const int64_t n : sizes) {
    benchmark::RegisterBenchmark("BM_BuildProject", BM_BuildProject)
        ->Arg(n)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("BM_BuildBoost", BM_BuildBoost)
        ->Arg(n)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  for (const int64_t n : sizes) {
    benchmark::RegisterBenchmark("BM_StabbingProject", BM_StabbingProject)->Arg(n);
    benchmark::RegisterBenchmark("BM_StabbingBoost", BM_StabbingBoost)->Arg(n);
    // Boost again, beside the layout in the table.
    benchmark::RegisterBenchmark("BM_StabbingLayoutProject", BM_StabbingLayoutProject)->Arg(n);
    benchmark::RegisterBenchmark("BM_StabbingLayoutBoost", BM_StabbingBoost)->Arg(n);
  }
  benchmark::Initialize(&argc, argv);
  if (console) {
    sideBySide reporter(colour ? benchmark::ConsoleReporter::OO_ColorTabular
                               : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return 0;
}
