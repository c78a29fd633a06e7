/*
 * Turns a text file into points by pulling one token at a time from a cursor: a label, then two
 * coordinates, until the tokens run out. The input may end just before a label; an end inside a
 * point is an error. Each failure throws inputError, so a caller gets the whole list or nothing.
 */
#include "common/input/point_input.h"

#include <cmath>
#include <string_view>

#include "common/input/decimal.h"
#include "input/error.h"
#include "input/textReader.h"
#include "planner/budget.h"

namespace maxrnn::tools {

namespace {

std::string lineOf(const fileText& file, const textCursor& cursor) {
  return file.path + ": line " + std::to_string(cursor.lastLine) + ": ";
}

// Positions count from 0 in the code and from 1 in messages: i = 0 reads "point 1".
std::string pointName(size_t i) {
  return "point " + std::to_string(i + 1);
}

[[noreturn]] void endsEarly(const fileText& file, const textCursor& cursor,
                            const std::string& expected) {
  throw inputError(file.path + ": ends early after line " + std::to_string(cursor.lastLine) +
                   ": expected " + expected);
}

double coordinate(const fileText& file, const textCursor& cursor, std::string_view text,
                  const std::string& what) {
  double value = 0;
  // A clipped token is refused before it is parsed, even if the text at hand would read as a
  // number.
  if (cursor.clipped || !parseDouble(std::string(text), value)) {
    throw inputError(lineOf(file, cursor) + what + " is " + quoteValue(text, cursor.clipped) +
                     "; expected a decimal number");
  }
  // This has to come before the range test: NaN compares false with everything, so the test below
  // would let it through.
  if (!std::isfinite(value)) {
    throw inputError(lineOf(file, cursor) + what + " is " + quoteValue(text) +
                     "; expected a finite number");
  }
  // The limit itself is accepted, with either sign.
  if (std::fabs(value) > kCoordinateLimit) {
    throw inputError(lineOf(file, cursor) + what + " is " + quoteValue(text) +
                     "; coordinates must lie within +-1e18");
  }
  return value;
}

}  // namespace

std::vector<labelledPoint> readPlanPoints(const std::string& path) {
  const fileText file(path);
  textCursor cursor = textCursor_new(file);
  std::vector<labelledPoint> points;
  std::string_view text;
  while (textCursor_next(cursor, text)) {
    const size_t i = points.size();
    // Object positions are 32-bit identifiers in the planner's results.
    if (i == static_cast<size_t>(INT32_MAX)) {
      // Reached when another token follows a full list, so exactly 2147483647 points still pass.
      throw inputError(file.path + ": more than " + std::to_string(INT32_MAX) + " points");
    }
    // Asked only when the next push_back would have to grow the vector, the first point included,
    // so the budget is checked once per reallocation and before the memory is taken.
    if (i == points.capacity()) plan_checkReadPoints(file.path.c_str(), i + 1);
    labelledPoint p;
    if (cursor.clipped || !parseInt32(text, p.label)) {
      throw inputError(lineOf(file, cursor) + "the label of " + pointName(i) + " is " +
                       quoteValue(text, cursor.clipped) +
                       "; expected a whole decimal number within 32 bits");
    }
    if (!textCursor_next(cursor, text)) {
      endsEarly(file, cursor, "coordinate 1 of " + pointName(i) + ", a decimal number");
    }
    p.x = coordinate(file, cursor, text, "coordinate 1 of " + pointName(i));
    if (!textCursor_next(cursor, text)) {
      endsEarly(file, cursor, "coordinate 2 of " + pointName(i) + ", a decimal number");
    }
    p.y = coordinate(file, cursor, text, "coordinate 2 of " + pointName(i));
    points.push_back(p);
  }
  return points;
}

}  // namespace maxrnn::tools
