/*
 * Turns layers of typed values and planar geometry into GIS files or database tables through GDAL.
 * ogr_outputPaths and ogr_outputFiles name the files of a run in advance, and ogr_writeLayers
 * holds GDAL to that same list. File formats are built in GDAL's memory file system, closed, and
 * then copied through outputFile objects that are committed together. PostgreSQL takes another
 * path, where writeDatabase fills the tables inside one transaction. Both paths share writeLayer,
 * which fits fields, values and geometry to what the driver can hold.
 */
#include "common/outputs/ogr_output.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "common/input/ogr_input.h"
#include "common/output_file.h"

namespace maxrnn::tools {

namespace {

namespace fs = std::filesystem;

// The reason in brackets is GDAL's last recorded error, so call this straight after the step that
// failed, before another GDAL call replaces it.
[[noreturn]] void gdalFailure(const std::string& path, const std::string& what) {
  const char* message = CPLGetLastErrorMsg();
  throw std::runtime_error(
      path + ": " + what +
      (message != nullptr && *message != '\0' ? " (" + std::string(message) + ")" : std::string()));
}

// GDAL writes into memory (/vsimem/), not to disc: it does not check every write
// it makes, and a file cut short there would be copied as if whole. The files are
// then written to their targets through outputFile, which checks each step.
struct memoryFolder {
  std::string path;
  memoryFolder() {
    // A plain static, not an atomic: two folders must not be made on two threads at once.
    static int counter = 0;
    path = "/vsimem/maxrnn-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    VSIMkdir(path.c_str(), 0755);
  }
  // Removes the files along with the folder, also when an exception passes. Views from bytesOf
  // point into those files, so they must not outlive it.
  ~memoryFolder() { VSIRmdirRecursive(path.c_str()); }
  // A copy would remove the same folder a second time, while the other still uses it.
  memoryFolder(const memoryFolder&) = delete;
  memoryFolder& operator=(const memoryFolder&) = delete;
};

// Both ogr_outputPaths and ogr_writeLayers ask this, so the number of paths and the number of
// datasets agree. A driver added here gets one file for all layers.
bool holdsSeveralLayers(const std::string& driver) {
  return driver == "GPKG" || driver == "SQLite";
}

OGRwkbGeometryType ogrType(geometryKind kind) {
  switch (kind) {
    case geometryKind::point:
      return wkbPoint;
    case geometryKind::lineString:
      return wkbLineString;
    case geometryKind::polygon:
      return wkbPolygon;
    case geometryKind::multiPolygon:
      return wkbMultiPolygon;
    case geometryKind::none:
      break;
  }
  // For OGR this type means a layer whose features may have geometry of any kind.
  return wkbUnknown;
}

bool driverTakesType(GDALDriver& driver, const char* type) {
  const char* types = driver.GetMetadataItem(GDAL_DMD_CREATIONFIELDDATATYPES);
  // Without the list the answer is no, and writeLayer then stores integer lists as text.
  if (types == nullptr) return false;
  const CPLStringList list(CSLTokenizeString(types));
  // FindString compares whole entries, so a type whose name merely contains the one asked for does
  // not count.
  return list.FindString(type) >= 0;
}

// Geometry is held in planar coordinates. With a projection that has a planar CRS each position
// goes back to the source CRS; otherwise it is written as it stands.
crsPoint written(const std::optional<projection>& proj, const planarPoint& p) {
  if (!proj || proj->planarCrs.empty()) return {p.x, p.y};
  return projection_toSource(*proj, p);
}

// Does not close the ring: positions must already end with the first one again.
std::unique_ptr<OGRLinearRing> ringOf(const std::vector<planarPoint>& positions,
                                      const std::optional<projection>& proj) {
  auto ring = std::make_unique<OGRLinearRing>();
  for (const planarPoint& q : positions) {
    const crsPoint p = written(proj, q);
    ring->addPoint(p.x, p.y);
  }
  return ring;
}

std::unique_ptr<OGRGeometry> geometryOf(const vectorGeometry& g,
                                        const std::optional<projection>& proj) {
  switch (g.kind) {
    case geometryKind::none:
      return nullptr;
    case geometryKind::point: {
      // at() throws std::out_of_range for a point without a position, rather than reading past an
      // empty vector.
      const crsPoint p = written(proj, g.positions.at(0));
      return std::make_unique<OGRPoint>(p.x, p.y);
    }
    case geometryKind::lineString: {
      auto line = std::make_unique<OGRLineString>();
      for (const planarPoint& q : g.positions) {
        const crsPoint p = written(proj, q);
        line->addPoint(p.x, p.y);
      }
      return line;
    }
    case geometryKind::polygon: {
      auto polygon = std::make_unique<OGRPolygon>();
      // The Directly calls take ownership, hence the release(). In an OGR polygon the first ring
      // added is the outer one and later rings are holes.
      polygon->addRingDirectly(ringOf(g.positions, proj).release());
      return polygon;
    }
    case geometryKind::multiPolygon: {
      auto polygons = std::make_unique<OGRMultiPolygon>();
      for (const auto& rings : g.polygons) {
        auto polygon = std::make_unique<OGRPolygon>();
        for (const auto& ring : rings) polygon->addRingDirectly(ringOf(ring, proj).release());
        polygons->addGeometryDirectly(polygon.release());
      }
      return polygons;
    }
  }
  return nullptr;
}

// {3, 7, 12} becomes "3,7,12"; an empty list becomes an empty string.
std::string joined(const std::vector<int32_t>& values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(values[i]);
  }
  return text;
}

// GDALClose also writes out what the driver still holds back, so a file is complete only after its
// datasetPtr has gone.
struct datasetCloser {
  void operator()(GDALDataset* d) const { GDALClose(d); }
};
using datasetPtr = std::unique_ptr<GDALDataset, datasetCloser>;

// A double quote inside an SQL identifier is doubled: a"b becomes "a""b".
std::string quotedName(const std::string& name) {
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

// "schema.table" or "table", each part quoted.
std::string quotedTable(const std::string& name) {
  // Only the first dot separates: a.b.c is read as table "b.c" in schema "a".
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return quotedName(name);
  return quotedName(name.substr(0, dot)) + "." + quotedName(name.substr(dot + 1));
}

// What a format cut or renamed: for a Shapefile, field names beyond 10 characters
// and text beyond 254 bytes. Kept whole in a side table beside the file, and said
// on standard error.
constexpr size_t kShapefileText = 254;
// Shared by sideTable, sideExtensions and ogr_writeLayers, so that the side table written is also
// one of the files checked against the inputs.
constexpr const char* kFieldsSuffix = ".fields.csv";

// Rows follow the header kind,fid,field,value. A "name" row has no fid and gives the full field
// name, then the name in the file; a "value" row gives the feature's position in the layer, its
// field and the whole text.
struct cutFields {
  std::vector<std::string> rows;   // of the side table
  std::vector<std::string> notes;  // for standard error
};

std::string sideTable(const std::string& file) {
  // "out_objects.shp" gives "out_objects.fields.csv".
  return fs::path(file).replace_extension(kFieldsSuffix).string();
}

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

// Creates the layer, its fields and then its features, in that order, and adds to cut whatever the
// format shortened or renamed. Pass ownTransaction as false when the caller already holds a
// transaction; errors then leave as exceptions for the caller to roll back.
void writeLayer(GDALDataset& dataset, GDALDriver& driver, const std::string& shownPath,
                const vectorLayer& layer, const std::optional<projection>& proj,
                OGRSpatialReference* srs, cutFields& cut, bool ownTransaction = true) {
  const std::string name = driver.GetDescription();
  CPLStringList options;
  // A table of an earlier run is replaced, as a file is; the geometry column gets
  // the name PostGIS users give it.
  if (name == "PostgreSQL") {
    options.SetNameValue("OVERWRITE", "YES");
    options.SetNameValue("GEOMETRY_NAME", "geom");
  }
  // RFC 7946 fixes GeoJSON to longitude and latitude on WGS 84, and GDAL reprojects to it from
  // srs. That needs a known CRS, so it is asked for only with a projection.
  if (name == "GeoJSON" && proj) options.SetNameValue("RFC7946", "YES");
  // Planar coordinates read back as the doubles they were.
  if (name == "GeoJSON" && !proj) options.SetNameValue("SIGNIFICANT_FIGURES", "17");
  if (name == "CSV") {
    // AS_XY gives plain X and Y columns, which can hold nothing but points; other kinds are
    // written as WKT text.
    options.SetNameValue("GEOMETRY", layer.kind == geometryKind::point ? "AS_XY" : "AS_WKT");
  }
  // The index would have GDAL store features in its own spatial order; without it they stay in the
  // order of the layer.
  if (name == "FlatGeobuf") options.SetNameValue("SPATIAL_INDEX", "NO");
  // A Shapefile holds one kind of geometry: the layer's, and no other.
  const bool oneKind = name == "ESRI Shapefile";
  geometryKind kind = layer.kind;
  // A layer declared without a kind becomes a polygon layer here, since a Shapefile must have a
  // definite type.
  if (oneKind && kind == geometryKind::none) kind = geometryKind::polygon;
  OGRLayer* out = dataset.CreateLayer(layer.name.c_str(), srs, ogrType(kind), options.List());
  if (out == nullptr) gdalFailure(shownPath, "cannot create layer \"" + layer.name + "\"");
  const bool lists = driverTakesType(driver, "IntegerList");
  // OGR hands PostgreSQL a real as text of 15 digits, which loses the last bits:
  // the reals go in as text of 17 digits, which reads back as the same double, and
  // the columns become double precision once the rows are in.
  const bool realsAsText = name == "PostgreSQL";
  for (const fieldSpec& field : layer.fields) {
    OGRFieldType type = OFTInteger64;
    if (field.kind == fieldKind::real) type = realsAsText ? OFTString : OFTReal;
    if (field.kind == fieldKind::text) type = OFTString;
    // Where the driver has no integer lists the field is text, and the values below are joined
    // with commas to match.
    if (field.kind == fieldKind::integerList) type = lists ? OFTIntegerList : OFTString;
    OGRFieldDefn definition(field.name.c_str(), type);
    if (out->CreateField(&definition) != OGRERR_NONE) {
      gdalFailure(shownPath, "cannot create field \"" + field.name + "\"");
    }
    // The field just created is the last one. Its name is read back because the driver may change
    // it without failing: in a Shapefile "candidateLabel" comes back as "candidateL", and a row
    // and a note record that.
    const int created = out->GetLayerDefn()->GetFieldCount() - 1;
    const std::string given = out->GetLayerDefn()->GetFieldDefn(created)->GetNameRef();
    if (given != field.name) {
      cut.rows.push_back("name,," + csvField(field.name) + "," + csvField(given));
      cut.notes.push_back("field " + field.name + " of layer " + layer.name + " is named " + given +
                          " there (its full name in " + sideTable(shownPath) + ")");
    }
  }
  // A driver without transactions simply writes its features one by one; StartTransaction is
  // called only where the dataset supports it.
  ownTransaction = ownTransaction && dataset.TestCapability(ODsCTransactions);
  // Counted per field, so that a field with many long values gives one note, while each value
  // still gets its own row.
  std::vector<int64_t> cutValues(layer.fields.size(), 0);
  if (ownTransaction) dataset.StartTransaction();
  for (const vectorFeature& feature : layer.features) {
    OGRFeatureUniquePtr f(OGRFeature::CreateFeature(out->GetLayerDefn()));
    for (size_t i = 0; i < feature.values.size(); ++i) {
      // One index serves the feature's values, layer.fields and OGR's own fields, which holds
      // because the fields were created in the order of layer.fields.
      const int index = static_cast<int>(i);
      const fieldValue& value = feature.values[i];
      if (oneKind) {
        std::string text;
        if (const auto* t = std::get_if<std::string>(&value)) text = *t;
        if (const auto* l = std::get_if<std::vector<int32_t>>(&value)) text = joined(*l);
        // The size is in bytes, not characters, and a list counts as its joined text. A text of
        // 254 bytes fits; one of 255 is recorded whole before the driver cuts it.
        if (text.size() > kShapefileText) {
          ++cutValues[i];
          // The pointer difference is the feature's position counted from 0, the way a Shapefile
          // numbers its records.
          cut.rows.push_back("value," + std::to_string(&feature - layer.features.data()) + "," +
                             csvField(layer.fields[i].name) + "," + csvField(text));
        }
      }
      // A value that matches none of these branches leaves the field unset.
      if (const auto* whole = std::get_if<int64_t>(&value)) {
        f->SetField(index, static_cast<GIntBig>(*whole));
      } else if (const auto* real = std::get_if<double>(&value)) {
        if (realsAsText) {
          // 0.1 goes in as 0.10000000000000001, which reads back as the same double. CPLSPrintf
          // writes a decimal point whatever the locale.
          f->SetField(index, CPLSPrintf("%.17g", *real));
        } else {
          f->SetField(index, *real);
        }
      } else if (const auto* text = std::get_if<std::string>(&value)) {
        f->SetField(index, text->c_str());
      } else if (const auto* list = std::get_if<std::vector<int32_t>>(&value)) {
        if (lists) {
          f->SetField(index, static_cast<int>(list->size()), list->data());
        } else {
          f->SetField(index, joined(*list).c_str());
        }
      }
    }
    // In a Shapefile a feature of another kind than the layer's keeps its record and values but
    // goes in without a shape. SetGeometryDirectly takes ownership, hence the release().
    if (!oneKind || feature.geometry.kind == kind) {
      std::unique_ptr<OGRGeometry> geometry = geometryOf(feature.geometry, proj);
      if (geometry) f->SetGeometryDirectly(geometry.release());
    }
    if (out->CreateFeature(f.get()) != OGRERR_NONE) {
      gdalFailure(shownPath, "cannot write a feature of layer \"" + layer.name + "\"");
    }
  }
  if (realsAsText) {
    // Runs after the rows are in and before the commit, so the text columns are not seen outside
    // the transaction. A real field "value" of "places" gives ALTER TABLE "places" ALTER COLUMN
    // "value" TYPE double precision USING "value"::double precision.
    OGRFeatureDefn& definition = *out->GetLayerDefn();
    for (size_t i = 0; i < layer.fields.size(); ++i) {
      if (layer.fields[i].kind != fieldKind::real) continue;
      // The column's name as the driver laundered it.
      const std::string column =
          quotedName(definition.GetFieldDefn(static_cast<int>(i))->GetNameRef());
      const std::string statement = "ALTER TABLE " + quotedTable(out->GetName()) +
                                    " ALTER COLUMN " + column + " TYPE double precision USING " +
                                    column + "::double precision";
      // This statement has no result set, so a null from ExecuteSQL says nothing about success.
      // The last error decides instead, and is cleared first so that an older one is not taken for
      // this statement's.
      CPLErrorReset();
      if (OGRLayer* result = dataset.ExecuteSQL(statement.c_str(), nullptr, nullptr)) {
        dataset.ReleaseResultSet(result);
      }
      if (CPLGetLastErrorType() >= CE_Failure) {
        gdalFailure(shownPath, "cannot make the column " + column + " double precision");
      }
    }
  }
  if (ownTransaction && dataset.CommitTransaction() != OGRERR_NONE) {
    gdalFailure(shownPath, "cannot write layer \"" + layer.name + "\"");
  }
  for (size_t i = 0; i < cutValues.size(); ++i) {
    if (cutValues[i] == 0) continue;
    cut.notes.push_back(std::to_string(cutValues[i]) + " values of field " + layer.fields[i].name +
                        " of layer " + layer.name + " are cut at 254 bytes there (whole in " +
                        sideTable(shownPath) + ")");
  }
}

// The FALSE leaves the buffer with the memory file: the view is not a copy and is valid while that
// file exists.
std::string_view bytesOf(const std::string& path) {
  vsi_l_offset length = 0;
  const GByte* data = VSIGetMemFileBuffer(path.c_str(), &length, FALSE);
  if (data == nullptr) throw std::runtime_error(path + ": GDAL left no file");
  return {reinterpret_cast<const char*>(data), static_cast<size_t>(length)};
}

// The layers as tables of a PostgreSQL/PostGIS database, in one transaction:
// either all three are replaced, or none is.
void writeDatabase(const std::string& connection, GDALDriver& driver,
                   const std::vector<vectorLayer>& layers, const std::optional<projection>& proj,
                   OGRSpatialReference* srs) {
  // Used in the messages in place of the connection string. GDAL's own message can repeat that
  // string, so on a failed connection it goes through ogr_shownSource too.
  const std::string shown = ogr_shownSource(connection);
  datasetPtr dataset(GDALDataset::Open(connection.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr,
                                       nullptr, nullptr));
  if (!dataset) {
    const char* message = CPLGetLastErrorMsg();
    throw std::runtime_error(shown + ": cannot connect" +
                             (message != nullptr && *message != '\0'
                                  ? " (" + ogr_shownSource(message) + ")"
                                  : std::string()));
  }
  if (dataset->StartTransaction() != OGRERR_NONE) gdalFailure(shown, "cannot start a transaction");
  try {
    cutFields cut;  // PostgreSQL keeps every name and value whole
    for (const vectorLayer& layer : layers) {
      // The false keeps writeLayer from starting and committing a transaction of its own, which
      // would make one table permanent before the next is written.
      writeLayer(*dataset, driver, shown, layer, proj, srs, cut, false);
    }
  } catch (...) {
    // Any exception undoes the tables already replaced, then goes on to the caller unchanged.
    dataset->RollbackTransaction();
    throw;
  }
  if (dataset->CommitTransaction() != OGRERR_NONE || CPLGetLastErrorType() >= CE_Failure) {
    gdalFailure(shown, "the tables were not written");
  }
}

}  // namespace

// Finds the field by name and stores the value at the same index, which is how values stay aligned
// with the layer's fields. Setting a name again replaces its value; an unknown name is a
// programming error and throws. Returns itself so that calls can be chained.
featureValues& featureValues::set(const std::string& name, fieldValue value) {
  for (size_t i = 0; i < layer_.fields.size(); ++i) {
    if (layer_.fields[i].name == name) {
      values_[i] = std::move(value);
      return *this;
    }
  }
  throw std::logic_error("no field " + name + " in layer " + layer_.name);
}

std::vector<std::string> ogr_outputPaths(const std::string& path,
                                         const std::vector<std::string>& layerNames,
                                         const std::string& driver) {
  const std::string chosen = driver.empty() ? ogr_driverForPath(path) : driver;
  // A database's tables are no files to keep apart from the inputs.
  if (chosen == "PostgreSQL") return {};
  std::vector<std::string> paths = {path};
  if (holdsSeveralLayers(chosen)) return paths;
  const fs::path target(path);
  // The first layer takes the path as given; the others put their name before the extension.
  // "out.shp" with places, regions and objects gives out.shp, out_regions.shp and out_objects.shp.
  for (size_t i = 1; i < layerNames.size(); ++i) {
    fs::path sibling = target;
    sibling.replace_filename(target.stem().string() + "_" + layerNames[i] +
                             target.extension().string());
    paths.push_back(sibling.string());
  }
  return paths;
}

namespace {

// The files besides the named one that a driver writes for one layer.
std::vector<std::string> sideExtensions(const std::string& driver) {
  // ogr_writeLayers refuses any file that is not listed, so an extension missing here makes the
  // whole write fail, even though GDAL built the layers.
  if (driver == "ESRI Shapefile") return {".shx", ".dbf", ".prj", ".cpg", kFieldsSuffix};
  if (driver == "MapInfo File") return {".dat", ".id", ".map"};
  return {};
}

}  // namespace

// Expands each path with its side files: "out.shp" adds out.shx, out.dbf, out.prj, out.cpg and
// out.fields.csv. Like ogr_outputPaths it returns nothing for a PostgreSQL target.
std::vector<std::string> ogr_outputFiles(const std::string& path,
                                         const std::vector<std::string>& layerNames,
                                         const std::string& driver) {
  const std::string chosen = driver.empty() ? ogr_driverForPath(path) : driver;
  std::vector<std::string> files;
  for (const std::string& named : ogr_outputPaths(path, layerNames, chosen)) {
    files.push_back(named);
    for (const std::string& extension : sideExtensions(chosen)) {
      files.push_back(fs::path(named).replace_extension(extension).string());
    }
  }
  return files;
}

// Works in stages: GDAL builds everything in memory, the files it made are compared with the
// expected list, and only then are targets opened, filled and committed together. An exception in
// the first two stages comes before any output file is opened.
void ogr_writeLayers(const std::string& path, const std::vector<vectorLayer>& layers,
                     const std::optional<projection>& proj, const std::string& driverName) {
  ogr_registerDrivers();
  const std::string chosen = driverName.empty() ? ogr_driverForPath(path) : driverName;
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(chosen.c_str());
  if (driver == nullptr) throw std::runtime_error(path + ": GDAL has no driver " + chosen);
  std::vector<std::string> names;
  for (const vectorLayer& layer : layers) names.push_back(layer.name);
  const std::vector<std::string> targets = ogr_outputPaths(path, names, chosen);

  const quietErrors quiet;
  std::unique_ptr<OGRSpatialReference> srs;
  // Without a projection srs stays null, and the layers are created without a CRS.
  if (proj) {
    srs = std::make_unique<OGRSpatialReference>();
    if (srs->SetFromUserInput(proj->sourceCrs.c_str()) != OGRERR_NONE) {
      gdalFailure(path, "GDAL does not read the source CRS of the side file");
    }
    // East, north: the order PROJ gives them in.
    srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  }
  if (chosen == "PostgreSQL") {
    writeDatabase(path, *driver, layers, proj, srs.get());
    return;
  }
  const memoryFolder scratch;
  std::vector<std::pair<std::string, fs::path>> produced;  // written, target
  std::vector<std::pair<fs::path, cutFields>> sideTables;
  // targets[d] belongs to layers[d] when each layer has its own file; with one file for all, only
  // targets[0] is used.
  const size_t datasets = holdsSeveralLayers(chosen) ? 1 : layers.size();
  for (size_t d = 0; d < datasets; ++d) {
    const fs::path target(targets[d]);
    // The target's own file name is kept, because drivers derive the names of their side files
    // from it and the matching by stem below relies on that.
    const std::string file = scratch.path + "/" + target.filename().string();
    cutFields cut;
    {
      // The inner block ends the dataset's life, and closing it completes the memory files. They
      // must not be listed or read before that.
      datasetPtr dataset(driver->Create(file.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
      if (!dataset) gdalFailure(target.string(), "GDAL cannot create the file");
      if (holdsSeveralLayers(chosen)) {
        for (const vectorLayer& layer : layers) {
          writeLayer(*dataset, *driver, target.string(), layer, proj, srs.get(), cut);
        }
      } else {
        writeLayer(*dataset, *driver, target.string(), layers[d], proj, srs.get(), cut);
      }
    }
    // A Shapefile's side table is written every time, so that none is left from an
    // earlier run that cut other values.
    if (chosen == "ESRI Shapefile") {
      sideTables.emplace_back(fs::path(target).replace_extension(kFieldsSuffix), std::move(cut));
    }
    // The closer returns no result, so an error on closing shows only as GDAL's last error.
    if (CPLGetLastErrorType() >= CE_Failure) gdalFailure(target.string(), "cannot be written");
    // A Shapefile is several files of one stem.
    const CPLStringList names(VSIReadDir(scratch.path.c_str()));
    for (int i = 0; i < names.size(); ++i) {
      const fs::path name(names[i]);
      // The folder gathers the files of every dataset. For the target out.shp, out.dbf has the
      // same stem and is taken; out_regions.shp belongs to another round.
      if (name.stem() != target.stem()) continue;
      produced.emplace_back(scratch.path + "/" + names[i], target.parent_path() / name);
    }
  }
  // Only files checked against the inputs are written: a format that writes a file
  // the checks did not see could replace an input.
  const std::vector<std::string> checked = ogr_outputFiles(path, names, chosen);
  for (const auto& [from, to] : produced) {
    const std::string target = to.lexically_normal().string();
    // Both sides are normalised, so "./out.shp" and "out.shp" compare as equal.
    if (std::none_of(checked.begin(), checked.end(), [&](const std::string& c) {
          return fs::path(c).lexically_normal().string() == target;
        })) {
      throw std::runtime_error(path + ": GDAL's " + chosen + " would also write " + target +
                               ", which is not checked against the inputs; nothing was written");
    }
  }
  std::vector<std::unique_ptr<outputFile>> files;
  std::vector<outputFile*> commit;
  for (const auto& [from, to] : produced) {
    // An outputFile can be neither copied nor moved. Held by pointer, it keeps its address while
    // the vector grows, which the raw pointers in commit depend on.
    files.push_back(std::make_unique<outputFile>(to.lexically_normal().string()));
    files.back()->write(bytesOf(from));
    commit.push_back(files.back().get());
  }
  for (const auto& [table, cut] : sideTables) {
    files.push_back(std::make_unique<outputFile>(table.lexically_normal().string()));
    // Written even when nothing was cut, leaving a table of just this header.
    files.back()->write("kind,fid,field,value\n");
    for (const std::string& row : cut.rows) files.back()->write(row + "\n");
    commit.push_back(files.back().get());
  }
  // Finishes every file before the first rename, so a full disc leaves the old layers and side
  // tables in place.
  commitTogether(commit);
  // Notes wait until the commit has returned, so a failed write does not report cuts in files that
  // were not made.
  for (size_t t = 0; t < sideTables.size(); ++t) {
    const auto& [table, cut] = sideTables[t];
    for (const std::string& note : cut.notes) {
      // Flushed first so that the note follows earlier standard output when both go to one place.
      std::fflush(stdout);
      // Goes back from the side table to its Shapefile in two steps: out.fields.csv loses ".csv",
      // then ".fields" is replaced, giving out.shp.
      std::fprintf(stderr, "%s: %s: %s\n", tools_programName(),
                   fs::path(table).replace_extension("").replace_extension(".shp").string().c_str(),
                   note.c_str());
    }
  }
}

}  // namespace maxrnn::tools
