#include "tests/support/reference/text_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "log_filter/line_reader.h"
#include "log_filter/log_line.h"

#include "tests/support/reference/split.h"
#include "tests/support/temp_dir.h"

namespace {

// Every line the reader gives for input read through a block of block_size bytes.
std::vector<std::string> read_all(const std::string& path, std::size_t block_size,
                                  std::size_t max_lines = 100) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::vector<char> block(block_size);
  reference::TextInput in = reference::open_text_input(os::Descriptor(fd), block);
  std::vector<std::string> lines;
  common::ShortString spill;
  int error = 0;
  while (!reference::at_text_end(in, error) && lines.size() < max_lines) {
    const reference::TextLine line = reference::read_text_line(in, spill);
    EXPECT_EQ(line.error, 0);
    lines.emplace_back(line.text);
  }
  EXPECT_EQ(error, 0);
  ::close(fd);
  return lines;
}

using Lines = std::vector<std::string>;

// Every line the fast reader gives for input brought read_size bytes a read at most.
Lines take_all(const std::string& input, std::size_t read_size,
               std::size_t block_size = 64 * 1024 + log_filter::kMarkWidth) {
  std::vector<char> block(block_size, '\r');  // what lies past the data must not count
  log_filter::LineReader reader = log_filter::open_line_reader(block);
  Lines lines;
  std::size_t fed = 0;
  for (;;) {
    const log_filter::TakenLine line = log_filter::take_line(reader);
    if (line.take == log_filter::Take::kEnd) break;
    if (line.take == log_filter::Take::kLine) {
      lines.emplace_back(line.text);
      if (lines.size() > 200000) break;
      continue;
    }
    const std::span<char> room = log_filter::input_room(reader);
    const std::size_t size = std::min({room.size(), read_size, input.size() - fed});
    std::copy_n(input.data() + fed, size, room.data());
    fed += size;
    log_filter::took_input(reader, size);
  }
  return lines;
}

struct ReadCase {
  const char* name;
  std::string input;
  Lines lines;
};

// Both readers, every read size up to the whole input: each case's line ends fall on
// every block edge.
void expect_both_readers(const std::vector<ReadCase>& cases) {
  test_support::TempDir dir;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("input");
    test_support::write_file(path, c.input);
    for (std::size_t block = 1; block <= c.input.size() + 1; ++block) {
      SCOPED_TRACE("block size " + std::to_string(block));
      EXPECT_EQ(read_all(path, block), c.lines);
      EXPECT_EQ(take_all(c.input, block), c.lines);
    }
  }
}

TEST(TextInput, ReadsDosTextAtEveryBlockBoundary) {
  const std::string long_line = std::string(255, 'a') + "TAIL";
  expect_both_readers({
      {"empty input", "", {}},
      {"CR LF lines", "one\r\ntwo\r\n", {"one", "two"}},
      {"CR alone ends a line", "one\rtwo\r", {"one", "two"}},
      {"last line without CR", "one\r\ntwo", {"one", "two"}},
      {"only the LF right after CR is dropped", "a\r\n\nb\r\n", {"a", "", "b"}},
      {"blank line in the middle", "a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"Ctrl-Z ends the input",
       "a\r\n\x1A"
       "b\r\n",
       {"a"}},
      {"Ctrl-Z inside a line",
       "a\r\nbc\x1A"
       "d\r\n",
       {"a", "bc"}},
      {"Ctrl-Z first",
       "\x1A"
       "a\r\n",
       {}},
      {"Ctrl-Z after the CR of a CR LF", "a\r\x1A\n", {"a"}},
      {"longer line is cut at 255", long_line + "\r\nnext\r\n", {long_line.substr(0, 255), "next"}},
      {"exactly 255", std::string(255, 'b') + "\r\n", {std::string(255, 'b')}},
      {"Ctrl-Z in the skipped tail",
       long_line + "\x1A"
                   "more\r\n",
       {long_line.substr(0, 255)}},
      {"NUL is a character", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
  });
}

// Logs written on today's systems end their lines with LF alone; one that several
// programs append to holds both kinds.
TEST(TextInput, ALoneLfEndsALineToo) {
  const std::string cut = std::string(255, 'c');
  expect_both_readers({
      {"LF alone", "one\ntwo\n", {"one", "two"}},
      {"CR alone", "one\rtwo\r", {"one", "two"}},
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"CR CR LF: an empty line between", "one\r\r\ntwo\r\n", {"one", "", "two"}},
      {"LF CR: an empty line between", "one\n\rtwo\n", {"one", "", "two"}},
      {"LF LF: an empty line between", "one\n\ntwo\n", {"one", "", "two"}},
      {"mixed CR LF and LF lines", "a\r\nb\nc\r\nd\ne", {"a", "b", "c", "d", "e"}},
      {"LF right at the cut", cut + "\nnext\n", {cut, "next"}},
      {"LF just after the cut", cut + "x\nnext\n", {cut, "next"}},
      {"CR LF just after the cut", cut + "x\r\nnext\n", {cut, "next"}},
      {"LF as the last byte", "one\ntwo\n", {"one", "two"}},
      {"LF alone as the input", "\n", {""}},
      {"LF before a Ctrl-Z",
       "one\n\x1A"
       "two\n",
       {"one"}},
      {"Ctrl-Z before an LF", "one\x1A\ntwo\n", {"one"}},
      {"LF in the skipped tail ends the line", cut + "xx\nnext", {cut, "next"}},
  });
}

