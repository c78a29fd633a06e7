/*
 * Holds result sets, returned ranks and counters against fixed rules or a reference result, and
 * reports the first mismatch through fail(), with describe() spelling out the sets concerned. The
 * code counts on fail() not returning, since several tests guard the indexing or dereference that
 * follows them. checkRanks is the function that tests for null slots; the others that read slots
 * dereference them directly.
 */
#include "run_checks.h"

#include "harness.h"

namespace maxrnn::fuzz {

std::string describe(const mySet& set) {
  std::string text = "{";
  for (size_t i = 0; i < set.elts.size(); ++i) {
    // The blank goes before every element but the first, giving "{3 7 12}", and "{}" for an empty
    // set.
    if (i > 0) text.push_back(' ');
    text.append(std::to_string(set.elts[i]));
  }
  text.push_back('}');
  return text;
}

void checkRanks(const mySetSet& result, int32_t n, const std::string& method) {
  for (int32_t r = 0; r < mySetSet_count(result); ++r) {
    const mySet* set = result.items[static_cast<size_t>(r)].get();
    if (set == nullptr) fail(method + ": an empty slot");
    // Made anew for each slot, so a circle may appear in several ranks but just once within one
    // set.
    std::vector<char> seen(static_cast<size_t>(n), 0);
    for (const int32_t e : set->elts) {
      // Must precede the seen lookup, which e indexes. With n = 0 any circle at all is refused.
      if (e < 0 || e >= n)
        fail(method + ": circle " + std::to_string(e) + " of " + std::to_string(n));
      // The old mark is tested and then raised: the first sight of e reads 0, a second reads 1 and
      // fails.
      if (seen[static_cast<size_t>(e)]++)
        fail(method + ": circle " + std::to_string(e) + " twice in " + describe(*set));
    }
    // The slot before was found non-null in the previous pass. Equal sizes pass: 3, 3, 1 is
    // accepted, while 1, 3 fails at rank 2.
    if (r > 0 && mySet_count(*set) > mySet_count(*result.items[static_cast<size_t>(r - 1)])) {
      fail(method + ": rank " + std::to_string(r + 1) + " is larger than rank " +
           std::to_string(r));
    }
  }
}

// A single circle always holds its own centre; a larger set came from a probe.
void checkCommonPoints(const mySetSet& result, const witnessTable& witnesses,
                       const std::string& method) {
  for (const auto& set : result.items) {
    if (mySet_count(*set) >= 2 && !hasCommonPoint(witnesses, *set)) {
      fail(method + ": no point is covered by every circle of " + describe(*set));
    }
  }
}

void checkSameResult(const mySetSet& library, const mySetSet& plain, const std::string& method) {
  // The loop below is bounded by plain alone, so library must have as many slots before it is
  // indexed.
  if (mySetSet_count(library) != mySetSet_count(plain))
    fail(method + ": slot count differs from the plain step");
  for (int32_t r = 0; r < mySetSet_count(plain); ++r) {
    const mySet& a = *library.items[static_cast<size_t>(r)];
    const mySet& b = *plain.items[static_cast<size_t>(r)];
    if (a.elts != b.elts) {
      fail(method + ": rank " + std::to_string(r + 1) + " is " + describe(a) +
           ", the plain step gives " + describe(b));
    }
  }
}

void checkReturnedRanks(const std::vector<rankResult>& ranks, const mySetSet& step,
                        const std::string& method) {
  if (ranks.size() != step.items.size()) {
    fail(method + ": " + std::to_string(ranks.size()) + " ranks returned, the step has " +
         std::to_string(step.items.size()) + " slots");
  }
  for (size_t r = 0; r < ranks.size(); ++r) {
    const mySet& set = *step.items[r];
    const std::string rank = method + ": rank " + std::to_string(r + 1);
    if (ranks[r].objects != set.elts) {
      // The returned objects are wrapped in a temporary mySet so that describe() can print them.
      fail(rank + " returns " + describe(mySet{ranks[r].objects}) + ", the step has " +
           describe(set));
    }
    // The objects already match the step's set here, so its size is the value to expect.
    if (ranks[r].value != mySet_count(set)) {
      fail(rank + " has value " + std::to_string(ranks[r].value) + " for " + describe(set));
    }
  }
}

int32_t bestValue(const mySetSet& result) {
  // Looks at slot 0 alone, which is the largest set just when sizes never increase, the order
  // checkRanks enforces. No slots count as 0.
  return result.items.empty() ? 0 : mySet_count(*result.items[0]);
}

std::string resultLines(const mySetSet& result) {
  // The heading stands even when there are no ranks. A first set of three circles adds "  Rank 1
  // (value 3): ", and the blank after the colon matters because callers compare this text exactly.
  std::string lines = "The Result set is:\n";
  for (int32_t r = 0; r < mySetSet_count(result); ++r) {
    lines += "  Rank " + std::to_string(r + 1) + " (value " +
             std::to_string(mySet_count(*result.items[static_cast<size_t>(r)])) + "): \n";
  }
  return lines;
}

void checkCounters(const statistics& stat, int64_t processed, int64_t pairs,
                   const std::string& method) {
  // One wrong counter is enough to fail, but the message gives both pairs so the differing one can
  // be seen.
  if (stat.noOfProcessedEntry != processed || stat.noOfIntersection != pairs) {
    fail(method + ": counted " + std::to_string(stat.noOfProcessedEntry) + " entries and " +
         std::to_string(stat.noOfIntersection) + " pairs, the plain form " +
         std::to_string(processed) + " and " + std::to_string(pairs));
  }
}

}  // namespace maxrnn::fuzz
