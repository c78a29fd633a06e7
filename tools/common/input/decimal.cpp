#include "common/input/decimal.h"

#include <cerrno>
#include <cstdlib>

namespace maxrnn::tools {

bool isDecimalNumber(std::string_view text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::string_view word = text;
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) word.remove_prefix(1);
  std::string lower(word);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "nan" || lower == "inf" || lower == "infinity") return true;
  size_t i = 0;
  const size_t n = word.size();
  size_t digits = 0;
  while (i < n && digit(word[i])) ++i, ++digits;
  if (i < n && word[i] == '.') {
    ++i;
    while (i < n && digit(word[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (word[i] == 'e' || word[i] == 'E')) {
    ++i;
    if (i < n && (word[i] == '+' || word[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < n && digit(word[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == n;
}

bool parseDouble(const std::string& text, double& value) {
  // strtod alone also reads hexadecimal ("0x10" as 16), which maxrnn does not.
  if (!isDecimalNumber(text)) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  // A magnitude beyond double's range reads as infinity, which the callers refuse;
  // one below its smallest denormal reads as zero, as a correctly rounded value does.
  return end == text.c_str() + text.size();
}

}  // namespace maxrnn::tools
