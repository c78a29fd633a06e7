#pragma once
// What maxrnn-plan says about a plan: the summary on standard output and the JSON of
// the places. The GIS layers are in ogr_results.h, the picture in plan_svg.h.
#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/input/projection.h"
#include "common/outputs/datafiles.h"
#include "planner/plan.h"

namespace maxrnn::tools {

struct planInputs {
  std::string objectFile, siteFile, weightFile, candidateFile;  // empty when not given
  std::vector<labelledPoint> objects, sites, candidates;
  // Candidates from a GIS source: per candidate its name (empty for none) and
  // whether it is a polygon's representative point; empty for a data file.
  std::vector<std::string> candidateNames;
  std::vector<bool> candidateFromPolygon;
};

struct planReport {
  const planInputs* inputs = nullptr;
  const planParameters* params = nullptr;
  const planResult* result = nullptr;
  std::optional<projection> proj;
  std::string projectionFile;
  // A plan on the sphere: x, y are longitudes and latitudes, distances in km.
  bool sphere = false;
  std::map<int32_t, std::string> objectNames;  // by label, from the importer
  std::map<int32_t, std::string> siteNames;
  // Per place of the candidates mode, the candidate's position in its file (the
  // first one at the place not taken by an earlier place); -1 otherwise.
  std::vector<int32_t> candidateOf;
  // When set, the file names the summary gives are written relative to this folder
  // (the map page's), so that they name the files from where the page lies.
  std::optional<std::string> filesFrom;
};

[[nodiscard]] planReport planReport_build(const planInputs& inputs, const planParameters& params,
                                          const planResult& result);

// "the best place for one new site, k = 1, strict (d < r)" and the like.
[[nodiscard]] std::string planModeText(const planReport& report);
// "site 17 (O'Hare)", or "site 17" without a names file.
[[nodiscard]] std::string planSiteText(const planReport& report, int32_t site);
// "best", "places", "alternatives" or "candidates".
[[nodiscard]] const char* planModeKind(planMode mode);
// The weight of object i: 1 without --weights.
[[nodiscard]] double planWeight(const planReport& report, int32_t object);
// "1 site", "3 sites", "16,090 objects".
[[nodiscard]] std::string planCount(size_t count, const char* noun);
// The shortest text that reads back as the same double ("143", "0.1", "1e+20").
[[nodiscard]] std::string planNumberText(double value);
// planNumberText for people: the digits grouped in thousands ("16,090", "0.1").
[[nodiscard]] std::string planValueText(double value);
// A zone's least value to ten significant digits, grouped: F x the best in double
// carries rounding noise in its last digits ("9395089.200000001"), which the JSON
// keeps; a reader gets "9,395,089.2".
[[nodiscard]] std::string planThresholdText(double value);
// A distance in data units: "178 m", "12.3 km" after an import, else the number to
// six significant digits.
[[nodiscard]] std::string planDistanceText(const planReport& report, double distance);
// An area in squared data units, likewise ("46.2 m²").
[[nodiscard]] std::string planAreaText(const planReport& report, double area);
// A file name as the summary gives it (relative to filesFrom when set).
[[nodiscard]] std::string planFileText(const planReport& report, const std::string& path);
// A double as JSON: a whole number below 2^53 in magnitude as an integer (143, not
// 143.0), any other as nlohmann writes it, the shortest text that reads back the same.
[[nodiscard]] nlohmann::ordered_json planNumber(double value);

void planSummary_print(std::FILE* out, const planReport& report);

// A distance the user gave: in km or m after an import ("1.234 km", "850 m"), else
// the number as given.
[[nodiscard]] std::string planLengthText(const planReport& report, double d);
// One line per zone: its least value, area and distance across.
void planZones_print(std::FILE* out, const planReport& report);

// With --joint: how far the joint total beats greedy's, and whether it is proved.
void planJoint_print(std::FILE* out, const planResult& result);

// A percentage with two decimals: "12.50".
[[nodiscard]] std::string planPercentText(double percent);

// {"k", "ties", "total", "places": [{"x", "y", "value", "margin", "objects"}, ...]}
// (after an import "lon" and "lat" follow "x" and "y"),
// one line per place; with --joint also "chosen": "joint" (without it the places
// are greedy's), "greedy_total", "bound" (no places of that number win more) and
// "optimal". With a least site distance "min_site_distance", with places kept
// apart "separation", and "candidates_too_close" (positions from 1) for the
// candidates left out. With --zones, after the places, "zones": [{"fraction",
// "min_value", "area", "across", "polygons": [[outer ring, hole, ...], ...]}],
// rings of [x, y] in data coordinates (longitude, latitude after an import), one
// line per zone.
[[nodiscard]] std::string planJson_text(const planReport& report);

// Throws std::runtime_error when the file cannot be written.
void planJson_write(const std::string& path, const planReport& report);

}  // namespace maxrnn::tools
