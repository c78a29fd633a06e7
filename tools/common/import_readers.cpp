/*
 * Reads named and optionally labelled longitude/latitude points from CSV or GeoJSON into one
 * importRead. readLonLatPoints picks the reader by file extension; both readers append to points,
 * count entries without a usable position in skipped, and check the ranges with checkRange. Absent
 * positions are skipped, whereas malformed ones throw and end the whole read, with the file and
 * usually the line or feature in the message. In CSV a line is a record, so a quoted field cannot
 * continue on the next line.
 */
#include "common/import_readers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/json_input.h"

namespace maxrnn::tools {

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Accepts a number only if it fills the trimmed text, with a point as decimal mark whatever the
// locale. "12abc", "+5", "inf" and empty text return false; value may have been overwritten even
// then, so use it only after true.
bool parseDouble(const std::string& text, double& value) {
  const std::string t = trim(text);
  const char* end = t.data() + t.size();
  const auto [ptr, error] = std::from_chars(t.data(), end, value);
  return error == std::errc() && ptr == end && std::isfinite(value);
}

void checkRange(double lon, double lat, const std::string& where) {
  // The limits themselves are valid places. A NaN would pass both comparisons, so callers must
  // bring finite values, as parseDouble ensures for CSV.
  if (std::abs(lon) > 180.0 || std::abs(lat) > 90.0) {
    throw std::runtime_error(where + ": longitude " + std::to_string(lon) + ", latitude " +
                             std::to_string(lat) + " is not a place on the Earth");
  }
}

int findColumn(const std::vector<std::string>& header, const std::string& wanted,
               std::initializer_list<const char*> defaults) {
  auto find = [&](const std::string& name) {
    for (size_t i = 0; i < header.size(); ++i) {
      if (lower(trim(header[i])) == lower(name)) return static_cast<int>(i);
    }
    return -1;
  };
  // A column asked for by name has no fallback: if it is missing the result is -1, even when a
  // default would match.
  if (!wanted.empty()) return find(wanted);
  // The order of the defaults decides, not that of the columns: a header "x,lon" with defaults lon
  // before x gives column 1. Among columns of the same name the first wins.
  for (const char* name : defaults) {
    if (const int column = find(name); column >= 0) return column;
  }
  return -1;
}

std::optional<int32_t> parseLabel(const std::string& text, const std::string& where) {
  int32_t value = 0;
  const std::string t = trim(text);
  const auto [ptr, error] = std::from_chars(t.data(), t.data() + t.size(), value);
  // An empty label fails here too, so once a label column is chosen, each imported row needs a
  // number in it.
  if (error != std::errc() || ptr != t.data() + t.size()) {
    throw std::runtime_error(where + ": label \"" + t + "\" is not a whole number of 32 bits");
  }
  return value;
}

// A line of at most kMaxCsvLine bytes: a file without line breaks (/dev/zero, a
// binary file) ends the reading instead of filling the memory.
constexpr size_t kMaxCsvLine = size_t{16} << 20;

bool readLine(std::istream& in, std::string& line, const std::string& path, int64_t lineNumber) {
  line.clear();
  // Reads from the buffer directly, which leaves the stream's own state flags untouched; the end
  // is known from the return value alone.
  std::streambuf* buffer = in.rdbuf();
  for (;;) {
    const int c = buffer->sbumpc();
    // A last line without a line break still counts. False means the end was reached with nothing
    // read, while an empty line inside the file returns true.
    if (c == std::char_traits<char>::eof()) return !line.empty();
    if (c == '\n') return true;
    // Tested before the byte is added, so a line of exactly the limit passes if a line break or
    // the end follows.
    if (line.size() == kMaxCsvLine) {
      throw std::runtime_error(path + ": line " + std::to_string(lineNumber) +
                               " is longer than 16 MiB; not a CSV file of points");
    }
    line.push_back(static_cast<char>(c));
  }
}

}  // namespace

// A two-state scan, inside or outside quotes, in which a doubled quote inside stands for one:
// a,"b,""c""",d gives the fields a, then b,"c", then d. There is always at least one field, and a
// trailing delimiter adds an empty one.
std::vector<std::string> csv_splitRecord(const std::string& line, char delimiter) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == delimiter) {
      // A carriage return is dropped only as the last byte outside quotes, which handles lines
      // ending in CR LF.
      fields.emplace_back();
    } else if (c != '\r' || i + 1 != line.size()) {
      fields.back() += c;
    }
  }
  return fields;
}

