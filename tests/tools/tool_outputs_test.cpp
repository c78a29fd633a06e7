// What the companion programs write, when writing goes wrong: standard output or a
// file on a full device ends with status 1 and a message; a write cut short leaves
// the previous files byte for byte and no temporary file; a link at an output is
// replaced, not followed; an output that is one of the inputs or another output is
// refused before anything is written.
#include <gtest/gtest.h>

#include <map>

#include "tool_helpers.h"

namespace maxrnn::tools::testing {
namespace {

// Every entry of a folder with its content (a link as "-> target"), to compare a
// folder before and after a program.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  // Only the folder's own entries are read. A subfolder becomes "<folder>" whatever it holds, so a
  // change inside one needs a snapshot of its own. The map is keyed by name, so the order in which
  // directory_iterator yields entries has no effect on a comparison.
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // The link test must come first because is_regular_file() follows links: a link to a file
    // would be recorded with its target's content, and swapping it for a real file of the same
    // content would go unseen.
    if (entry.is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      entries[name] = readFile(entry.path());
    } else {
      entries[name] = "<folder>";
    }
  }
  return entries;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A scratch folder with a generated folder "data" and two lon/lat files.
struct toolScratch {
  // Members are initialised in the order they are declared and path is copied from scratch.path,
  // so scratch must stay above it.
  scratchFolder scratch;
  fs::path path = scratch.path;
  toolScratch() {
    // ASSERT_EQ returns from a void function and cannot be used in a constructor, so a failed
    // generation is recorded here and the test body still runs.
    EXPECT_EQ(
        runIn(path, genBin(), {"--out", "data", "--objects", "200", "--sites", "20", "--seed", "3"})
            .status,
        0);
    std::string cities = "name,lon,lat\n", airports = "name,lon,lat\n";
    // Forty points in 8 columns and 5 rows: i % 8 is the column and the integer division i / 8 the
    // row. The last one, i = 39, is column 7 of row 4: longitude -97.9, latitude 41.
    for (int i = 0; i < 40; ++i) {
      cities += "city" + std::to_string(i) + "," + std::to_string(-100 + (i % 8) * 0.3) + "," +
                std::to_string(40 + (i / 8) * 0.25) + "\n";
    }
    // The sites run from longitude -100.1 to -97.85 and alternate between latitudes 40.2 and 40.8,
    // so they cover the same region as the cities.
    for (int j = 0; j < 10; ++j) {
      airports += "airport" + std::to_string(j) + "," + std::to_string(-100.1 + j * 0.25) + "," +
                  std::to_string(40.2 + (j % 2) * 0.6) + "\n";
    }
    writeFile(path / "cities.csv", cities);
    writeFile(path / "airports.csv", airports);
  }
};

struct programCase {
  const char* name;
  // A key for binaryOf, not a path; the standard output test also builds the expected "maxrnn-..."
  // prefix of the message from it.
  const char* program;  // "gen", "import", "report" or "plan"
  std::vector<std::string> args;
};

// The last return takes every key not tested above it, "report" included, so a further program
// needs its own line here or its rows would run the report.
std::string binaryOf(const std::string& program) {
  if (program == "gen") return genBin();
  if (program == "import") return importBin();
  if (program == "plan") return programPath("MAXRNN_PLAN", MAXRNN_PLAN_PATH);
  return reportBin();
}

// Both files are written by toolScratch and named relative to its folder, so a run with these
// arguments has to be started there.
const std::vector<std::string> kImportArgs = {"--objects", "cities.csv", "--sites", "airports.csv"};

// The first list is taken by value: the insertion changes a copy, and a shared list such as
// kImportArgs stays the same for the next row.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ToolOutputs, StandardOutputOnAFullDeviceFails) {
  // On Linux each write to /dev/full fails with ENOSPC, which gives the "No space left on device"
  // text expected below. GTEST_SKIP returns from the test, so no row runs where the device is
  // missing.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const programCase cases[] = {
      {"gen", "gen", {"--out", "g", "--objects", "5", "--sites", "2"}},
      {"gen --help", "gen", {"--help"}},
      {"import", "import", join(kImportArgs, {"--out", "i"})},
      {"report", "report", {"--conf", "data/conf.txt"}},
      {"report --check --geojson",
       "report",
       {"--conf", "data/conf.txt", "--check", "--geojson", "r.geojson"}},
      {"report --help", "report", {"--help"}},
  };
  for (const programCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, so that files written by one program cannot change the result of
    // the next.
    const toolScratch s;
    const std::string program = binaryOf(c.program);
    // The same run to /dev/null succeeds: the full device alone fails it.
    EXPECT_EQ(runWith(s.path, program, c.args, {.standardOutput = "/dev/null"}).status, 0);
    // This run starts in the folder the first one used, so the gen and import rows that write
    // files meet their own earlier output and have to accept it.
    const processResult full = runWith(s.path, program, c.args, {.standardOutput = "/dev/full"});
    EXPECT_EQ(full.status, 1);
    // The prefix comes from c.program and not from c.name: the row "gen --help" also expects
    // "maxrnn-gen: standard output: ...".
    EXPECT_TRUE(contains(full.err, "maxrnn-" + std::string(c.program) +
                                       ": standard output: cannot be written (No space left on "
                                       "device)"))
        << full.err;
  }
}

