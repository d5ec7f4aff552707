#include "common/output.h"

#include <algorithm>
#include <cstring>

#include "os/os.h"
#include "os/signals.h"

namespace common {
namespace {

char* room_of(BufferedOutput& out) {
  return out.room.empty() ? out.block.data() : out.room.data();
}

std::size_t capacity_of(const BufferedOutput& out) {
  return out.room.empty() ? out.block.size()
                          : out.room.size() / kOutputBlockSize * kOutputBlockSize;
}

// Hands over the first size bytes held and keeps the rest. One write for them all; when
// that stores less, the rest goes again a block at a time from the first byte not stored,
// so the file ends exactly where writing one block at a time would have left it (a disk
// may refuse a large write where a small one still fits) and the error is that block's.
int write_out(BufferedOutput& out, std::size_t size) {
  char* const bytes = room_of(out);
  int error = 0;
  std::size_t stored = size;
  if (out.line_at_a_time) {
    error = os::write_device(out.to, std::string_view(bytes, size)).error;
  } else {
    const os::Transfer batch = os::write_all(out.to, std::string_view(bytes, size));
    error = batch.error;
    stored = batch.bytes;
    const std::size_t block_end =
        std::min(size, (stored / kOutputBlockSize + 1) * kOutputBlockSize);
    if (error != 0 && error != os::kBreak && block_end < size) {
      // The write that failed was wider than the one block-at-a-time writing makes here.
      error = 0;
      while (stored < size && error == 0) {
        const std::size_t end = std::min(size, (stored / kOutputBlockSize + 1) * kOutputBlockSize);
        error = os::write_all(out.to, std::string_view(bytes + stored, end - stored)).error;
        stored = end;  // a failed block is dropped, never written twice
      }
    }
  }
  if (error != 0 && error != os::kBreak) {
    out.used = 0;  // the failed block and all after it are lost, as they would have been
    return error;
  }
  // After a Ctrl-C what was not stored stays, for the failure stop's flush.
  if (stored < out.used) std::memmove(bytes, bytes + stored, out.used - stored);
  out.used -= stored;
  return error;
}

int put(BufferedOutput& out, std::string_view bytes) {
  const std::size_t capacity = capacity_of(out);
  char* const room = room_of(out);
  while (!bytes.empty()) {
    const std::size_t taken = std::min(bytes.size(), capacity - out.used);
    std::memcpy(room + out.used, bytes.data(), taken);
    out.used += taken;
    bytes.remove_prefix(taken);
    if (out.used == capacity) {
      if (const int error = write_out(out, capacity)) return error;
    }
  }
  return 0;
}

}  // namespace

BufferedOutput open_output(os::Descriptor to) {
  BufferedOutput out;
  out.to = to;
  out.line_at_a_time = os::is_character_device(to);
  return out;
}

BufferedOutput open_batched_output(os::Descriptor to, std::span<char> room) {
  BufferedOutput out = open_output(to);
  if (room.size() >= kOutputBlockSize) out.room = room;
  return out;
}

BufferedOutput open_line_output(os::Descriptor to) {
  BufferedOutput out;
  out.to = to;
  out.line_at_a_time = true;
  return out;
}

int write_line(BufferedOutput& out, std::string_view text) {
  int error = 0;
  if (text.size() + kLineEnd.size() < capacity_of(out) - out.used) {
    // Most lines fit with room to spare: no block goes out during them.
    char* const at = room_of(out) + out.used;
    std::copy(text.begin(), text.end(), at);  // text may be {}
    std::memcpy(at + text.size(), kLineEnd.data(), kLineEnd.size());
    out.used += text.size() + kLineEnd.size();
  } else {
    error = put(out, text);
    if (error == 0) error = put(out, kLineEnd);
  }
  if (error == 0 && out.line_at_a_time) error = flush(out);
  if (error == 0 && os::break_requested()) error = os::kBreak;
  return error;
}

int push_whole_blocks(BufferedOutput& out) {
  const std::size_t whole = out.used / kOutputBlockSize * kOutputBlockSize;
  if (whole == 0) return 0;
  return write_out(out, whole);
}

int flush(BufferedOutput& out) {
  if (out.used == 0) return 0;
  return write_out(out, out.used);
}

}  // namespace common
