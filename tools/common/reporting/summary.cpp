/*
 * Writes the report's plain-text lines from a filled reportModel. summary_print states the run's
 * best value with its place, objects and times; summary_printCheck sets that value against the
 * planner's count with ties and, when they differ, explains how that can come about. Both read the
 * data through model.cfg, which must be set, and summary_print also needs model.run. Places from
 * either go through summary_placeText, so they look alike throughout.
 */
#include "common/reporting/summary.h"

#include <cmath>
#include <string>

#include "common/reporting/report_model.h"

namespace maxrnn::tools {

namespace {

constexpr size_t kNamesShown = 8;

// Quotes a name only where it could be misread in the list. Each inner quote is doubled: 5" pipe
// becomes "5"" pipe".
std::string listedName(const std::string& name) {
  if (name.find_first_of(",\"") == std::string::npos && name != "...") return name;
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string placeText(const reportModel& model, double x, double y) {
  return summary_placeText(model.proj, x, y);
}

// The note follows the place directly, so it must bring its own leading space.
void printPlace(std::FILE* out, const char* what, const reportModel& model, double x, double y,
                const char* note) {
  std::fprintf(out, "%s: %s%s\n", what, placeText(model, x, y).c_str(), note);
}

// The planner's values are weights; every object weighs 1 here.
long long countOf(const plannedPlace& place) {
  return static_cast<long long>(place.objects.size());
}

// Beside the method's figure: what a new site wins outright, and where.
std::string withoutTies(const reportModel& model) {
  // Without a planner result the text is empty and the caller's line simply ends after its own
  // figure.
  if (!model.strict) return "";
  const plannedPlace& strict = *model.strict;
  std::string text = "; without ties: " + std::to_string(countOf(strict));
  // A place that wins nothing is not worth locating, so the text then stops at "; without ties:
  // 0".
  if (!strict.objects.empty()) text += " at " + placeText(model, strict.x, strict.y);
  return text;
}

// The objects are positions in oList, which gives both the total for the share (3 of 8 prints
// 37.5%) and the labels by which names are looked up.
void printWon(std::FILE* out, const reportModel& model, const std::vector<int32_t>& objects,
              const char* what = "Objects won") {
  const size_t total = model.cfg->oList.items.size();
  // With no objects at all the share is set to 0, since 0/0 would print as not a number.
  const double share = total == 0 ? 0.0 : 100.0 * static_cast<double>(objects.size()) / total;
  std::fprintf(out, "%s: %zu of %zu (%.1f%%)\n", what, objects.size(), total, share);
  if (model.objectNames.empty() || objects.empty()) return;
  std::vector<std::string> names;  // one beyond those shown says there are more
  for (int32_t i : objects) {
    // Objects without a name are skipped and do not count towards the limit. With 20 named objects
    // the loop ends holding 9 names, and summary_joinNames prints 8 of them and then the dots.
    if (names.size() > kNamesShown) break;
    const auto name = model.objectNames.find(model.cfg->oList.items[static_cast<size_t>(i)].label);
    if (name != model.objectNames.end()) names.push_back(name->second);
  }
  if (!names.empty()) {
    std::fprintf(out, "  among them: %s\n", summary_joinNames(names, kNamesShown).c_str());
  }
}

// Takes a position in pList, while the names are keyed by label. The fallback "with label 7" is
// worded to follow "the site" in the callers' sentences.
std::string siteName(const reportModel& model, int32_t site) {
  const int32_t label = model.cfg->pList.items[static_cast<size_t>(site)].label;
  const auto name = model.siteNames.find(label);
  return name == model.siteNames.end() ? "with label " + std::to_string(label) : name->second;
}

// Prints only when the place falls on a site, where siteAt gives a position of 0 or more.
void printTieNote(std::FILE* out, const reportModel& model, double x, double y) {
  const int32_t site = siteAt(model, x, y);
  if (site < 0) return;
  std::string outright;
  if (model.strict) {
    const plannedPlace& strict = *model.strict;
    char text[160];
    // Straight-line distance on the plane of the data, which is in kilometres when a projection is
    // present; hence the two formats, each taking this one number.
    const double away = std::hypot(strict.x - x, strict.y - y);
    std::snprintf(text, sizeof text, model.proj ? ", %.3g km away" : ", at distance %.3g", away);
    // When the strict place wins nothing, its distance is left out and only the count 0 is given.
    outright = "; without ties the best is " + std::to_string(countOf(strict)) +
               (strict.objects.empty() ? "" : text);
  }
  std::fprintf(out,
               "  note: this place is the site %s itself. Every circle passes through the "
               "site that serves its object, so a place there wins those objects only in a "
               "tie%s.\n",
               siteName(model, site).c_str(), outright.c_str());
}

// Gives the reason that summary_printCheck sets after "This can happen:", so each text starts in
// lower case and has no full stop. The order of the tests matters: the first that fits decides,
// and the last text serves whatever is left.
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

// The separator is added before the limit is tested, so A, B, C with shown 2 gives "A, B, ...",
// while exactly two names give "A, B" without dots.
std::string summary_joinNames(const std::vector<std::string>& names, size_t shown) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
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
  // The region is tested before the ranks because a plane sweep fills no ranks; in the other order
  // its result would be reported as "no set".
  if (model.region) {
    const regionReport& region = *model.region;
    std::fprintf(out, "Best value: %.10f (average of 1000 sampled points of the region)%s\n",
                 region.sampledAverage, withoutTies(model).c_str());
    printPlace(out, "Region centre", model, region.centreX, region.centreY, "");
    printWon(out, model, region.objectsAtCentre, "Objects the sampling counts at the centre");
  } else if (model.ranks.empty()) {
    std::fprintf(out, "Best value: 0 (no set)%s\n", withoutTies(model).c_str());
  } else {
    // Relies on the ranks being stored best first. The witness, the objects won and the tie note
    // below all belong to this rank.
    const rankReport& best = model.ranks.front();
    std::fprintf(out,
                 "Best value: %d, counting ties (a place on an influence circle wins its "
                 "object)%s\n",
                 best.value, withoutTies(model).c_str());
    if (best.witness.found) {
      // A witness that does not reproduce the set still lies in all of the set's circles, but the
      // range search finds a different covering set there, which the note tells the reader.
      printPlace(out, "Witness point", model, best.witness.x, best.witness.y,
                 best.witness.reproducesSet ? "" : " (covered by more circles than the set)");
    } else {
      std::fprintf(out, "Witness point: none found\n");
    }
    printWon(out, model, best.objects);
    if (best.witness.found) printTieNote(out, model, best.witness.x, best.witness.y);
    // A single rank would only repeat the best value above.
    if (model.ranks.size() > 1) {
      std::fprintf(out, "Values by rank:");
      for (const rankReport& rank : model.ranks) std::fprintf(out, " %d", rank.value);
      std::fprintf(out, "\n");
    }
  }
  std::fprintf(out, "Time: %.3f s of processor time, %.3f s elapsed (the run, not the reading)\n",
               model.run->cpuSeconds, model.run->wallSeconds);
}

namespace {

// The projection's cost on the sphere, after an import that wrote longitudes and
// latitudes.
void printSphere(std::FILE* out, const reportModel& model) {
  if (!model.sphere) return;
  std::string line = sphereCheck_text(*model.sphere, "the place without ties");
  // Relies on sphereCheck_text starting with "on the sphere"; a new opening word there needs a
  // change here.
  line[0] = 'O';  // it opens a sentence
  std::fprintf(out, "%s (%.3f s)\n", line.c_str(), model.sphere->seconds);
}

}  // namespace

// Writes nothing unless both planner places are present. The method's value is held against the
// tied count, not the strict one, because the method also counts circles that merely touch the
// place.
void summary_printCheck(std::FILE* out, const reportModel& model) {
  if (!model.tied || !model.strict) return;
  const plannedPlace& tied = *model.tied;
  const plannedPlace& strict = *model.strict;
  if (model.cfg->oList.items.empty()) {
    std::fprintf(out, "Check: no objects, nothing to win; the best value is 0\n");
    return;
  }
  const std::string atSite =
      tied.siteAt >= 0 ? ", at the site " + siteName(model, tied.siteAt) + " (a tie)" : "";
  std::fprintf(out,
               "Check: %lld at %s, counting ties%s; the planner, exact in double precision, "
               "%.3f s\n",
               countOf(tied), placeText(model, tied.x, tied.y).c_str(), atSite.c_str(),
               model.plannerSeconds);
  std::fprintf(out, "Without ties (strictly inside the circles): %lld at %s\n", countOf(strict),
               placeText(model, strict.x, strict.y).c_str());
  printSphere(out, model);
  const double value = bestValue(model);
  // A sampled average is no count of objects, so this branch returns before the value is cut to a
  // whole number and compared.
  if (model.region) {
    std::fprintf(out,
                 "Method's value: %.10f. The plane sweep reports an average of counts "
                 "sampled in a region found under the Manhattan metric; it is not expected to "
                 "reach the planner's maximum.\n",
                 value);
    return;
  }
  // Here the value is rank 1's size, or 0 without ranks, so the cast loses nothing.
  const long long methodValue = static_cast<long long>(value);
  std::fprintf(out, "Method's value: %lld\n", methodValue);
  // With 41 from the method and 43 from the planner, the second branch reports BELOW by 2. The gap
  // is always printed as a positive number, hence the swapped subtraction in the last branch.
  if (methodValue == countOf(tied)) {
    std::fprintf(out, "The method's value equals the planner's counting ties.\n");
  } else if (methodValue < countOf(tied)) {
    std::fprintf(out,
                 "The method's value is BELOW the planner's by %lld. This can happen: %s; "
                 "coincident circles (objects at one point) never cross, so no probe counts "
                 "them together unless a third circle crosses them there; a rounded probe can "
                 "fall just outside a circle; and the method's circles come from coordinates "
                 "rounded to single precision, so at large coordinates circles that meet at "
                 "one site (a tie) can miss each other.\n",
                 countOf(tied) - methodValue, whyBelow(methodRow(model.method)));
  } else {
    std::fprintf(out,
                 "The method's value is above the planner's by %lld: the range search counts "
                 "a circle as covering a point up to 0.00001 outside it, so circles that nearly "
                 "touch count as sharing a point (and the method's circles come from "
                 "coordinates rounded to single precision).\n",
                 methodValue - countOf(tied));
  }
}

// "(x, y)", with " km, longitude ..., latitude ..." after an import.
namespace {

// A coordinate a few units in the last place off 0 reads 0.000000, not -0.000000.
double shown(double v) {
  // The bound is half of the sixth decimal: -0.0000003 becomes 0, while 0.0000007 is kept and
  // prints as 0.000001.
  return std::abs(v) < 5e-7 ? 0.0 : v;
}

}  // namespace

std::string summary_placeText(const std::optional<projection>& proj, double x, double y) {
  char text[160];
  std::snprintf(text, sizeof text, "(%.6f, %.6f)", shown(x), shown(y));
  std::string place = text;
  if (proj) {
    // The inverse gets the coordinates as passed in, not the values tidied for display.
    const lonLat ll = projection_inverse(*proj, {x, y});
    std::snprintf(text, sizeof text, " km, longitude %.5f, latitude %.5f", ll.lon, ll.lat);
    place += text;
  }
  return place;
}

}  // namespace maxrnn::tools
