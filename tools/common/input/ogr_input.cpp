/*
 * Reads the point features of a GDAL/OGR vector source into a vectorRead, and picks the GDAL
 * driver to write a path with. readVectorPoints drives the reading: it registers the drivers,
 * silences GDAL's messages, opens the source, settles on one layer and resolves the field names to
 * indexes, then turns each feature into points. A feature without a geometry is recorded and
 * passed over, while a bad label, weight, coordinate or geometry type ends the read with an
 * exception. The helpers get the source twice where it matters: the real string to connect with,
 * and the masked one from ogr_shownSource for messages.
 */
#include "common/input/ogr_input.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "common/input/decimal.h"

namespace maxrnn::tools {

namespace {

// GDAL keeps the last error as shared state, so this must be called before another GDAL call
// replaces it. Returns an empty string when there is no message.
std::string gdalMessage() {
  const char* message = CPLGetLastErrorMsg();
  return message != nullptr && *message != '\0' ? std::string(message) : std::string();
}

struct datasetCloser {
  void operator()(GDALDataset* d) const { GDALClose(d); }
};
using datasetPtr = std::unique_ptr<GDALDataset, datasetCloser>;

// path is what GDAL opens, shown is the masked form for messages. The returned pointer owns the
// dataset and with it the layers, so it must outlive every layer reference taken from it.
datasetPtr openSource(const std::string& path, const std::string& shown,
                      const vectorFields& fields) {
  // GDAL's virtual file systems (/vsizip/, /vsicurl/, ...) and databases name no
  // local file.
  std::error_code error;
  // rfind from position 0 matches only a prefix. The error_code overload of exists does not throw,
  // so a path that cannot be examined gets the same message as one that is absent.
  if (path.rfind("/vsi", 0) != 0 && !ogr_isDatabase(path) &&
      !std::filesystem::exists(path, error)) {
    throw std::runtime_error(path + ": no such file or folder");
  }
  // The driver is identified before opening because the options below belong to the CSV driver
  // alone; other sources are opened with an empty list.
  GDALDriverH driver = GDALIdentifyDriverEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr);
  CPLStringList options;
  if (driver != nullptr && std::string(GDALGetDriverShortName(driver)) == "CSV") {
    options.SetNameValue("X_POSSIBLE_NAMES", fields.lonColumn.empty() ? "lon,lng,long,longitude,x"
                                                                      : fields.lonColumn.c_str());
    options.SetNameValue("Y_POSSIBLE_NAMES",
                         fields.latColumn.empty() ? "lat,latitude,y" : fields.latColumn.c_str());
    options.SetNameValue("GEOM_POSSIBLE_NAMES", "wkt,geometry,geom,the_geom");
    // The columns taken as geometry are not exposed as ordinary fields, so they cannot also be
    // named as label, name or weight.
    options.SetNameValue("KEEP_GEOM_COLUMNS", "NO");
  }
  datasetPtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr,
                                       options.List(), nullptr));
  if (!dataset) {
    // GDAL's own text may repeat the connection string, so it too goes through ogr_shownSource
    // before it is shown.
    const std::string why = gdalMessage();
    throw std::runtime_error(
        shown + (ogr_isDatabase(path) ? ": cannot connect" : ": not a vector source GDAL reads") +
        (why.empty() ? std::string() : " (" + ogr_shownSource(why) + ")"));
  }
  return dataset;
}

std::string layerNames(GDALDataset& dataset) {
  std::string names;
  for (int i = 0; i < dataset.GetLayerCount(); ++i) {
    if (i > 0) names += ", ";
    names.append("\"").append(dataset.GetLayer(i)->GetName()).append("\"");
  }
  return names;
}

// The reference is borrowed from the dataset. Without a name, the source must hold exactly one
// layer: several are refused, with their names listed, rather than the first being taken silently.
OGRLayer& chooseLayer(GDALDataset& dataset, const std::string& path, const std::string& name) {
  if (!name.empty()) {
    OGRLayer* layer = dataset.GetLayerByName(name.c_str());
    if (layer == nullptr) {
      throw std::runtime_error(path + ": no layer \"" + name + "\"; its layers are " +
                               layerNames(dataset));
    }
    return *layer;
  }
  if (dataset.GetLayerCount() == 0) throw std::runtime_error(path + ": holds no layer");
  if (dataset.GetLayerCount() > 1) {
    throw std::runtime_error(path + " holds " + std::to_string(dataset.GetLayerCount()) +
                             " layers (" + layerNames(dataset) +
                             "): name one with --objects-layer "
                             "or --sites-layer");
  }
  return *dataset.GetLayer(0);
}

