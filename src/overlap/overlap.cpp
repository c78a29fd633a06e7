// The overlap table and the entry order.
#include <algorithm>
#include <memory>

#include "containers/qsort.h"
#include "machine/parallel.h"
#include "overlap/overlapSteps.h"

namespace maxrnn {

namespace {

// Rows per block of the parallel table construction; a block's rows share an array.
constexpr int64_t kRowGrain = 1024;

// The range search's query for circle i: its centre and radius in single precision.
struct rowQuery {
  float centre[kDim];
  // Held as a double because the searches take one, yet it carries only float precision: 0.1
  // becomes about 0.10000000149.
  double radius;
};

// Both the search in overlapRow and the pair test in overlapRow_meets take their query from here.
// If one of them kept the double radius, the two could disagree on circles that barely touch.
rowQuery queryOf(const circleList& circles, int32_t i) {
  const circle& c = circle_getCircle(circles, i);
  return {{static_cast<float>(c.x), static_cast<float>(c.y)},
          static_cast<double>(static_cast<float>(c.radius))};
}

// Shared edges count as contained. The comparisons are negated so that a NaN bound gives false.
bool contains(const treeNode& outer, const treeNode& inner) {
  for (int j = 0; j < kDim; ++j) {
    if (!(outer.low[j] <= inner.low[j]) || !(inner.high[j] <= outer.high[j])) return false;
  }
  return true;
}

}  // namespace

// Summed in 64 bits, since the rows together can hold more ids than an int32_t counts.
int64_t overlapTable_entries(const overlapTable& table) {
  int64_t entries = 0;
  for (const int32_t size : table.rowSize) entries += size;
  return entries;
}

// Counts first, then copies, so one allocation fits all rows and the pointers in rowBegin stay
// valid. Sizes 2, 0, 3 give rows beginning at 0, null and 2 of the block.
overlapTable overlapTable_of(const mySetSet& rows) {
  overlapTable table;
  const size_t n = rows.items.size();
  table.rowBegin.assign(n, nullptr);
  table.rowSize.assign(n, 0);
  size_t entries = 0;
  for (const auto& row : rows.items) entries += row ? row->elts.size() : 0;
  if (entries == 0) return table;
  auto& block = table.blocks.emplace_back(std::make_unique_for_overwrite<int32_t[]>(entries));
  int32_t* next = block.get();
  for (size_t i = 0; i < n; ++i) {
    // A skipped slot keeps the null start and zero size assigned above.
    if (!rows.items[i] || rows.items[i]->elts.empty()) continue;
    const std::vector<int32_t>& elts = rows.items[i]->elts;
    table.rowBegin[i] = next;
    table.rowSize[i] = static_cast<int32_t>(elts.size());
    next = std::copy(elts.begin(), elts.end(), next);
  }
  return table;
}

// Every slot gets a set, an empty one for an empty row, so the result has no null slots. The ids
// are copied and outlive the table.
mySetSet overlapTable_sets(const overlapTable& table) {
  const int32_t n = overlapTable_count(table);
  mySetSet rows = mySetSet_new(n);
  for (int32_t i = 0; i < n; ++i) {
    const std::span<const int32_t> row = overlapTable_row(table, i);
    rows.items[static_cast<size_t>(i)] =
        std::make_unique<mySet>(mySet{std::vector<int32_t>(row.begin(), row.end())});
  }
  return rows;
}

void overlapTable_statistics(statistics& stat, const std::vector<int32_t>& rowSizes) {
  const auto rows = static_cast<int64_t>(rowSizes.size());
  int64_t entries = 0;
  for (const int32_t size : rowSizes) entries += size;
  stat.avgOverlapSize = rows > 0 ? static_cast<double>(entries) / static_cast<double>(rows) : 0.0;
  // Sizes 2, 0, 4 give an average of 2 and (3 + 6) * 4 = 36 bytes.
  stat.overlapTableStorage = (rows + entries) * 4;
}

void overlapRow(const circleList& circles, int32_t i, const rtree& R_C, const rtreeInfo& info,
                mySet& row, const packedTree* packed, searchScratch* scratch) {
  const rowQuery query = queryOf(circles, i);
  // Callers reuse the set from row to row, so the previous ids must go first.
  row.elts.clear();
  searchScratch ownSpace;
  searchScratch& space = scratch != nullptr ? *scratch : ownSpace;
  if (packed != nullptr && packed->usable) {
    packed_rangeSearch(row, nullptr, *packed, query.centre, query.radius, info, space);
  } else {
    rangeSearch(row, R_C, R_C.root, query.centre, query.radius, info, space);
  }
  // The search meets circle i itself exactly once; the row is everything else, in
  // the search's order.
  const auto own = std::find(row.elts.begin(), row.elts.end(), i);
  // Erasing shifts the later ids down and keeps their order; swapping in the last id would not.
  if (own != row.elts.end()) row.elts.erase(own);
}

// Walks the tree with an explicit stack and stops at the first entry that breaks a condition.
// Visiting order is irrelevant, as every test concerns one entry and its holder or its circle.
bool overlapTree_isPlain(const circleList& circles, const rtree& R_C, const rtreeInfo& info) {
  const int32_t n = circleList_count(circles);
  if (R_C.root == kNoNode) return n == 0;
  std::vector<char> seen(static_cast<size_t>(n), 0);
  int32_t found = 0;
  std::vector<int32_t> pending{R_C.root};
  while (!pending.empty()) {
    const treeNode& node = nodeAt(R_C, pending.back());
    pending.pop_back();
    for (int32_t s = 0; s < entryCount(node, info); ++s) {
      const int32_t entry = childAt(R_C, node, s);
      const treeNode& e = nodeAt(R_C, entry);
      // The root's own rectangle is not tested, only those of the nodes below it.
      if (node.kind != kRootKind && !contains(node, e)) return false;
      if (e.kind != kDataKind) {
        pending.push_back(entry);
        continue;
      }
      // The range test must precede the lookup in seen. A repeated id is rejected here, which the
      // final count relies on.
      if (e.id < 0 || e.id >= n || seen[static_cast<size_t>(e.id)]) return false;
      seen[static_cast<size_t>(e.id)] = 1;
      ++found;
      float low[kDim] = {};
      float high[kDim] = {};
      transformCircleToMBR(circle_getCircle(circles, e.id), low, high, info);
      for (int j = 0; j < kDim; ++j) {
        // Exact equality is intended: overlapRow_holds recomputes the square from the circle, so a
        // stored square differing in the last bit could give another answer.
        if (!(e.low[j] == low[j]) || !(e.high[j] == high[j])) return false;
      }
    }
  }
  // With no id repeated, n finds mean every circle is present; ids 0 and 2 for n = 3 give 2 and
  // fail.
  return found == n;
}

bool overlapRow_holds(const circleList& circles, int32_t i, int32_t j, const rtreeInfo& info) {
  foundSquare square{};
  transformCircleToMBR(circle_getCircle(circles, j), square.low, square.high, info);
  return overlapRow_meets(circles, i, square, info);
}

bool overlapRow_meets(const circleList& circles, int32_t i, const foundSquare& square,
                      const rtreeInfo& info) {
  const rowQuery query = queryOf(circles, i);
  // The tests of the range search: the square meets the query's square (inclusive,
  // in double precision), then the square's circle passes the overlap test.
  for (int32_t d = 0; d < kDim; ++d) {
    const double low = static_cast<double>(query.centre[d]) - query.radius;
    const double high = static_cast<double>(query.centre[d]) + query.radius;
    // Touching squares pass: a query at 0 with radius 1 spans -1 to 1, and a square starting at
    // exactly 1 goes on to the circle test.
    if (static_cast<double>(square.low[d]) > high || static_cast<double>(square.high[d]) < low) {
      return false;
    }
  }
  treeNode node{};
  for (int32_t d = 0; d < kDim; ++d) {
    node.low[d] = square.low[d];
    node.high[d] = square.high[d];
  }
  float centre[kDim] = {};
  double radius = 0.0;
  // The circle is derived back from the square, not read from circles, because rounding can make
  // the two differ slightly and change a borderline result.
  findCenterAndRadius(node, centre, radius, info);
  return twoCircle_isOverlap(centre, radius, query.centre, query.radius, info) != 0;
}

// The order must name each circle exactly once: workers write to rowSize and rowBegin without
// locks, relying on no two of them sharing a circle.
overlapTable buildOverlapTable(const circleList& circles, const rtree& R_C, const rtreeInfo& info,
                               int32_t threads, const std::vector<int32_t>* nearby) {
  const int32_t n = circleList_count(circles);
  overlapTable table;
  table.rowBegin.assign(static_cast<size_t>(n), nullptr);
  table.rowSize.assign(static_cast<size_t>(n), 0);
  // Rounded up: 2500 circles need (2500 + 1023) / 1024 = 3 blocks. All three vectors get their
  // full size before the workers start, so none reallocates under them.
  table.blocks.resize(static_cast<size_t>((n + kRowGrain - 1) / kRowGrain));
  // A row does not depend on when it is made; nearby circles one after another
  // reuse the same part of the tree.
  std::vector<int32_t> made;
  if (nearby == nullptr) made = circleList_nearbyOrder(circles);
  const std::vector<int32_t>& nearbyFirst = nearby != nullptr ? *nearby : made;
  const packedTree packed = packedTree_new(R_C, info);
  // Per worker: the search buffer and the rows of its current block, which then
  // move to an array of exactly their size.
  struct scratch {
    mySet row;
    std::vector<int32_t> ids;
    searchScratch search;
  };
  std::vector<scratch> buffers(static_cast<size_t>(parallelWorkers(threads, n, kRowGrain)));
  parallelFor(threads, n, kRowGrain, [&](int64_t begin, int64_t end, int32_t worker) {
    scratch& s = buffers[static_cast<size_t>(worker)];
    // Clearing keeps the capacity, so later blocks of this worker seldom allocate.
    s.ids.clear();
    for (int64_t at = begin; at < end; ++at) {
      const int32_t i = nearbyFirst[static_cast<size_t>(at)];
      overlapRow(circles, i, R_C, info, s.row, &packed, &s.search);
      table.rowSize[static_cast<size_t>(i)] = mySet_count(s.row);
      s.ids.insert(s.ids.end(), s.row.elts.begin(), s.row.elts.end());
    }
    // When all rows here are empty, the block and their starts stay null.
    if (s.ids.empty()) return;
    auto& block = table.blocks[static_cast<size_t>(begin / kRowGrain)];
    block = std::make_unique_for_overwrite<int32_t[]>(s.ids.size());
    const int32_t* next = block.get();
    std::copy(s.ids.begin(), s.ids.end(), block.get());
    // Replays the order in which the ids were appended, so the running sum of sizes finds each
    // row. Circles 7, 2, 5 with sizes 2, 0, 3 begin at 0, null and 2.
    for (int64_t at = begin; at < end; ++at) {
      const auto i = static_cast<size_t>(nearbyFirst[static_cast<size_t>(at)]);
      if (table.rowSize[i] == 0) continue;
      table.rowBegin[i] = next;
      next += table.rowSize[i];
    }
  });
  return table;
}

mySetSet constructOverlapTable(const circleList& circles, const rtree& R_C, const rtreeInfo& info,
                               int32_t threads) {
  return overlapTable_sets(buildOverlapTable(circles, R_C, info, threads));
}

std::vector<int32_t> entryOrder(const std::vector<int32_t>& rowSizes) {
  const auto n = static_cast<int32_t>(rowSizes.size());
  std::vector<int32_t> order(static_cast<size_t>(n));
  // The sort works on a copy, leaving the caller's sizes indexed by circle.
  std::vector<int32_t> keys(rowSizes);
  for (int32_t i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
  // The bounds are inclusive. Sizes 3, 9, 5 give the order 1, 2, 0.
  if (n > 1) quicksortByInt(order.data(), keys.data(), 0, n - 1);
  return order;
}

std::vector<int32_t> sortOverlapTable(const overlapTable& table) {
  return entryOrder(table.rowSize);
}

std::vector<int32_t> sortOverlapTable(const mySetSet& table) {
  std::vector<int32_t> sizes;
  sizes.reserve(table.items.size());
  // Each slot must hold a set, as those from overlapTable_sets do; a null slot is not accepted
  // here, unlike in overlapTable_of.
  for (const auto& row : table.items) sizes.push_back(mySet_count(*row));
  return entryOrder(sizes);
}

}  // namespace maxrnn
