#pragma once
// Whitespace-separated values of a text file, read the way formatted input reads
// them (any run of blanks, tabs and line breaks separates two values), with the
// line of every value kept for messages.
#include <cstdint>
#include <string>
#include <string_view>

namespace maxrnn {

// The whole content of a file: mapped when it is a regular file, read otherwise.
// Throws InputError "File %s does not exist!" when it cannot be opened.
struct fileText {
  std::string path;
  const char* data = nullptr;
  size_t size = 0;
  void* mapping = nullptr;
  std::string buffer;  // holds the content when it could not be mapped

  explicit fileText(std::string filePath);
  ~fileText();
  fileText(const fileText&) = delete;
  fileText& operator=(const fileText&) = delete;
};

struct textCursor {
  const char* pos;
  const char* end;
  int64_t line = 1;      // line of pos
  int64_t lastLine = 0;  // line of the last value taken; 0 before the first
};

[[nodiscard]] inline textCursor textCursor_new(const fileText& file) {
  return textCursor{file.data, file.data + file.size};
}

[[nodiscard]] inline bool isBlank(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Takes the next value; false at the end of the text.
[[nodiscard]] inline bool textCursor_next(textCursor& cursor, std::string_view& value) {
  const char* p = cursor.pos;
  while (p != cursor.end && isBlank(*p)) {
    if (*p == '\n') ++cursor.line;
    ++p;
  }
  if (p == cursor.end) {
    cursor.pos = p;
    return false;
  }
  const char* start = p;
  while (p != cursor.end && !isBlank(*p)) ++p;
  value = std::string_view(start, static_cast<size_t>(p - start));
  cursor.pos = p;
  cursor.lastLine = cursor.line;
  return true;
}

// A whole decimal integer within 32 bits, with an optional sign ('+' or '-').
[[nodiscard]] bool parseInt32(std::string_view text, int32_t& value);

enum class floatParse { ok, notNumber, notFinite, outOfRange };

// A decimal number rounded once, correctly, to single precision (as strtof rounds):
// optional sign, digits with an optional point ("5.", ".5"), optional exponent.
// "nan" and "inf" are notFinite; a magnitude beyond the largest float is outOfRange;
// one below the smallest rounds to a denormal or zero.
[[nodiscard]] floatParse parseFloat(std::string_view text, float& value);

// The value as a message shows it: quoted, cut short when long.
[[nodiscard]] std::string quoteValue(std::string_view text);

}  // namespace maxrnn
