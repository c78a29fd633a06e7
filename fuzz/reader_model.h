#pragma once
// An independent model of what the configuration and data-file readers accept,
// written from the file formats rather than from the reader: the fuzz entries
// compare the reader's outcome and values with it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace maxrnn::fuzz {

// The values of a text, split at blanks, tabs, line breaks, \v and \f.
[[nodiscard]] std::vector<std::string_view> splitValues(std::string_view text);

// A whole decimal number within 32 bits: an optional sign, then digits only.
[[nodiscard]] std::optional<int32_t> modelInt32(std::string_view text);
// A decimal number (optional sign; digits with an optional point, or a point and
// digits; an optional exponent) that rounds to a finite float, rounded as strtof
// rounds it.
[[nodiscard]] std::optional<float> modelFloat(std::string_view text);

struct modelPoint {
  int32_t id;
  int32_t label;
  float x;
  float y;
};

// The points a data file of this content yields for N, dim and the first
// identifier, or nothing when the reader must refuse it.
[[nodiscard]] std::optional<std::vector<modelPoint>> modelDataSet(std::string_view content,
                                                                  int32_t N, int32_t dim,
                                                                  int32_t first);

}  // namespace maxrnn::fuzz