std::string fieldList(OGRFeatureDefn& definition) {
  std::string names;
  for (int i = 0; i < definition.GetFieldCount(); ++i) {
    if (i > 0) names += ", ";
    names.append("\"").append(definition.GetFieldDefn(i)->GetNameRef()).append("\"");
  }
  return names.empty() ? "none" : names;
}

// Returns -1 when no field was asked for, or when an optional one is absent; callers take a
// negative index as "not read". A required field that is absent throws and lists the fields there
// are.
int fieldIndex(OGRFeatureDefn& definition, const std::string& path, const std::string& field,
               const char* what, bool required) {
  if (field.empty()) return -1;
  const int index = definition.GetFieldIndex(field.c_str());
  if (index < 0 && required) {
    throw std::runtime_error(path + ": no field \"" + field + "\" for the " + what +
                             "; its fields are " + fieldList(definition));
  }
  return index;
}

std::string featureText(const std::string& path, int64_t fid) {
  return path + ": feature " + std::to_string(fid);
}

bool isNumberField(OGRFieldType type) {
  return type == OFTInteger || type == OFTInteger64 || type == OFTReal;
}

// A field's value as a double: numbers as stored, text parsed whole.
bool fieldNumber(OGRFeature& feature, int index, double& value) {
  if (!feature.IsFieldSetAndNotNull(index)) return false;
  if (isNumberField(feature.GetFieldDefnRef(index)->GetType())) {
    value = feature.GetFieldAsDouble(index);
    return true;
  }
  std::string text = feature.GetFieldAsString(index);
  // Text of blanks alone becomes empty here and is then refused by parseDouble; " 12 \r" becomes
  // "12".
  text.erase(0, text.find_first_not_of(" \t"));
  text.erase(text.find_last_not_of(" \t\r") + 1);
  return parseDouble(text, value);
}

// With no label field (index below 0) the feature id is the label, and it must pass the same
// 32-bit check.
int32_t labelOf(OGRFeature& feature, int index, const std::string& path, const std::string& field,
                int64_t fid) {
  double value = 0;
  if (index < 0) {
    value = static_cast<double>(fid);
  } else if (!fieldNumber(feature, index, value)) {
    throw std::runtime_error(featureText(path, fid) + ": field \"" + field + "\" is \"" +
                             feature.GetFieldAsString(index) +
                             "\", not a whole number of 32 bits (the data files' labels)");
  }
  // Written as a negated conjunction so that NaN, for which every comparison is false, is refused
  // too. 12.0 and the text "1e3" pass, 12.5 and 2147483648 do not. The cast below is only defined
  // for values inside this range.
  if (!(std::trunc(value) == value && value >= INT32_MIN && value <= INT32_MAX)) {
    char text[64];
    // 17 significant digits tell any two doubles apart, so the message shows the value that was
    // actually refused.
    std::snprintf(text, sizeof text, "%.17g", value);
    throw std::runtime_error(
        featureText(path, fid) +
        (index < 0 ? std::string(": the feature id") : ": field \"" + field + "\"") + " is " +
        text + ", not a whole number of 32 bits (the data files' labels)");
  }
  return static_cast<int32_t>(value);
}

double weightOf(OGRFeature& feature, int index, const std::string& path, const std::string& field,
                int64_t fid) {
  double value = 0;
  // parseDouble accepts "inf" and "nan", so finiteness is checked here. Zero is a valid weight; an
  // unset or null field is an error, not a default of 1.
  if (!fieldNumber(feature, index, value) || !std::isfinite(value) || value < 0) {
    std::string shown = "empty";
    if (feature.IsFieldSetAndNotNull(index)) {
      shown = '"';
      shown.append(feature.GetFieldAsString(index)).push_back('"');
    }
    throw std::runtime_error(featureText(path, fid) + ": field \"" + field + "\" is " + shown +
                             "; a weight must be a non-negative finite number");
  }
  return value;
}

