/*
 * Turns a finished run, held in a reportModel, into plain text on a stream the caller passes in.
 * summary_print writes the method, the data sizes, the best value, its place and the share of
 * objects won, along one of three paths: a plane-sweep region, no set at all, or a list of ranks.
 * summary_printCheck sets the exhaustive check's result beside the method's value and explains a
 * difference in either direction. The helpers keep no state; objects and sites reach them as
 * indexes into the config's lists, and names are looked up by label.
 */
#include "common/summary.h"

#include <string>

#include "common/report_model.h"

namespace maxrnn::tools {

namespace {

constexpr size_t kNamesShown = 8;

// Quotes a name that holds a comma or a quote, doubling the quotes inside, so that a list joined
// with commas can still be told apart. A name that is itself three dots is quoted too, because
// summary_joinNames uses bare dots to say that the list was cut. For example, Bar "X", East
// becomes "Bar ""X"", East".
std::string listedName(const std::string& name) {
  if (name.find_first_of(",\"") == std::string::npos && name != "...") return name;
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

// x and y are in the data's own units. Only with a projection are they kilometres, and then the
// inverse projection supplies the longitude and latitude. The note goes right before the line
// break, so it must bring its own leading space.
void printPlace(std::FILE* out, const char* what, const reportModel& model, double x, double y,
                const char* note) {
  std::fprintf(out, "%s: (%.6f, %.6f)", what, x, y);
  if (model.proj) {
    const lonLat ll = projection_inverse(*model.proj, {x, y});
    std::fprintf(out, " km, longitude %.5f, latitude %.5f", ll.lon, ll.lat);
  }
  std::fprintf(out, "%s\n", note);
}

void printWon(std::FILE* out, const reportModel& model, const std::vector<int32_t>& objects,
              const char* what = "Objects won") {
  const size_t total = model.cfg->oList.items.size();
  // An empty object list gives a share of 0 here instead of a division by zero.
  const double share = total == 0 ? 0.0 : 100.0 * static_cast<double>(objects.size()) / total;
  std::fprintf(out, "%s: %zu of %zu (%.1f%%)\n", what, objects.size(), total, share);
  if (model.objectNames.empty() || objects.empty()) return;
  std::vector<std::string> names;  // one beyond those shown says there are more
  for (int32_t i : objects) {
    // Lets in nine names: eight to show and a ninth that makes summary_joinNames end with dots.
    // Objects without a name are skipped and do not count towards the nine.
    if (names.size() > kNamesShown) break;
    const auto name = model.objectNames.find(model.cfg->oList.items[static_cast<size_t>(i)].label);
    if (name != model.objectNames.end()) names.push_back(name->second);
  }
  if (!names.empty()) {
    std::fprintf(out, "  among them: %s\n", summary_joinNames(names, kNamesShown).c_str());
  }
}

// site is an index into pList.items, not a label, and must not be negative. A site without a name
// is described by its label, in words that still read on after "the site".
std::string siteName(const reportModel& model, int32_t site) {
  const int32_t label = model.cfg->pList.items[static_cast<size_t>(site)].label;
  const auto name = model.siteNames.find(label);
  return name == model.siteNames.end() ? "with label " + std::to_string(label) : name->second;
}

void printTieNote(std::FILE* out, const reportModel& model, double x, double y) {
  const int32_t site = siteAt(model, x, y);
  // A negative index means that no site stands at this point, so there is no tie to explain.
  if (site < 0) return;
  std::fprintf(out,
               "  note: this place is the site %s itself. Every circle passes through the "
               "site that serves its object, so a place there wins those objects only in a "
               "tie (--check finds the best place without ties).\n",
               siteName(model, site).c_str());
}

// Supplies the phrase after "This can happen:" in summary_printCheck. The order of the tests
// matters: a method that stops early gets that reason whatever its other properties are, and the
// last text serves those that no earlier test caught.
const char* whyBelow(const methodInfo& method) {
  if (method.earlyStop) {
    return "method 1 stops at the first circle whose overlap row is below the bar, and it "
           "probes only crossing points of two circles (the origin for pairs that do not "
           "cross), rounded to single precision";
  }
  if (!setsFromOneProbe(method)) {
    return "apriori keeps only crossing points of two circles, rounded to single precision, "
           "and tests them without tolerance";
  }
  if (method.shape == resultShape::single) {
    return "the filter runs the exact step only on the groups its sweep selects, and that "
           "step probes only crossing points of two circles, rounded to single precision";
  }
  return "the search probes only crossing points of two circles (the origin for pairs that "
         "do not cross), rounded to single precision";
}

}  // namespace

std::string summary_joinNames(const std::vector<std::string>& names, size_t shown) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    // The separator is already in place when the limit is tested, so a cut list ends in a comma
    // and dots: with shown = 2, the names a, b, c give "a, b, ..." and a, b give "a, b".
    if (i == shown) return text + "...";
    text += listedName(names[i]);
  }
  return text;
}

