#pragma once
// Shared helpers of the tree tests: parameter records, a depth-first layout dump,
// the structural invariants, and a runner with a large stack for degenerate trees.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "rtree/rtreeBuild.h"

namespace maxrnn::testing {

inline rtreeInfo makeInfo(int32_t M, int32_t m, int32_t p, int32_t metric = 2) {
  rtreeInfo info;
  info.M = M;
  info.m = m;
  info.reinsert_p = p;
  info.metric = metric;
  return info;
}

// One line per node, depth first in slot order: "[lowx lowy highx highy]" for a
// directory node, the id for a data node, indented two blanks per level.
inline std::vector<std::string> layout(const rtree& tree, const rtreeInfo& info) {
  std::vector<std::string> lines;
  std::function<void(int32_t, int)> walk = [&](int32_t node, int depth) {
    const treeNode& n = nodeAt(tree, node);
    const std::string pad(static_cast<size_t>(2 * depth), ' ');
    char text[128];
    if (n.kind == kDataKind) {
      std::snprintf(text, sizeof text, "%s%d", pad.c_str(), n.id);
      lines.emplace_back(text);
      return;
    }
    std::snprintf(text, sizeof text, "%s[%g %g %g %g]", pad.c_str(), static_cast<double>(n.low[0]),
                  static_cast<double>(n.low[1]), static_cast<double>(n.high[0]),
                  static_cast<double>(n.high[1]));
    lines.emplace_back(text);
    for (int32_t s = 0; s < entryCount(n, info); ++s) walk(childAt(tree, n, s), depth + 1);
  };
  walk(tree.root, 0);
  return lines;
}

// Data-node ids in depth-first slot order; explicit stack for deep trees.
inline std::vector<int32_t> idsInOrder(const rtree& tree, const rtreeInfo& info) {
  std::vector<int32_t> ids;
  std::vector<int32_t> pending{tree.root};
  while (!pending.empty()) {
    const treeNode& n = nodeAt(tree, pending.back());
    pending.pop_back();
    if (n.kind == kDataKind) {
      ids.push_back(n.id);
      continue;
    }
    for (int32_t s = entryCount(n, info) - 1; s >= 0; --s) pending.push_back(childAt(tree, n, s));
  }
  return ids;
}

// The depth of the directory nodes that hold the data nodes, 0 while the root holds
// them. Only a root split changes it during an insertion, by one each time.
inline int32_t leafLevel(const rtree& tree, const rtreeInfo& info) {
  int32_t level = 0;
  for (const treeNode* n = &nodeAt(tree, tree.root);
       entryCount(*n, info) > 0 && nodeAt(tree, childAt(tree, *n, 0)).kind != kDataKind;
       n = &nodeAt(tree, childAt(tree, *n, 0))) {
    ++level;
  }
  return level;
}

struct shape {
  int32_t height = 0;  // depth of the leaves
  int64_t directories = 0;
};

// Every structural invariant of a tree (rtree_firstBreach, bounds exact) that holds
// the given ids (any order).
inline shape checkInvariants(const rtree& tree, const rtreeInfo& info,
                             std::vector<int32_t> expectedIds) {
  rtreeShape found;
  EXPECT_EQ(rtree_firstBreach(tree, info, &found, true), "");
  std::sort(found.ids.begin(), found.ids.end());
  std::sort(expectedIds.begin(), expectedIds.end());
  EXPECT_EQ(found.ids, expectedIds);
  return shape{found.height, found.directories};
}

// --- small trees made by hand or by insertion ---

struct rect {
  float lowX, lowY, highX, highY;
};

inline treeNode nodeOf(const rect& r) {
  treeNode n{};
  n.low[0] = r.lowX;
  n.low[1] = r.lowY;
  n.high[0] = r.highX;
  n.high[1] = r.highY;
  return n;
}

// A tree whose root holds the given rectangles as data nodes (ids 0, 1, ...), made
// slot by slot without insertion, to drive the choice and split rules directly.
inline rtree rootHolding(const std::vector<rect>& rects, const rtreeInfo& info) {
  rtree tree = rtree_new(info);
  for (size_t i = 0; i < rects.size(); ++i) {
    const int32_t data = rtree_allocateNode(tree, false, info);
    treeNode& d = nodeAt(tree, data);
    const treeNode shapeOf = nodeOf(rects[i]);
    for (int j = 0; j < kDim; ++j) {
      d.low[j] = shapeOf.low[j];
      d.high[j] = shapeOf.high[j];
    }
    d.id = static_cast<int32_t>(i);
    d.kind = kDataKind;
    d.vacancy = info.M;
    d.parent = tree.root;
    treeNode& root = nodeAt(tree, tree.root);
    childAt(tree, root, static_cast<int32_t>(i)) = data;
    --root.vacancy;
    adjustMbr(tree, data, info);
  }
  return tree;
}

inline std::vector<std::string> lines(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

inline void insertPoints(rtree& tree, const std::vector<std::pair<float, float>>& points,
                         const rtreeInfo& info, int32_t firstId = 0) {
  int32_t id = firstId;
  for (const auto& [x, y] : points) {
    const float point[kDim] = {x, y};
    rtree_insertPoint(tree, point, id++, info);
  }
}

struct storedCircle {
  double x, y, radius;
};

// R_C as the circle run builds it: each circle's bounding square, corners formed in
// double and rounded to single precision, the circle's index as id.
inline rtree circleTree(const std::vector<storedCircle>& circles, const rtreeInfo& info) {
  rtree tree = rtree_new(info, static_cast<int64_t>(circles.size()));
  for (size_t i = 0; i < circles.size(); ++i) {
    const storedCircle& c = circles[i];
    const float low[kDim] = {static_cast<float>(c.x - c.radius),
                             static_cast<float>(c.y - c.radius)};
    const float high[kDim] = {static_cast<float>(c.x + c.radius),
                              static_cast<float>(c.y + c.radius)};
    rtree_insertRect(tree, low, high, static_cast<int32_t>(i), info);
  }
  return tree;
}

// Runs work on a thread with a stack of the given size.
inline void runWithStack(size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  const int sized = pthread_attr_setstacksize(&attributes, bytes);
  int started = -1;
  pthread_t thread;
  auto* task = new std::function<void()>(work);
  if (sized == 0) {
    started = pthread_create(
        &thread, &attributes,
        [](void* arg) -> void* {
          auto* job = static_cast<std::function<void()>*>(arg);
          (*job)();
          delete job;
          return nullptr;
        },
        task);
  }
  pthread_attr_destroy(&attributes);
  if (started != 0) delete task;
  ASSERT_EQ(sized, 0) << bytes << " bytes of stack";
  ASSERT_EQ(started, 0);
  pthread_join(thread, nullptr);
}

// Runs work on a thread with a 256 MiB stack: insertion into degenerate trees, and the
// recursive forms the tests compare with, go once per level.
inline void runOnLargeStack(const std::function<void()>& work) {
  runWithStack(size_t{256} << 20, work);
}

// A tree of m = 1, M = 2 as deep as it is long, made without insertion (inserting
// enough half-coincident points for thousands of levels takes minutes): a spine of
// directory nodes from the root down to a leaf at leafDepth, and at each of the
// branch levels (distinct, below leafDepth) a second entry heading a chain of
// one-entry directory nodes down to a leaf at the same depth. leaves[0] goes into the
// spine's leaf, leaves[i] into the chain of branchLevels[i - 1]; each holds one or two
// rectangles, which get ids 0, 1, ... in that order. At odd levels the branch takes
// slot 0, at even ones slot 1.
inline rtree combTree(int32_t leafDepth, const std::vector<int32_t>& branchLevels,
                      const std::vector<std::vector<rect>>& leaves, const rtreeInfo& info) {
  rtree tree = rtree_new(info);
  auto attach = [&](int32_t holder, bool directory) {
    const int32_t entry = rtree_allocateNode(tree, directory, info);
    treeNode& e = nodeAt(tree, entry);
    e.kind = directory ? kInnerKind : kDataKind;
    e.id = -1;
    e.vacancy = info.M;
    e.parent = holder;
    treeNode& h = nodeAt(tree, holder);
    childAt(tree, h, entryCount(h, info)) = entry;
    --h.vacancy;
    return entry;
  };
  int32_t nextId = 0;
  auto fill = [&](int32_t leaf, const std::vector<rect>& rects) {
    for (const rect& r : rects) {
      const int32_t data = attach(leaf, false);
      treeNode& d = nodeAt(tree, data);
      const treeNode shapeOf = nodeOf(r);
      for (int j = 0; j < kDim; ++j) {
        d.low[j] = shapeOf.low[j];
        d.high[j] = shapeOf.high[j];
      }
      d.id = nextId++;
    }
  };
  std::vector<int32_t> spine{tree.root};
  while (static_cast<int32_t>(spine.size()) <= leafDepth)
    spine.push_back(attach(spine.back(), true));
  fill(spine.back(), leaves[0]);
  for (size_t b = 0; b < branchLevels.size(); ++b) {
    const int32_t level = branchLevels[b];
    const int32_t top = spine[static_cast<size_t>(level)];
    int32_t chain = attach(top, true);
    for (int32_t depth = level + 1; depth < leafDepth; ++depth) chain = attach(chain, true);
    fill(chain, leaves[b + 1]);
    if (level % 2 == 1) {
      const treeNode& t = nodeAt(tree, top);
      std::swap(childAt(tree, t, 0), childAt(tree, t, 1));
    }
  }
  // Every entry was made after its holder, so one backward pass forms the rectangles.
  for (size_t i = tree.nodes.size(); i-- > 0;) {
    treeNode& n = tree.nodes[i];
    if (n.kind == kDataKind) continue;
    for (int32_t s = 0; s < entryCount(n, info); ++s) {
      const treeNode& e = nodeAt(tree, childAt(tree, n, s));
      for (int j = 0; j < kDim; ++j) {
        n.low[j] = s == 0 ? e.low[j] : std::min(n.low[j], e.low[j]);
        n.high[j] = s == 0 ? e.high[j] : std::max(n.high[j], e.high[j]);
      }
    }
  }
  return tree;
}

// The tree shapes on which a search is compared with its recursive form: down to
// m = 1, M = 2, with the entry count each is filled with.
struct treeShape {
  int32_t M, m, p, count;
};
inline constexpr treeShape kSearchShapes[] = {{2, 1, 1, 400}, {2, 1, 2, 300},   {3, 1, 1, 400},
                                              {4, 2, 4, 600}, {10, 4, 3, 1000}, {50, 20, 15, 2000}};

// A directory node reached by a random walk down from the root, and its depth.
inline std::pair<int32_t, int32_t> someDirectory(const rtree& tree, const rtreeInfo& info,
                                                 std::mt19937& random) {
  int32_t node = tree.root;
  int32_t depth = 0;
  std::uniform_int_distribution<int> coin(0, 3);
  while (coin(random) != 0) {
    const treeNode& n = nodeAt(tree, node);
    if (entryCount(n, info) == 0) break;
    const int32_t next = childAt(tree, n, static_cast<int32_t>(random() % entryCount(n, info)));
    if (nodeAt(tree, next).kind == kDataKind) break;
    node = next;
    ++depth;
  }
  return {node, depth};
}

}  // namespace maxrnn::testing
