// The system calls a filter cannot avoid, and nothing else: reads INPUT in READ_SIZE
// pieces, then writes each SOURCE to its DEST in WRITE_SIZE pieces (128: one block a write).
// Usage: io_floor INPUT READ_SIZE WRITE_SIZE [SOURCE DEST]...
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool copy_in_blocks(const char* source, const char* dest, std::size_t block) {
  const int in = ::open(source, O_RDONLY);
  const int out = ::open(dest, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return false;
  std::vector<char> chunk(std::max<std::size_t>(block, 1 << 16));
  std::size_t pending = 0;  // bytes of chunk not yet written
  for (;;) {
    const ssize_t got = ::read(in, chunk.data() + pending, chunk.size() - pending);
    if (got < 0) return false;
    const std::size_t have = pending + static_cast<std::size_t>(got);
    std::size_t at = 0;
    for (; have - at >= block; at += block) {
      if (::write(out, chunk.data() + at, block) != static_cast<ssize_t>(block)) return false;
    }
    if (got == 0) {
      if (at < have && ::write(out, chunk.data() + at, have - at) < 0) return false;
      break;
    }
    for (std::size_t i = at; i < have; ++i) chunk[i - at] = chunk[i];
    pending = have - at;
  }
  ::close(in);
  return ::close(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc % 2 == 1) {
    std::fprintf(stderr, "usage: io_floor INPUT READ_SIZE WRITE_SIZE [SOURCE DEST]...\n");
    return 2;
  }
  const int input = ::open(argv[1], O_RDONLY);
  const std::size_t read_size = std::strtoul(argv[2], nullptr, 10);
  const std::size_t write_size = std::strtoul(argv[3], nullptr, 10);
  if (input < 0 || read_size == 0 || write_size == 0) return 1;
  std::vector<char> buffer(read_size);
  while (::read(input, buffer.data(), read_size) > 0) {
  }
  for (int i = 4; i + 1 < argc; i += 2) {
    if (!copy_in_blocks(argv[i], argv[i + 1], write_size)) return 1;
  }
  return 0;
}
