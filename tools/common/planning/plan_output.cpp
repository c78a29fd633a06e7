/*
 * Turns a finished plan into a summary for people and JSON for programs. planReport_build ties
 * inputs, parameters and result together by pointer, and the other functions read through that
 * report, so the three must outlive it. The summary rounds measured sizes and groups digits,
 * whereas the JSON passes its values through unrounded. Place numbers and candidate positions
 * count from 0 in the plan and are shown from 1.
 */
#include "common/planning/plan_output.h"

#include <charconv>
#include <cmath>
#include <filesystem>

#include "common/output_file.h"
#include "common/reporting/summary.h"

namespace maxrnn::tools {

namespace {

using json = nlohmann::ordered_json;

// Whole numbers up to here are exact in a double, and in every JSON reader's.
constexpr double kExactIntegers = 9007199254740992.0;  // 2^53

size_t objectCount(const planReport& report) {
  return report.inputs->objects.size();
}

// A label without an entry gives an empty string, which callers take to mean "no name".
std::string nameOf(const std::map<int32_t, std::string>& names, int32_t label) {
  const auto name = names.find(label);
  return name == names.end() ? std::string() : name->second;
}

std::string positionText(const planReport& report, double x, double y) {
  return summary_placeText(report.proj, x, y);
}

// The objects a place wins only because ties count: exactly on their circles.
size_t wonInATie(const planReport& report, const plannedPlace& place) {
  const std::vector<planSpan>& span = report.result->span;
  size_t ties = 0;
  for (int32_t i : place.objects) {
    const labelledPoint& o = report.inputs->objects[static_cast<size_t>(i)];
    // An object beyond the end of span is not counted, so a result without spans reports no ties.
    // The test is left to plan_onCircle instead of a distance recomputed here, where rounding
    // could move a point off its circle.
    if (static_cast<size_t>(i) < span.size() &&
        plan_onCircle({place.x, place.y}, {o.x, o.y}, span[static_cast<size_t>(i)])) {
      ++ties;
    }
  }
  return ties;
}

void printNames(std::FILE* out, const planReport& report, const std::vector<int32_t>& objects) {
  if (report.objectNames.empty()) return;
  constexpr size_t kShown = 8;
  std::vector<std::string> names;  // one beyond those shown says there are more
  for (int32_t i : objects) {
    // Stops at nine names, not nine objects: unnamed objects are passed over, so the names shown
    // may come from far down the list.
    if (names.size() > kShown) break;
    std::string name =
        nameOf(report.objectNames, report.inputs->objects[static_cast<size_t>(i)].label);
    if (!name.empty()) names.push_back(std::move(name));
  }
  if (!names.empty()) {
    std::fprintf(out, "  among them: %s\n", summary_joinNames(names, kShown).c_str());
  }
}

void printSite(std::FILE* out, const planReport& report, const plannedPlace& place) {
  // A negative siteAt means the place is not on a site, and nothing is printed.
  if (place.siteAt < 0) return;
  std::string text = "  at " + planSiteText(report, place.siteAt);
  if (report.params->ties) {
    // Every circle passes through the site that serves its object, so what a place on
    // a site wins there it wins by a tie; with k > 1 it may win others outright.
    const size_t ties = wonInATie(report, place);
    // Of 5 objects won, 5 ties print "wins these only in a tie", 3 print "wins 3 of these only in
    // a tie", and 0 leave just the site.
    if (ties > 0 && ties == place.objects.size()) {
      text += ": wins these only in a tie";
    } else if (ties > 0) {
      text += ": wins " + groupedDigits(std::to_string(ties)) + " of these only in a tie";
    }
  }
  std::fprintf(out, "%s\n", text.c_str());
}

// Six significant digits: a measure's last digits are noise to a reader.
std::string sixDigits(double value) {
  char text[64];
  // Before grouping, 1234.5678 becomes 1234.57 and 12345678 becomes 1.23457e+07.
  std::snprintf(text, sizeof text, "%.6g", value);
  return groupedDigits(text);
}

// What the user gave, as given, in data units; km or m after an import.
std::string givenDistanceText(const planReport& report, double distance) {
  // Without an import the number keeps its full digits, so a separation given as 0.1 reads back as
  // 0.1; planDistanceText rounds instead, being for computed distances.
  return report.proj || report.sphere ? projection_distanceText(distance) : planValueText(distance);
}

}  // namespace

// site is an index into the sites, not a label: index 0 with label 17 reads "site 17". It must be
// in range, so callers rule out negative values first.
std::string planSiteText(const planReport& report, int32_t site) {
  const int32_t label = report.inputs->sites[static_cast<size_t>(site)].label;
  const std::string name = nameOf(report.siteNames, label);
  return "site " + std::to_string(label) + (name.empty() ? "" : " (" + name + ")");
}

// Puts the mode first, then each limit that is in force, then k and the tie rule, which are always
// stated.
std::string planModeText(const planReport& report) {
  const planParameters& p = *report.params;
  std::string text;
  switch (p.mode) {
    case planMode::best:
      text = "the best place for one new site";
      break;
    case planMode::places:
      text = planCount(static_cast<size_t>(p.places), "new site") +
             (p.joint && !report.result->jointApart ? ", chosen together"
                                                    : ", placed one after another");
      break;
    case planMode::alternatives:
      text = planCount(static_cast<size_t>(p.alternatives), "alternative place") +
             " for one new site, at least " + givenDistanceText(report, p.separation) + " apart";
      break;
    case planMode::candidates:
      text = planCount(p.candidates.size(), "candidate") + " (" +
             planFileText(report, report.inputs->candidateFile) + "), best first";
      break;
  }
  // Limited to places mode because alternatives has already named its separation in the switch.
  if (p.mode == planMode::places && p.separation > 0) {
    text += ", at least " + planLengthText(report, p.separation) + " apart";
  }
  if (p.minSiteDistance > 0) {
    text += ", at least " + planLengthText(report, p.minSiteDistance) + " from every site";
  }
  text += ", k = " + std::to_string(p.k);
  text += p.ties ? ", ties (d <= r)" : ", strict (d < r)";
  // An infinite maxRadius is no limit, so it goes unmentioned.
  if (std::isfinite(p.maxRadius)) {
    text += ", radius at most " + givenDistanceText(report, p.maxRadius);
  }
  return text;
}

const char* planModeKind(planMode mode) {
  return planModeName(mode);
}

double planWeight(const planReport& report, int32_t object) {
  const std::vector<double>& weights = report.params->weights;
  // An empty vector stands for weight 1 throughout; otherwise it must hold an entry for the object
  // asked about.
  return weights.empty() ? 1.0 : weights[static_cast<size_t>(object)];
}

// The plural is a bare "s", so pass only nouns that form it that way. A count of 0 takes the
// plural: "0 sites".
std::string planCount(size_t count, const char* noun) {
  return groupedDigits(std::to_string(count)) + " " + noun + (count == 1 ? "" : "s");
}

std::string planValueText(double value) {
  return groupedDigits(planNumberText(value));
}

std::string planThresholdText(double value) {
  char text[64];
  // Ten digits hide the rounding left by a multiplication: 0.30000000000000004 reads 0.3 here,
  // where planValueText would show it in full.
  std::snprintf(text, sizeof text, "%.10g", value);
  return groupedDigits(text);
}

std::string planDistanceText(const planReport& report, double distance) {
  return report.proj || report.sphere ? projection_distanceText(distance) : sixDigits(distance);
}

std::string planAreaText(const planReport& report, double area) {
  return report.proj || report.sphere ? projection_areaText(area) : sixDigits(area);
}

// Shows a path relative to the folder in filesFrom, or as given when none is set. With filesFrom
// "out" and path "data/a.txt", both under the working folder, the text is "../data/a.txt". When no
// relative form can be made, the path comes back unchanged.
std::string planFileText(const planReport& report, const std::string& path) {
  if (!report.filesFrom || path.empty()) return path;
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path file = fs::absolute(path, error);
  if (error) return path;
  // An empty folder name means the working folder, and absolute needs "." to express it.
  const fs::path folder = fs::absolute(report.filesFrom->empty() ? "." : *report.filesFrom, error);
  if (error) return path;
  // A purely lexical step: symbolic links are not followed, and neither path has to exist.
  const fs::path relative = file.lexically_normal().lexically_relative(folder.lexically_normal());
  return relative.empty() ? path : relative.string();
}

std::string planPercentText(double percent) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", percent);
  return text;
}

