#pragma once
// The R*-tree records and the operations that the rest of the system uses.
//
// Layout: every treeNode (root, inner node, data node) is a record in one pool,
// addressed by a 32-bit index. Directory nodes own a block of M child slots in a
// second pool; data nodes have no slots. The root record keeps its index for the
// life of the tree, so the index is the tree's handle.
#include <array>
#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

#include "containers/set.h"

namespace maxrnn {

// Points and rectangles have two coordinates (the configuration's dim must be 2).
constexpr int kDim = 2;
constexpr int32_t kNoNode = -1;

// The tree's parameters, the one record of them, set once and read-only afterwards:
// its dimension is kDim, fixed at compile time. A run holds one record per metric (2
// Euclidean, anything else Manhattan) and passes the one it means; no operation
// writes to it.
struct rtreeInfo {
  int32_t m = 0;
  int32_t M = 0;
  int32_t reinsert_p = 0;
  int32_t metric = 0;  // 2 Euclidean, anything else Manhattan
};

// The same parameters under the given metric.
[[nodiscard]] inline rtreeInfo rtreeInfo_withMetric(const rtreeInfo& info, int32_t metric) {
  rtreeInfo copy = info;
  copy.metric = metric;
  return copy;
}

enum : int32_t { kRootKind = 0, kDataKind = 1, kInnerKind = 2 };

struct treeNode {
  float low[kDim];
  float high[kDim];
  int32_t id;       // data node: caller's identifier; inner node -1; root -3
  int32_t kind;     // 0 root, 1 data node, 2 inner node
  int32_t vacancy;  // M minus the number of entries
  int32_t parent;   // kNoNode for the root
  int32_t child;    // first of this node's M slots in rtree::childSlots; -1 for a data node
};

struct rtree {
  std::vector<treeNode> nodes;
  std::vector<int32_t> freeNodes;
  std::vector<int32_t> childSlots;  // kNoNode in an empty slot
  std::vector<int32_t> freeChildBlocks;
  int32_t root = kNoNode;
};

// The empty tree: a root of kind 0, id -3, vacancy M, no entries, and in every
// dimension low 2^31 and high -2^31. capacityHint (entries to come) only reserves.
[[nodiscard]] rtree rtree_new(const rtreeInfo& info, int64_t capacityHint = 0);

// The work space of the insertions, owned by their caller as searchScratch is: a
// caller that inserts over and over holds one and hands it to every insertion, which
// then allocates nothing once the space has grown. An insertion keeps nothing in it
// for the next one.
struct buildScratch {
  // The entries of one directory node as columns, so that the choice of subtree one
  // level above the leaves reads contiguous floats over all pairs and tests them
  // without branches.
  struct entryColumns {
    std::vector<float> low[kDim];
    std::vector<float> high[kDim];
    std::vector<float> enlargedLow[kDim];  // each entry's rectangle enlarged to hold the probe
    std::vector<float> enlargedHigh[kDim];
    std::vector<double> ownArea;
    std::vector<double> enlargedArea;
    std::vector<uint32_t> meetingAt;     // positions of the entries that meet, in slot order
    std::vector<uint32_t> meetingOwnAt;  // the same for the entry's own rectangle
    std::vector<uint8_t> meetsEnlarged;
    std::vector<uint8_t> meetsOwn;
    std::vector<uint32_t> sharesProbe;  // the entries that meet the probe, in slot order
    std::vector<double> sharedArea;     // the area each has in common with the probe
  };
  entryColumns columns;
  // The forced reinsertion's M + 1 entries, their positions in sorted order and
  // their keys.
  std::vector<int32_t> entries;
  std::vector<int32_t> order;
  std::vector<double> keys;
  std::vector<int32_t> ascending;  // read before any reinsertion below begins
};

// Inserts a point as a degenerate rectangle / a rectangle, with the caller's id.
// Without scratch, in a space of its own.
void rtree_insertPoint(rtree& tree, const float* point, int32_t id, const rtreeInfo& info,
                       buildScratch& scratch);
void rtree_insertRect(rtree& tree, const float* low, const float* high, int32_t id,
                      const rtreeInfo& info, buildScratch& scratch);
void rtree_insertPoint(rtree& tree, const float* point, int32_t id, const rtreeInfo& info);
void rtree_insertRect(rtree& tree, const float* low, const float* high, int32_t id,
                      const rtreeInfo& info);

// Read access for callers that walk a tree themselves (an index built over its data
// nodes, say): the record at an index, slot s of a directory node (s below its
// entry count), and the number of entries of a node.
[[nodiscard]] inline const treeNode& nodeAt(const rtree& tree, int32_t index) {
  return tree.nodes[static_cast<size_t>(index)];
}
[[nodiscard]] inline int32_t childAt(const rtree& tree, const treeNode& n, int32_t s) {
  assert(n.child != kNoNode && s >= 0);
  return tree.childSlots[static_cast<size_t>(n.child + s)];
}
[[nodiscard]] inline int32_t entryCount(const treeNode& n, const rtreeInfo& info) {
  return info.M - n.vacancy;
}

// Adds to counter the treeNode records of the subtree at node (data nodes included).
void noOfNodeRtree(const rtree& tree, int32_t node, int64_t& counter, const rtreeInfo& info);
// The tree's structural invariants: the root marked as such; every inner node
// marked, non-empty, its entries in its first slots and of one kind, each naming it
// as their holder, its rectangle holding them (with exactBounds, exactly their
// bound); leaves at one depth; data nodes without entries; every live record
// reached. The first breach found, or empty; shape, where given, receives the
// tree's shape when there is none. Insertion keeps the bounds exact on the trees the
// tests build, but a root may stay wider than its entries after they move (the
// searches need only that it holds them).
struct rtreeShape {
  int32_t height = 0;  // depth of the leaves
  int64_t directories = 0;
  std::vector<int32_t> ids;  // of the data nodes, depth first in slot order
};
[[nodiscard]] std::string rtree_firstBreach(const rtree& tree, const rtreeInfo& info,
                                            rtreeShape* shape = nullptr, bool exactBounds = false);
// rtree_firstBreach where assertions hold (debug and fuzz builds): a breach is
// printed and the process aborted. Nothing in a release build.
void rtree_checkInDebug(const rtree& tree, const rtreeInfo& info);

// Storage counted for one node: 4 * M + 8 * kDim + 16, in 64 bits (M may reach 2^31).
[[nodiscard]] int64_t rtree_nodeSize(const rtreeInfo& info);
// Releases the whole tree; it becomes a tree with no root.
void rtree_free(rtree& tree, const rtreeInfo& info);

// The work space of the range searches, owned by their caller: a caller that
// searches over and over holds one (one per thread that searches) and hands it to
// every search, which then allocates nothing once the space has grown. A search
// keeps nothing in it from one call to the next; one started while another runs on
// the same space keeps to the entries above the other's.
struct searchScratch {
  std::vector<int32_t> pending;         // the tree's depth-first stack
  std::vector<uint32_t> packedPending;  // the layout's
  std::vector<int32_t> positions;       // a point index's listing
  std::vector<uint8_t> listed;          // a point index's marks
};

// Appends to result the id of every data node below node whose circle (its
// rectangle's centre, half the dimension-0 side) overlaps the query circle within
// 1e-05, depth first in slot order. Without scratch, in a space of its own.
void rangeSearch(mySet& result, const rtree& tree, int32_t node, const float* centre, double radius,
                 const rtreeInfo& info, searchScratch& scratch);
void rangeSearch(mySet& result, const rtree& tree, int32_t node, const float* centre, double radius,
                 const rtreeInfo& info);

// A data node's rectangle, as a search reports it.
struct foundSquare {
  float low[kDim];
  float high[kDim];
};

// The tree laid out for searching: node 0 is the root, and each directory node's
// entries lie side by side in slot order (their squares, and each one's id or the
// index of the node it names). usable is false where the layout cannot stand for
// the tree (no root, a node holding entries of both kinds, or a dimension other
// than kDim): then the callers search the tree itself. A copy of the tree as it
// stood: a later insertion is not seen.
struct packedTree {
  bool usable = false;
  std::vector<uint32_t> first;       // per node, its first entry
  std::vector<uint32_t> count;       // per node, its entries
  std::vector<uint8_t> leafLevel;    // per node, whether its entries are data nodes
  std::vector<foundSquare> squares;  // per entry
  std::vector<int32_t> ref;          // per entry: a data node's id, else the node's index
};
[[nodiscard]] packedTree packedTree_new(const rtree& tree, const rtreeInfo& info);

// What rangeSearch(result, tree, tree.root, centre, radius, info) appends, in the
// same order, over the layout of a usable tree; squares, where given, receives the
// square of each data node reported.
void packed_rangeSearch(mySet& result, std::vector<foundSquare>* squares, const packedTree& packed,
                        const float* centre, double radius, const rtreeInfo& info,
                        searchScratch& scratch);
void packed_rangeSearch(mySet& result, std::vector<foundSquare>* squares, const packedTree& packed,
                        const float* centre, double radius, const rtreeInfo& info);

// The work space of the k-nearest searches, owned by their caller as searchScratch
// is: one per thread that searches, handed to every search.
struct knnScratch {
  // A node waiting in a best-first search, by the least distance below it.
  struct byMindist {
    double mindist;
    uint32_t node;
    bool operator<(const byMindist& other) const { return mindist > other.mindist; }
  };
  // A directory entry waiting in the descent, with the depth its holder passes on.
  struct pendingEntry {
    double mindist;
    int32_t node;
    int32_t depth;
  };
  std::vector<byMindist> frontier;
  std::vector<double> nearest;  // the k smallest distances so far
  std::vector<pendingEntry> pending;
};

// knnDistance over the layout of a usable tree. Without scratch, in a space of its
// own.
[[nodiscard]] double packed_kthDistance(const packedTree& packed, const float* query, int32_t k,
                                        const rtreeInfo& info, knnScratch& scratch);
[[nodiscard]] double packed_kthDistance(const packedTree& packed, const float* query, int32_t k,
                                        const rtreeInfo& info);

// The sites of a usable layout (its data nodes of an id other than -1, at their low
// corners) in a uniform grid of about 1 + k / 2 per cell, for k-th distances; not
// usable where the layout is not, a coordinate is not finite, or the cells are
// crowded.
struct siteGrid {
  bool usable = false;
  int32_t columns = 0;
  int32_t rows = 0;
  std::vector<float> innerX;  // the columns - 1 boundaries between columns
  std::vector<float> innerY;
  std::vector<uint32_t> cellStart;  // per cell (row by row), its first point; then the end
  std::vector<std::array<float, 2>> points;
};
[[nodiscard]] siteGrid siteGrid_new(const packedTree& packed, int32_t k);
// The same grid of the given points, in any order: the grid of a tree over them as
// points of ids other than -1 answers every query as that tree's grid does (the
// points within a cell may stand in another order, which no k-th distance sees).
[[nodiscard]] siteGrid siteGrid_ofPoints(const std::vector<std::array<float, 2>>& points,
                                         int32_t k);

// knnDistance of the tree the grid was made from, into kth; false (kth untouched)
// where the grid leaves the query to the tree: the grid is not usable, or the query
// lies far from the sites.
[[nodiscard]] bool siteGrid_kthDistance(const siteGrid& grid, const float* query, int32_t k,
                                        const rtreeInfo& info, double& kth, knnScratch& scratch);

// The same search; squares receives the rectangle of each data node reported, in
// the order of the ids.
void rangeSearchWithSquares(mySet& result, std::vector<foundSquare>& squares, const rtree& tree,
                            int32_t node, const float* centre, double radius, const rtreeInfo& info,
                            searchScratch& scratch);

// The circle a stored square stands for in the range search: centre (per dimension
// (low + high) * 0.5 in single precision) and radius (half the dimension-0 side, the
// side formed in single precision, halved in double).
void findCenterAndRadius(const treeNode& node, float* centre, double& radius,
                         const rtreeInfo& info);
// The range search's test: 1 when the distance of the centres (Euclidean for metric
// 2, else Manhattan) is at most r1 + r2 + 1e-05.
[[nodiscard]] int twoCircle_isOverlap(const float* c1, double r1, const float* c2, double r2,
                                      const rtreeInfo& info);

struct nnEntry {
  double dist;    // squared Euclidean (metric 2) or Manhattan distance
  int32_t id;     // -3 for a filler
  int32_t node;   // kNoNode for a filler
  int32_t depth;  // -1 for a filler
};

// The result chain, head first: distances never increase from head to tail; the
// head holds the k-th smallest distance; ties at the k-th place are all kept.
struct nnChain {
  std::vector<nnEntry> entries;
};

// k-nearest-neighbour search from the root; chain is overwritten (its storage reused).
void knnSearch(const rtree& tree, const float* query, int32_t k, nnChain& chain,
               const rtreeInfo& info, knnScratch& scratch);
void knnSearch(const rtree& tree, const float* query, int32_t k, nnChain& chain,
               const rtreeInfo& info);

// The distance the head of knnSearch's chain ends with: the k-th smallest distance
// of a data node, or kNoNeighbour (the fillers' distance) where fewer than k lie
// below it; then the head may be a filler or a record at that distance, which only
// the chain tells.
constexpr double kNoNeighbour = 1e+37;
[[nodiscard]] double knnDistance(const rtree& tree, const float* query, int32_t k,
                                 const rtreeInfo& info);

}  // namespace maxrnn
