// Files that are not regular (a FIFO, a device) are read as streams through a
// bounded window; files that exist but cannot be opened say why; names are shown
// with their control bytes escaped; and the program's coordinates stay within the
// bound whose squares single precision holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "input/config.h"
#include "input/error.h"
#include "input/textReader.h"

namespace maxrnn {
namespace {

namespace fs = std::filesystem;

struct scratchFolder {
  fs::path path;
  scratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "maxrnn-stream-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~scratchFolder() { fs::remove_all(path); }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(path / name, std::ios::binary) << text;
    return (path / name).string();
  }
};

// A FIFO whose writer thread sends text in pieces of the given size, then holds it
// open until the reader is done: nothing may wait for the end of the stream.
struct fedFifo {
  std::string path;
  std::thread writer;
  std::chrono::steady_clock::time_point closeAt;

  fedFifo(const scratchFolder& folder, std::string text, size_t piece)
      : path((folder.path / "fifo").string()) {
    // A reader that stops early closes the FIFO under the writer.
    signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    writer = std::thread([this, text = std::move(text), piece] {
      const int fd = open(path.c_str(), O_WRONLY);
      if (fd < 0) return;
      for (size_t at = 0; at < text.size(); at += piece) {
        const size_t length = std::min(piece, text.size() - at);
        if (::write(fd, text.data() + at, length) < 0) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      close(fd);
    });
  }
  ~fedFifo() { writer.join(); }
};

std::string refusalOf(const std::function<void()>& call, bool* onStdout = nullptr,
                      std::string* reason = nullptr) {
  try {
    call();
  } catch (const fileOpenError& error) {
    // Its fixed line goes to standard output by its kind.
    if (onStdout != nullptr) *onStdout = true;
    if (reason != nullptr) *reason = error.reason;
    return error.what();
  } catch (const inputError& error) {
    if (onStdout != nullptr)
      *onStdout = (dynamic_cast<const fixedMessageError*>(&error) != nullptr);
    return error.what();
  }
  return "";
}

std::string randomPoints(int count) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> value(-99999, 99999);
  std::ostringstream text;
  for (int i = 0; i < count; ++i) {
    text << value(random) << (i % 3 == 0 ? "\n" : "\t") << value(random) / 100.0 << "  "
         << value(random) / 7.0 << (i % 5 == 0 ? "\r\n\n" : "\n");
  }
  return text.str();
}

void expectSamePoints(const pointList& got, const pointList& want) {
  ASSERT_EQ(got.items.size(), want.items.size());
  for (size_t i = 0; i < want.items.size(); ++i) {
    EXPECT_EQ(got.items[i].id, want.items[i].id) << i;
    EXPECT_EQ(got.items[i].label, want.items[i].label) << i;
    EXPECT_EQ(got.items[i].coords, want.items[i].coords) << i;
  }
}

// Values cut at every kind of place (a piece of one byte, of a few, of a window
// and a half) are joined again exactly, lines counted as in the regular file.
TEST(StreamedFile, GivesThePointsOfTheRegularFileWhereverThePiecesEnd) {
  const std::string text = randomPoints(3000);
  for (const size_t piece : {size_t{1}, size_t{7}, size_t{4093}, (size_t{1} << 16) + 17}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    scratchFolder folder;
    pointList regular;
    readDataSet(regular, 3000, 2, 5, folder.write("points.txt", text));
    const fedFifo fifo(folder, text, piece);
    pointList streamed;
    readDataSet(streamed, 3000, 2, 5, fifo.path);
    expectSamePoints(streamed, regular);
  }
}

TEST(StreamedFile, ReportsTheLineOfABadValueAsTheRegularFileDoes) {
  const std::string text = randomPoints(500) + "\n\n7 1.5 oops\n";
  scratchFolder folder;
  const std::string path = folder.write("points.txt", text);
  pointList list;
  const std::string regular = refusalOf([&] { readDataSet(list, 600, 2, 0, path); });
  const fedFifo fifo(folder, text, 5);
  std::string streamed = refusalOf([&] { readDataSet(list, 600, 2, 0, fifo.path); });
  ASSERT_EQ(streamed.rfind(fifo.path + ": ", 0), 0u) << streamed;
  EXPECT_EQ(streamed.substr(fifo.path.size()), regular.substr(path.size()));
}

TEST(StreamedFile, ADeviceWithoutEndIsRefusedAtItsFirstValue) {
  pointList list;
  const auto begin = std::chrono::steady_clock::now();
  std::string zeros;
  for (int i = 0; i < 40; ++i) zeros += "\\x00";
  EXPECT_EQ(refusalOf([&] { readDataSet(list, 5, 2, 0, "/dev/zero"); }),
            "/dev/zero: line 1: the label of point 1 (of 5) is \"" + zeros +
                "...\" (more than 1048576 characters); expected a whole decimal number within 32 "
                "bits");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
}

// A regular file holds a value of any length; a stream holds one up to its window.
TEST(StreamedFile, AValueLongerThanTheWindowIsClipped) {
  const std::string longZero = "0." + std::string(kMaxStreamedValue + 10, '0');
  const std::string text = "1 " + longZero + " 2\n";
  scratchFolder folder;
  pointList regular;
  readDataSet(regular, 1, 2, 0, folder.write("points.txt", text));
  EXPECT_EQ(regular.items[0].coords[0], 0.0f);
  const fedFifo fifo(folder, text, 1 << 15);
  pointList streamed;
  EXPECT_EQ(refusalOf([&] { readDataSet(streamed, 1, 2, 0, fifo.path); }),
            fifo.path + ": line 1: coordinate 1 of point 1 (of 1) is \"" + longZero.substr(0, 40) +
                "...\" (more than " + std::to_string(kMaxStreamedValue) +
                " characters); expected a decimal number");
}

TEST(StreamedFile, AConfigurationMayComeThroughAFifo) {
  scratchFolder folder;
  const std::string objects = folder.write("o.txt", "1 0 0\n2 3 4\n");
  const std::string sites = folder.write("p.txt", "3 1 1\n");
  const std::string conf =
      "2 1 " + objects + " " + sites + " 1 1 2 1 2 2 1 0 d q\nanything after it\n";
  const fedFifo fifo(folder, conf, 3);
  const config cfg = readConfig(fifo.path);
  EXPECT_EQ(cfg.oList.items.size(), 2u);
  EXPECT_EQ(cfg.pList.items.size(), 1u);
  EXPECT_EQ(cfg.rtreeConf.queryFileName, "q");
}

// --- files that exist but cannot be opened ---

struct openCase {
  const char* name;
  std::function<std::string(const scratchFolder&)> make;  // the path to read
  const char* reason;                                     // strerror; empty: a missing file
};

TEST(OpenFailure, TheFixedMessageStaysAndTheReasonFollows) {
  const openCase cases[] = {
      {"missing", [](const scratchFolder& f) { return (f.path / "none.txt").string(); }, ""},
      {"loop",
       [](const scratchFolder& f) {
         fs::create_symlink("loop.txt", f.path / "loop.txt");
         return (f.path / "loop.txt").string();
       },
       "Too many levels of symbolic links"},
      {"long", [](const scratchFolder& f) { return (f.path / std::string(300, 'x')).string(); },
       "File name too long"},
      {"notFolder",
       [](const scratchFolder& f) { return f.write("plain.txt", "1") + "/inside.txt"; },
       "Not a directory"},
  };
  for (const openCase& c : cases) {
    SCOPED_TRACE(c.name);
    scratchFolder folder;
    const std::string path = c.make(folder);
    pointList list;
    bool onStdout = false;
    std::string reason;
    EXPECT_EQ(refusalOf([&] { readDataSet(list, 1, 2, 0, path); }, &onStdout, &reason),
              "File " + path + " does not exist!");
    EXPECT_TRUE(onStdout);
    EXPECT_EQ(reason,
              *c.reason == '\0' ? "" : path + ": the file cannot be opened (" + c.reason + ")");
  }
}

TEST(OpenFailure, APermissionDeniedSaysSo) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  scratchFolder folder;
  const std::string path = folder.write("secret.txt", "1 2 3\n");
  fs::permissions(path, fs::perms::none);
  pointList list;
  std::string reason;
  refusalOf([&] { readDataSet(list, 1, 2, 0, path); }, nullptr, &reason);
  EXPECT_EQ(reason, path + ": the file cannot be opened (Permission denied)");
}

