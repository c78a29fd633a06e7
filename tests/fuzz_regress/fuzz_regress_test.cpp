// Every input the fuzzers found a fault with (fuzz/regress/<target>/) and every
// seed (fuzz/corpus/<target>/) goes through the fuzz entries again: the readers
// agree with their model, and the whole runs keep their properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.h"

namespace maxrnn::fuzz {
namespace {

namespace fs = std::filesystem;

struct brokenProperty : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void throwBrokenProperty(const std::string& message) {
  throw brokenProperty(message);
}

struct fuzzTarget {
  const char* name;
  int (*entry)(const uint8_t*, size_t);
};

void PrintTo(const fuzzTarget& target, std::ostream* out) {
  *out << target.name;
}

const fuzzTarget kTargets[] = {
    {"config", configReaderEntry},
    {"dataset", dataSetReaderEntry},
    {"run", wholeRunEntry},
};

std::vector<fs::path> savedInputs(const fuzzTarget& target) {
  std::vector<fs::path> inputs;
  for (const char* kind : {"regress", "corpus"}) {
    const fs::path folder = fs::path(MAXRNN_FUZZ_DIR) / kind / target.name;
    if (!fs::is_directory(folder)) continue;
    for (const auto& file : fs::directory_iterator(folder)) {
      if (file.is_regular_file() && file.path().filename().string()[0] != '.') {
        inputs.push_back(file.path());
      }
    }
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

std::vector<uint8_t> contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FuzzRegressionTest : public testing::TestWithParam<fuzzTarget> {};

TEST_P(FuzzRegressionTest, SavedInputsKeepEveryProperty) {
  setFailHandler(throwBrokenProperty);
  const std::vector<fs::path> inputs = savedInputs(GetParam());
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.string());
    const std::vector<uint8_t> bytes = contentOf(input);
    try {
      GetParam().entry(bytes.data(), bytes.size());
    } catch (const brokenProperty& broken) {
      ADD_FAILURE() << broken.what();
    }
  }
  // The seeds are part of the repository: a target without any is a lost folder.
  EXPECT_FALSE(inputs.empty());
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressionTest, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<fuzzTarget>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace maxrnn::fuzz