TEST(ToolOutputs, AWrittenFileOnAFullDeviceFails) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  struct fileCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    // gen and import choose file names inside their --out folder, so the device cannot be named
    // there as it can for --svg; a link with the file's name brings it in. The expected message
    // needs the write to go through that link to the device, unlike the links to ordinary paths in
    // LinksAtTheOutputsAreReplacedNotFollowed.
    const char* linkedToFull;  // a file of the output folder, linked to /dev/full first
    const char* message;
    // Rows that stop at the message get null from this default and skip the check for leftovers.
    const char* notLeft = nullptr;  // an output of the same run, written before the failure
  };
  const fileCase cases[] = {
      {"report --svg",
       "report",
       {"--conf", "data/conf.txt", "--svg", "/dev/full"},
       nullptr,
       "/dev/full: cannot be written (No space left on device)"},
      {"report --geojson",
       "report",
       {"--conf", "data/conf.txt", "--geojson", "/dev/full"},
       nullptr,
       "/dev/full: cannot be written (No space left on device)"},
      {"report --run-log",
       "report",
       {"--conf", "data/conf.txt", "--run-log", "/dev/full"},
       nullptr,
       "/dev/full: the run log cannot be written (No space left on device)"},
      {"gen, the object file",
       "gen",
       {"--out", "out", "--objects", "50"},
       "objects.txt",
       "out/objects.txt: cannot be written (No space left on device)"},
      {"import, the site names", "import", join(kImportArgs, {"--out", "out"}), "sites.names.tsv",
       "out/sites.names.tsv: cannot be written (No space left on device)"},
      {"import, projection.json", "import", join(kImportArgs, {"--out", "out"}), "projection.json",
       "out/projection.json: cannot be written (No space left on device)"},
      // A run's outputs come as one set: the ones that were fine are not left behind.
      {"plan --json before a full --svg",
       "plan",
       {"--objects", "data/objects.txt", "--sites", "data/sites.txt", "--json", "p.json", "--svg",
        "/dev/full"},
       nullptr,
       "/dev/full: cannot be written (No space left on device)",
       "p.json"},
      {"report --geojson before a full --svg",
       "report",
       {"--conf", "data/conf.txt", "--geojson", "r.geojson", "--svg", "/dev/full"},
       nullptr,
       "/dev/full: cannot be written (No space left on device)",
       "r.geojson"},
  };
  for (const fileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const toolScratch s;
    // The folder has to exist before the program starts, since the link must already be in the
    // place of the file to be written.
    if (c.linkedToFull != nullptr) {
      fs::create_directory(s.path / "out");
      fs::create_symlink("/dev/full", s.path / "out" / c.linkedToFull);
    }
    const processResult run = runIn(s.path, binaryOf(c.program), c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, c.message)) << run.err;
    // A program that published its output by renaming a temporary file onto this path would, given
    // the rights, replace the device node itself with an ordinary file.
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    // In these rows a first output has nothing wrong with it and only the second goes to the
    // device. The first must be missing afterwards, and so must any temporary file it was prepared
    // in.
    if (c.notLeft != nullptr) {
      EXPECT_FALSE(fs::exists(s.path / c.notLeft)) << c.notLeft;
      EXPECT_EQ(folderNames(s.path).size(), 3u) << "a temporary file was left";  // data, 2 csv
    }
    // The link was there before the run, so its name alone is what an untouched folder lists.
    if (c.linkedToFull != nullptr) {
      // The files of a folder are all complete before any is renamed: none of them
      // arrives when one cannot be written.
      EXPECT_EQ(folderNames(s.path / "out"), std::vector<std::string>{c.linkedToFull});
    }
  }
}

