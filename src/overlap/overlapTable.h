#pragma once
// The overlap table: row i holds every other circle that overlaps circle i, in the
// range search's order.
//
// Compressed rows: the rows that one worker made together lie one after another in
// one array of exactly their size, and a row is where it begins and how long it is.
// An array per row, with its header and its allocation, would add about half again
// to the ids on a uniform million circles.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "containers/set.h"
#include "records/statistics.h"

namespace maxrnn {

struct overlapTable {
  std::vector<std::unique_ptr<int32_t[]>> blocks;  // the ids, rows one after another
  std::vector<const int32_t*> rowBegin;            // null for an empty row
  std::vector<int32_t> rowSize;
};

[[nodiscard]] inline int32_t overlapTable_count(const overlapTable& table) {
  return static_cast<int32_t>(table.rowSize.size());
}
[[nodiscard]] inline int32_t overlapTable_rowSize(const overlapTable& table, int32_t i) {
  return table.rowSize[static_cast<size_t>(i)];
}
[[nodiscard]] inline std::span<const int32_t> overlapTable_row(const overlapTable& table,
                                                               int32_t i) {
  return {table.rowBegin[static_cast<size_t>(i)],
          static_cast<size_t>(table.rowSize[static_cast<size_t>(i)])};
}

// The same rows in one block (a null slot is an empty row).
[[nodiscard]] overlapTable overlapTable_of(const mySetSet& rows);
// The rows as sets, for callers that keep the table; an empty row has no array.
[[nodiscard]] mySetSet overlapTable_sets(const overlapTable& table);

// The overlap-table figures of "debug.txt" for rows of these sizes: the average row
// size and 4 bytes per row and per entry.
void overlapTable_statistics(statistics& stat, const std::vector<int32_t>& rowSizes);

}  // namespace maxrnn