std::string planNumberText(double value) {
  char text[64];
  // The shortest form of a double takes at most 24 characters, so the buffer has room to spare.
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string("?");
}

json planNumber(double value) {
  // The magnitude bound also protects the cast, which is undefined for values outside int64_t.
  // Infinity fails the bound and NaN fails the equality, so both reach json(value), which nlohmann
  // writes as null. Negative zero passes and becomes 0.
  if (std::trunc(value) == value && std::fabs(value) < kExactIntegers) {
    return json(static_cast<int64_t>(value));
  }
  return json(value);
}

// Keeps the addresses of its arguments, so a temporary passed here would leave a dangling pointer.
// The projection and the names are not set here; they stay at their defaults until the caller
// fills them.
planReport planReport_build(const planInputs& inputs, const planParameters& params,
                            const planResult& result) {
  planReport report;
  report.inputs = &inputs;
  report.params = &params;
  report.result = &result;
  // In the other modes candidateOf stays empty, and the summary relies on its size to leave out
  // the candidate line.
  if (params.mode != planMode::candidates) return report;
  for (const plannedPlace& place : result.places) report.candidateOf.push_back(place.candidate);
  return report;
}

// Reports one of two cases: joint places set aside for lying too close, which returns early, or
// joint places in use, compared first with greedy's total and then with the bound.
void planJoint_print(std::FILE* out, const planResult& result) {
  if (result.jointApart) {
    // The separation kept the joint places from being used: say so, and what the
    // bound of places anywhere still proves of these.
    std::fprintf(out,
                 "Joint: the places chosen together lie closer than the separation; these are "
                 "placed one after another, kept apart; bound %s%s\n",
                 planValueText(result.bound).c_str(),
                 result.optimal ? ", reached: proved optimal" : "");
    if (!result.optimal) {
      // A bound on places anywhere also holds for places kept apart: with bound 130 and total 120,
      // no such set wins more than 10 beyond these.
      const double gap = result.bound - result.total;
      std::fprintf(out, "  not proved: places kept apart win at most %s more than these\n",
                   planValueText(gap).c_str());
    }
    return;
  }
  const double gain = result.total - result.greedyTotal;
  // A greedy total of 0 has no percentage, so the share is left out instead of dividing by zero.
  // Totals of 120 against 100 give a gain of 20 and " (20.00%)".
  const std::string share =
      result.greedyTotal > 0 ? " (" + planPercentText(100 * gain / result.greedyTotal) + "%)" : "";
  if (gain > 0) {
    std::fprintf(out, "Joint: %s more than greedy (one after another: %s)%s\n",
                 planValueText(gain).c_str(), planValueText(result.greedyTotal).c_str(),
                 share.c_str());
  } else {
    std::fprintf(out, "Joint: the same as greedy (one after another: %s)\n",
                 planValueText(result.greedyTotal).c_str());
  }
  if (result.optimal) {
    std::fprintf(out, "  proved optimal: no %s win more (%s sets searched)\n",
                 planCount(result.places.size(), "place").c_str(),
                 groupedDigits(std::to_string(result.jointSets)).c_str());
  } else {
    const double gap = result.bound - result.total;
    // The percentage is taken of the bound, not the total: bound 125 and total 120 leave a gap of
    // 5, shown as 4.00%. The c_str() of the temporary string is valid only until this whole call
    // ends, so it must not be moved into a pointer variable beforehand.
    std::fprintf(
        out, "  not proved: %s win at most %s, %s more than these%s\n",
        planCount(result.places.size(), "place").c_str(), planValueText(result.bound).c_str(),
        planValueText(gap).c_str(),
        result.bound > 0
            ? (" (" + planPercentText(100 * gap / result.bound) + "% of the bound)").c_str()
            : "");
    // Printed only for an unproved result, as a further limit on what the search covered.
    if (result.jointBelow > 0) {
      std::fprintf(out, "  (the search left out the places that win less than %s alone)\n",
                   planValueText(result.jointBelow).c_str());
    }
  }
}

