#pragma once
// What the readers of the companion programs take for a decimal number, beside
// the program's own reader: the data files, the candidates, the options.
#include <string>
#include <string_view>

namespace maxrnn::tools {

// A decimal number as maxrnn reads one: a sign, digits with an optional point, an
// optional exponent; or the words nan, inf and infinity, which the callers refuse
// by name. No hexadecimal.
[[nodiscard]] bool isDecimalNumber(std::string_view text);

// The whole text parsed as a double when it is a decimal number (isDecimalNumber;
// "inf" and "nan" included); false when it is not, or anything of it is left over.
[[nodiscard]] bool parseDouble(const std::string& text, double& value);

}  // namespace maxrnn::tools