// A file-size limit cuts every write short after 4 KiB: each program fails with the
// reason, and the folder it writes to is as it was, byte for byte.
TEST(ToolOutputs, AWriteCutShortLeavesThePreviousFiles) {
  struct limitCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    // The rows that write to "fresh/out" use ".", the scratch folder itself: a "fresh" left behind
    // would then appear in the snapshot as a new entry.
    const char* folder;  // the folder written to, relative to the scratch folder
  };
  // A row is meaningful only if its run writes some file of more than 4096 bytes; a smaller output
  // would fit under the limit and the run would end with status 0.
  const limitCase cases[] = {
      {"report --svg", "report", {"--conf", "data/conf.txt", "--svg", "data/picture.svg"}, "data"},
      {"report --geojson --check",
       "report",
       {"--conf", "data/conf.txt", "--check", "--geojson", "data/report.geojson", "-L", "20"},
       "data"},
      // GDAL writes into memory; the copy to disc is checked as every other file.
      {"report --out GeoPackage",
       "report",
       {"--conf", "data/conf.txt", "--out", "data/report.gpkg"},
       "data"},
      {"plan --out Shapefile",
       "plan",
       {"--objects", "data/objects.txt", "--sites", "data/sites.txt", "--out", "data/plan.shp"},
       "data"},
      {"gen over an older folder",
       "gen",
       {"--out", "data", "--objects", "2000", "--sites", "30", "--seed", "9"},
       "data"},
      {"import over an older folder",
       "import",
       {"--objects", "data/objects.txt", "--sites", "airports.csv", "--out", "data"},
       "data"},
      // A failed run leaves no folder behind that it created.
      {"import into a new folder",
       "import",
       {"--objects", "data/objects.txt", "--sites", "airports.csv", "--out", "fresh/out"},
       "."},
      {"gen into a new folder", "gen", {"--out", "fresh/out", "--objects", "2000"}, "."},
  };
  for (const limitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const toolScratch s;
    // The first two rows write to these paths, so there is an older file to lose. Its content is
    // short and fixed, and a truncated or partly replaced file differs from it.
    writeFile(s.path / "data" / "picture.svg", "<svg>older</svg>\n");
    writeFile(s.path / "data" / "report.geojson", "{}\n");
    std::vector<std::string> args = c.args;
    // The import rows name data/objects.txt only to hold the place. args[1] is the value after
    // --objects, so such a row has to begin with that option.
    if (std::string(c.program) == "import") {
      // The objects as lon/lat, long enough to pass the limit.
      std::string many = "lon,lat\n";
      // A grid of 20 by 20 points, 0.05 degrees apart. In the latitude, i / 20 is an integer
      // division done before the multiplication: i = 399 gives row 19 and latitude 40.95, and
      // column 19 gives longitude -99.05.
      for (int i = 0; i < 400; ++i) {
        many += std::to_string(-100 + (i % 20) * 0.05) + "," + std::to_string(40 + i / 20 * 0.05) +
                "\n";
      }
      writeFile(s.path / "many.csv", many);
      args[1] = "many.csv";
    }
    // Taken after many.csv is written: the "." rows look at the scratch folder, where the new
    // input would otherwise count as a change made by the program.
    const auto before = snapshot(s.path / c.folder);
    const processResult run =
        runWith(s.path, binaryOf(c.program), args, {.standardOutput = "", .fileSizeLimit = 4096});
    EXPECT_EQ(run.status, 1);
    // "File too large" is the text of EFBIG. A POSIX process gets that error from a write past its
    // limit only if the signal SIGXFSZ does not end it first, so this also shows that the program
    // lived to report the failure.
    EXPECT_TRUE(contains(run.err, "cannot be written (File too large)")) << run.err;
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both maps on a failure, with the
    // content of each file in them.
    EXPECT_TRUE(snapshot(s.path / c.folder) == before) << "the folder changed";
    // Without the limit the same run succeeds: the limit alone failed it.
    EXPECT_EQ(runIn(s.path, binaryOf(c.program), args).status, 0);
  }
}