importRead readCsvPoints(const std::string& path, const importFields& fields) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot be opened");
  std::string line;
  if (!readLine(in, line, path, 1)) throw std::runtime_error(path + ": empty, no header row");
  // Tab is chosen only for a header that has tabs and no comma; the choice then holds for the
  // whole file.
  const char delimiter =
      line.find(',') == std::string::npos && line.find('\t') != std::string::npos ? '\t' : ',';
  const std::vector<std::string> header = csv_splitRecord(line, delimiter);
  const int lonColumn = findColumn(header, fields.lon, {"lon", "lng", "long", "longitude", "x"});
  const int latColumn = findColumn(header, fields.lat, {"lat", "latitude", "y"});
  // A missing name column is tolerated and leaves the names empty, unlike a missing label column,
  // which is refused below.
  const int nameColumn = findColumn(header, fields.name, {});
  const int labelColumn = fields.label.empty() ? -1 : findColumn(header, fields.label, {});
  if (lonColumn < 0 || latColumn < 0) {
    throw std::runtime_error(path + ": the header names no longitude or no latitude column");
  }
  if (!fields.label.empty() && labelColumn < 0) {
    throw std::runtime_error(path + ": the header has no label column \"" + fields.label + "\"");
  }
  importRead read;
  int64_t lineNumber = 1;
  while (readLine(in, line, path, lineNumber + 1)) {
    ++lineNumber;
    // Blank lines advance the line number but do not count as skipped.
    if (trim(line).empty()) continue;
    const std::vector<std::string> record = csv_splitRecord(line, delimiter);
    const std::string where = path + ": line " + std::to_string(lineNumber);
    auto field = [&](int column) {
      // Records shorter than the header yield empty text here, as does column -1, so a row cut off
      // before its coordinates is skipped rather than read out of bounds.
      return column >= 0 && static_cast<size_t>(column) < record.size()
                 ? record[static_cast<size_t>(column)]
                 : std::string();
    };
    if (trim(field(lonColumn)).empty() || trim(field(latColumn)).empty()) {
      ++read.skipped;
      continue;
    }
    importedPoint p;
    if (!parseDouble(field(lonColumn), p.lon) || !parseDouble(field(latColumn), p.lat)) {
      throw std::runtime_error(where + ": the longitude or latitude is not a number");
    }
    checkRange(p.lon, p.lat, where);
    p.name = trim(field(nameColumn));
    if (labelColumn >= 0) p.label = parseLabel(field(labelColumn), where);
    read.points.push_back(p);
  }
  return read;
}

namespace {

void addGeometry(const nlohmann::json& geometry, const nlohmann::json& properties,
                 const importFields& fields, const std::string& where, importRead& read) {
  // A feature may have a null geometry, and one without the member arrives here as null as well.
  if (!geometry.is_object()) {
    ++read.skipped;
    return;
  }
  const std::string type = geometry.value("type", "");
  std::vector<nlohmann::json> positions;
  if (type == "Point") {
    positions.push_back(geometry.at("coordinates"));
  } else if (type == "MultiPoint") {
    for (const auto& position : geometry.at("coordinates")) positions.push_back(position);
  } else {
    // Lines, polygons and collections count as one skipped entry, however many positions they
    // hold.
    ++read.skipped;
    return;
  }
  for (const auto& position : positions) {
    // Further numbers, such as an altitude, are accepted and ignored.
    if (!position.is_array() || position.size() < 2 || !position[0].is_number() ||
        !position[1].is_number()) {
      throw std::runtime_error(where + ": a position is not [longitude, latitude]");
    }
    importedPoint p;
    p.lon = position[0].get<double>();
    p.lat = position[1].get<double>();
    checkRange(p.lon, p.lat, where);
    // A bare geometry comes with null properties, so its points get no name or label, even if a
    // label was asked for. The points of a MultiPoint share those of their feature.
    if (properties.is_object()) {
      if (const auto name = properties.find(fields.name); name != properties.end()) {
        // A name that is not a string is kept as its JSON text: 12 becomes "12" and null becomes
        // "null".
        p.name = name->is_string() ? name->get<std::string>() : name->dump();
      }
      if (!fields.label.empty()) {
        const auto label = properties.find(fields.label);
        if (label == properties.end() || !label->is_number_integer()) {
          throw std::runtime_error(where + ": property \"" + fields.label +
                                   "\" is missing or not a whole number");
        }
        // get<int32_t> would wrap a larger one silently.
        const bool fits =
            label->is_number_unsigned()
                ? label->get<uint64_t>() <= uint64_t{INT32_MAX}
                : label->get<int64_t>() >= INT32_MIN && label->get<int64_t>() <= INT32_MAX;
        // The parser stores non-negative integers as unsigned, so they are compared as such;
        // 18446744073709551615 taken as int64_t would turn into -1 and pass.
        if (!fits) {
          throw std::runtime_error(where + ": property \"" + fields.label + "\" is " +
                                   label->dump() + ", not a whole number of 32 bits");
        }
        p.label = label->get<int32_t>();
      }
    }
    read.points.push_back(p);
  }
}

}  // namespace

importRead readGeoJsonPoints(const std::string& path, const importFields& fields) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot be opened");
  importRead read;
  // Missing members and wrong types surface as JSON exceptions and are reworded below. The runtime
  // errors of addGeometry are of another type and pass through with their own message.
  try {
    const nlohmann::json document = json_parseBounded(in, path);
    const std::string type = document.value("type", "");
    if (type == "FeatureCollection") {
      const auto& features = document.at("features");
      for (size_t i = 0; i < features.size(); ++i) {
        const auto& feature = features[i];
        addGeometry(feature.value("geometry", nlohmann::json()),
                    feature.value("properties", nlohmann::json()), fields,
                    path + ": feature " + std::to_string(i), read);
      }
    } else if (type == "Feature") {
      addGeometry(document.value("geometry", nlohmann::json()),
                  document.value("properties", nlohmann::json()), fields, path, read);
    } else {
      // Any other type is treated as a bare geometry, so an object of unknown type ends as one
      // skipped entry and no points.
      addGeometry(document, nlohmann::json(), fields, path, read);
    }
  } catch (const nlohmann::json::exception& error) {
    throw std::runtime_error(path + ": not GeoJSON (" + error.what() + ")");
  }
  return read;
}

importRead readLonLatPoints(const std::string& path, const importFields& fields) {
  // Case does not matter: "A.GeoJSON" goes to the JSON reader. Other extensions, or none, are read
  // as CSV.
  const std::string extension = lower(std::filesystem::path(path).extension().string());
  if (extension == ".json" || extension == ".geojson") return readGeoJsonPoints(path, fields);
  return readCsvPoints(path, fields);
}

}  // namespace maxrnn::tools
