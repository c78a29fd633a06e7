#pragma once
// Points of any vector source GDAL/OGR reads (GeoPackage, Shapefile, GeoJSON,
// FlatGeobuf, CSV with longitude/latitude or WKT columns, ...), for maxrnn-import:
// Point and MultiPoint geometries with their feature ids, labels, names and weights,
// in the source's own CRS.
#include <cpl_error.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/input/projection.h"
#include "progress/progress.h"

namespace maxrnn::tools {

// While one lives, GDAL's own messages are taken into ours, not printed on their
// own.
struct quietErrors {
  quietErrors() {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
  }
  ~quietErrors() { CPLPopErrorHandler(); }
  quietErrors(const quietErrors&) = delete;
  quietErrors& operator=(const quietErrors&) = delete;
};

struct vectorFields {
  std::string layer;          // empty: the source's only layer
  std::string label;          // integer field of the labels; empty: the feature ids
  std::string name = "name";  // text field of the names; absent is fine unless named
  bool nameRequired = false;
  std::string weight;     // number field of the weights; empty: none read
  std::string lonColumn;  // CSV: empty for the first of lon, lng, long, longitude, x
  std::string latColumn;  // CSV: empty for the first of lat, latitude, y
  // Polygons and multipolygons are read at their representative points (a point
  // inside each, GEOS's point on surface, as the QGIS plugin and GeoPandas take it),
  // with the feature's label, name and weight; else refused, the message naming
  // polygonOption as the way to read them.
  bool polygonsAsPoints = false;
  std::string polygonOption = "--centroids";
};

struct vectorPoint {
  crsPoint at;  // east, north in the source CRS
  int64_t featureId = 0;
  int32_t label = 0;
  std::string name;
  double weight = 1;
  bool fromPolygon = false;  // the representative point of a polygon
};

struct vectorRead {
  std::string layerName;
  std::string crsWkt;   // empty when the source names no CRS
  std::string crsName;  // "WGS 84"
  std::vector<vectorPoint> points;
  std::vector<int64_t> skipped;  // feature ids of the features without a geometry
  size_t polygons = 0;           // features read at their representative points
};

// Throws std::runtime_error naming the source, the feature id and the problem: a
// source OGR cannot open, a layer to choose or not there, a field not there, a
// geometry other than points (and polygons, with polygonsAsPoints), a label that is not a whole
// number of 32 bits, a weight that is not a non-negative finite number. A "PG:" connection reads
// the table or view named by fields.layer ("schema.table"), in the order PostgreSQL returns its
// rows. With a bar, the features read are its count, under the label "Reading <barLabel>".
[[nodiscard]] vectorRead readVectorPoints(const std::string& source, const vectorFields& fields,
                                          progressBar* bar = nullptr,
                                          const std::string& barLabel = {});

// The driver of a file to write, from its extension (PostgreSQL for a "PG:"
// connection) (".gpkg" GeoPackage, ".geojson"
// and ".json" GeoJSON, ".fgb" FlatGeobuf, ".shp" ESRI Shapefile, ".csv" CSV, or
// another one a driver of GDAL claims); throws std::runtime_error for none.
[[nodiscard]] std::string ogr_driverForPath(const std::string& path);

// A PostgreSQL/PostGIS connection ("PG:dbname=... host=..."), read and written
// through OGR's PostgreSQL driver, rather than a file.
[[nodiscard]] bool ogr_isDatabase(const std::string& source);

// The source as messages show it: a connection's password as ***.
[[nodiscard]] std::string ogr_shownSource(const std::string& source);

// GDAL's drivers, registered once.
void ogr_registerDrivers();

}  // namespace maxrnn::tools
