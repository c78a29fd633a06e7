#pragma once
// What the report says about a run: per rank the objects won and a witness point,
// or for the plane sweep its region; the planner's best places beside the method's;
// plus what is known about the data's origin (the importer's projection and names).
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/input/projection.h"
#include "common/reporting/method_run.h"
#include "common/reporting/sphere_check.h"
#include "common/reporting/witness.h"
#include "input/config.h"
#include "planner/plan.h"

namespace maxrnn::tools {

struct rankReport {
  int32_t rank = 0;              // from 1
  int32_t value = 0;             // influence value, as the run states it
  std::vector<int32_t> objects;  // circle indices (= object positions), ascending
  witnessPoint witness;
};

struct regionReport {
  fourPoint corners;  // corners 1 to 4 in data coordinates
  double sampledAverage = 0;
  float centreX = 0;  // sample point 5, rounded as the sampling rounds it
  float centreY = 0;
  // Objects whose circles the sampling counts at the centre (Manhattan distance
  // within the Euclidean radius, the range search's rule under metric 1).
  std::vector<int32_t> objectsAtCentre;
};

struct reportModel {
  int32_t method = 0;
  const config* cfg = nullptr;
  const methodOutcome* run = nullptr;
  std::vector<rankReport> ranks;       // methods 1, 2, 3 and 5
  std::optional<regionReport> region;  // method 4
  std::optional<projection> proj;
  std::string projectionFile;
  std::map<int32_t, std::string> objectNames;  // by label, from the importer
  std::map<int32_t, std::string> siteNames;
  // The planner's best place without ties (d < r, every object weighing 1, the run's
  // k): what a new site wins outright. The method's value counts ties (closed circles
  // with a tolerance), so at a site it may count what a new site there only ties.
  std::optional<plannedPlace> strict;
  // With --check: the planner's best place counting ties (d <= r), the true maximum
  // of the closed circles in double precision, to hold the method's value against.
  std::optional<plannedPlace> tied;
  double plannerSeconds = 0;  // the planner's runs together
  // With --check on an imported folder with longitudes and latitudes: strict's
  // place recounted on the sphere without ties, beside the sphere's best.
  std::optional<sphereCheck> sphere;
};

// The site at (x, y), up to the rounding of a crossing point to single precision;
// -1 when there is none. A place there wins the objects the site serves only in a
// tie: every circle passes through the site that serves its object.
[[nodiscard]] int32_t siteAt(const reportModel& model, double x, double y);

[[nodiscard]] reportModel buildReport(const config& cfg, const methodOutcome& run);
// Once buildReport has found the witnesses, the report draws the run's circles
// alone: the tree, the rhombi and the overlap table's rows go, before the planner
// needs its memory.
void releaseUndrawn(methodOutcome& run);

// The points the run read (the first list.items.size() of the data file, as the run
// reads exactly the announced count) with their coordinates in full double
// precision, which the planner needs. A FIFO or a device, which the run has read
// already, gives the run's single-precision values.
[[nodiscard]] std::vector<planPoint> planPointsOf(const pointList& list, const std::string& path);
// The planner's best place for one new site on these points with the run's k:
// strict always, tied with tied; seconds the planner's elapsed time.
struct plannedBest {
  std::optional<plannedPlace> strict, tied;
  double seconds = 0;
};
// The planner's own hooks while it works beside the run: progress draws its bar
// once the caller says so (the run's bar has gone), and abandoned, once set, stops
// it at its next step (the run failed; its answer is not wanted).
struct plannerBeside {
  std::atomic<bool> showProgress{false};
  std::atomic<bool> abandoned{false};
};
[[nodiscard]] plannedBest planBest(int32_t k, const std::vector<planPoint>& objects,
                                   const std::vector<planPoint>& sites, bool tied,
                                   plannerBeside* beside = nullptr);
// Sets model.strict, model.tied and model.plannerSeconds from the planner's.
void plannedBest_attach(reportModel& model, plannedBest planned);
// Both at once, on the calling thread.
void planBestPlaces(reportModel& model, const std::vector<planPoint>& objects,
                    const std::vector<planPoint>& sites, bool tied);
// With model.proj from a side file naming longitude and latitude files for these
// data files: model.sphere for the planner's place without ties. Nothing when the
// files hold fewer points than the run read.
void checkOnSphere(reportModel& model, const std::string& objectFile, const std::string& siteFile);
// "<the row's description> (method N)", or "unknown method".
[[nodiscard]] std::string methodName(int32_t method);
// The best value as the method states it: rank 1's size, or the sampled average.
[[nodiscard]] double bestValue(const reportModel& model);
// The mean of the four corners, as the sampling forms sample point 5.
void regionCentre(const fourPoint& corners, double& x, double& y);

// "label<TAB>name" lines; an absent file gives an empty map. A name that is not
// UTF-8 has its bad bytes replaced by U+FFFD (the JSON, GeoJSON and map page hold
// only UTF-8), and with program that is said on standard error, once per file:
// "<program>: <path>: line N: a name is not UTF-8; ...".
[[nodiscard]] std::map<int32_t, std::string> readNames(const std::string& path,
                                                       const char* program = nullptr);
// The text as UTF-8: every byte that does not belong to a well-formed sequence
// (overlong forms, surrogates and values beyond U+10FFFF included) replaced by
// U+FFFD. Returns whether anything was replaced.
bool utf8_repair(std::string& text);
// Text for a terminal: every control byte but the line break shown as \xHH, so a
// name cannot move the cursor, recolour the terminal or hide what follows.
[[nodiscard]] std::string terminalText(std::string_view text);
// The names file maxrnn-import writes beside a data file: "<stem>.names.tsv".
[[nodiscard]] std::string namesFileFor(const std::string& dataFile);

}  // namespace maxrnn::tools