// Data coordinates are kilometres after an import (the importer's projection
// scales its unit to km), so a length needs no kmPerUnit.
std::string planLengthText(const planReport& report, double d) {
  return givenDistanceText(report, d);
}

void planZones_print(std::FILE* out, const planReport& report) {
  const std::vector<planZone>& zones = report.result->zones;
  for (size_t i = 0; i < zones.size(); ++i) {
    const planZone& z = zones[i];
    std::string text = "Zone " + std::to_string(i + 1) + ": wins at least " +
                       planThresholdText(z.minValue) + " (" + planPercentText(100 * z.fraction) +
                       "% of the best)";
    // No polygons can mean two opposite things, and minValue tells them apart: a positive
    // threshold met on no area, or a threshold of 0, which every point meets and which therefore
    // has no outline.
    if (z.polygons.empty()) {
      text += z.minValue > 0 ? ", no area: the best lies only at points or on lines"
                             : ", the whole plane: there is nothing to win";
    } else {
      // Sizes to read, not to feed back: six figures in data units, four in km or m.
      text += ", " + planCount(z.polygons.size(), "polygon") + ", area " +
              planAreaText(report, z.area) + ", " + planDistanceText(report, z.across) + " across";
      // Without an import or a sphere the area and distance are bare numbers, so their unit is
      // named once at the end.
      if (!report.proj && !report.sphere) text += " (data units)";
    }
    std::fprintf(out, "%s\n", text.c_str());
  }
}

