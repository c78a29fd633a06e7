#pragma once
// A uniform grid over the data squares of R_C that answers the iterative step's
// radius-0 searches with the same result, in the same order, as rangeSearch.
//
// Why it is the same: rangeSearch reaches a data node exactly when the probe lies
// in the rectangle of the node and of each of its ancestors below the root, and
// reports it when the circle test passes. When every directory rectangle contains
// its entries' rectangles, that is: the probe lies in the node's own square and
// passes the circle test. The build checks that containment on every node and
// declines the tree otherwise. Each cell lists the squares that meet it in the
// depth-first order of the tree, so a cell's matches come out in the search's order.
//
// Layout: records in depth-first order; cells in row-major order as offsets into
// one array of record positions (compressed rows).
#include <cstdint>
#include <vector>

#include "containers/set.h"
#include "rtree/rtree.h"

namespace maxrnn {

// The square alone: its circle is formed from it at each test, as the search forms
// it, which halves the records against keeping the circle too.
struct pointIndexRecord {
  float low[kDim];
  float high[kDim];
  int32_t id;
};

struct pointIndex {
  std::vector<pointIndexRecord> records;
  std::vector<uint32_t> cellStart;  // cells + 1 offsets into cellRecords
  std::vector<uint32_t> cellRecords;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  double inverseSide = 0;
  int64_t columns = 0;
  int64_t rows = 0;
  // Where every square meets nearly every other and all the circles hold one point,
  // the centre: then per angular sector about it, the records ordered by the
  // distance from the centre up to which a probe in the sector surely passes their
  // Euclidean test (sortedPass), with the distance beyond which it surely fails it
  // (sortedFail); only probes between the two are tested. widestBand: per sector,
  // the largest gap between the two.
  int32_t sectors = 0;  // 0: no sectors
  double centreX = 0, centreY = 0;
  std::vector<float> sortedPass;  // sector-major: sectors x records, from sectorBase
  std::vector<float> sortedFail;
  std::vector<double> sectorBase;
  std::vector<int32_t> byPass;  // the records' positions in that order
  std::vector<double> widestBand;
  std::vector<int32_t> ids;             // the records' ids, in the tree's order
  std::vector<int32_t> byIdDescending;  // the records' positions by descending id
};

// Builds the grid for tree; false (index unusable) when a directory rectangle does
// not contain its entries, a square is not finite, or the squares overlap so much
// that the grid would not be cheaper than the tree.
// threads: the workers that may build the sectors.
[[nodiscard]] bool pointIndex_build(pointIndex& index, const rtree& tree, const rtreeInfo& info,
                                    int32_t threads = 1);

// The same index from the tree's search layout, where it is usable (false where not):
// the tree itself may then be gone.
[[nodiscard]] bool pointIndex_build(pointIndex& index, const packedTree& packed,
                                    int32_t threads = 1);

// Appends what rangeSearch(result, tree, tree.root, probe, 0.0, info) appends.
void pointIndex_search(const pointIndex& index, const float* probe, const rtreeInfo& info,
                       mySet& result, searchScratch& scratch);
void pointIndex_search(const pointIndex& index, const float* probe, const rtreeInfo& info,
                       mySet& result);

// Where the index has sectors (else false): the positions, in the tree's order, of
// the records whose test the probe passes, or where fewer, of those whose test it
// fails (excluded), in no particular order. pointIndex_fromListing appends to found
// what pointIndex_search appends, from such a listing.
bool pointIndex_listing(const pointIndex& index, const float* probe,
                        std::vector<int32_t>& positions, bool& excluded);

// The listing, unless the set holds no more than above records: listing::small then,
// with the positions left incomplete; listing::none where the index has no sectors.
enum class listing { none, small, complete };
[[nodiscard]] listing pointIndex_listingAbove(const pointIndex& index, const float* probe,
                                              size_t above, std::vector<int32_t>& positions,
                                              bool& excluded);
void pointIndex_fromListing(const pointIndex& index, const std::vector<int32_t>& positions,
                            bool excluded, mySet& found);
void pointIndex_fromListing(const pointIndex& index, const std::vector<int32_t>& positions,
                            bool excluded, mySet& found, searchScratch& scratch);

}  // namespace maxrnn