TEST(ToolOutputs, LinksAtTheOutputsAreReplacedNotFollowed) {
  const toolScratch s;
  writeFile(s.path / "precious.txt", "keep\n");
  // A relative link is resolved from the folder that holds it, so both targets lie in the scratch
  // folder. One exists and the other does not: following the first would overwrite precious.txt,
  // following the second would create absent.txt.
  fs::create_symlink("../precious.txt", s.path / "data" / "picture.svg");
  fs::create_symlink("../absent.txt", s.path / "data" / "report.geojson");
  const processResult report = runIn(
      s.path, reportBin(),
      {"--conf", "data/conf.txt", "--svg", "data/picture.svg", "--geojson", "data/report.geojson"});
  ASSERT_EQ(report.status, 0) << report.err;
  // The same pair of links for gen, which has to meet them in a folder that is already there.
  fs::create_directory(s.path / "out");
  fs::create_symlink("../precious.txt", s.path / "out" / "objects.txt");
  fs::create_symlink("../absent.txt", s.path / "out" / "conf.txt");
  const processResult gen = runIn(s.path, genBin(), {"--out", "out", "--objects", "20"});
  ASSERT_EQ(gen.status, 0) << gen.err;
  for (const fs::path& output :
       {s.path / "data" / "picture.svg", s.path / "data" / "report.geojson",
        s.path / "out" / "objects.txt", s.path / "out" / "conf.txt"}) {
    // Both checks are needed: is_regular_file follows links, so a surviving link to precious.txt
    // would pass the second one, while is_symlink looks at the entry itself.
    EXPECT_FALSE(fs::is_symlink(output)) << output;
    EXPECT_TRUE(fs::is_regular_file(output)) << output;
  }
  // The new picture must have arrived at the output's own path; the two checks after it show that
  // neither target was touched.
  EXPECT_TRUE(contains(readFile(s.path / "data" / "picture.svg"), "<svg"));
  EXPECT_EQ(readFile(s.path / "precious.txt"), "keep\n");
  EXPECT_FALSE(fs::exists(s.path / "absent.txt"));
}