// Prints mode and data, then each place with its details, then the total, the candidates left out
// and the zones. Optional lines are decided place by place, so two places of one plan can differ
// in length.
void planSummary_print(std::FILE* out, const planReport& report) {
  const planInputs& in = *report.inputs;
  const planResult& result = *report.result;
  std::fprintf(out, "Mode: %s\n", planModeText(report).c_str());
  std::string weights = "each object weighs 1";
  if (!report.params->weights.empty()) {
    double sum = 0;
    for (double w : report.params->weights) sum += w;
    weights = "weights from " + planFileText(report, in.weightFile) + ", " + planValueText(sum) +
              " in all";
  }
  std::fprintf(out, "Data: %s (%s), %s (%s); %s\n", planCount(in.objects.size(), "object").c_str(),
               planFileText(report, in.objectFile).c_str(),
               planCount(in.sites.size(), "site").c_str(),
               planFileText(report, in.siteFile).c_str(), weights.c_str());
  const size_t total = objectCount(report);
  for (size_t i = 0; i < result.places.size(); ++i) {
    const plannedPlace& place = result.places[i];
    std::fprintf(out, "Place %zu: %s\n", i + 1, positionText(report, place.x, place.y).c_str());
    // The share counts objects, not weights: 3 of 8 won is 37.5% whatever they weigh, while the
    // value beside it comes from the plan. With no objects it is 0, avoiding a division by zero.
    const double share =
        total == 0 ? 0.0 : 100.0 * static_cast<double>(place.objects.size()) / total;
    std::fprintf(out, "  value %s, objects won %s of %s (%.1f%%), margin %s\n",
                 planValueText(place.value).c_str(),
                 groupedDigits(std::to_string(place.objects.size())).c_str(),
                 groupedDigits(std::to_string(total)).c_str(), share,
                 planDistanceText(report, place.margin).c_str());
    // The size test comes first and guards the index; a negative entry means the place has no
    // candidate to name.
    if (i < report.candidateOf.size() && report.candidateOf[i] >= 0) {
      const int32_t j = report.candidateOf[i];
      const size_t c = static_cast<size_t>(j);
      std::string what;
      // Names and polygon flags may be absent, so each vector is checked against the index on its
      // own.
      if (c < in.candidateNames.size() && !in.candidateNames[c].empty()) {
        what += " (" + in.candidateNames[c] + ")";
      }
      if (c < in.candidateFromPolygon.size() && in.candidateFromPolygon[c]) {
        what += ", the representative point of its polygon";
      }
      // A GIS source adds a name per point, even an empty one, so a filled candidateNames marks
      // its labels as feature ids; otherwise they are plain labels. Index 4 prints as candidate 5.
      std::fprintf(
          out, "  candidate %s of %s, %s %d%s\n", groupedDigits(std::to_string(j + 1)).c_str(),
          planFileText(report, in.candidateFile).c_str(),
          in.candidateNames.empty() ? "label" : "feature", in.candidates[c].label, what.c_str());
    }
    if (!place.exactPoint) {
      std::fprintf(out,
                   "  the best value, %s, lies only at a point no double represents; this is the "
                   "best a double point wins\n",
                   planValueText(place.exactValue).c_str());
    }
    printNames(out, report, place.objects);
    printSite(out, report, place);
    if (place.samePlaceAs >= 0) std::fprintf(out, "  same place as %d\n", place.samePlaceAs + 1);
  }
  if (result.places.empty()) {
    // Handled first, since the later branches speak of places that must exist.
    std::fprintf(out, "Total: %s (no place)\n", planValueText(result.total).c_str());
  } else if (report.params->mode == planMode::places) {
    std::fprintf(out, "Total: %s, won by the %s together\n", planValueText(result.total).c_str(),
                 planCount(result.places.size(), "new site").c_str());
    if (result.joint) planJoint_print(out, result);
  } else {
    // Alternatives and candidates are rival spots for one site, so their values are not added up;
    // only places mode has a total won together.
    std::fprintf(out, "Total: %s, the value of place 1\n", planValueText(result.total).c_str());
  }
  if (!result.closeCandidates.empty()) {
    std::string list;
    for (const int32_t c : result.closeCandidates) {
      list += (list.empty() ? "" : ", ") + std::to_string(c + 1);
    }
    std::fprintf(out, "Left out: %s closer than %s to a site (%s)\n",
                 planCount(result.closeCandidates.size(), "candidate").c_str(),
                 planLengthText(report, report.params->minSiteDistance).c_str(), list.c_str());
  }
  planZones_print(out, report);
}

