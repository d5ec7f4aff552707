// XFERPICK on a log of more than two gigabytes that exists only in the pipe: the test writes
// it as XFERPICK reads it and checks the list as it comes, by line count and checksum. The
// log is streamed, so the peak memory is that of a run on a few lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "tests/support/run_program.h"

namespace {

using test_support::RunOptions;
using test_support::RunResult;

constexpr std::size_t kChunkSize = 1 << 20;
constexpr int kChunksBefore = 1024;
constexpr int kChunksAfter = 1024;
constexpr std::size_t kLongLineChunks = 256;  // a line of 256 MiB with no CR in it
// Peak readings of identical runs wander by up to about 150 KiB (where the kernel places the
// stack and libraries); anything that grew with the input would show as tens of MiB here.
constexpr long kMemoryAllowanceKib = 1024;

// About a mebibyte of log lines; with -I one line in eight is listed.
struct LogChunk {
  std::string bytes;
  std::string list;  // what XFERPICK -I writes for it
};

LogChunk make_chunk() {
  constexpr char kCodes[] = "ZzEeLlsR7-zsEzlr";  // Z and R are listed
  LogChunk chunk;
  for (int i = 0;; ++i) {
    const char code = kCodes[i % 16];
    char name[16];
    std::snprintf(name, sizeof name, "F%07d.ZIP", i);
    char line[128];
    const int size =
        std::snprintf(line, sizeof line,
                      "%c %6d 19200 bps 1758 cps   0 errors    10 1024 %s 12\r\n", code, i, name);
    if (chunk.bytes.size() + static_cast<std::size_t>(size) > kChunkSize) break;
    chunk.bytes.append(line, static_cast<std::size_t>(size));
    if (code == 'Z' || code == 'R') chunk.list += std::string(name) + "\r\n";
  }
  return chunk;
}

// Line count and FNV-1a checksum of a byte stream, taken piece by piece.
struct Digest {
  std::uint64_t hash = 14695981039346656037ull;
  std::uint64_t lines = 0;
  void add(std::string_view bytes) {
    for (const char c : bytes) {
      hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
      lines += c == '\n';
    }
  }
  bool operator==(const Digest&) const = default;
};

// Feeds XFERPICK -I the pieces in order, reading its list meanwhile so neither pipe stalls.
class Feeder {
 public:
  explicit Feeder(test_support::Running& running) : running_(running) {
    ::fcntl(running_.stdin_fd, F_SETPIPE_SZ, static_cast<int>(kChunkSize));
    ::fcntl(running_.stdin_fd, F_SETFL, O_NONBLOCK);
  }
  // Writes bytes whole; false when XFERPICK stopped reading.
  bool feed(std::string_view bytes) {
    while (!bytes.empty()) {
      pollfd fds[2] = {{running_.stdin_fd, POLLOUT, 0}, {running_.stdout_fd, POLLIN, 0}};
      if (::poll(fds, 2, 10'000) <= 0 || (fds[0].revents & (POLLERR | POLLHUP))) return false;
      if (fds[1].revents & (POLLIN | POLLHUP)) take_output();
      if (fds[0].revents & POLLOUT) {
        const ssize_t put = ::write(running_.stdin_fd, bytes.data(), bytes.size());
        if (put > 0) bytes.remove_prefix(static_cast<std::size_t>(put));
        if (put > 0) fed += static_cast<std::uint64_t>(put);
      }
    }
    return true;
  }
  Digest output;
  std::uint64_t fed = 0;

 private:
  void take_output() {
    char block[65536];
    const ssize_t got = ::read(running_.stdout_fd, block, sizeof block);
    if (got > 0) output.add({block, static_cast<std::size_t>(got)});
  }
  test_support::Running& running_;
};

TEST(XferpickBigInput, MultiGigabyteLogThroughAPipeInFlatMemory) {
  const LogChunk chunk = make_chunk();
  RunOptions tiny;
  tiny.args = {"-I"};
  tiny.measure_peak_memory = true;
  tiny.stdin_bytes = chunk.bytes;  // a mebibyte: the whole input block is in use, as below
  const RunResult small = test_support::run_program(XFERPICK_PATH, tiny);
  ASSERT_EQ(small.exit_status, 0);

  ::signal(SIGPIPE, SIG_IGN);
  RunOptions options;
  options.args = {"-I"};
  options.measure_peak_memory = true;
  test_support::Running running = test_support::start_program(XFERPICK_PATH, options);
  Feeder feeder(running);
  Digest expected;
  bool reading = true;
  for (int i = 0; i < kChunksBefore && reading; ++i) {
    reading = feeder.feed(chunk.bytes);
    expected.add(chunk.list);
  }
  // One line of 256 MiB, LFs and all but no CR: its first 255 characters are the line.
  std::string stretch(kChunkSize, 'x');
  for (std::size_t at = 99; at < stretch.size(); at += 100) stretch[at] = '\n';
  reading = reading && feeder.feed("R 2 3 4 5 6 7 8 9 10 LONG.ZIP 12 ");
  for (std::size_t i = 0; i < kLongLineChunks && reading; ++i) {
    reading = feeder.feed(stretch);
  }
  reading = reading && feeder.feed("\r\n");
  expected.add("LONG.ZIP\r\n");
  for (int i = 0; i < kChunksAfter && reading; ++i) {
    reading = feeder.feed(chunk.bytes);
    expected.add(chunk.list);
  }
  ASSERT_TRUE(reading) << "XFERPICK stopped reading after " << feeder.fed << " bytes";
  const RunResult big = test_support::finish_program(running);
  feeder.output.add(big.out);

  EXPECT_EQ(big.exit_status, 0);
  EXPECT_EQ(feeder.output.lines, expected.lines);
  EXPECT_EQ(feeder.output.hash, expected.hash);
  std::cout << "XFERPICK peak resident memory: " << small.peak_rss_kib << " KiB on "
            << tiny.stdin_bytes.size() << " bytes, " << big.peak_rss_kib << " KiB on " << feeder.fed
            << " bytes\n";
  EXPECT_GT(small.peak_rss_kib, 0);
  EXPECT_LE(big.peak_rss_kib, small.peak_rss_kib + kMemoryAllowanceKib);
}

}  // namespace