TEST(ToolOutputs, AnOutputThatIsAnInputOrAnotherOutputIsRefused) {
  // Row i belongs to expected[i], so a row added, moved or removed here needs the same change
  // there. The loop takes its length from this array.
  const programCase cases[] = {
      {"--svg is the object file",
       "report",
       {"--conf", "data/conf.txt", "--svg", "data/objects.txt"}},
      {"--geojson is the conf",
       "report",
       {"--conf", "data/conf.txt", "--geojson", "data/conf.txt"}},
      {"--run-log is the site file",
       "report",
       {"--objects", "data/objects.txt", "--sites", "data/sites.txt", "--run-log",
        "data/./sites.txt"}},
      {"--svg is the names file",
       "report",
       {"--conf", "data/conf.txt", "--svg", "data/objects.names.tsv"}},
      {"--svg is the projection file",
       "report",
       {"--conf", "data/conf.txt", "--projection", "data/p.json", "--svg", "data/p.json"}},
      {"--svg and --geojson",
       "report",
       {"--conf", "data/conf.txt", "--svg", "x.svg", "--geojson", "./x.svg"}},
      {"--run-log and --svg",
       "report",
       {"--conf", "data/conf.txt", "--run-log", "data/../x.log", "--svg", "x.log"}},
      {"gen: the object file is conf.txt", "gen", {"--out", "out", "--objects-file", "conf.txt"}},
      {"gen: one file for both sets",
       "gen",
       {"--out", "out", "--objects-file", "a.txt", "--sites-file", "a.txt"}},
      {"import: the object file is --objects", "import",
       join(kImportArgs, {"--out", ".", "--objects-file", "cities.csv"})},
      {"import: one names file for both sets", "import",
       join(kImportArgs, {"--out", "out", "--objects-file", "a.txt", "--sites-file", "a.dat"})},
      {"import: the site file is projection.json", "import",
       join(kImportArgs, {"--out", "out", "--sites-file", "projection.json"})},
      // A Shapefile is several files: its .prj and .dbf are checked too.
      {"--out Shapefile whose .prj is the projection file",
       "report",
       {"--conf", "data/conf.txt", "--projection", "data/p.prj", "--out", "data/p.shp"}},
      {"plan --out Shapefile whose .dbf is the weights",
       "plan",
       {"--objects", "data/objects.txt", "--sites", "data/sites.txt", "--weights", "data/w.dbf",
        "--out", "data/w.shp"}},
  };
  // Paths are quoted as they were given, though compared as files: "./x.svg" and "x.svg" clash. A
  // name the program derives is quoted in its derived form. For --out data/p.shp that is
  // data/p.prj, and a.txt and a.dat both lead to out/a.names.tsv, because the extension is dropped
  // before ".names.tsv" is added.
  const char* const expected[] = {
      "--svg \"data/objects.txt\" is the object file ",
      "--geojson \"data/conf.txt\" is --conf \"data/conf.txt\", an input",
      "--run-log \"data/./sites.txt\" is the site file \"data/sites.txt\", an input",
      "--svg \"data/objects.names.tsv\" is the object names file ",
      "--svg \"data/p.json\" is the projection file \"data/p.json\", an input",
      "--geojson \"./x.svg\" and --svg \"x.svg\" are one file",
      "--run-log \"data/../x.log\" and --svg \"x.log\" are one file",
      "conf.txt \"out/conf.txt\" and --objects-file \"out/conf.txt\" are one file",
      "--objects-file \"out/a.txt\" and --sites-file \"out/a.txt\" are one file",
      "--objects-file \"./cities.csv\" is --objects \"cities.csv\", an input",
      "the object names file \"out/a.names.tsv\" and the site names file \"out/a.names.tsv\" are "
      "one file",
      "--sites-file \"out/projection.json\" and projection.json \"out/projection.json\" are one "
      "file",
      "--out \"data/p.prj\" is the projection file \"data/p.prj\", an input",
      "--out \"data/w.dbf\" is --weights \"data/w.dbf\", an input",
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const programCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const toolScratch s;
    // The inputs named by the rows must exist and be well formed, so that the clash of paths is
    // the one reason to refuse.
    writeFile(s.path / "data" / "objects.names.tsv", "0\tfirst\n");
    writeFile(s.path / "data" / "p.json",
              R"({"projection": "equirectangular", "lon0": 0, "lat0": 0})");
    fs::copy_file(s.path / "data" / "p.json", s.path / "data" / "p.prj");
    std::string weights;
    // One weight for each of the 200 objects toolScratch generates. This i hides the row index
    // only inside the loop; expected[i] below uses the outer one.
    for (int i = 0; i < 200; ++i) weights += "1\n";
    writeFile(s.path / "data" / "w.dbf", weights);
    const auto before = snapshot(s.path);
    // The snapshot of the scratch folder shows "data" only as "<folder>", so its files need a
    // second one.
    const auto dataBefore = snapshot(s.path / "data");
    const processResult run = runIn(s.path, binaryOf(c.program), c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, expected[i])) << run.err;
    EXPECT_TRUE(contains(run.err, "nothing was written")) << run.err;
    // This also catches an "out" folder created before the refusal, which would be a new entry.
    EXPECT_TRUE(snapshot(s.path) == before) << "something was written";
    EXPECT_TRUE(snapshot(s.path / "data") == dataBefore) << "something was written in data";
  }
}

