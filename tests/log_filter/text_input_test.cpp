/*
 * Writes each input to a temporary file, reads it back through blocks of chosen sizes and compares
 * the lines. A CR, along with an LF right after it, ends a line; Ctrl-Z ends the input, and what a
 * line holds past 255 characters is dropped. An LF anywhere else is an ordinary character to this
 * reader, so a log with LFs alone comes back as one line.
 */
#include "log_filter/text_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// Every line the reader gives for input read through a block of block_size bytes.
std::vector<std::string> read_all(const std::string& path, std::size_t block_size) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::vector<char> block(block_size);
  log_filter::TextInput in = log_filter::open_text_input(fd, block);
  std::vector<std::string> lines;
  common::ShortString spill;
  int error = 0;
  // The cap makes a reader that never reports the end fail the comparison instead of looping
  // forever.
  while (!log_filter::at_text_end(in, error) && lines.size() < 100) {
    const log_filter::TextLine line = log_filter::read_text_line(in, spill);
    EXPECT_EQ(line.error, 0);
    // Copied at once, as the next call is handed the same spill again.
    lines.emplace_back(line.text);
  }
  EXPECT_EQ(error, 0);
  ::close(fd);
  return lines;
}

using Lines = std::vector<std::string>;

TEST(TextInput, ReadsDosTextAtEveryBlockBoundary) {
  // 259 characters, so the cut at 255 drops exactly TAIL.
  const std::string long_line = std::string(255, 'a') + "TAIL";
  struct Case {
    const char* name;
    std::string input;
    Lines lines;
  };
  // Literals break after \x1A because a hex escape takes in every hex digit that follows, such as
  // the b. The NUL case passes its length, 5, or the string would stop at the NUL.
  const Case cases[] = {
      {"empty input", "", {}},
      {"CR LF lines", "one\r\ntwo\r\n", {"one", "two"}},
      {"CR alone ends a line", "one\rtwo\r", {"one", "two"}},
      {"last line without CR", "one\r\ntwo", {"one", "two"}},
      {"LF alone is a character", "one\ntwo\nthree", {"one\ntwo\nthree"}},
      {"only the LF right after CR is dropped", "a\r\n\nb\r\n", {"a", "\nb"}},
      {"blank line in the middle", "a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"Ctrl-Z ends the input", "a\r\n\x1A" "b\r\n", {"a"}},
      {"Ctrl-Z inside a line", "a\r\nbc\x1A" "d\r\n", {"a", "bc"}},
      {"Ctrl-Z first", "\x1A" "a\r\n", {}},
      {"Ctrl-Z after the CR of a CR LF", "a\r\x1A\n", {"a"}},
      {"longer line is cut at 255", long_line + "\r\nnext\r\n", {long_line.substr(0, 255), "next"}},
      {"exactly 255", std::string(255, 'b') + "\r\n", {std::string(255, 'b')}},
      {"Ctrl-Z in the skipped tail", long_line + "\x1A" "more\r\n", {long_line.substr(0, 255)}},
      {"LF-only log is one line to the first CR",
       "Z 1\nZ 2\nZ 3\r\nR 4\r\n", {"Z 1\nZ 2\nZ 3", "R 4"}},
      {"NUL is a character", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
  };
  test_support::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("input");
    test_support::write_file(path, c.input);
    // Size 1 parts every CR from its LF; the largest size holds the whole input with a byte to
    // spare.
    for (std::size_t block = 1; block <= c.input.size() + 1; ++block) {
      SCOPED_TRACE("block size " + std::to_string(block));
      EXPECT_EQ(read_all(path, block), c.lines);
    }
  }
}

TEST(TextInput, LongLinesWithoutCrKeepMemoryFlat) {
  // 1 MiB without a line end through a 4 KiB block gives one 255-character line.
  test_support::TempDir dir;
  const std::string path = dir.file("input");
  test_support::write_file(path, std::string(1 << 20, 'q'));
  EXPECT_EQ(read_all(path, 4096), Lines{std::string(255, 'q')});
}

TEST(TextInput, AReadFailureCarriesItsNumber) {
  test_support::TempDir dir;
  // A directory opens for reading, but read then fails with EISDIR.
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  std::vector<char> block(64);
  log_filter::TextInput in = log_filter::open_text_input(fd, block);
  int error = 0;
  log_filter::at_text_end(in, error);
  // The reader's own number for the failure, not errno, which is 21 for EISDIR on Linux.
  EXPECT_EQ(error, 5);
  ::close(fd);
}

}  // namespace