// Copies proto, so the parts of a MultiPoint can share one. An empty part adds nothing and is not
// listed in read.skipped.
void addPoint(vectorRead& read, const OGRPoint& point, const std::string& path, int64_t fid,
              const vectorPoint& proto) {
  if (point.IsEmpty()) return;
  if (!std::isfinite(point.getX()) || !std::isfinite(point.getY())) {
    throw std::runtime_error(featureText(path, fid) + ": a coordinate is not finite");
  }
  vectorPoint p = proto;
  p.at = {point.getX(), point.getY()};
  read.points.push_back(std::move(p));
}

}  // namespace

void ogr_registerDrivers() {
  static std::once_flag once;
  std::call_once(once, []() { GDALAllRegister(); });
}

// Only these two spellings count: "Pg:" would be taken for a file path.
bool ogr_isDatabase(const std::string& source) {
  return source.size() >= 3 &&
         (source.compare(0, 3, "PG:") == 0 || source.compare(0, 3, "pg:") == 0);
}

std::string ogr_shownSource(const std::string& source) {
  // A connection string may hold a password: messages show it as ***.
  std::string shown = source;
  // "PG:dbname=a password=xy host=h" has the key at 12 and the value from 21 to 23, which becomes
  // ***. The search resumes one past the key, since the key stays in the text and would otherwise
  // be found again forever.
  for (size_t at = shown.find("password="); at != std::string::npos;
       at = shown.find("password=", at + 1)) {
    const size_t begin = at + 9;
    size_t end = begin;
    if (end < shown.size() && shown[end] == '\'') {
      end = shown.find('\'', end + 1);
      // A quoted value is masked with both quotes; if the closing quote is absent, everything to
      // the end is masked.
      end = end == std::string::npos ? shown.size() : end + 1;
    } else {
      while (end < shown.size() && shown[end] != ' ') ++end;
    }
    shown.replace(begin, end - begin, "***");
  }
  return shown;
}

vectorRead readVectorPoints(const std::string& source, const vectorFields& fields, progressBar* bar,
                            const std::string& barLabel) {
  ogr_registerDrivers();
  // Declared before the dataset, so it is destroyed after it and errors raised while closing stay
  // quiet as well. It also clears the last error, which the check after the loop relies on.
  const quietErrors quiet;
  // Every message names the source as shown, never a password it holds.
  const std::string path = ogr_shownSource(source);
  datasetPtr dataset = openSource(source, path, fields);
  OGRLayer& layer = chooseLayer(*dataset, path, fields.layer);
  OGRFeatureDefn& definition = *layer.GetLayerDefn();
  // A table of attributes alone opens without error but has no geometry column, so it is refused
  // before any feature is read.
  if (definition.GetGeomFieldCount() == 0) {
    throw std::runtime_error(path + ": layer \"" + layer.GetName() +
                             "\" has no geometry; a CSV needs longitude and latitude columns "
                             "(--lon-column, --lat-column) or a WKT column");
  }
  const int label = fieldIndex(definition, path, fields.label, "labels", true);
  const int name = fieldIndex(definition, path, fields.name, "names", fields.nameRequired);
  const int weight = fieldIndex(definition, path, fields.weight, "weights", true);

  vectorRead read;
  read.layerName = layer.GetName();
  if (const OGRSpatialReference* srs = layer.GetSpatialRef(); srs != nullptr) {
    char* wkt = nullptr;
    const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
    if (srs->exportToWkt(&wkt, options) == OGRERR_NONE && wkt != nullptr) read.crsWkt = wkt;
    // exportToWkt allocates the text, which must be freed here whether or not it was used.
    CPLFree(wkt);
    read.crsName = srs->GetName() != nullptr ? srs->GetName() : "";
  }
  layer.ResetReading();
  // Without a count the driver can give cheaply (-1), the bar counts without a total.
  if (bar != nullptr) bar->restart("Reading " + barLabel, layer.GetFeatureCount(FALSE));
  int64_t position = 0;
  for (OGRFeatureUniquePtr feature(layer.GetNextFeature()); feature;
       feature.reset(layer.GetNextFeature()), ++position) {
    if (bar != nullptr) bar->add();
    // Some drivers number no feature: then its position, from 0.
    const int64_t fid = feature->GetFID() == OGRNullFID ? position : feature->GetFID();
    const OGRGeometry* geometry = feature->GetGeometryRef();
    // Tested before label and weight, so a feature without a geometry is skipped even if those
    // fields are invalid.
    if (geometry == nullptr || geometry->IsEmpty()) {
      read.skipped.push_back(fid);
      continue;
    }
    vectorPoint proto;
    proto.featureId = fid;
    proto.label = labelOf(*feature, label, path, fields.label, fid);
    if (name >= 0 && feature->IsFieldSetAndNotNull(name))
      proto.name = feature->GetFieldAsString(name);
    if (weight >= 0) proto.weight = weightOf(*feature, weight, path, fields.weight, fid);
    // Flattening drops the Z and M variants of a type: a Point Z is read as a Point and its height
    // ignored.
    switch (wkbFlatten(geometry->getGeometryType())) {
      case wkbPoint:
        addPoint(read, *geometry->toPoint(), path, fid, proto);
        break;
      case wkbMultiPoint:
        // Every part is a point of its own, with the feature's label, name and weight.
        for (const OGRPoint* part : *geometry->toMultiPoint()) {
          addPoint(read, *part, path, fid, proto);
        }
        break;
      case wkbPolygon:
      case wkbMultiPolygon:
      case wkbCurvePolygon:
      case wkbMultiSurface: {
        if (!fields.polygonsAsPoints) {
          throw std::runtime_error(featureText(path, fid) + " is a " + geometry->getGeometryName() +
                                   "; only Point and MultiPoint geometries are read, or polygons "
                                   "with " +
                                   fields.polygonOption + ", each at its representative point");
        }
        // A point inside the polygon, where its centroid may lie outside (an L, a
        // ring of suburbs): the clients count where they are.
        const std::unique_ptr<OGRGeometry> inside(OGRGeometry::FromHandle(
            OGR_G_PointOnSurface(OGRGeometry::ToHandle(const_cast<OGRGeometry*>(geometry)))));
        // The call returns a new geometry, owned by the unique_ptr, or null when it fails.
        if (!inside || wkbFlatten(inside->getGeometryType()) != wkbPoint || inside->IsEmpty()) {
          throw std::runtime_error(featureText(path, fid) + " is a " + geometry->getGeometryName() +
                                   " without a representative point (is it valid?)");
        }
        proto.fromPolygon = true;
        addPoint(read, *inside->toPoint(), path, fid, proto);
        // Counts features, not parts: a MultiPolygon of three parts gives one point and adds one.
        ++read.polygons;
        break;
      }
      default:
        throw std::runtime_error(featureText(path, fid) + " is a " + geometry->getGeometryName() +
                                 "; only Point and MultiPoint geometries are read" +
                                 (fields.polygonsAsPoints ? ", and polygons" : ""));
    }
  }
  const std::string why = gdalMessage();
  // GetNextFeature returns null both at the end and on failure. Without this check a read broken
  // off midway would pass for a complete one.
  if (CPLGetLastErrorType() >= CE_Failure && !why.empty()) {
    throw std::runtime_error(path + ": " + why);
  }
  return read;
}

