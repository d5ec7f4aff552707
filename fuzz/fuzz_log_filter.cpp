// Arbitrary bytes as a DSZLOG through the text reader, splitter and classifier, checked
// against what must hold for any input: every listed name is at most 255 bytes and holds
// no space, CR or Ctrl-Z, and the list is a sequence of CR LF lines.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/short_string.h"
#include "log_filter/filter.h"
#include "log_filter/log_line.h"
#include "log_filter/text_input.h"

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

  std::vector<char> block(block_size);
  log_filter::TextInput in = log_filter::open_text_input(fd, block);
  common::ShortString spill;
  std::string list;
  int error = 0;
  while (!log_filter::at_text_end(in, error)) {
    const log_filter::TextLine line = log_filter::read_text_line(in, spill);
    require(line.error == 0);
    require(line.text.size() <= 255);
    const log_filter::LineWords words = log_filter::split_line(line.text);
    const std::string_view code = log_filter::transfer_code(line.text);
    require(code == words[log_filter::kTransferCodeWord]);
    if (log_filter::lists(log_filter::Mode::kAll, log_filter::classify(code))) {
      const std::string_view name = log_filter::file_name(line.text);
      require(name == words[log_filter::kFileNameWord]);
      require(name.size() <= 255);
      require(name.find_first_of(" \r\x1A") == std::string_view::npos);
      list.append(name);
      list.append("\r\n");
    }
  }
  require(error == 0);
  // A sequence of CR LF lines: every CR is followed by LF and the list ends with one.
  for (std::size_t at = list.find('\r'); at != std::string::npos; at = list.find('\r', at + 1)) {
    require(at + 1 < list.size() && list[at + 1] == '\n');
  }
  require(list.empty() || (list.size() >= 2 && list.compare(list.size() - 2, 2, "\r\n") == 0));
  return 0;
}