// Messages carry names as they are, for callers that compare them; the program
// shows them through escapeControlBytes, as quoted values always are.
TEST(OpenFailure, ControlBytesInANameAreEscapedForTheTerminal) {
  scratchFolder folder;
  const std::string name = "a\x1b]0;title\x07\x7f.txt";
  const std::string path = folder.write(name, "1 2 x\n");
  pointList list;
  const std::string message = refusalOf([&] { readDataSet(list, 1, 2, 0, path); });
  EXPECT_EQ(message,
            path + ": line 1: coordinate 2 of point 1 (of 1) is \"x\"; expected a decimal number");
  EXPECT_EQ(escapeControlBytes(message),
            (folder.path / "a\\x1b]0;title\\x07\\x7f.txt").string() +
                ": line 1: coordinate 2 of point 1 (of 1) is \"x\"; expected a decimal number");
  EXPECT_EQ(escapeControlBytes(refusalOf([&] { readDataSet(list, 1, 2, 0, path + "\n"); })),
            "File " + escapeControlBytes(path) + "\\x0a does not exist!");
  EXPECT_EQ(escapeControlBytes(std::string("tab\there\0", 9)), "tab\\x09here\\x00");
  EXPECT_EQ(escapeControlBytes("plain name.txt"), "plain name.txt");
}

