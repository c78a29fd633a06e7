#pragma once
// JSON read with a bound on its nesting: a document nested deeper than any GeoJSON
// or side file needs is refused while it is parsed, before a deep value exists that
// a recursive dump or comparison could overflow the stack on.
#include <istream>
#include <nlohmann/json.hpp>
#include <string>

namespace maxrnn::tools {

constexpr int kMaxJsonDepth = 512;

// Throws std::runtime_error "<path>: nested deeper than 512 levels; not read" for a
// deeper document and nlohmann::json::parse_error for malformed JSON.
[[nodiscard]] nlohmann::json json_parseBounded(std::istream& in, const std::string& path);

}  // namespace maxrnn::tools
