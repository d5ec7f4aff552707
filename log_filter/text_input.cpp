#include "log_filter/text_input.h"

#include <cstring>
#include <string_view>

#include "common/os.h"

namespace log_filter {
namespace {

// Makes sure at least one unread byte is in the block unless the input has ended.
int fill(TextInput& in) {
  if (in.start < in.end || in.ended) return 0;
  const os::Result got = os::read_some(in.fd, in.block.data(), in.block.size());
  if (got.error != 0) return got.error;
  in.start = 0;
  in.end = static_cast<std::size_t>(got.value);
  if (in.end == 0) in.ended = true;
  return 0;
}

// Drops the LF of a CR LF and notices a Ctrl-Z, reading as needed.
int settle(TextInput& in) {
  for (;;) {
    if (const int error = fill(in)) return error;
    if (in.ended) return 0;
    if (in.after_cr) {
      in.after_cr = false;
      if (in.block[in.start] == kLineFeed) {
        ++in.start;
        continue;
      }
    }
    if (in.block[in.start] == kEndOfFile) in.ended = true;
    return 0;
  }
}

// First CR or Ctrl-Z in bytes, or its size when there is none.
std::size_t find_stop(const char* bytes, std::size_t size) {
  const void* cr = std::memchr(bytes, kCarriageReturn, size);
  const std::size_t cr_at =
      cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - bytes) : size;
  const void* eof = std::memchr(bytes, kEndOfFile, cr_at);
  return eof ? static_cast<std::size_t>(static_cast<const char*>(eof) - bytes) : cr_at;
}

}  // namespace

TextInput open_text_input(int fd, std::span<char> block) {
  TextInput in;
  in.fd = fd;
  in.block = block;
  return in;
}

bool at_text_end(TextInput& in, int& error) {
  error = settle(in);
  return in.ended;
}

int read_text_line(TextInput& in, common::ShortString& line) {
  line.clear();
  if (const int error = settle(in)) return error;
  while (!in.ended) {
    const char* bytes = in.block.data() + in.start;
    const std::size_t stop = find_stop(bytes, in.end - in.start);
    line.append(std::string_view(bytes, stop));  // beyond 255 the rest is skipped
    in.start += stop;
    if (in.start < in.end) {
      if (in.block[in.start] == kEndOfFile) {
        in.ended = true;
      } else {
        ++in.start;
        in.after_cr = true;
      }
      return 0;
    }
    if (const int error = fill(in)) return error;
  }
  return 0;
}

}  // namespace log_filter
