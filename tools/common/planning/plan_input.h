#pragma once
// What maxrnn-plan reads: data files of labelled points in full double precision
// (the program's own reader rounds to single precision, which the planner must not
// see), and a weight per object.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/input/decimal.h"
#include "common/input/projection.h"
#include "common/outputs/datafiles.h"
#include "planner/plan.h"

namespace maxrnn::tools {

// Every point of a data file (per point an integer label and two coordinates,
// separated by any whitespace; no count). Coordinates are read as doubles, correctly
// rounded, and must be finite and within kCoordinateLimit in magnitude. Throws
// maxrnn::inputError naming the file, the line and the value.
[[nodiscard]] std::vector<labelledPoint> readPlanPoints(const std::string& path);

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
