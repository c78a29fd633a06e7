#include "run_checks.h"

#include "harness.h"

namespace maxrnn::fuzz {

std::string describe(const mySet& set) {
  std::string text = "{";
  for (size_t i = 0; i < set.elts.size(); ++i) {
    if (i > 0) text.push_back(' ');
    text.append(std::to_string(set.elts[i]));
  }
  text.push_back('}');
  return text;
}

void checkRanks(const mySetSet& result, int32_t n, const char* method) {
  for (int32_t r = 0; r < mySetSet_count(result); ++r) {
    const mySet* set = result.items[static_cast<size_t>(r)].get();
    if (set == nullptr) fail(std::string(method) + ": an empty slot");
    std::vector<char> seen(static_cast<size_t>(n), 0);
    for (const int32_t e : set->elts) {
      if (e < 0 || e >= n)
        fail(std::string(method) + ": circle " + std::to_string(e) + " of " + std::to_string(n));
      if (seen[static_cast<size_t>(e)]++)
        fail(std::string(method) + ": circle " + std::to_string(e) + " twice in " + describe(*set));
    }
    if (r > 0 && mySet_count(*set) > mySet_count(*result.items[static_cast<size_t>(r - 1)])) {
      fail(std::string(method) + ": rank " + std::to_string(r + 1) + " is larger than rank " +
           std::to_string(r));
    }
  }
}

// A single circle always holds its own centre; a larger set came from a probe.
void checkCommonPoints(const mySetSet& result, const witnessTable& witnesses, const char* method) {
  for (const auto& set : result.items) {
    if (mySet_count(*set) >= 2 && !hasCommonPoint(witnesses, *set)) {
      fail(std::string(method) + ": no point is covered by every circle of " + describe(*set));
    }
  }
}

void checkSameResult(const mySetSet& library, const mySetSet& plain, const char* method) {
  if (mySetSet_count(library) != mySetSet_count(plain))
    fail(std::string(method) + ": slot count differs from the plain step");
  for (int32_t r = 0; r < mySetSet_count(plain); ++r) {
    const mySet& a = *library.items[static_cast<size_t>(r)];
    const mySet& b = *plain.items[static_cast<size_t>(r)];
    if (a.elts != b.elts) {
      fail(std::string(method) + ": rank " + std::to_string(r + 1) + " is " + describe(a) +
           ", the plain step gives " + describe(b));
    }
  }
}

int32_t bestValue(const mySetSet& result) {
  return result.items.empty() ? 0 : mySet_count(*result.items[0]);
}

std::vector<int32_t> rankValues(const mySetSet& result) {
  std::vector<int32_t> values;
  for (const auto& set : result.items) values.push_back(mySet_count(*set));
  return values;
}

std::string resultLines(const mySetSet& result) {
  std::string lines = "The Result set is:\n";
  for (int32_t r = 0; r < mySetSet_count(result); ++r) {
    lines += "  Rank " + std::to_string(r + 1) + " (value " +
             std::to_string(mySet_count(*result.items[static_cast<size_t>(r)])) + "): \n";
  }
  return lines;
}

void checkCounters(const statistics& stat, int64_t processed, int64_t pairs, const char* method) {
  if (stat.noOfProcessedEntry != processed || stat.noOfIntersection != pairs) {
    fail(std::string(method) + ": counted " + std::to_string(stat.noOfProcessedEntry) +
         " entries and " + std::to_string(stat.noOfIntersection) + " pairs, the plain form " +
         std::to_string(processed) + " and " + std::to_string(pairs));
  }
}

}  // namespace maxrnn::fuzz
