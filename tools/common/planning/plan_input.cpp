/*
 * Prepares what the planner takes and tidies what it gives back. Points are split from their
 * labels by planPoints_unlabel before a plan and joined again by planPoints_label for the report,
 * with plan_capped running the plan in between. Weights and GIS candidates are checked value by
 * value while they are read, and a bad one throws inputError instead of being skipped, so
 * positions keep matching the source.
 */
#include "common/planning/plan_input.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#ifdef __GLIBC__  // defined by the C library headers above
#include <malloc.h>
#endif

#include "common/input/decimal.h"
#include "common/input/ogr_input.h"
#include "input/error.h"
#include "input/textReader.h"
#include "planner/sphere.h"

namespace maxrnn::tools {

namespace {

std::string lineOf(const fileText& file, const textCursor& cursor) {
  return file.path + ": line " + std::to_string(cursor.lastLine) + ": ";
}

}  // namespace

// Plans on the sphere or the plane, then drops trailing places without clients in the two modes
// that add places in turn; the first place stays even when it wins nothing. asked is the user's
// own number, so the note also covers a plan run for fewer. Asked for 10 and given 4 with the last
// two empty, it keeps 2 and notes "--places 10: stopped after 2".
cappedPlan plan_capped(const std::vector<planPoint>& objects, const std::vector<planPoint>& sites,
                       const checkedPlan& checked, int32_t asked, bool geographic) {
  const planParameters& params = checked.params();
  cappedPlan out{geographic ? sphere_plan(objects, sites, checked) : plan(objects, sites, checked),
                 {}};
  std::vector<plannedPlace>& places = out.result.places;
  if (params.mode != planMode::places && params.mode != planMode::alternatives) return out;
  // Once a place wins nothing, no later one can: the clients won are only taken
  // (places) or the allowed region only shrinks (alternatives).
  while (places.size() > 1 && places.back().objects.empty()) places.pop_back();
  const bool placing = params.mode == planMode::places;
  if (places.size() < static_cast<size_t>(asked)) {
    out.note = std::string(placing ? "--places " : "--alternatives ") + std::to_string(asked) +
               ": stopped after " + std::to_string(places.size()) + ", nothing is left to win";
  }
  return out;
}

unlabelledPoints planPoints_unlabel(std::vector<labelledPoint>&& labelled) {
  unlabelledPoints out;
  out.points.reserve(labelled.size());
  out.labels.reserve(labelled.size());
  for (const labelledPoint& p : labelled) {
    out.points.push_back({p.x, p.y});
    out.labels.push_back(p.label);
  }
  // Swapping with an empty temporary frees the buffer now; clear() would keep the capacity, and
  // the memory would stay held while the planner runs.
  std::vector<labelledPoint>().swap(labelled);
  return out;
}

// Index i must mean the same point in both vectors, and labels must be at least as long as points.
std::vector<labelledPoint> planPoints_label(const unlabelledPoints& points) {
#ifdef __GLIBC__
  // The planner's memory, freed, stays with the allocator's arenas of its threads:
  // handed back first, the labelled points take its place instead of adding to it
  // (906 MB at the peak where 977 MB, ten million clients; 10 ms).
  malloc_trim(0);
#endif
  std::vector<labelledPoint> out(points.points.size());
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = {points.labels[i], points.points[i].x, points.points[i].y};
  }
  return out;
}

