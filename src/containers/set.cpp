#include "containers/set.h"

#include <algorithm>
#include <functional>

namespace maxrnn {

void mySet_insert(mySet& set, int32_t v) { set.elts.push_back(v); }

void mySet_insertSorted(mySet& set, int32_t v) {
  auto pos = set.elts.begin();
  while (pos != set.elts.end() && *pos <= v) ++pos;
  set.elts.insert(pos, v);
}

void mySet_removeElt(mySet& set, int32_t v) {
  auto pos = std::find(set.elts.begin(), set.elts.end(), v);
  if (pos != set.elts.end()) set.elts.erase(pos);
  if (set.elts.empty()) set.elts = std::vector<int32_t>();
}

// Sorting integer keys into non-increasing order has one result whatever the
// algorithm (equal keys are equal values, and the payload is discarded), so this
// equals the partition sort over the elements.
void mySet_sort(mySet& set) { std::sort(set.elts.begin(), set.elts.end(), std::greater<>()); }

int mySet_isExist(const mySet& set, int32_t v) {
  return std::find(set.elts.begin(), set.elts.end(), v) != set.elts.end() ? 1 : 0;
}

int mySet_isSame(const mySet& a, const mySet& b) { return a.elts == b.elts ? 1 : 0; }

mySetSet mySetSet_new(int32_t n) {
  mySetSet list;
  if (n > 0) list.items.resize(static_cast<size_t>(n));
  return list;
}

void mySetSet_insert(mySetSet& list, std::unique_ptr<mySet> set) {
  list.items.push_back(std::move(set));
}

int mySetSet_isExist(const mySetSet& list, const mySet& set) {
  for (const auto& item : list.items) {
    if (item && mySet_isSame(*item, set)) return 1;
  }
  return 0;
}

bool mySetSet_updateSortDescendingOrder(mySetSet& list, std::unique_ptr<mySet>& set) {
  if (list.items.empty() || mySetSet_isExist(list, *set)) return false;
  const size_t size = set->elts.size();
  size_t p = 0;
  while (p < list.items.size() && list.items[p]->elts.size() > size) ++p;
  if (p == list.items.size()) return false;  // not larger than the last set: outside the contract
  list.items.back().reset();
  for (size_t slot = list.items.size() - 1; slot > p; --slot) {
    list.items[slot] = std::move(list.items[slot - 1]);
  }
  list.items[p] = std::move(set);
  return true;
}

}  // namespace maxrnn
