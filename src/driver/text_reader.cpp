#include "driver/text_reader.h"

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

#include "driver/error.h"

namespace maxrnn {
namespace {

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
      throw InputError(readFailure(path, error), false);
    }
    buffer.append(chunk, static_cast<size_t>(got));
  }
}

}  // namespace

fileText::fileText(std::string filePath) : path(std::move(filePath)) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw InputError("File " + path + " does not exist!", true);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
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
  readAll(fd, path, buffer);
  ::close(fd);
  data = buffer.data();
  size = buffer.size();
}

fileText::~fileText() {
  if (mapping != nullptr) ::munmap(mapping, size);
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

std::string quoteValue(std::string_view text) {
  constexpr size_t kShown = 40;
  std::string quoted(1, '"');
  // Control bytes are shown escaped: a zero byte would end the message early.
  for (const char c : text.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      quoted.append(escaped);
    } else {
      quoted.push_back(c);
    }
  }
  if (text.size() <= kShown) return quoted.append(1, '"');
  return quoted.append("...\" (").append(std::to_string(text.size())).append(" characters)");
}

}  // namespace maxrnn
