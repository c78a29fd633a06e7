/*
 * Cuts a text into values, checks each one against an explicit grammar and builds points from
 * them; an empty optional stands for a refusal. modelDataSet drives the rest: it splits the
 * content once, then takes a label and dim coordinates for each point in turn, and the first bad
 * value refuses the whole file. The split values are views, so the caller's text must outlive
 * them.
 */
#include "reader_model.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace maxrnn::fuzz {
namespace {

bool isSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Skips a run of digits from i; returns how many there were.
size_t digitRun(std::string_view text, size_t& i) {
  const size_t start = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  return i - start;
}

bool isDecimalNumber(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t whole = digitRun(text, i);
  size_t fraction = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    fraction = digitRun(text, i);
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "+" do not.
  if (whole + fraction == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digitRun(text, i) == 0) return false;
  }
  // Any leftover refuses the text: "0x10" stops at the x after one digit.
  return i == text.size();
}

}  // namespace

std::vector<std::string_view> splitValues(std::string_view text) {
  std::vector<std::string_view> values;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSeparator(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !isSeparator(text[i])) ++i;
    if (i > start) values.push_back(text.substr(start, i - start));
  }
  return values;
}

std::optional<int32_t> modelInt32(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (!isDigit(text[i])) return std::nullopt;
    magnitude = magnitude * 10 + (text[i] - '0');
    // Tested after every digit, so a long run cannot overflow the int64. 2147483648 passes here
    // because a minus sign makes it INT32_MIN; without one, the range test below refuses it.
    if (magnitude > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<float> modelFloat(std::string_view text) {
  // strtof alone would also take hexadecimal, "inf" and "nan", and would stop quietly at trailing
  // characters.
  if (!isDecimalNumber(text)) return std::nullopt;
  // A view has no terminating zero, which strtof needs.
  const std::string copy(text);
  errno = 0;
  const float value = std::strtof(copy.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::vector<modelPoint>> modelDataSet(std::string_view content, int32_t N,
                                                    int32_t dim, int32_t first) {
  std::vector<modelPoint> points;
  // Returns before the content is looked at, so a count of zero or less accepts even malformed
  // text.
  if (N <= 0) return points;
  if (int64_t{first} + N - 1 > INT32_MAX) return std::nullopt;
  const std::vector<std::string_view> values = splitValues(content);
  const int64_t perPoint = 1 + (dim > 0 ? dim : 0);
  // Keeps every values[next++] below in range: N = 3 and dim = 2 need 9 values. Surplus values are
  // ignored.
  if (int64_t{N} * perPoint > static_cast<int64_t>(values.size())) return std::nullopt;
  size_t next = 0;
  for (int32_t i = 0; i < N; ++i) {
    const std::optional<int32_t> label = modelInt32(values[next++]);
    if (!label) return std::nullopt;
    modelPoint p{first + i, *label, 0.0f, 0.0f};
    // Coordinates past the second are not stored, yet a bad one still refuses the file.
    for (int32_t d = 0; d < dim; ++d) {
      const std::optional<float> coordinate = modelFloat(values[next++]);
      if (!coordinate) return std::nullopt;
      if (d == 0) p.x = *coordinate;
      if (d == 1) p.y = *coordinate;
    }
    points.push_back(p);
  }
  return points;
}

}  // namespace maxrnn::fuzz
