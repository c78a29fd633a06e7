// Fuzz entries for the two readers: the configuration reader on a "conf.txt" made
// of the fuzzer's bytes beside a few small data files, and the data-file reader on
// a file made of them. Both compare the reader with the model of reader_model.h:
// the same verdict (values or inputError), and on success the same values, bit for
// bit. The contract checks that follow reading are compared with their rules too.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/run.h"
#include "harness.h"
#include "input/config.h"
#include "input/error.h"
#include "reader_model.h"

namespace maxrnn::fuzz {
namespace {

// The data files beside every fuzzed "conf.txt": names the seeds use, with
// contents that cover the layouts the format allows.
const std::map<std::string, std::string>& configDataFiles() {
  static const std::map<std::string, std::string> files = {
      {"o.txt", "0\n1.5 2.5\n1\n-4 .25\n2 1e2 +5.\n3 0 0\n4 -0 7\n"},
      {"p.txt", "0 0 0\n1 10 -10\n2 3 4\n"},
      {"objects.txt", "1\n0 0\n2\n1 0\n3\n0.5 0.8\n4\n10 10\n5\n-3 2\n6\n4 4\n"},
      {"sites.txt", "1\n2 2\n2\n-5 -5\n3\n8 1\n"},
      {"grid.txt", "0 0 0 0 1 0 0 0 1 0 1 1 0 2 2 0 1 1 0 -1 -1 0 3 0 0 0 3\n"},
      {"empty.txt", ""},
      {"nan.txt", "0\n1 nan\n"},
      {"hex.txt", "0\n0x10 1\n"},
  };
  return files;
}

void prepareConfigFolder() {
  static bool ready = false;
  if (ready) return;
  std::error_code error;
  std::filesystem::create_directories(scratchFolder() + "/config", error);
  if (error) fail("cannot make the config folder: " + error.message());
  for (const auto& [name, content] : configDataFiles()) {
    writeScratchFile("config/" + name, content.data(), content.size());
  }
  ready = true;
}

void expectMessage(const inputError& error) {
  const std::string_view message = error.what();
  if (message.empty()) fail("an inputError without a message");
  if (message.back() == '\n') fail("an inputError message ends with a newline");
}

// How the reader must word a refusal of a file.
enum class refusalKind { missing, unreadable, badValue, tooManyPoints };

// A refusal as caught: its message and whether its kind is the fixed wording's.
struct caughtRefusal {
  std::string message;
  bool fixedWording = false;
};

caughtRefusal caughtOf(const inputError& error) {
  return {error.what(), dynamic_cast<const fixedMessageError*>(&error) != nullptr};
}

// A missing file in the fixed wording on standard output; any other refusal names
// the file on standard error, and a refused value says what was expected.
void expectRefusal(const caughtRefusal& error, const std::string& path, refusalKind kind) {
  const std::string& message = error.message;
  if (kind == refusalKind::missing) {
    if (message != "File " + path + " does not exist!" || !error.fixedWording) {
      fail("a missing file is reported as \"" + message + "\"");
    }
    return;
  }
  if (message.find(path) == std::string::npos || error.fixedWording) {
    fail("the message \"" + message + "\" does not name " + path + " on standard error");
  }
  if (kind == refusalKind::badValue && message.find("expected") == std::string::npos) {
    fail("the message \"" + message + "\" does not say what was expected");
  }
}

refusalKind dataRefusal(int32_t N, int32_t first) {
  return N > 0 && int64_t{first} + N - 1 > INT32_MAX ? refusalKind::tooManyPoints
                                                     : refusalKind::badValue;
}

void expectSamePoints(const pointList& list, const std::vector<modelPoint>& model, int32_t N,
                      const char* what) {
  if (list.remaining != N) fail(std::string(what) + ": remaining is not the count read");
  if (list.items.size() != model.size()) {
    fail(std::string(what) + ": " + std::to_string(list.items.size()) + " points, expected " +
         std::to_string(model.size()));
  }
  for (size_t i = 0; i < model.size(); ++i) {
    const point& p = list.items[i];
    const modelPoint& m = model[i];
    const std::string where = std::string(what) + " point " + std::to_string(i);
    if (p.id != m.id)
      fail(where + ": id " + std::to_string(p.id) + ", expected " + std::to_string(m.id));
    if (p.label != m.label) fail(where + ": label differs");
    // Bit for bit: -0 and 0 print differently.
    if (std::memcmp(&p.coords[0], &m.x, sizeof(float)) != 0 ||
        std::memcmp(&p.coords[1], &m.y, sizeof(float)) != 0) {
      fail(where + ": coordinates differ from strtof's");
    }
  }
}

// The verdict of the contract checks that follow reading, from their rules.
bool modelWithinContract(const config& cfg) {
  const rtreeInfo& info = cfg.rtreeInfo;
  const int32_t sites = pointList_count(cfg.pList);
  return cfg.oList.remaining >= 0 && cfg.pList.remaining >= 0 && cfg.k >= 1 && cfg.k <= sites &&
         cfg.L >= 1 && cfg.rtreeConf.dim == 2 && info.m >= 1 && info.M >= 2 &&
         2 * int64_t{info.m} <= int64_t{info.M} + 1 && info.reinsert_p >= 1 &&
         info.reinsert_p <= info.M;
}

template <typename Check>
bool throwsInputError(Check check) {
  try {
    check();
  } catch (const inputError& error) {
    expectMessage(error);
    return true;
  }
  return false;
}

void compareContractChecks(const config& cfg) {
  const bool rejected = throwsInputError([&] { validateConfig(cfg); });
  if (rejected == modelWithinContract(cfg)) {
    fail(rejected ? "validateConfig refuses values within the contract"
                  : "validateConfig accepts values outside the contract");
  }
  std::string methodRefusal;
  try {
    validateMethod(cfg.method, "conf.txt");
  } catch (const inputError& error) {
    expectMessage(error);
    methodRefusal = error.what();
  }
  if (methodRefusal.empty() != (findMethod(cfg.method) != nullptr))
    fail("validateMethod misjudges the code");
  // The refusal names the file, the value and what it is.
  const std::string named = "conf.txt: value 7 (method code) is " + std::to_string(cfg.method);
  if (!methodRefusal.empty() && methodRefusal.rfind(named, 0) != 0) {
    fail("the method code is refused as \"" + methodRefusal + "\"");
  }
}

// The content the reader finds under a configured name, or nothing when no
// regular file has that name.
std::optional<std::string_view> contentOf(const std::string& name, std::string_view confText) {
  if (name == "conf.txt") return confText;
  const auto& files = configDataFiles();
  const auto found = files.find(name);
  if (found == files.end()) return std::nullopt;
  return std::string_view(found->second);
}

refusalKind fileRefusal(const std::string& name) {
  if (name == "." || name == "..") return refusalKind::unreadable;
  return refusalKind::missing;
}

}  // namespace

int configReaderEntry(const uint8_t* data, size_t size) {
  const std::string_view confText(reinterpret_cast<const char*>(data), size);
  // Names stay inside the scratch folder: no path to a device or a far file.
  if (confText.find('/') != std::string_view::npos) return 0;
  prepareConfigFolder();
  writeScratchFile("config/conf.txt", data, size);

  // The model: fourteen values, ten of them whole numbers, two of them names of
  // files (a zero byte names no file), then both data files.
  const std::vector<std::string_view> values = splitValues(confText);
  std::optional<int32_t> numbers[14];
  bool confReadable = values.size() >= 14;
  for (int i : {0, 1, 4, 5, 6, 7, 8, 9, 10, 11}) {
    if (!confReadable) break;
    numbers[i] = modelInt32(values[static_cast<size_t>(i)]);
    confReadable = numbers[i].has_value();
  }
  for (int i : {2, 3}) {
    if (confReadable)
      confReadable = values[static_cast<size_t>(i)].find('\0') == std::string_view::npos;
  }
  std::optional<std::vector<modelPoint>> objects;
  std::optional<std::vector<modelPoint>> sites;
  if (confReadable) {
    const int32_t dim = *numbers[9];
    if (auto content = contentOf(std::string(values[2]), confText)) {
      objects = modelDataSet(*content, *numbers[0], dim, 0);
    }
    if (objects) {
      if (auto content = contentOf(std::string(values[3]), confText)) {
        sites = modelDataSet(*content, *numbers[1], dim, static_cast<int32_t>(objects->size()));
      }
    }
  }

  std::optional<config> cfg;
  // Kept by kind: a copy of the exception itself would lose it.
  std::optional<caughtRefusal> refusal;
  {
    const inScratchFolder here;
    if (::chdir("config") != 0) fail("cannot enter the config folder");
    try {
      cfg = readConfig("conf.txt");
    } catch (const inputError& error) {
      expectMessage(error);
      refusal = caughtOf(error);
    }
  }
  if (cfg.has_value() != sites.has_value()) {
    fail(cfg ? "readConfig accepts a configuration the format refuses"
             : "readConfig refuses a configuration the format accepts");
  }
  if (refusal) {
    // The message names the first file that the model refuses.
    if (!confReadable) {
      expectRefusal(*refusal, "conf.txt", refusalKind::badValue);
    } else {
      const bool objectsRefused = !objects.has_value();
      const std::string name(values[objectsRefused ? 2 : 3]);
      const int32_t first = objectsRefused ? 0 : static_cast<int32_t>(objects->size());
      const int32_t N = *numbers[objectsRefused ? 0 : 1];
      expectRefusal(*refusal, name,
                    contentOf(name, confText) ? dataRefusal(N, first) : fileRefusal(name));
    }
    return 0;
  }

  const rtreeInfo& info = cfg->rtreeInfo;
  const rtreeConf& conf = cfg->rtreeConf;
  if (cfg->oFileName != values[2] || cfg->pFileName != values[3]) fail("file names differ");
  if (conf.dataFileName != values[12] || conf.queryFileName != values[13] ||
      !conf.treeFileName.empty()) {
    fail("the two further names differ");
  }
  if (cfg->k != *numbers[4] || cfg->L != *numbers[5] || cfg->method != *numbers[6]) {
    fail("k, L or the method code differ");
  }
  if (info.m != *numbers[7] || info.M != *numbers[8] || conf.dim != *numbers[9] ||
      info.reinsert_p != *numbers[10] || conf.no_histogram != *numbers[11]) {
    fail("the tree parameters differ");
  }
  expectSamePoints(cfg->oList, *objects, *numbers[0], "objects");
  expectSamePoints(cfg->pList, *sites, *numbers[1], "sites");
  compareContractChecks(*cfg);
  return 0;
}

int dataSetReaderEntry(const uint8_t* data, size_t size) {
  byteReader bytes{data, data + size};
  // Mostly small counts and dim 2, sometimes the extremes the reader must survive.
  const uint8_t countByte = bytes.byte();
  int32_t N = countByte % 48;
  if (countByte >= 232) {
    constexpr int32_t kExtremes[] = {-1,      -7,     INT32_MIN, INT32_MAX, INT32_MAX - 1,
                                     1 << 30, 100000, 3000000};
    N = kExtremes[countByte % 8];
  }
  const uint8_t dimByte = bytes.byte();
  const int32_t dim = dimByte < 160 ? 2 : static_cast<int32_t>(dimByte % 6) - 1;
  const uint8_t firstByte = bytes.byte();
  const int32_t first =
      firstByte < 224 ? firstByte % 40 : INT32_MAX - static_cast<int32_t>(firstByte % 32);
  const std::string_view content(reinterpret_cast<const char*>(bytes.pos), bytes.left());

  const std::optional<std::vector<modelPoint>> model = modelDataSet(content, N, dim, first);
  writeScratchFile("data.txt", content.data(), content.size());
  pointList list;
  bool read = false;
  try {
    readDataSet(list, N, dim, first, scratchFolder() + "/data.txt");
    read = true;
  } catch (const inputError& error) {
    expectMessage(error);
    expectRefusal(caughtOf(error), scratchFolder() + "/data.txt", dataRefusal(N, first));
  }
  if (read != model.has_value()) {
    fail(read ? "readDataSet accepts a file the format refuses"
              : "readDataSet refuses a file the format accepts");
  }
  if (read) expectSamePoints(list, *model, N, "data file");
  return 0;
}

}  // namespace maxrnn::fuzz
