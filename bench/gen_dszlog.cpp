// Writes a realistic DSZLOG of about the given number of bytes to standard output,
// the same bytes on every run: the benchmark's input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A fixed linear congruential generator keeps the log identical across runs and machines.
struct Random {
  std::uint64_t state = 0x2545F4914F6CDD1DULL;
  std::uint32_t next(std::uint32_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33) % bound;
  }
};

constexpr const char* kCodes = "ZZZZzzzzSSssRRrrHhEeLl";  // mostly good transfers, some errors
constexpr unsigned kRates[] = {2400, 9600, 14400, 19200, 38400};
constexpr const char* kExtensions[] = {"ZIP", "ARC", "LZH", "TXT", "EXE", "QWK", "REP"};

}  // namespace

int main(int argc, char** argv) {
  const unsigned long long target = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000;
  Random random;
  std::string block;
  unsigned long long written = 0;
  for (unsigned long serial = 1; written < target; ++serial) {
    const char code = kCodes[random.next(22)];
    const bool incoming = code >= 'A' && code <= 'Z';
    const unsigned rate = kRates[random.next(5)];
    char line[160];
    const int length = std::snprintf(
        line, sizeof line,
        "%c %6u %5u bps %4u cps %3u errors %5u %4u C:\\BBS\\%s\\F%06lu.%s %lu\r\n", code,
        random.next(900000) + 1000, rate, random.next(rate / 10) + 1, random.next(4),
        random.next(100), random.next(2) ? 1024u : 128u, incoming ? "UPLOAD" : "FILES",
        serial % 1000000, kExtensions[random.next(7)], serial);
    block.append(line, static_cast<std::size_t>(length));
    written += static_cast<unsigned long long>(length);
    if (block.size() >= 1 << 16) {
      std::fwrite(block.data(), 1, block.size(), stdout);
      block.clear();
    }
  }
  std::fwrite(block.data(), 1, block.size(), stdout);
  return 0;
}