void summary_print(std::FILE* out, const reportModel& model) {
  const config& cfg = *model.cfg;
  std::fprintf(out, "Method: %s, k = %d, L = %d\n", methodName(model.method).c_str(), cfg.k, cfg.L);
  std::fprintf(out, "Data: %zu objects (%s), %zu sites (%s)\n", cfg.oList.items.size(),
               cfg.oFileName.c_str(), cfg.pList.items.size(), cfg.pFileName.c_str());
  if (model.region) {
    const regionReport& region = *model.region;
    std::fprintf(out, "Best value: %.10f (average of 1000 sampled points of the region)\n",
                 region.sampledAverage);
    printPlace(out, "Region centre", model, region.centreX, region.centreY, "");
    printWon(out, model, region.objectsAtCentre, "Objects the sampling counts at the centre");
  } else if (model.ranks.empty()) {
    std::fprintf(out, "Best value: 0 (no set)\n");
  } else {
    // The front rank is taken as the best one; the test for an empty list above makes this access
    // valid.
    const rankReport& best = model.ranks.front();
    std::fprintf(out, "Best value: %d\n", best.value);
    if (best.witness.found) {
      printPlace(out, "Witness point", model, best.witness.x, best.witness.y,
                 best.witness.reproducesSet ? "" : " (covered by more circles than the set)");
    } else {
      std::fprintf(out, "Witness point: none found\n");
    }
    printWon(out, model, best.objects);
    if (best.witness.found) printTieNote(out, model, best.witness.x, best.witness.y);
    if (model.ranks.size() > 1) {
      std::fprintf(out, "Values by rank:");
      for (const rankReport& rank : model.ranks) std::fprintf(out, " %d", rank.value);
      std::fprintf(out, "\n");
    }
  }
  std::fprintf(out, "Time: %.3f s of processor time, %.3f s elapsed (the run, not the reading)\n",
               model.run->cpuSeconds, model.run->wallSeconds);
}

void summary_printCheck(std::FILE* out, const reportModel& model, const checkResult& check,
                        double seconds) {
  // Without probes there is no best point, so this returns before any coordinates are printed.
  if (check.probes == 0) {
    std::fprintf(out, "Check: no circles, nothing to probe; the best value is 0\n");
    return;
  }
  std::fprintf(out,
               "Check: %d at (%.6f, %.6f), %s; exhaustive in double precision over %lld "
               "probes (%lld crossing pairs and every centre), %.3f s\n",
               check.best, check.x, check.y,
               check.atCentre ? "a circle's centre" : "a crossing point of two circles",
               static_cast<long long>(check.probes), static_cast<long long>(check.crossingPairs),
               seconds);
  std::fprintf(out, "Without ties (strictly inside the circles): %d at (%.6f, %.6f)",
               check.strictBest, check.strictX, check.strictY);
  if (model.proj) {
    const lonLat ll = projection_inverse(*model.proj, {check.strictX, check.strictY});
    std::fprintf(out, " km, longitude %.5f, latitude %.5f", ll.lon, ll.lat);
  }
  std::fprintf(out, "\n");
  const double value = bestValue(model);
  // The sweep's value is an average, not a count. Returning here keeps it from being truncated to
  // an integer and compared with the check's maximum below.
  if (model.region) {
    std::fprintf(out,
                 "Method's value: %.10f. The plane sweep reports an average of counts "
                 "sampled in a region found under the Manhattan metric; it is not expected to "
                 "reach the check's maximum.\n",
                 value);
    return;
  }
  const int32_t methodValue = static_cast<int32_t>(value);
  std::fprintf(out, "Method's value: %d\n", methodValue);
  if (methodValue == check.best) {
    std::fprintf(out, "The method's value equals the check's.\n");
  } else if (methodValue < check.best) {
    std::fprintf(out,
                 "The method's answer is BELOW the check's by %d. This can happen: %s; a "
                 "deepest region that no crossing point bounds (a small circle inside larger "
                 "ones) is never probed, and a rounded probe can fall just outside a circle.\n",
                 check.best - methodValue, whyBelow(methodRow(model.method)));
  } else {
    std::fprintf(out,
                 "The method's value is above the check's by %d: the range search counts a "
                 "circle as covering a point up to 0.00001 outside it, so circles that nearly "
                 "touch count as sharing a point.\n",
                 methodValue - check.best);
  }
}

}  // namespace maxrnn::tools
