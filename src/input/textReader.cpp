#include "input/textReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "input/error.h"

namespace maxrnn {
namespace {

// A stream is read in pieces of this size behind the value being taken.
constexpr size_t kStreamChunk = size_t{1} << 16;

std::string readFailure(const std::string& path, int error) {
  return path + ": the file cannot be read (" + std::strerror(error) + ")";
}

void readAll(int fd, const std::string& path, std::string& buffer) {
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got == 0) return;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      throw inputError(readFailure(path, error));
    }
    buffer.append(chunk, static_cast<size_t>(got));
  }
}

// Moves the bytes from keep to the cursor's end to the front of the stream's window
// and reads more behind them; pos and end follow. False at the end of the stream.
bool refill(textCursor& cursor, const char*& keep) {
  const fileText& file = *cursor.source;
  std::string& window = file.buffer;
  if (window.empty()) window.resize(kMaxStreamedValue + kStreamChunk);
  const auto kept = static_cast<size_t>(cursor.end - keep);
  const auto ahead = static_cast<size_t>(cursor.pos - keep);
  if (kept > 0 && keep != window.data()) std::memmove(window.data(), keep, kept);
  ssize_t got = 0;
  do {
    got = ::read(file.stream, window.data() + kept, window.size() - kept);
  } while (got < 0 && errno == EINTR);
  if (got < 0) throw inputError(readFailure(file.path, errno));
  keep = window.data();
  cursor.pos = keep + ahead;
  cursor.end = keep + kept + static_cast<size_t>(got);
  return got > 0;
}

}  // namespace

fileText::fileText(std::string filePath) : path(std::move(filePath)) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    const std::string message = "File " + path + " does not exist!";
    // Only a name that leads nowhere is a missing file; anything else exists but
    // cannot be opened, and the reason is what the user needs.
    if (error == ENOENT) throw fixedMessageError(message);
    throw fileOpenError(message,
                        path + ": the file cannot be opened (" + std::strerror(error) + ")");
  }
  struct stat info {};
  const bool statted = ::fstat(fd, &info) == 0;
  if (statted && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    // A FIFO or a device may never end, or end only when its writer is done: it is
    // read as the values are taken, never whole.
    stream = fd;
    return;
  }
  if (statted && S_ISREG(info.st_mode) && info.st_size > 0) {
    // Mapping reads only the pages the values come from: a file far longer than
    // its announced points costs nothing for the part that is ignored.
    void* mapped =
        ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped != MAP_FAILED) {
      mapping = mapped;
      data = static_cast<const char*>(mapped);
      size = static_cast<size_t>(info.st_size);
      ::close(fd);
      return;
    }
  }
  // A folder fails here, whatever its count: it is no file of values.
  readAll(fd, path, buffer);
  ::close(fd);
  data = buffer.data();
  size = buffer.size();
}

fileText::~fileText() {
  if (mapping != nullptr) ::munmap(mapping, size);
  if (stream >= 0) ::close(stream);
}

bool textCursor_nextStreamed(textCursor& cursor, std::string_view& value) {
  cursor.clipped = false;
  for (;;) {
    while (cursor.pos != cursor.end && isBlank(*cursor.pos)) {
      if (*cursor.pos == '\n') ++cursor.line;
      ++cursor.pos;
    }
    if (cursor.pos != cursor.end) break;
    const char* keep = cursor.pos;
    if (!refill(cursor, keep)) return false;
  }
  const char* start = cursor.pos;
  for (;;) {
    while (cursor.pos != cursor.end && !isBlank(*cursor.pos)) ++cursor.pos;
    if (cursor.pos != cursor.end || static_cast<size_t>(cursor.pos - start) > kMaxStreamedValue) {
      break;
    }
    if (!refill(cursor, start)) break;
  }
  if (static_cast<size_t>(cursor.pos - start) > kMaxStreamedValue) {
    // A value longer than the window holds is reported by what was kept of it; the
    // rest is never read.
    cursor.pos = start + kMaxStreamedValue;
    cursor.clipped = true;
  }
  value = std::string_view(start, static_cast<size_t>(cursor.pos - start));
  cursor.lastLine = cursor.line;
  return true;
}

bool parseInt32(std::string_view text, int32_t& value) {
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  return ec == std::errc() && ptr == end;
}

floatParse parseFloat(std::string_view text, float& value) {
  // from_chars takes no '+' of its own; a second sign after it stays an error.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  float parsed = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), end, parsed, std::chars_format::general);
  if (ptr != end || ec == std::errc::invalid_argument) return floatParse::notNumber;
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value unset both for an overflow and for a magnitude
    // that rounds to zero; strtof rounds the same text correctly and tells them apart.
    const std::string copy(text);
    parsed = std::strtof(copy.c_str(), nullptr);
    if (std::isinf(parsed)) return floatParse::outOfRange;
  }
  if (!std::isfinite(parsed)) return floatParse::notFinite;
  value = parsed;
  return floatParse::ok;
}

std::string escapeControlBytes(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown.append(escaped);
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

std::string quoteValue(std::string_view text, bool clipped) {
  constexpr size_t kShown = 40;
  std::string quoted(1, '"');
  quoted.append(escapeControlBytes(text.substr(0, kShown)));
  if (clipped) {
    return quoted.append("...\" (more than ")
        .append(std::to_string(text.size()))
        .append(" characters)");
  }
  if (text.size() <= kShown) return quoted.append(1, '"');
  return quoted.append("...\" (").append(std::to_string(text.size())).append(" characters)");
}

const char* floatExpectation(floatParse result) {
  switch (result) {
    case floatParse::notFinite:
      return "a finite decimal number";
    case floatParse::outOfRange:
      return "a decimal number within the range of single precision";
    default:
      return "a decimal number";
  }
}

}  // namespace maxrnn