// A weight belongs to an object by position alone, so a value too many or too few is refused:
// accepting it could shift weights onto the wrong objects.
std::vector<double> readPlanWeights(const std::string& path, size_t objects,
                                    const std::string& objectFile) {
  const fileText file(path);
  textCursor cursor = textCursor_new(file);
  std::vector<double> weights;
  weights.reserve(objects);
  std::string_view text;
  int64_t previousLine = 0;
  while (textCursor_next(cursor, text)) {
    if (cursor.lastLine == previousLine) {
      throw inputError(lineOf(file, cursor) + "a second value " + quoteValue(text, cursor.clipped) +
                       "; expected one weight per line");
    }
    previousLine = cursor.lastLine;
    // Tested before the push, so the vector never outgrows objects: with 3 objects the fourth
    // value is reported as weight 4.
    if (weights.size() == objects) {
      throw inputError(lineOf(file, cursor) + "weight " + std::to_string(objects + 1) +
                       ", beyond the " + std::to_string(objects) + " objects of " + objectFile +
                       "; expected one weight per object");
    }
    double weight = 0;
    if (cursor.clipped || !parseDouble(std::string(text), weight)) {
      throw inputError(lineOf(file, cursor) + "weight " + quoteValue(text, cursor.clipped) +
                       "; expected a non-negative finite number");
    }
    // The finite test is needed for NaN too, which weight < 0 lets through because comparisons
    // with NaN are false.
    if (!std::isfinite(weight) || weight < 0) {
      throw inputError(lineOf(file, cursor) + "weight " + quoteValue(text) +
                       "; expected a non-negative finite number");
    }
    weights.push_back(weight);
  }
  // With no objects an empty file passes, both counts being 0.
  if (weights.size() != objects) {
    const std::string held = weights.empty()
                                 ? ": holds no weight"
                                 : ": ends after line " + std::to_string(cursor.lastLine) +
                                       " with " + std::to_string(weights.size()) + " weights";
    throw inputError(file.path + held + "; the " + std::to_string(objects) + " objects of " +
                     objectFile + " need one each, in their order");
  }
  return weights;
}

// Only the last extension is replaced: "a.b.txt" gives "a.b.weights.txt", and "a" gives
// "a.weights.txt".
std::string weightsFileFor(const std::string& dataFile) {
  std::filesystem::path path(dataFile);
  path.replace_extension(".weights.txt");
  return path.string();
}

bool planCandidates_isGisSource(const std::string& source) {
  // Asked first, because the text of a connection is no path and its ending says nothing about a
  // file type.
  if (ogr_isDatabase(source)) return true;
  std::string extension = std::filesystem::path(source).extension().string();
  // Lower case makes "SITES.TXT" a data file too; the lambda takes unsigned char because tolower
  // is undefined for negative values.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return !(extension.empty() || extension == ".txt" || extension == ".dat");
}

gisCandidates readGisCandidates(const std::string& source, const std::string& layer,
                                const std::optional<projection>& proj, bool lonLat) {
  const std::string shown = ogr_shownSource(source);
  if (!proj) {
    throw inputError("--candidates " + shown +
                     ": a GIS source needs the data's projection side file (projection.json "
                     "of maxrnn-import, or --projection) to be placed on the data's plane; "
                     "give the candidates as a data file otherwise");
  }
  vectorFields fields;
  fields.layer = layer;
  fields.polygonsAsPoints = true;
  vectorRead read;
  try {
    read = readVectorPoints(source, fields);
  } catch (const std::runtime_error& e) {
    throw inputError(std::string("--candidates ") + e.what());
  }
  if (read.points.empty()) {
    throw inputError("--candidates " + shown + ": holds no candidate point or polygon");
  }
  // From the source's own CRS to the planar one of the data, in kilometres.
  projection own;
  // A CRS that cannot be used becomes an inputError here, before a single point is projected.
  try {
    own = projection_make(read.crsWkt.empty() ? std::string("OGC:CRS84") : read.crsWkt,
                          proj->planarCrs);
  } catch (const std::runtime_error& e) {
    throw inputError("--candidates " + shown + ": " + e.what());
  }
  gisCandidates out;
  out.polygons = read.polygons;
  for (const vectorPoint& p : read.points) {
    planarPoint at;
    try {
      if (lonLat) {
        // The word struct is required: the parameter lonLat hides the type of the same name.
        // Longitude goes to x and latitude to y.
        const struct lonLat ll = projection_sourceToLonLat(own, p.at);
        at = {ll.lon, ll.lat};
      } else {
        at = projection_forward(own, p.at);
      }
    } catch (const std::runtime_error& e) {
      throw inputError("--candidates " + shown + ": feature " + std::to_string(p.featureId) + ": " +
                       e.what());
    }
    // Catches an infinite or NaN position that came back without an exception.
    if (!std::isfinite(at.x) || !std::isfinite(at.y)) {
      throw inputError("--candidates " + shown + ": feature " + std::to_string(p.featureId) +
                       " has no place on the data's plane");
    }
    // The three vectors grow together, so one index serves point, name and polygon flag; an
    // unnamed feature still takes its slot.
    out.points.push_back({p.label, at.x, at.y});
    out.names.push_back(p.name);
    out.fromPolygon.push_back(p.fromPolygon);
  }
  return out;
}

}  // namespace maxrnn::tools