// Runs side by side writing the same multi-file outputs leave the whole set of one
// of them, never a mix: each publishes its files under a lock on their folder.
TEST(ToolOutputs, RunsSideBySideLeaveOneWholeSet) {
  const toolScratch s;
  // Each program is started in its own folder, "one" or "two", which is why the paths in argsFor
  // go up one level first. Only "shared" is written by both.
  fs::create_directories(s.path / "one");
  fs::create_directories(s.path / "two");
  fs::create_directories(s.path / "shared");
  // A second data set of another size and seed, so that the two runs have different results to
  // write.
  ASSERT_EQ(runIn(s.path, genBin(), {"--out", "other", "--objects", "300", "--seed", "8"}).status,
            0);
  const auto argsFor = [](const char* data) {
    return std::vector<std::string>{"--objects", std::string("../") + data + "/objects.txt",
                                    "--sites",   std::string("../") + data + "/sites.txt",
                                    "--places",  "3",
                                    "--out",     "../shared/x.shp",
                                    "--json",    "../shared/x.json"};
  };
  const std::string plan = binaryOf("plan");
  // What each run writes when nothing disturbs it: alone[0] from "data", alone[1] from "other".
  // The trials are compared with these two, so the same input has to give the same bytes each
  // time.
  std::map<std::string, std::string> alone[2];
  for (int r = 0; r < 2; ++r) {
    ASSERT_EQ(
        runIn(s.path / (r == 0 ? "one" : "two"), plan, argsFor(r == 0 ? "data" : "other")).status,
        0);
    alone[r] = snapshot(s.path / "shared");
    // Emptied between the runs, or the second snapshot could hold files of the first.
    fs::remove_all(s.path / "shared");
    fs::create_directories(s.path / "shared");
  }
  // With equal results a mix could not be told from a whole set, and the trials would prove
  // nothing.
  ASSERT_NE(alone[0], alone[1]);
  // Whether two runs collide depends on timing, so one trial may show nothing. "shared" is not
  // emptied between trials: from the second on, the runs replace a set that is already there.
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    // Both are started before either is waited for, so that their writing can overlap.
    const startedRun first = startIn(s.path / "one", plan, argsFor("data"));
    const startedRun second = startIn(s.path / "two", plan, argsFor("other"));
    EXPECT_EQ(finishRun(first).status, 0);
    EXPECT_EQ(finishRun(second).status, 0);
    // Equality with a whole snapshot also rules out extra entries: a lock file or temporary file
    // left in the folder would match neither set.
    const auto left = snapshot(s.path / "shared");
    EXPECT_TRUE(left == alone[0] || left == alone[1]) << "a mix of both runs";
  }
}

}  // namespace
}  // namespace maxrnn::tools::testing
