// The companion programs' file writer and its checks: a target is replaced whole or
// left as it was (a failed write, a failed rename, an exception, a signal), a link
// at the target is replaced and never followed, devices are written in place; the
// comparison of inputs and outputs; the bound on JSON nesting.
#include "common/output_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <sstream>

#include "common/input/json_input.h"
#include "input/error.h"
#include "tool_helpers.h"

namespace maxrnn::tools::testing {
namespace {

std::string errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

TEST(OutputFile, ReplacesTheTargetWholeAndLeavesNothingBeside) {
  const scratchFolder scratch;
  const std::string path = (scratch.path / "a.txt").string();
  writeFileAtomically(path, "first\n");
  EXPECT_EQ(readFile(path), "first\n");
  {
    outputFile file(path);
    file.write("second, ");
    std::fprintf(file.stream(), "%d\n", 2);
    // Until the commit the target holds the previous file, whole.
    EXPECT_EQ(readFile(path), "first\n");
    file.commit();
  }
  EXPECT_EQ(readFile(path), "second, 2\n");
  EXPECT_EQ(folderNames(scratch.path), std::vector<std::string>{"a.txt"});
}

TEST(OutputFile, LinkAtTheTargetIsReplacedNotFollowed) {
  const scratchFolder scratch;
  writeFile(scratch.path / "precious.txt", "keep\n");
  fs::create_symlink("precious.txt", scratch.path / "to-precious.txt");
  fs::create_symlink("absent.txt", scratch.path / "dangling.txt");
  for (const char* link : {"to-precious.txt", "dangling.txt"}) {
    SCOPED_TRACE(link);
    writeFileAtomically((scratch.path / link).string(), "new\n");
    EXPECT_FALSE(fs::is_symlink(scratch.path / link));
    EXPECT_EQ(readFile(scratch.path / link), "new\n");
  }
  EXPECT_EQ(readFile(scratch.path / "precious.txt"), "keep\n");
  EXPECT_FALSE(fs::exists(scratch.path / "absent.txt"));
}

// Every way a write can end early leaves the previous file and no temporary one.
TEST(OutputFile, FailureLeavesThePreviousFile) {
  const scratchFolder scratch;
  const fs::path old = scratch.path / "old.txt";
  writeFile(old, "previous\n");
  // Not committed: an exception between the writes, say.
  {
    outputFile file(old.string());
    file.write("partial");
  }
  EXPECT_EQ(readFile(old), "previous\n");
  // A rename that fails: the target is a folder.
  fs::create_directory(scratch.path / "folder");
  const std::string renameError =
      errorOf([&]() { writeFileAtomically((scratch.path / "folder").string(), "text"); });
  EXPECT_NE(renameError.find("folder: cannot be written (Is a directory)"), std::string::npos)
      << renameError;
  // A folder that does not exist.
  const std::string missingError = errorOf(
      [&]() { writeFileAtomically((scratch.path / "missing" / "x.txt").string(), "text"); });
  EXPECT_NE(missingError.find("x.txt: cannot be written (No such file or directory)"),
            std::string::npos)
      << missingError;
  EXPECT_EQ(folderNames(scratch.path), (std::vector<std::string>{"folder", "old.txt"}));
  EXPECT_TRUE(fs::is_empty(scratch.path / "folder"));
}

// In a child process: writes beyond a file-size limit (an error, or the signal the
// limit raises) and the signals that end a program while it writes.
TEST(OutputFile, FailedWriteOrSignalInAChildLeavesThePreviousFile) {
  struct ending {
    const char* name;
    int signal;  // raised in the middle of the write; 0: none
    bool limit;  // a file-size limit of 4 KiB, then 64 KiB written
    bool ignoreXfsz;
    int expectedStatus;  // 128 + signal for a signal
  };
  const ending endings[] = {
      {"limit, write error", 0, true, true, 3},
      {"limit, SIGXFSZ", 0, true, false, 128 + SIGXFSZ},
      {"SIGTERM", SIGTERM, false, false, 128 + SIGTERM},
      {"SIGINT", SIGINT, false, false, 128 + SIGINT},
      {"SIGHUP", SIGHUP, false, false, 128 + SIGHUP},
      {"SIGPIPE", SIGPIPE, false, false, 128 + SIGPIPE},
  };
  for (const ending& e : endings) {
    SCOPED_TRACE(e.name);
    const scratchFolder scratch;
    const fs::path target = scratch.path / "result.txt";
    writeFile(target, "previous\n");
    const pid_t child = fork();
    if (child == 0) {
      if (e.limit) {
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        if (e.ignoreXfsz) signal(SIGXFSZ, SIG_IGN);
      }
      try {
        outputFile file(target.string());
        file.write(std::string(32768, 'x'));
        if (e.signal != 0) raise(e.signal);
        file.write(std::string(32768, 'y'));
        file.commit();
      } catch (const std::runtime_error& error) {
        _exit(std::string(error.what()).find("File too large") != std::string::npos ? 3 : 4);
      }
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const int ended = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    EXPECT_EQ(ended, e.expectedStatus);
    EXPECT_EQ(readFile(target), "previous\n");
    EXPECT_EQ(folderNames(scratch.path), std::vector<std::string>{"result.txt"});
  }
}

TEST(OutputFile, DevicesAreWrittenInPlace) {
  struct stat before {};
  ASSERT_EQ(stat("/dev/null", &before), 0);
  writeFileAtomically("/dev/null", "nothing\n");
  struct stat after {};
  ASSERT_EQ(stat("/dev/null", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_rdev, before.st_rdev);
  // Through a link too: the link stays, the device takes the text.
  const scratchFolder scratch;
  fs::create_symlink("/dev/null", scratch.path / "sink");
  writeFileAtomically((scratch.path / "sink").string(), "nothing\n");
  EXPECT_TRUE(fs::is_symlink(scratch.path / "sink"));
  if (fs::exists("/dev/full")) {
    const std::string error = errorOf([]() { writeFileAtomically("/dev/full", "lost\n"); });
    EXPECT_EQ(error, "/dev/full: cannot be written (No space left on device)");
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
}

TEST(OutputPaths, SameFileByInodeOrCanonicalPath) {
  const scratchFolder scratch;
  const fs::path folder = scratch.path;
  writeFile(folder / "data.txt", "1\n");
  fs::create_hard_link(folder / "data.txt", folder / "hard.txt");
  fs::create_symlink("data.txt", folder / "soft.txt");
  fs::create_directory(folder / "sub");
  writeFile(folder / "other.txt", "2\n");
  const std::string f = folder.string() + "/";
  struct pair {
    std::string a, b;
    bool same;
  };
  const pair pairs[] = {
      {f + "data.txt", f + "data.txt", true},      {f + "data.txt", f + "sub/../data.txt", true},
      {f + "data.txt", f + "hard.txt", true},      {f + "data.txt", f + "soft.txt", true},
      {f + "data.txt", f + "other.txt", false},    {f + "new.svg", f + "./new.svg", true},
      {f + "new.svg", f + "sub/../new.svg", true}, {f + "new.svg", f + "new.json", false},
      {f + "new.svg", f + "data.txt", false},
  };
  for (const pair& p : pairs) {
    EXPECT_EQ(sameFile(p.a, p.b), p.same) << p.a << " and " << p.b;
    EXPECT_EQ(sameFile(p.b, p.a), p.same) << p.b << " and " << p.a;
  }
  // A relative path and its absolute form, from the working folder.
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  EXPECT_TRUE(sameFile("new.svg", f + "new.svg"));
  EXPECT_TRUE(sameFile("new.svg", "./new.svg"));
  fs::current_path(previous);
}

TEST(OutputPaths, AnOutputThatIsAnInputOrAnotherOutputIsRefused) {
  const scratchFolder scratch;
  const std::string objects = (scratch.path / "objects.txt").string();
  writeFile(objects, "0\n1 2\n");
  const std::string svg = (scratch.path / "a.svg").string();
  EXPECT_NO_THROW(checkOutputsApart({{"--svg", svg}}, {{"the object file", objects}}));
  EXPECT_EQ(errorOf([&]() {
              checkOutputsApart({{"--svg", objects}}, {{"the object file", objects}});
            }),
            "--svg \"" + objects + "\" is the object file \"" + objects +
                "\", an input; nothing was written");
  EXPECT_EQ(
      errorOf([&]() {
        checkOutputsApart({{"--geojson", svg}, {"--svg", svg}}, {});
      }),
      "--geojson \"" + svg + "\" and --svg \"" + svg + "\" are one file; nothing was written");
  EXPECT_THROW(checkOutputsApart({{"--svg", objects}}, {{"x", objects}}), inputError);
}

std::string nested(int levels, const char* open, const char* middle, const char* close) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += open;
  text += middle;
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

TEST(JsonInput, NestingIsBoundedWhileParsing) {
  struct depthCase {
    int levels;
    const char* open;
    const char* middle;
    const char* close;
    bool read;
  };
  const depthCase cases[] = {
      {kMaxJsonDepth, "[", "1", "]", true},
      {kMaxJsonDepth, "{\"a\":", "null", "}", true},
      {kMaxJsonDepth + 1, "[", "", "]", false},
      {kMaxJsonDepth + 1, "{\"a\":", "null", "}", false},
      {100000, "[", "", "]", false},
      {100000, "{\"a\":", "null", "}", false},
      {100000, "[{\"p\":", "[]", "}]", false},
  };
  for (const depthCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.levels) + " levels of " + c.open);
    std::istringstream in(nested(c.levels, c.open, c.middle, c.close));
    const std::string error = errorOf([&]() { (void)json_parseBounded(in, "deep.json"); });
    EXPECT_EQ(error, c.read ? "" : "deep.json: nested deeper than 512 levels; not read");
  }
}

}  // namespace
}  // namespace maxrnn::tools::testing