// The zones, one line each: rings of [x, y] in data coordinates (longitude and
// latitude after an import, as the places' positions are shown).
std::string planZonesJson(const planReport& report) {
  // Returns the inside of a JSON array without its brackets, which planJson_text adds. Two zones
  // give a newline, the first object, a comma and newline, the second object and a closing
  // newline; none gives an empty string and so "[]".
  std::string out;
  const std::vector<planZone>& zones = report.result->zones;
  for (size_t i = 0; i < zones.size(); ++i) {
    const planZone& z = zones[i];
    json polygons = json::array();
    for (const auto& polygon : z.polygons) {
      json rings = json::array();
      for (const std::vector<planPoint>& ring : polygon) {
        json points = json::array();
        for (const planPoint& p : ring) {
          // Each vertex is converted separately, longitude first. Only the vertices change: area
          // and across below are written as the plan holds them.
          if (report.proj) {
            const lonLat ll = projection_inverse(*report.proj, {p.x, p.y});
            points.push_back(json::array({ll.lon, ll.lat}));
          } else {
            points.push_back(json::array({planNumber(p.x), planNumber(p.y)}));
          }
        }
        rings.push_back(std::move(points));
      }
      polygons.push_back(std::move(rings));
    }
    const json entry = {{"fraction", planNumber(z.fraction)},
                        {"min_value", planNumber(z.minValue)},
                        {"area", planNumber(z.area)},
                        {"across", planNumber(z.across)},
                        {"polygons", std::move(polygons)}};
    out += (i == 0 ? "\n" : ",\n") + entry.dump();
  }
  return out + (zones.empty() ? "" : "\n");
}

