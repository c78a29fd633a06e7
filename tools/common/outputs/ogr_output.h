#pragma once
// Results written through GDAL/OGR in any vector format it writes, chosen by the
// file's extension, in the source CRS of the importer's side file (GeoJSON in WGS 84
// longitude and latitude, as RFC 7946 has it), or in planar data coordinates without
// one. Layers go into one file where the format holds several (GeoPackage); else
// the first layer is the file named and every other "<stem>_<layer><extension>"
// beside it. Every file is replaced whole or not at all (see output_file.h).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/input/projection.h"

namespace maxrnn::tools {

enum class fieldKind { integer, real, text, integerList };

struct fieldSpec {
  std::string name;
  fieldKind kind = fieldKind::integer;
};

// Unset (monostate) fields are left out where the format can, else null.
using fieldValue = std::variant<std::monostate, int64_t, double, std::string, std::vector<int32_t>>;

enum class geometryKind { none, point, lineString, polygon, multiPolygon };

struct vectorGeometry {
  geometryKind kind = geometryKind::none;
  // Planar data coordinates; a polygon's ring closed and counter-clockwise.
  std::vector<planarPoint> positions;
  // multiPolygon: per polygon its rings, the outer one first (counter-clockwise),
  // then its holes (clockwise), each closed.
  std::vector<std::vector<std::vector<planarPoint>>> polygons;
};

struct vectorFeature {
  vectorGeometry geometry;
  std::vector<fieldValue> values;  // one per field of the layer, in its order
};

struct vectorLayer {
  std::string name;
  geometryKind kind = geometryKind::point;  // none: mixed kinds
  std::vector<fieldSpec> fields;
  std::vector<vectorFeature> features;
};

// The files written for these layers at path: the file named first; none for a
// "PG:" connection, whose tables are no files.
[[nodiscard]] std::vector<std::string> ogr_outputPaths(const std::string& path,
                                                       const std::vector<std::string>& layerNames,
                                                       const std::string& driver = {});
// Every file written for these layers at path: ogr_outputPaths and the side files of
// formats that keep a layer in several files (a Shapefile's .shx, .dbf, .prj and
// .cpg), for the checks against the inputs. ogr_writeLayers refuses to write a file
// that is not among them. None for a "PG:" connection.
[[nodiscard]] std::vector<std::string> ogr_outputFiles(const std::string& path,
                                                       const std::vector<std::string>& layerNames,
                                                       const std::string& driver = {});
// A projection without a planar CRS marks positions already in its source CRS
// (longitudes and latitudes of a plan on the sphere): written as they are.
// Writes the layers; driver empty: the one of the extension (ogr_driverForPath). A
// "PG:" connection gets a table per layer (replaced where it exists; the schema
// from the connection's active_schema), all in one transaction.
// Throws std::runtime_error naming the file and GDAL's reason.
void ogr_writeLayers(const std::string& path, const std::vector<vectorLayer>& layers,
                     const std::optional<projection>& proj, const std::string& driver = {});

// A feature's values for a layer, set by field name.
class featureValues {
 public:
  explicit featureValues(const vectorLayer& layer) : layer_(layer), values_(layer.fields.size()) {}
  featureValues& set(const std::string& name, fieldValue value);
  [[nodiscard]] std::vector<fieldValue> take() { return std::move(values_); }

 private:
  const vectorLayer& layer_;
  std::vector<fieldValue> values_;
};

}  // namespace maxrnn::tools
