// Writes a download list of the given number of 42-byte records to standard output,
// the same bytes on every run: the benchmark's input for DWNLIST.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  const unsigned long count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10;
  std::string block;
  for (unsigned long i = 0; i < count; ++i) {
    char record[42];
    std::memset(record, ' ', 12);
    std::memset(record + 12, 0, 30);
    char name[16];
    const int name_length = std::snprintf(name, sizeof name, "F%07lu.ZIP", i % 10000000);
    std::memcpy(record, name, static_cast<std::size_t>(name_length));
    char directory[32];
    const int directory_length =
        std::snprintf(directory, sizeof directory, "C:\\BBS\\FILES\\AREA%03lu", i % 1000);
    std::memcpy(record + 13, directory, static_cast<std::size_t>(directory_length));
    block.append(record, sizeof record);
    if (block.size() >= 1 << 16) {
      std::fwrite(block.data(), 1, block.size(), stdout);
      block.clear();
    }
  }
  std::fwrite(block.data(), 1, block.size(), stdout);
  return 0;
}
