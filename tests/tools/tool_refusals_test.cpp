// maxrnn-gen and maxrnn-import refuse what maxrnn would refuse or could not read in
// the folder they write, with maxrnn's words where it has them, before anything is
// written: non-finite or out-of-range numbers, names conf.txt splits or that leave
// --out, parameters no run takes. A document nested too deep is refused as it is
// read, not by a crash.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <algorithm>

#include "tool_helpers.h"

namespace maxrnn::tools::testing {
namespace {

// A bad option value ends with status 1, as any bad input does.
constexpr int kOptionRefused = 1;

// One run that must be refused, as expectRefused plays it. The message is only a part of standard
// error, so a row can pin the start, the end or the middle of a line.
struct refusal {
  const char* name;
  std::vector<std::string> args;  // besides --out out (and the import's inputs)
  int status;
  const char* message;
};

// The first list is taken by value, so the callers' shared lists keep their content from one row
// to the next.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Points go east by 0.1 degrees a step while the latitude cycles through 40, 40.2 and 40.4; the
// 30th, i = 29, lies at -97.1, 40.4. Two files written by this function begin with the same
// points, so objects and sites made with it lie close together.
void writeLonLat(const fs::path& path, int points) {
  std::string text = "name,lon,lat\n";
  for (int i = 0; i < points; ++i) {
    text += "p" + std::to_string(i) + "," + std::to_string(-100 + i * 0.1) + "," +
            std::to_string(40 + (i % 3) * 0.2) + "\n";
  }
  writeFile(path, text);
}

// Runs the program once in a folder of its own with the arguments in before, then --out out, then
// those of the row, and expects the status, the message and no "out" folder. The CSV files are
// written for gen as well, which names none of them.
void expectRefused(const std::string& program, const std::vector<std::string>& before,
                   const refusal& r) {
  SCOPED_TRACE(r.name);
  const scratchFolder scratch;
  writeLonLat(scratch.path / "objects.csv", 30);
  writeLonLat(scratch.path / "sites.csv", 10);
  // Longitudes and latitudes beside a .prj that says UTM: read as metres, these
  // sites lie near the zone's origin, thousands of km from the objects.
  writeLonLat(scratch.path / "utm.csv", 10);
  // The file shares the base name of utm.csv, which is how it comes to describe those points. Its
  // false easting is 500000 metres, so a point at -100, 40 read as metres lies 500,100 m west of
  // the central meridian and 40 m north of the equator, while the objects lie near 40 degrees
  // north, more than 4,000 km away.
  writeFile(scratch.path / "utm.prj",
            "PROJCS[\"WGS 84 / UTM zone 14N\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS "
            "84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0."
            "0174532925199433]],PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_"
            "origin\",0],PARAMETER[\"central_meridian\",-99],PARAMETER[\"scale_factor\",0.9996],"
            "PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0],UNIT[\"metre\","
            "1]]");
  std::vector<std::string> args = before;
  // A row that names its own --sites replaces the default one.
  if (std::find(r.args.begin(), r.args.end(), "--sites") != r.args.end()) {
    // The option and its value are two neighbouring elements and go together. For gen, before is
    // empty and nothing is erased; there --sites is a number of points and not a file.
    const auto sites = std::find(args.begin(), args.end(), "--sites");
    if (sites != args.end()) args.erase(sites, sites + 2);
  }
  args.insert(args.end(), {"--out", "out"});
  args.insert(args.end(), r.args.begin(), r.args.end());
  const processResult run = runIn(scratch.path, program, args);
  // The program's own words are printed on a mismatch, since a row that fails for another reason
  // than the expected one often has the right status.
  EXPECT_EQ(run.status, r.status) << run.err;
  EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
  // The scratch folder is new for each row, so an "out" found here can only come from this run.
  EXPECT_FALSE(fs::exists(scratch.path / "out")) << "a folder was written";
}

// The messages name out/conf.txt and the place a value would have there, although that file must
// not exist afterwards: the values are checked as a configuration before the folder is made.
TEST(GenRefuses, WhatMaxrnnCouldNotReadOrWouldRefuse) {
  // Rows that give one bad value rely on defaults visible in the messages: 100 sites and M 50. So
  // -m 30 fails because 2 x 30 = 60 exceeds M + 1 = 51. The row with k 50 and method 9 has two bad
  // values and expects the earlier, value 5. In the row with too many points, 2147483647 + 1 no
  // longer fits a signed 32-bit number. Control bytes in names are expected in escaped form, a tab
  // as \x09.
  const refusal cases[] = {
      {"extent nan", {"--extent", "nan"}, kOptionRefused, "\"nan\" is not a finite number"},
      {"extent inf", {"--extent", "inf"}, kOptionRefused, "\"inf\" is not a finite number"},
      {"extent 1e30", {"--extent", "1e30"}, kOptionRefused, "1e30 is outside [0, 1e+18]"},
      {"spread nan", {"--spread", "nan"}, kOptionRefused, "\"nan\" is not a finite number"},
      {"clusters beyond 1e18",
       {"--distribution", "clusters", "--extent", "1e17", "--spread", "2"},
       1,
       "--extent 1e+17 and --spread 2: the clusters would reach 1.9e+18; maxrnn reads "
       "coordinates up to 1e18 in magnitude"},
      {"k 0",
       {"-k", "0"},
       1,
       "maxrnn-gen: out/conf.txt: value 5 (k) is 0; k must be between 1 and the number of sites "
       "(100)\n"},
      {"k beyond the sites",
       {"--sites", "10", "-k", "50", "--method", "9"},
       1,
       "maxrnn-gen: out/conf.txt: value 5 (k) is 50; k must be between 1 and the number of sites "
       "(10)\n"},
      {"method 9",
       {"--method", "9"},
       1,
       "maxrnn-gen: out/conf.txt: value 7 (method code) is 9; the method codes are 1 and 2 "
       "(overlap table), 3 (apriori), 4 (plane sweep) and 5 (filter)\n"},
      {"L 0", {"-L", "0"}, 1, "maxrnn-gen: out/conf.txt: value 6 (L) is 0; L must be at least 1\n"},
      {"dim 3", {"--dim", "3"}, 1, "out/conf.txt: value 10 (dim) is 3; dim must be 2"},
      {"m 0", {"-m", "0"}, 1, "out/conf.txt: value 8 (m) is 0; m must be at least 1"},
      {"M 1", {"-M", "1"}, 1, "out/conf.txt: value 9 (M) is 1; M must be at least 2"},
      {"2 m beyond M + 1",
       {"-m", "30"},
       1,
       "out/conf.txt: value 8 (m) is 30; 2 x m must not exceed M + 1 (M is 50)"},
      {"reinsert_p beyond M",
       {"--reinsert-p", "60"},
       1,
       "out/conf.txt: value 11 (reinsert_p) is 60; reinsert_p must be between 1 and M (50)"},
      {"too many points",
       {"--objects", "2147483647", "--sites", "1"},
       1,
       "too many points: the identifiers of objects and sites must fit 32 bits"},
      {"object file with a blank",
       {"--objects-file", "a b.txt"},
       1,
       "--objects-file \"a b.txt\": a name in conf.txt must not hold whitespace or control bytes"},
      {"site file with a tab",
       {"--sites-file", "a\tb.txt"},
       1,
       "--sites-file \"a\\x09b.txt\": a name in conf.txt must not hold whitespace"},
      {"object file with a line break",
       {"--objects-file", "a\nb"},
       1,
       "--objects-file \"a\\x0ab\": a name in conf.txt must not hold whitespace"},
      {"empty object file", {"--objects-file", ""}, 1, "a name in conf.txt must not be empty"},
      {"data file name with a blank",
       {"--data-file-name", "d .bin"},
       1,
       "--data-file-name \"d .bin\": a name in conf.txt must not hold whitespace"},
      {"object file outside --out",
       {"--objects-file", "../../x"},
       1,
       "--objects-file \"../../x\": must be a file name in the --out folder, without a folder "
       "part"},
      {"site file an absolute path",
       {"--sites-file", "/tmp/x"},
       1,
       "--sites-file \"/tmp/x\": must be a file name in the --out folder"},
      {"object file ..", {"--objects-file", ".."}, 1, "must be a file name in the --out folder"},
      {"object file too long",
       {"--objects-file", std::string(300, 'o')},
       1,
       "longer than 255 bytes, the longest file name"},
  };
  // gen needs no input files, so there are no arguments to put before those of the row.
  for (const refusal& r : cases) expectRefused(genBin(), {}, r);
}

TEST(ImportRefuses, WhatMaxrnnCouldNotReadOrWouldRefuse) {
  // The limit of 10 sites in the k message is the number of rows in sites.csv, so the import has
  // to read its sources before it can judge k. The two rows with utm.csv check different parts of
  // the refusal, first the CRS named for each side and then the limit given by --max-gap; neither
  // fixes the computed distance.
  const refusal cases[] = {
      {"a geographic --crs",
       {"--crs", "EPSG:4326"},
       1,
       "maxrnn-import: EPSG:4326 is not a projected CRS: maxrnn needs planar coordinates"},
      {"an unknown --crs", {"--crs", "EPSG:99999999"}, 1, "is not a CRS that PROJ knows"},
      {"sites far from the objects",
       {"--sites", "utm.csv"},
       1,
       "maxrnn-import: the objects (no CRS named, read as longitude and latitude) and the sites "
       "(CRS WGS 84 / UTM zone 14N) lie "},
      {"sites beyond --max-gap",
       {"--sites", "utm.csv", "--max-gap", "10"},
       1,
       "km apart, beyond 10 km (--max-gap): is one of them in another CRS than its source names?"},
      {"k 50 and method 9 with 10 sites",
       {"-k", "50", "--method", "9"},
       1,
       "maxrnn-import: out/conf.txt: value 5 (k) is 50; k must be between 1 and the number of "
       "sites (10)\n"},
      {"method 9",
       {"--method", "9"},
       1,
       "maxrnn-import: out/conf.txt: value 7 (method code) is 9; the method codes are 1 and 2 "
       "(overlap table), 3 (apriori), 4 (plane sweep) and 5 (filter)\n"},
      {"L 0",
       {"-L", "0"},
       1,
       "maxrnn-import: out/conf.txt: value 6 (L) is 0; L must be at least 1"},
      {"m 0", {"-m", "0"}, 1, "out/conf.txt: value 8 (m) is 0; m must be at least 1"},
      {"M 1", {"-M", "1"}, 1, "out/conf.txt: value 9 (M) is 1; M must be at least 2"},
      {"reinsert_p 0",
       {"--reinsert-p", "0"},
       1,
       "out/conf.txt: value 11 (reinsert_p) is 0; reinsert_p must be between 1 and M (50)"},
      {"dim 1", {"--dim", "1"}, 1, "out/conf.txt: value 10 (dim) is 1; dim must be 2"},
      {"object file with a blank",
       {"--objects-file", "a b.txt"},
       1,
       "--objects-file \"a b.txt\": a name in conf.txt must not hold whitespace or control bytes"},
      {"query file name with a control byte",
       {"--query-file-name", "q\x01"},
       1,
       "--query-file-name \"q\\x01\": a name in conf.txt must not hold whitespace"},
      {"object file outside --out",
       {"--objects-file", "../../x"},
       1,
       "--objects-file \"../../x\": must be a file name in the --out folder"},
  };
  // The default inputs are usable as they are, so that a refusal comes from the row's own option.
  // A row with its own --sites has the default one taken out by expectRefused.
  for (const refusal& r : cases) {
    expectRefused(importBin(), {"--objects", "objects.csv", "--sites", "sites.csv"}, r);
  }
}

// What the import writes is what maxrnn reads: a label of a GeoJSON property beyond
// 32 bits is refused, not wrapped; a device of endless zeros is no source.
TEST(ImportRefuses, InputsTheWrittenFolderCouldNotHold) {
  const scratchFolder scratch;
  writeLonLat(scratch.path / "sites.csv", 3);
  // 4294967297 is 2^32 + 1: cut to 32 bits it would become 1, a label that looks perfectly
  // ordinary, so the wrong value would go unnoticed in the written files.
  writeFile(scratch.path / "big.geojson",
            R"({"type": "Feature", "geometry": {"type": "Point", "coordinates": [-100, 40]},
                "properties": {"n": 4294967297}})");
  const processResult label =
      runIn(scratch.path, importBin(),
            {"--objects", "big.geojson", "--sites", "sites.csv", "--out", "out", "--label", "n"});
  EXPECT_EQ(label.status, 1);
  EXPECT_NE(label.err.find("big.geojson: feature 0: field \"n\" is 4294967297, not a whole "
                           "number of 32 bits"),
            std::string::npos)
      << label.err;
  // /dev/zero has no end of file, so a program that first read the whole source into memory would
  // not come back from this run.
  const processResult zero =
      runIn(scratch.path, importBin(),
            {"--objects", "/dev/zero", "--sites", "sites.csv", "--out", "out"});
  EXPECT_EQ(zero.status, 1);
  EXPECT_NE(zero.err.find("/dev/zero: not a vector source GDAL reads"), std::string::npos)
      << zero.err;
  // Both runs name the same --out, so this one check at the end covers them both.
  EXPECT_FALSE(fs::exists(scratch.path / "out"));
}

// Gives a valid JSON value, empty arrays inside one another: deeplyNested(2) is "[[]]". The number
// of levels must not be negative, since the cast would turn -1 into a length no string can have.
std::string deeplyNested(int levels) {
  return std::string(static_cast<size_t>(levels), '[') +
         std::string(static_cast<size_t>(levels), ']');
}

// 100,000 levels in a property (which the import would write as the name) and in a
// projection side file: a refusal naming the file, no crash.
TEST(NestedJson, DeepDocumentsAreRefusedNotACrash) {
  const scratchFolder scratch;
  writeLonLat(scratch.path / "sites.csv", 3);
  // The document is correct apart from its depth: the two braces at the end close "properties" and
  // the feature, so a syntax error cannot be what gets it refused.
  writeFile(scratch.path / "deep.geojson",
            R"({"type": "Feature", "geometry": {"type": "Point", "coordinates": [-100, 40]},
                "properties": {"name": )" +
                deeplyNested(100000) + "}}");
  const processResult imported =
      runIn(scratch.path, importBin(),
            {"--objects", "deep.geojson", "--sites", "sites.csv", "--out", "out"});
  // A parser that calls itself once a level can run out of stack on such input. A process ended by
  // a signal would leave no message, so the status and the text are checked together.
  EXPECT_EQ(imported.status, 1);
  EXPECT_NE(imported.err.find("maxrnn-import: deep.geojson: not a vector source GDAL reads"),
            std::string::npos)
      << imported.err;
  EXPECT_FALSE(fs::exists(scratch.path / "out"));

  // The report needs a usable configuration, so that only the projection file can stop it.
  // ASSERT_EQ ends the test here if there is none.
  ASSERT_EQ(
      runIn(scratch.path, genBin(), {"--out", "data", "--objects", "20", "--sites", "4"}).status,
      0);
  // The projection itself is complete; the nesting sits in one extra member beside it, and the
  // file must be refused for its depth all the same.
  writeFile(scratch.path / "deep.json",
            R"({"projection": "equirectangular", "lon0": 0, "lat0": 0, "deep": )" +
                deeplyNested(100000) + "}");
  const processResult report =
      runIn(scratch.path, reportBin(), {"--conf", "data/conf.txt", "--projection", "deep.json"});
  EXPECT_EQ(report.status, 1);
  // The limit is the report's own and is given in its message, unlike the import above, where the
  // refusal is worded as GDAL not reading the source.
  EXPECT_NE(report.err.find("deep.json: nested deeper than 512 levels; not read"),
            std::string::npos)
      << report.err;
  // Within the bound of GDAL's reader the same property is read, and written as the
  // name.
  writeFile(scratch.path / "nested.geojson",
            R"({"type": "Feature", "geometry": {"type": "Point", "coordinates": [-100, 40]},
                "properties": {"name": )" +
                deeplyNested(20) + "}}");
  // Written to "ok" and not to "out", which the refused import above must not have created.
  // Without this run, an import that turned down all nested properties would also pass the test.
  const processResult within =
      runIn(scratch.path, importBin(),
            {"--objects", "nested.geojson", "--sites", "sites.csv", "--out", "ok"});
  EXPECT_EQ(within.status, 0) << within.err;
}

// The report reads a configuration as the program does: dim before the data files,
// and no coordinate beyond +-1e18.
TEST(ReportRefuses, WhatMaxrnnRefusesInAConfiguration) {
  const scratchFolder scratch;
  ASSERT_EQ(
      runIn(scratch.path, genBin(), {"--out", "data", "--objects", "20", "--sites", "4"}).status,
      0);
  // Each line is an identifier, x and y, so the first point has x = 1e20, a hundred times the
  // bound.
  writeFile(scratch.path / "data" / "far.txt", "0 1e20 5\n1 2 3\n");
  writeFile(scratch.path / "data" / "far.conf",
            "2\n4\nfar.txt\nsites.txt\n1\n1\n2\n\n1\n2\n2\n1\n0\nd\nq\n");
  const processResult far = runIn(scratch.path, reportBin(), {"--conf", "data/far.conf"});
  EXPECT_EQ(far.status, 1);
  EXPECT_NE(far.err.find("coordinates must lie within +-1e18"), std::string::npos) << far.err;
  // This conf still names far.txt. If the data files were read before dim is checked, the message
  // about coordinates would come instead, so the text below also proves the order.
  writeFile(scratch.path / "data" / "dim.conf",
            "2\n4\nfar.txt\nsites.txt\n1\n1\n2\n\n1\n2\n3\n1\n0\nd\nq\n");
  const processResult dim = runIn(scratch.path, reportBin(), {"--conf", "data/dim.conf"});
  EXPECT_EQ(dim.status, 1);
  EXPECT_NE(dim.err.find("value 10 (dim) is 3; dim must be 2"), std::string::npos) << dim.err;
}

// A value that an option set is named by the option, one the conf gave by the conf
// and its place there; status 1 either way, nothing on standard output. An option
// that puts right a bad value of the conf is taken.
TEST(ReportRefuses, AnOverrideIsNamedByItsOption) {
  const scratchFolder scratch;
  ASSERT_EQ(
      runIn(scratch.path, genBin(), {"--out", "data", "--objects", "30", "--sites", "10"}).status,
      0);
  // The generated conf with k 11 (value 5) or method 9 (value 7).
  const std::vector<std::string> conf = lines(readFile(scratch.path / "data" / "conf.txt"));
  // The index counts from 0 while the messages count values from 1, so value 5 is index 4. Each
  // line gets its line break back, the last one included.
  auto writeConfWith = [&](const char* name, size_t index, const char* value) {
    std::string text;
    for (size_t i = 0; i < conf.size(); ++i) text += (i == index ? value : conf[i]) + "\n";
    writeFile(scratch.path / "data" / name, text);
  };
  // With 10 sites, 11 is the first k above the range.
  writeConfWith("k11.conf", 4, "11");
  writeConfWith("method9.conf", 6, "9");
  // The same data without a conf: a value can then only be named by its option.
  const std::vector<std::string> files = {"--objects", "data/objects.txt", "--sites",
                                          "data/sites.txt"};
  // The end shared by each message about a bad method. The rows join it to their own beginning,
  // which is why message is a std::string here.
  const std::string codes =
      "the method codes are 1 and 2 (overlap table), 3 (apriori), 4 (plane sweep) and 5 "
      "(filter)";
  struct overrideCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;  // the whole of standard error
  };
  // The same k of 11 appears once as an option and once in a conf, and only the name in the
  // message differs. The row with -L 2 shows that overriding one value does not change how another
  // is named. The last two rows need the options applied before the values are checked, or the
  // conf's bad value would be refused first.
  const overrideCase cases[] = {
      {"-k beyond the sites",
       {"--conf", "data/conf.txt", "-k", "11"},
       1,
       "maxrnn-report: -k is 11; k must be between 1 and the number of sites (10)\n"},
      {"-k 0",
       {"--conf", "data/conf.txt", "-k", "0"},
       1,
       "maxrnn-report: -k is 0; k must be between 1 and the number of sites (10)\n"},
      {"-L 0",
       {"--conf", "data/conf.txt", "-L", "0"},
       1,
       "maxrnn-report: -L is 0; L must be at least 1\n"},
      {"--method 9",
       {"--conf", "data/conf.txt", "--method", "9"},
       1,
       "maxrnn-report: --method is 9; " + codes + "\n"},
      {"-L 0 with --objects", join(files, {"-L", "0"}), 1,
       "maxrnn-report: -L is 0; L must be at least 1\n"},
      {"--method 0 with --objects", join(files, {"--method", "0"}), 1,
       "maxrnn-report: --method is 0; " + codes + "\n"},
      {"the conf's own k",
       {"--conf", "data/k11.conf"},
       1,
       "maxrnn-report: data/k11.conf: value 5 (k) is 11; k must be between 1 and the number of "
       "sites (10)\n"},
      {"the conf's own k, -L given",
       {"--conf", "data/k11.conf", "-L", "2"},
       1,
       "maxrnn-report: data/k11.conf: value 5 (k) is 11; k must be between 1 and the number of "
       "sites (10)\n"},
      {"the conf's own method",
       {"--conf", "data/method9.conf"},
       1,
       "maxrnn-report: data/method9.conf: value 7 (method code) is 9; " + codes + "\n"},
      {"-k puts the conf's k right", {"--conf", "data/k11.conf", "-k", "3"}, 0, ""},
      {"--method puts the conf's method right",
       {"--conf", "data/method9.conf", "--method", "4"},
       0,
       ""},
  };
  for (const overrideCase& c : cases) {
    SCOPED_TRACE(c.name);
    const processResult run = runIn(scratch.path, reportBin(), c.args);
    EXPECT_EQ(run.status, c.status);
    // The whole text is compared, so an extra warning fails a row too; the rows with status 0
    // expect no words at all on standard error.
    EXPECT_EQ(run.err, c.message);
    // A run that succeeds prints its report on standard output, and what that holds is not the
    // concern of this test.
    if (c.status != 0) {
      EXPECT_EQ(run.out, "");
    }
  }
}

