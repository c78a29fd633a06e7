#include "common/input/json_input.h"

#include <stdexcept>

namespace maxrnn::tools {

nlohmann::json json_parseBounded(std::istream& in, const std::string& path) {
  // depth counts the containers around the one that starts: kMaxJsonDepth levels
  // of arrays or objects are read, one more is not.
  const nlohmann::json::parser_callback_t bound =
      [&path](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        const bool starts = event == nlohmann::json::parse_event_t::array_start ||
                            event == nlohmann::json::parse_event_t::object_start;
        if (starts && depth >= kMaxJsonDepth) {
          throw std::runtime_error(path + ": nested deeper than " + std::to_string(kMaxJsonDepth) +
                                   " levels; not read");
        }
        return true;
      };
  return nlohmann::json::parse(in, bound);
}

}  // namespace maxrnn::tools
