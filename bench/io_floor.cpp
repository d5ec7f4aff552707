// The system calls a filter cannot avoid, and nothing else: reads INPUT in READ_SIZE
// pieces, then writes each SOURCE to its DEST in 128-byte blocks.
// Usage: io_floor INPUT READ_SIZE [SOURCE DEST]...
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::size_t kBlock = 128;

bool copy_in_blocks(const char* source, const char* dest) {
  const int in = ::open(source, O_RDONLY);
  const int out = ::open(dest, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return false;
  std::vector<char> chunk(1 << 16);
  std::size_t pending = 0;  // bytes of chunk not yet written
  for (;;) {
    const ssize_t got = ::read(in, chunk.data() + pending, chunk.size() - pending);
    if (got < 0) return false;
    const std::size_t have = pending + static_cast<std::size_t>(got);
    std::size_t at = 0;
    for (; have - at >= kBlock; at += kBlock) {
      if (::write(out, chunk.data() + at, kBlock) != static_cast<ssize_t>(kBlock)) return false;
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
  if (argc < 3 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: io_floor INPUT READ_SIZE [SOURCE DEST]...\n");
    return 2;
  }
  const int input = ::open(argv[1], O_RDONLY);
  const std::size_t read_size = std::strtoul(argv[2], nullptr, 10);
  if (input < 0 || read_size == 0) return 1;
  std::vector<char> buffer(read_size);
  while (::read(input, buffer.data(), read_size) > 0) {
  }
  for (int i = 3; i + 1 < argc; i += 2) {
    if (!copy_in_blocks(argv[i], argv[i + 1])) return 1;
  }
  return 0;
}