// Every companion program ends the same way: --help and --version with status 0 and
// their text on standard output; a missing, unknown or badly written option with
// status 1 and one line on standard error (CLI11 alone ends them with 104 to 109).
// Numbers are decimal as maxrnn reads them: CLI11 alone reads "0x10" as 16 and
// "010" as 8.
TEST(CompanionPrograms, StatusesOfHelpVersionAndBadOptions) {
  struct statusCase {
    const char* name;
    // A full path held by value, since the functions that give it return strings made at run time.
    std::string program;
    std::vector<std::string> args;
    int status;
    // Matched as a beginning only, so that "maxrnn-gen 1." fits each release numbered 1.x and a
    // help text may change after its first words.
    const char* out;  // what standard output begins with
    const char* err;  // the whole of standard error
  };
  const std::string plan = programPath("MAXRNN_PLAN", MAXRNN_PLAN_PATH);
  // These files are written for each row below, so that a row with a badly written number is
  // refused for the number and not for a missing file.
  const std::vector<std::string> files = {"--objects", "o.txt", "--sites", "s.txt"};
  // In "0x1p3" the C library would see a hexadecimal float, 8, and in "010" an octal 8; the row
  // for "010" needs status 0 and ten places in the output. That run succeeds and still has a line
  // on standard error, because only two places could win anything. The escape byte must come back
  // as the visible text \x1b, so that a terminal does not act on it.
  const statusCase cases[] = {
      {"plan --version", plan, {"--version"}, 0, "maxrnn-plan 1.", ""},
      {"report --version", reportBin(), {"--version"}, 0, "maxrnn-report 1.", ""},
      {"gen --version", genBin(), {"--version"}, 0, "maxrnn-gen 1.", ""},
      {"import --version", importBin(), {"--version"}, 0, "maxrnn-import 1.", ""},
      {"plan --help", plan, {"--help"}, 0, "Finds where new sites", ""},
      {"report --help", reportBin(), {"--help"}, 0, "Runs one maxrnn method", ""},
      {"gen --help", genBin(), {"--help"}, 0, "Writes a ready-to-run", ""},
      {"import --help", importBin(), {"--help"}, 0, "Converts the points", ""},
      {"plan without --objects",
       plan,
       {},
       1,
       "",
       "maxrnn-plan: --objects is required (see --help)\n"},
      {"plan, an unknown option", plan, join(files, {"--bogus"}), 1, "",
       "maxrnn-plan: The following argument was not expected: --bogus (see --help)\n"},
      {"plan, a missing file",
       plan,
       {"--objects", "none.txt", "--sites", "s.txt"},
       1,
       "",
       "maxrnn-plan: --objects: File does not exist: none.txt (see --help)\n"},
      {"plan --places 0x10", plan, join(files, {"--places", "0x10"}), 1, "",
       "maxrnn-plan: --places: \"0x10\" is not a decimal whole number (see --help)\n"},
      {"plan -k 1e0", plan, join(files, {"-k", "1e0"}), 1, "",
       "maxrnn-plan: -k: \"1e0\" is not a decimal whole number (see --help)\n"},
      {"plan --places 010 is ten, not eight", plan, join(files, {"--places", "010"}), 0,
       "Mode: 10 new sites", "maxrnn-plan: --places 10: stopped after 2, nothing is left to win\n"},
      {"plan --separation 0x1p3", plan,
       join(files, {"--alternatives", "2", "--separation", "0x1p3"}), 1, "",
       "maxrnn-plan: --separation: \"0x1p3\" is not a decimal number (see --help)\n"},
      {"plan --max-radius 1.5.", plan, join(files, {"--max-radius", "1.5."}), 1, "",
       "maxrnn-plan: --max-radius: \"1.5.\" is not a decimal number (see --help)\n"},
      {"plan, a control byte in a value", plan, join(files, {"--places", "1\x1b[2J"}), 1, "",
       "maxrnn-plan: --places: \"1\\x1b[2J\" is not a decimal whole number (see --help)\n"},
      {"report without input",
       reportBin(),
       {},
       1,
       "",
       "maxrnn-report: give --conf FILE, or --objects FILE and --sites FILE (see --help)\n"},
      {"report -L 0x3", reportBin(), join(files, {"-L", "0x3"}), 1, "",
       "maxrnn-report: -L: \"0x3\" is not a decimal whole number (see --help)\n"},
      {"gen without --out", genBin(), {}, 1, "", "maxrnn-gen: --out is required (see --help)\n"},
      {"gen --seed -5, not 2^64 - 5",
       genBin(),
       {"--out", "g", "--seed", "-5"},
       1,
       "",
       "maxrnn-gen: --seed: \"-5\" is not a whole number of 0 or more (see --help)\n"},
      {"gen --objects 0x5",
       genBin(),
       {"--out", "g", "--objects", "0x5"},
       1,
       "",
       "maxrnn-gen: --objects: \"0x5\" is not a decimal whole number (see --help)\n"},
      {"import without --sites",
       importBin(),
       {"--objects", "o.csv", "--out", "i"},
       1,
       "",
       "maxrnn-import: --sites is required (see --help)\n"},
  };
  for (const statusCase& c : cases) {
    SCOPED_TRACE(c.name);
    const scratchFolder scratch;
    // Three objects and two sites, each line an identifier, x and y. That is enough for the one
    // row that runs to its end, --places 010; the others stop at their options.
    writeFile(scratch.path / "o.txt", "1 0 0\n2 1 0\n3 5 5\n");
    writeFile(scratch.path / "s.txt", "1 0 1\n2 6 5\n");
    const processResult run = runIn(scratch.path, c.program, c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // rfind with position 0 can match only at the very start, which makes this a test for a
    // prefix. An empty c.out is a prefix of any text.
    EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << run.out;
    EXPECT_EQ(run.err, c.err);
    // "g" is the --out folder of the gen rows with a bad number: options have to be refused before
    // a folder is made.
    EXPECT_FALSE(fs::exists(scratch.path / "g"));
  }
}

}  // namespace
}  // namespace maxrnn::tools::testing
