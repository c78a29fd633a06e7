#pragma once
// Longitude/latitude points from CSV (a header row names the columns) or GeoJSON
// (Point and MultiPoint geometries, of a FeatureCollection, a Feature or a bare
// geometry), for maxrnn-import.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace maxrnn::tools {

struct importedPoint {
  double lon = 0;
  double lat = 0;
  std::optional<int32_t> label;  // from a label column or property, when named
  std::string name;
};

struct importFields {
  std::string lon;            // empty: the first of lon, lng, long, longitude, x
  std::string lat;            // empty: the first of lat, latitude, y
  std::string name = "name";  // CSV column or GeoJSON property; absent is fine
  std::string label;          // empty: labels are the points' positions
};

struct importRead {
  std::vector<importedPoint> points;
  int64_t skipped = 0;  // rows or features without coordinates
};

// RFC 4180 fields of one record: quotes, doubled quotes, delimiters inside quotes.
[[nodiscard]] std::vector<std::string> csv_splitRecord(const std::string& line, char delimiter);
// Throws std::runtime_error naming the file, the line and the problem.
[[nodiscard]] importRead readCsvPoints(const std::string& path, const importFields& fields);
[[nodiscard]] importRead readGeoJsonPoints(const std::string& path, const importFields& fields);
// GeoJSON for .json and .geojson files, CSV otherwise.
[[nodiscard]] importRead readLonLatPoints(const std::string& path, const importFields& fields);

}  // namespace maxrnn::tools
