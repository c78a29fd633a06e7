#pragma once
// What maxrnn-plan reads beside the points (common/input/point_input.h): a weight
// per object and candidates from a GIS source.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/input/decimal.h"
#include "common/input/point_input.h"
#include "common/input/projection.h"
#include "planner/plan.h"

namespace maxrnn::tools {

// Labelled points as the planner takes them, their labels kept beside them: while
// the planner runs, the tool holds the points once in this form (20 bytes a point
// where labelled points and a copy took 40), and joins them again for the report.
struct unlabelledPoints {
  std::vector<planPoint> points;
  std::vector<int32_t> labels;
};
// Takes the points apart, releasing the labelled ones.
[[nodiscard]] unlabelledPoints planPoints_unlabel(std::vector<labelledPoint>&& labelled);
// The labelled points again, in the same order, to the bit; the memory freed
// before (the planner's) goes back to the system first, so that they do not raise
// the peak.
[[nodiscard]] std::vector<labelledPoint> planPoints_label(const unlabelledPoints& points);

// One non-negative finite number per line, one line per object, in object order.
// Throws maxrnn::inputError naming the file and the line for a value that is not
// such a number, two values on one line, and a count other than objects (the object
// file is named in that message).
[[nodiscard]] std::vector<double> readPlanWeights(const std::string& path, size_t objects,
                                                  const std::string& objectFile);

// A plan whose places that win nothing after the first are dropped, for places and
// alternatives alike (the places asked for held to plan_placesWorthAsking before
// the check); note then says so, of the asked count ("--places 10: stopped after
// 2, nothing is left to win"). With geographic the plan is on the sphere
// (planner/sphere.h).
struct cappedPlan {
  planResult result;
  std::string note;
};
[[nodiscard]] cappedPlan plan_capped(const std::vector<planPoint>& objects,
                                     const std::vector<planPoint>& sites,
                                     const checkedPlan& checked, int32_t asked,
                                     bool geographic = false);

// Candidates from a GIS source (any vector format GDAL reads: GeoPackage,
// GeoJSON, Shapefile, ...): points, multipoints (each part a candidate) and
// polygons at their representative points (as maxrnn-import --centroids), labelled
// by their feature ids and named by their "name" field, projected onto the data's
// plane with the importer's projection: from the source's CRS (longitude and
// latitude on WGS 84 where it names none, as the importer reads it) to the planar
// CRS of the side file.
struct gisCandidates {
  std::vector<labelledPoint> points;
  std::vector<std::string> names;  // per point; empty where the feature has none
  std::vector<bool> fromPolygon;   // per point: a polygon's representative point
  size_t polygons = 0;
};
// A source other than a data file: a name that does not end in .txt or .dat (or
// has no extension), or a "PG:" connection.
[[nodiscard]] bool planCandidates_isGisSource(const std::string& source);
// Throws maxrnn::inputError naming the source: without a projection (the data were
// not imported, so the source's coordinates have no place on the data's plane),
// for what readVectorPoints refuses, and for a source without a candidate. With
// lonLat the points are WGS 84 longitudes and latitudes, for a plan on the sphere.
[[nodiscard]] gisCandidates readGisCandidates(const std::string& source, const std::string& layer,
                                              const std::optional<projection>& proj,
                                              bool lonLat = false);

// The weights file maxrnn-import writes beside a data file: "<stem>.weights.txt".
[[nodiscard]] std::string weightsFileFor(const std::string& dataFile);

}  // namespace maxrnn::tools
