/*
 * Builds the inputs of the apriori tests from plain vectors and takes results apart again for
 * comparison. Circles, sets and point lists go in as literals, and elementsOf turns a level back
 * into vectors, so that a test can check it with one EXPECT_EQ. Comparisons go index by index, so
 * the order of candidates and points counts as well as their content.
 */
#pragma once
// Hand-made circles, levels and point lists for the apriori tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apriori/apriori.h"
#include "input/point.h"
#include "overlap/circle.h"

namespace maxrnn::testing_apriori {

using elements = std::vector<int32_t>;

struct xy {
  float x;
  float y;
};

inline circleList circlesOf(const std::vector<circle>& circles) {
  return circleList{circles};
}

// Values go in as given, neither sorted nor checked, so a test can pass a row such as {3, 1, 2}.
// The list owns each set.
inline mySetSet setListOf(const std::vector<elements>& sets) {
  mySetSet list = mySetSet_new(0);
  for (const elements& values : sets) {
    auto set = std::make_unique<mySet>();
    set->elts = values;
    mySetSet_insert(list, std::move(set));
  }
  return list;
}

inline std::vector<elements> elementsOf(const mySetSet& list) {
  std::vector<elements> sets;
  for (const auto& set : list.items) sets.push_back(set->elts);
  return sets;
}

// Rows in increasing index: every other circle within the sum of the radii.
inline mySetSet bruteForceTable(const circleList& circles) {
  mySetSet table = mySetSet_new(0);
  for (size_t i = 0; i < circles.items.size(); ++i) {
    auto row = std::make_unique<mySet>();
    for (size_t j = 0; j < circles.items.size(); ++j) {
      const circle& a = circles.items[i];
      const circle& b = circles.items[j];
      // Touching and nested circles count too: radii 5 and 5 with centres 6 apart give 6 <= 10.
      // Without i != j each circle would enter its own row at distance 0.
      if (i != j && std::hypot(a.x - b.x, a.y - b.y) <= a.radius + b.radius) {
        mySet_insert(*row, static_cast<int32_t>(j));
      }
    }
    mySetSet_insert(table, std::move(row));
  }
  return table;
}

inline pointList pointsOf(const std::vector<xy>& coords, int32_t id = 0, int32_t label = 0) {
  pointList list;
  for (const xy& c : coords) {
    point p;
    p.id = id;
    p.label = label;
    p.coords = {c.x, c.y};
    list.items.push_back(p);
  }
  return list;
}

inline pointListList pointListsOf(const std::vector<pointList>& lists) {
  return pointListList{lists};
}

// Same points, coordinates compared bit for bit (as floats), ids and labels too.
inline void expectSamePoints(const pointList& actual, const pointList& expected,
                             const std::string& where = "") {
  // A length mismatch ends this helper before the loop can index past the shorter list; the
  // calling test goes on.
  ASSERT_EQ(actual.items.size(), expected.items.size()) << where;
  for (size_t i = 0; i < expected.items.size(); ++i) {
    const point& a = actual.items[i];
    const point& e = expected.items[i];
    // Compared with ==, so there is no tolerance for rounding.
    EXPECT_EQ(a.coords[0], e.coords[0]) << where << " point " << i;
    EXPECT_EQ(a.coords[1], e.coords[1]) << where << " point " << i;
    EXPECT_EQ(a.id, e.id) << where << " point " << i;
    EXPECT_EQ(a.label, e.label) << where << " point " << i;
  }
}

inline void expectSamePointLists(const pointListList& actual, const pointListList& expected) {
  ASSERT_EQ(actual.items.size(), expected.items.size());
  for (size_t k = 0; k < expected.items.size(); ++k) {
    expectSamePoints(actual.items[k], expected.items[k], "list " + std::to_string(k));
  }
}

}  // namespace maxrnn::testing_apriori
