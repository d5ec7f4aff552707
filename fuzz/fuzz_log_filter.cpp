// Arbitrary bytes as a DSZLOG through the plain text reader, splitter and classifier,
// checked against what must hold for any input: every listed name is at most 255 bytes and
// holds no space, CR, LF or Ctrl-Z, and the list is a sequence of CR LF lines. The fast line
// reader, fed in reads of another size, must give the same lines, and the fast code and
// name finders the same words.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/short_string.h"
#include "log_filter/filter.h"
#include "log_filter/line_reader.h"
#include "log_filter/log_line.h"
#include "tests/support/reference/split.h"
#include "tests/support/reference/text_input.h"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

int input_file() {
  static const int fd = memfd_create("dszlog", 0);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the read block size, so lines straddle blocks everywhere.
  const std::size_t block_size = 1 + data[0] % 97;
  const int fd = input_file();
  require(ftruncate(fd, 0) == 0);
  require(pwrite(fd, data + 1, size - 1, 0) == static_cast<ssize_t>(size - 1));
  require(lseek(fd, 0, SEEK_SET) == 0);

  // The second byte picks the fast reader's read size, so its 64-byte windows and the
  // 64 KiB block edge fall elsewhere than the plain reader's blocks.
  const std::size_t read_size = size > 1 && data[1] % 2 ? 1 + data[1] % 71 : 64 * 1024;
  std::vector<char> fast_block(64 * 1024 + log_filter::kMarkWidth, '\n');
  log_filter::LineReader reader = log_filter::open_line_reader(fast_block);
  std::size_t fed = 1;
  auto fast_line = [&]() -> log_filter::TakenLine {
    for (;;) {
      const log_filter::TakenLine taken = log_filter::take_line(reader);
      if (taken.take != log_filter::Take::kNeedInput) return taken;
      const std::span<char> room = log_filter::input_room(reader);
      const std::size_t got = std::min({room.size(), read_size, size - fed});
      std::memcpy(room.data(), data + fed, got);
      fed += got;
      log_filter::took_input(reader, got);
    }
  };

  std::vector<char> block(block_size);
  reference::TextInput in = reference::open_text_input(os::Descriptor(fd), block);
  common::ShortString spill;
  std::string list;
  int error = 0;
  while (!reference::at_text_end(in, error)) {
    const reference::TextLine line = reference::read_text_line(in, spill);
    require(line.error == 0);
    require(line.text.size() <= 255);
    const log_filter::TakenLine fast = fast_line();
    require(fast.take == log_filter::Take::kLine && fast.text == line.text);
    const reference::LineWords words = reference::split_line(line.text);
    require(log_filter::line_direction(fast.text) == reference::classify(words[0]));
    require(log_filter::padded_file_name(fast.text) == words[log_filter::kFileNameWord]);
    if (log_filter::is_listed(log_filter::Mode::kAll,
                              reference::classify(words[reference::kTransferCodeWord]))) {
      const std::string_view name = words[reference::kFileNameWord];
      require(name.size() <= 255);
      require(name.find_first_of(std::string_view(" \r\n\x1A", 4)) == std::string_view::npos);
      list.append(name);
      list.append("\r\n");
    }
  }
  require(error == 0);
  require(fast_line().take == log_filter::Take::kEnd);
  // A sequence of CR LF lines: every CR is followed by LF and the list ends with one.
  for (std::size_t at = list.find('\r'); at != std::string::npos; at = list.find('\r', at + 1)) {
    require(at + 1 < list.size() && list[at + 1] == '\n');
  }
  require(list.empty() || (list.size() >= 2 && list.compare(list.size() - 2, 2, "\r\n") == 0));
  return 0;
}
