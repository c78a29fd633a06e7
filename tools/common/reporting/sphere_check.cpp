/*
 * Recounts on the sphere what a place chosen on the projected plane wins, and puts the sphere
 * planner's best place beside it. lonLatFiles_of settles which two coordinate files belong to the
 * data, sphereCheck_of works on points already read from them, and sphereCheck_text turns the
 * result into one sentence. The recount and the plan share k and the tie rule, so their counts can
 * be subtracted.
 */
#include "common/reporting/sphere_check.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "machine/parallel.h"
#include "planner/sphere.h"

namespace maxrnn::tools {

namespace fs = std::filesystem;

// Only file names are compared, so the same data reached through another folder still matches.
std::optional<lonLatFiles> lonLatFiles_of(const projection& proj, const std::string& sideFile,
                                          const std::string& objectFile,
                                          const std::string& siteFile) {
  // As maxrnn-plan takes them: a side file copied beside other data files does
  // not describe those.
  if (proj.lonLatObjects.empty() ||
      fs::path(objectFile).filename() != fs::path(proj.objectFile).filename() ||
      fs::path(siteFile).filename() != fs::path(proj.siteFile).filename()) {
    return std::nullopt;
  }
  // The names in the side file are taken relative to its own folder, not to the working directory:
  // side file a/p.txt naming o.txt gives a/o.txt.
  const fs::path folder = fs::path(sideFile).parent_path();
  return lonLatFiles{(folder / proj.lonLatObjects).string(), (folder / proj.lonLatSites).string()};
}

sphereCheck sphereCheck_of(const std::vector<planPoint>& lonLatObjects,
                           const std::vector<planPoint>& lonLatSites, int32_t k, bool ties,
                           const projection& proj, planPoint place) {
  const auto start = std::chrono::steady_clock::now();
  sphereCheck check;
  check.ties = ties;
  check.projected = projection_inverse(proj, {place.x, place.y});
  const planPoint at{check.projected.lon, check.projected.lat};
  const sphereCaps caps = sphere_caps(lonLatObjects, lonLatSites, k, INFINITY);
  const auto n = static_cast<int64_t>(lonLatObjects.size());
  // Counted per worker and added in worker order: the same sum on any thread count.
  constexpr int64_t kGrain = 16384;
  // One counter per worker needs no lock. The vector is sized with the same thread count, length
  // and grain that parallelFor gets, which keeps the worker index inside it; change the two calls
  // together.
  std::vector<int64_t> won(static_cast<size_t>(parallelWorkers(hardwareThreads(), n, kGrain)));
  parallelFor(hardwareThreads(), n, kGrain, [&](int64_t begin, int64_t end, int32_t worker) {
    for (int64_t o = begin; o < end; ++o) {
      if (sphere_wins(lonLatObjects, lonLatSites, caps, static_cast<int32_t>(o), at, ties)) {
        ++won[static_cast<size_t>(worker)];
      }
    }
  });
  for (const int64_t w : won) check.projectedWins += w;
  planParameters params;
  params.k = k;
  params.ties = ties;
  // The first place of the plan is taken as the best, so the list must not be empty.
  check.sphereBest = sphere_plan(lonLatObjects, lonLatSites, params).places.front();
  check.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return check;
}

std::string sphereCheck_text(const sphereCheck& check, const std::string& what) {
  const auto best = static_cast<long long>(check.sphereBest.objects.size());
  const auto wins = static_cast<long long>(check.projectedWins);
  char text[512];
  std::snprintf(text, sizeof text,
                "on the sphere (great-circle distances, the importer's longitudes and "
                "latitudes), %s at longitude %.5f, latitude %.5f wins %lld object%s %s; the "
                "sphere's best place wins %lld, at longitude %.5f, latitude %.5f",
                what.c_str(), check.projected.lon, check.projected.lat, wins, wins == 1 ? "" : "s",
                check.ties ? "counting ties" : "without ties", best, check.sphereBest.x,
                check.sphereBest.y);
  std::string line = text;
  // Past this test best is greater than wins and so at least 1, which keeps the division below
  // away from zero. With wins 45 and best 50 the text reads "costs 5 (10.0 %)".
  if (wins >= best) {
    line += ": the projection costs nothing";
  } else {
    std::snprintf(text, sizeof text, ": the projection costs %lld (%.1f %%)", best - wins,
                  100.0 * static_cast<double>(best - wins) / static_cast<double>(best));
    line += text;
  }
  return line;
}

}  // namespace maxrnn::tools