// The outer object is joined by hand so that each place and zone gets its own line, while the
// entries are dumped by the library, which handles their syntax. Ordered JSON keeps the keys in
// the order they are added. Several keys appear only when they apply, so a reader must accept
// their absence.
std::string planJson_text(const planReport& report) {
  const planResult& result = *report.result;
  std::string out = "{\"k\":" + json(result.k).dump() + ",\"ties\":" + json(result.ties).dump() +
                    ",\"total\":" + planNumber(result.total).dump();
  // These keys are missing altogether from a plan without a joint result.
  if (result.joint) {
    // With a separation the joint places may lie too close: then greedy's are given.
    out += std::string(",\"chosen\":") + (result.jointApart ? "\"greedy\"" : "\"joint\"") +
           ",\"joint_too_close\":" + json(result.jointApart).dump() +
           ",\"greedy_total\":" + planNumber(result.greedyTotal).dump() +
           ",\"bound\":" + planNumber(result.bound).dump() +
           ",\"optimal\":" + json(result.optimal).dump();
  }
  const planParameters& params = *report.params;
  if (params.minSiteDistance > 0) {
    out += ",\"min_site_distance\":" + planNumber(params.minSiteDistance).dump();
  }
  if (params.mode == planMode::places && params.separation > 0) {
    out += ",\"separation\":" + planNumber(params.separation).dump();
  }
  if (!result.closeCandidates.empty()) {
    // Positions in the candidate file, from 1.
    json left = json::array();
    // Shifted to count from 1, unlike the "objects" of a place below, which stay indices from 0.
    for (const int32_t c : result.closeCandidates) left.push_back(c + 1);
    out += ",\"candidates_too_close\":" + left.dump();
  }
  out += ",\"places\":[";
  for (size_t i = 0; i < result.places.size(); ++i) {
    const plannedPlace& place = result.places[i];
    json entry = {{"x", planNumber(place.x)}, {"y", planNumber(place.y)}};
    if (report.proj) {
      // Beside the planar coordinates (km), where the place lies on the globe.
      const lonLat ll = projection_inverse(*report.proj, {place.x, place.y});
      entry["lon"] = ll.lon;
      entry["lat"] = ll.lat;
    }
    entry["value"] = planNumber(place.value);
    entry["margin"] = planNumber(place.margin);
    // Indices into the objects as they were read, not their labels.
    entry["objects"] = place.objects;
    // The two keys are written only for an inexact place; without them the point given is the
    // optimum.
    if (!place.exactPoint) {
      // The exact optimum lies at no double point: what it would win.
      entry["exact_point"] = false;
      entry["exact_value"] = planNumber(place.exactValue);
    }
    out += (i == 0 ? "\n" : ",\n") + entry.dump();
  }
  out += result.places.empty() ? "]" : "\n]";
  // Depends on zones being asked for, not found: a request that yields none still writes an empty
  // array.
  if (!params.zones.empty()) out += ",\"zones\":[" + planZonesJson(report) + "]";
  out += "}\n";
  return out;
}

void planJson_write(const std::string& path, const planReport& report) {
  // The text is complete before the write begins, so a failure while building it leaves the file
  // at path untouched.
  writeFileAtomically(path, planJson_text(report));
}

}  // namespace maxrnn::tools