// --- the program's coordinates ---

TEST(CoordinateBound, HoldsTheProgramsCoordinatesWithinSquaresThatFloatHolds) {
  struct boundCase {
    const char* text;
    bool accepted;
  };
  const boundCase cases[] = {
      {"1 1e18 -1e18\n", true}, {"1 0 999999999999999999\n", true},
      {"1 1.1e18 0\n", false},  {"1 0 -2e18\n", false},
      {"1 1e20 0\n", false},    {"1 3.4028235e38 0\n", false},
  };
  for (const boundCase& c : cases) {
    SCOPED_TRACE(c.text);
    scratchFolder folder;
    const std::string path = folder.write("points.txt", c.text);
    pointList list;
    const std::string message =
        refusalOf([&] { readDataSet(list, 1, 2, 0, path, kCoordinateBound); });
    EXPECT_EQ(message.empty(), c.accepted) << message;
    if (!c.accepted) {
      EXPECT_NE(message.find("; coordinates must lie within +-1e18, where their squares stay "
                             "within single precision"),
                std::string::npos)
          << message;
    }
    // The file format alone takes any finite single-precision value.
    EXPECT_EQ(refusalOf([&] { readDataSet(list, 1, 2, 0, path); }), "");
  }
}

TEST(CoordinateBound, TheProgramsDataFilesAreHeldToIt) {
  scratchFolder folder;
  const std::string objects = folder.write("o.txt", "1 0 0\n2 5e19 4\n");
  const std::string sites = folder.write("p.txt", "3 1 1\n");
  const std::string conf =
      folder.write("conf.txt", "2 1 " + objects + " " + sites + " 1 1 2 1 2 2 1 0 d q\n");
  config cfg = readConfigValues(conf);
  EXPECT_EQ(refusalOf([&] { readConfigData(cfg, kCoordinateBound); }),
            objects +
                ": line 2: coordinate 1 of point 2 (of 2) is \"5e19\"; coordinates must lie "
                "within +-1e18, where their squares stay within single precision");
  EXPECT_EQ(readConfig(conf).oList.items[1].coords[0], 5e19f);
}

// The values first, then dim, then the data: a wrong dim is named as itself even
// when the data files are missing or laid out for another dim.
TEST(ConfigValues, AreReadWithoutTheDataFiles) {
  scratchFolder folder;
  const std::string conf = folder.write("conf.txt", "4 2 none.txt none2.txt 1 7 2 3 9 3 4 0 d q\n");
  const config cfg = readConfigValues(conf);
  EXPECT_EQ(cfg.oList.remaining, 4);
  EXPECT_EQ(cfg.pList.remaining, 2);
  EXPECT_TRUE(cfg.oList.items.empty());
  EXPECT_EQ(cfg.L, 7);
  EXPECT_EQ(cfg.rtreeInfo.M, 9);
  EXPECT_EQ(refusalOf([&] { validateLayout(cfg, "conf.txt"); }),
            "conf.txt: value 10 (dim) is 3; dim must be 2");
  config two = cfg;
  two.rtreeConf.dim = 2;
  EXPECT_EQ(refusalOf([&] { validateLayout(two, "conf.txt"); }), "");
  EXPECT_EQ(refusalOf([&] { readConfigData(two); }), "File none.txt does not exist!");
}

}  // namespace
}  // namespace maxrnn