// The fast reader against the plain one on input that puts line ends, LF, Ctrl-Z and
// 255-character cuts on 16-, 32- and 64-byte edges and on the 64 KiB block edge, read in
// whole blocks and in reads of odd sizes; every line's code and name agree too.
TEST(LineReader, AgreesWithThePlainReader) {
  constexpr std::size_t kBlock = 64 * 1024;
  const std::size_t edges[] = {16, 32, 48, 64, 128, 255, 256, kBlock - 64, kBlock, 2 * kBlock};
  const char marks[] = {'\r', '\n', '\x1A'};
  std::vector<std::string> inputs;
  const std::string filler = "Z 1 2 3 4 5 6 7 8 9 NAME.ZIP 12";
  for (const std::size_t edge : edges) {
    for (int delta = -1; delta <= 1; ++delta) {
      const std::size_t at = edge + static_cast<std::size_t>(delta) - 1;
      for (const char mark : marks) {
        // A line end or Ctrl-Z at the edge, inside ordinary lines.
        std::string input;
        while (input.size() < at) input += filler + (input.size() % 3 ? "\r\n" : "\n");
        input.resize(at);
        input += mark;
        input += "\n" + filler + "\r\n";
        inputs.push_back(input);
        // A line whose 255-character cut lands at the edge, ended by the mark.
        std::string cut_input(at > 255 ? at - 255 : 0, 'p');
        if (!cut_input.empty()) cut_input.back() = '\n';
        cut_input += std::string(300, 'q');
        cut_input += mark;
        cut_input += filler;
        inputs.push_back(cut_input);
        // CR at the edge with its LF just past it.
        std::string split(at, 'r');
        split += "\r\n" + filler;
        inputs.push_back(split);
      }
    }
  }
  // And random text heavy in line ends, spaces and long lines.
  const char alphabet[] = {'a', 'Z', 'z', ' ', ' ', '\r', '\n', 'b', 'c', '\t'};
  std::uint32_t state = 2024;
  auto next = [&state](std::uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  };
  for (int round = 0; round < 300; ++round) {
    std::string input;
    const std::size_t length = next(3) == 0 ? next(3 * kBlock) : next(2000);
    while (input.size() < length) {
      if (next(40) == 0) {
        input += std::string(next(600), 'L');  // a long line
      } else {
        input += alphabet[next(sizeof alphabet)];
      }
    }
    if (next(8) == 0) input.insert(next(static_cast<std::uint32_t>(input.size()) + 1), 1, '\x1A');
    inputs.push_back(input);
  }

  test_support::TempDir dir;
  const std::string path = dir.file("input");
  const std::size_t read_sizes[] = {kBlock, 1, 15, 16, 63, 64, 65, 4097};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE("input " + std::to_string(i));
    test_support::write_file(path, inputs[i]);
    const Lines plain = read_all(path, kBlock, 200000);
    for (const std::size_t read_size : read_sizes) {
      SCOPED_TRACE("read size " + std::to_string(read_size));
      if (read_size < 64 && inputs[i].size() > 20000) continue;  // slow and adds nothing
      ASSERT_EQ(take_all(inputs[i], read_size), plain);
    }
    for (const std::string& line : plain) {
      const reference::LineWords words = reference::split_line(line);
      const std::string padded = line + std::string(log_filter::kMarkWidth, 'x');
      ASSERT_EQ(log_filter::padded_file_name(std::string_view(padded).substr(0, line.size())),
                words[log_filter::kFileNameWord]);
      ASSERT_EQ(log_filter::line_direction(line),
                reference::classify(words[reference::kTransferCodeWord]));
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
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  std::vector<char> block(64);
  reference::TextInput in = reference::open_text_input(os::Descriptor(fd), block);
  int error = 0;
  reference::at_text_end(in, error);
  EXPECT_EQ(error, 5);
  ::close(fd);
}

}  // namespace