// The common extensions map to fixed drivers; any other goes to the first registered driver that
// claims it. Case is ignored, so "A.GPKG" gives GPKG, and a path without an extension throws.
std::string ogr_driverForPath(const std::string& path) {
  ogr_registerDrivers();
  if (ogr_isDatabase(path)) return "PostgreSQL";
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!extension.empty()) extension.erase(0, 1);
  if (extension == "gpkg") return "GPKG";
  if (extension == "geojson" || extension == "json") return "GeoJSON";
  if (extension == "fgb") return "FlatGeobuf";
  if (extension == "shp") return "ESRI Shapefile";
  if (extension == "csv") return "CSV";
  GDALDriverManager* manager = GetGDALDriverManager();
  for (int i = 0; i < manager->GetDriverCount() && !extension.empty(); ++i) {
    GDALDriver* driver = manager->GetDriver(i);
    const char* vector = driver->GetMetadataItem(GDAL_DCAP_VECTOR);
    const char* create = driver->GetMetadataItem(GDAL_DCAP_CREATE);
    const char* extensions = driver->GetMetadataItem(GDAL_DMD_EXTENSIONS);
    // A candidate must handle vector data, be able to create files and declare its extensions.
    if (vector == nullptr || create == nullptr || extensions == nullptr) continue;
    // The metadata is one space-separated string; the list owns the tokens split from it and frees
    // them.
    const CPLStringList list(CSLTokenizeString(extensions));
    if (list.FindString(extension.c_str()) >= 0) return driver->GetDescription();
  }
  throw std::runtime_error(path +
                           ": no vector format GDAL writes has this extension (.gpkg, .geojson, "
                           ".fgb, .shp, .csv, ...)");
}

}  // namespace maxrnn::tools
