#include "common/output.h"

#include <algorithm>
#include <cstring>

#include "common/os.h"

namespace common {
namespace {

int put(BufferedOutput& out, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t taken = std::min(bytes.size(), out.block.size() - out.used);
    std::memcpy(out.block.data() + out.used, bytes.data(), taken);
    out.used += taken;
    bytes.remove_prefix(taken);
    if (out.used == out.block.size()) {
      if (const int error = flush(out)) return error;
    }
  }
  return 0;
}

}  // namespace

BufferedOutput open_output(int fd) {
  BufferedOutput out;
  out.fd = fd;
  out.line_at_a_time = os::is_character_device(fd);
  return out;
}

BufferedOutput open_line_output(int fd) {
  BufferedOutput out;
  out.fd = fd;
  out.line_at_a_time = true;
  return out;
}

int write_line(BufferedOutput& out, std::string_view text) {
  int error = 0;
  if (text.size() + kLineEnd.size() < out.block.size() - out.used) {
    // Most lines fit with room to spare: no block goes out during them.
    std::copy(text.begin(), text.end(), out.block.begin() + out.used);  // text may be {}
    std::memcpy(out.block.data() + out.used + text.size(), kLineEnd.data(), kLineEnd.size());
    out.used += text.size() + kLineEnd.size();
  } else {
    error = put(out, text);
    if (error == 0) error = put(out, kLineEnd);
  }
  if (error == 0 && out.line_at_a_time) error = flush(out);
  if (error == 0 && os::break_requested()) error = os::kBreak;
  return error;
}

int flush(BufferedOutput& out) {
  if (out.used == 0) return 0;
  const std::string_view pending(out.block.data(), out.used);
  out.used = 0;  // what a failed write did not store is lost, never written twice
  const os::Result result =
      out.line_at_a_time ? os::write_device(out.fd, pending) : os::write_all(out.fd, pending);
  return result.error;
}

}  // namespace common
