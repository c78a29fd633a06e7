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

#include "common/datafiles.h"
#include "common/projection.h"
#include "planner/plan.h"

namespace maxrnn::tools {

struct planInputs {
  std::string objectFile, siteFile, weightFile, candidateFile;  // empty when not given
  std::vector<labelledPoint> objects, sites, candidates;
};

struct planReport {
  const planInputs* inputs = nullptr;
  const planParameters* params = nullptr;
  const planResult* result = nullptr;
  std::optional<projection> proj;
  std::string projectionFile;
  std::map<int32_t, std::string> objectNames;  // by label, from the importer
  std::map<int32_t, std::string> siteNames;
  // Per place of the candidates mode, the candidate's position in its file (the
  // first one at the place not taken by an earlier place); -1 otherwise.
  std::vector<int32_t> candidateOf;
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
// "1 site", "3 sites".
[[nodiscard]] std::string planCount(size_t count, const char* noun);
// The shortest text that reads back as the same double ("143", "0.1", "1e+20").
[[nodiscard]] std::string planNumberText(double value);
// A double as JSON: a whole number below 2^53 in magnitude as an integer (143, not
// 143.0), any other as nlohmann writes it, the shortest text that reads back the same.
[[nodiscard]] nlohmann::ordered_json planNumber(double value);

void planSummary_print(std::FILE* out, const planReport& report);

// A distance in km or m after an import ("1.234 km", "850 m"), else the number.
[[nodiscard]] std::string planLengthText(const planReport& report, double d);
// An area in km² or m² after an import, else the number (squared data units).
[[nodiscard]] std::string planAreaText(const planReport& report, double area);
// One line per zone: its least value, area and distance across.
void planZones_print(std::FILE* out, const planReport& report);

// With --joint: how far the joint total beats greedy's, and whether it is proved.
void planJoint_print(std::FILE* out, const planResult& result);

// A percentage with two decimals: "12.50".
[[nodiscard]] std::string planPercentText(double percent);

// {"k", "ties", "total", "places": [{"x", "y", "value", "margin", "objects"}, ...]},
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
