#pragma once
// Whitespace-separated values of a text file, read the way formatted input reads
// them (any run of blanks, tabs and line breaks separates two values), with the
// line of every value kept for messages.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "input/error.h"

namespace maxrnn {

// A file that exists but cannot be opened: the message is the fixed "File %s does
// not exist!" for standard output, and reason ("<path>: the file cannot be opened
// (Permission denied)") says why, for standard error.
struct fileOpenError : fixedMessageError {
  std::string reason;
  fileOpenError(const std::string& message, std::string why)
      : fixedMessageError(message), reason(std::move(why)) {}
};

// The longest value a file read as a stream may hold: a stream may never end (a
// device), so its values are kept in a window of bounded size.
constexpr size_t kMaxStreamedValue = size_t{1} << 20;

// The content of a file. A regular file is mapped (or read) whole; a FIFO or a
// device is read as a stream through a bounded window, as the cursor advances.
// Throws inputError "File %s does not exist!" when it cannot be opened (a
// fileOpenError with the reason when it exists), and for a folder.
struct fileText {
  std::string path;
  const char* data = nullptr;
  size_t size = 0;
  void* mapping = nullptr;
  // The content when it could not be mapped; a stream's window, which the cursor
  // refills however const the file is to its readers.
  mutable std::string buffer;
  int stream = -1;  // the open descriptor of a file read as a stream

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
  // Set for a stream, whose window the cursor refills; a value taken stays valid
  // until the next one is taken.
  const fileText* source = nullptr;
  // The last value was longer than kMaxStreamedValue (streams only): it holds the
  // first kMaxStreamedValue bytes.
  bool clipped = false;
};

[[nodiscard]] inline textCursor textCursor_new(const fileText& file) {
  textCursor cursor{file.data, file.data + file.size};
  if (file.stream >= 0) cursor.source = &file;
  return cursor;
}

[[nodiscard]] inline bool isBlank(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// textCursor_next for a stream. Throws inputError when the stream cannot be read.
[[nodiscard]] bool textCursor_nextStreamed(textCursor& cursor, std::string_view& value);

// Takes the next value; false at the end of the text.
[[nodiscard]] inline bool textCursor_next(textCursor& cursor, std::string_view& value) {
  if (cursor.source != nullptr) return textCursor_nextStreamed(cursor, value);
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
// What a value of that outcome was expected to be, for messages ("a finite decimal
// number").
[[nodiscard]] const char* floatExpectation(floatParse result);

// The text with every control byte shown as \xHH: a name or value on a terminal
// must not move its cursor, ring it or end a message early at a zero byte.
[[nodiscard]] std::string escapeControlBytes(std::string_view text);

// The value as a message shows it: quoted, control bytes escaped, cut short when
// long. clipped: the text is the start of a longer value (a stream's clipped one).
[[nodiscard]] std::string quoteValue(std::string_view text, bool clipped = false);

}  // namespace maxrnn
