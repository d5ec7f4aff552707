// The list the filter makes of a log (the picker's lines and the reader's, as XFERPICK takes
// them) against the plain reader, splitter and classifier, for each mode, with each set of
// instructions this processor offers, on logs of every shape and read in pieces of many sizes.
#include "log_filter/name_picker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/reference/split.h"
#include "tests/support/reference/text_input.h"
#include "tests/support/temp_dir.h"

namespace {

using log_filter::Mode;
using log_filter::PickInstructions;

constexpr Mode kModes[] = {Mode::kIncoming, Mode::kOutgoing, Mode::kAll};

// Every set of instructions this processor has.
std::vector<PickInstructions> instruction_sets() {
  std::vector<PickInstructions> sets;
  for (const PickInstructions instructions :
       {PickInstructions::kBasic, PickInstructions::kAvx2, PickInstructions::kAvx512}) {
    if (log_filter::processor_has(instructions)) sets.push_back(instructions);
  }
  return sets;
}

// The list list_names gives for input brought read_size bytes a read at most. One picker and
// one block serve every call, so what an earlier log left in them is there, as in a long run.
std::string list_all(const std::string& input, Mode mode, PickInstructions instructions,
                     std::size_t read_size) {
  static const auto picker = std::make_unique<log_filter::NamePicker>();
  static std::vector<char> block = [] {
    std::vector<char> bytes(log_filter::kPickBlockSize + log_filter::kMarkWidth);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = " \r\nZ"[i % 4];
    return bytes;
  }();
  log_filter::start_picking(*picker, mode, instructions);
  log_filter::LineReader reader = log_filter::open_line_reader(block);
  std::string list;
  std::size_t fed = 0;
  for (;;) {
    const log_filter::Listing listing = log_filter::list_names(reader, *picker);
    list += log_filter::listed_names(*picker);
    picker->used = 0;
    if (listing == log_filter::Listing::kEnd) break;
    if (listing == log_filter::Listing::kListFull) continue;
    const std::span<char> room = log_filter::input_room(reader);
    const std::size_t size = std::min({room.size(), read_size, input.size() - fed});
    std::copy_n(input.data() + fed, size, room.data());
    fed += size;
    log_filter::took_input(reader, size);
  }
  return list;
}

// The list by the plain reader, splitter and classifier, one rule at a time.
std::string reference_list(const std::string& path, Mode mode) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::vector<char> block(64 * 1024);
  reference::TextInput in = reference::open_text_input(os::Descriptor(fd), block);
  common::ShortString spill;
  std::string list;
  int error = 0;
  while (!reference::at_text_end(in, error)) {
    const reference::LineWords words =
        reference::split_line(reference::read_text_line(in, spill).text);
    if (log_filter::is_listed(mode, reference::classify(words[reference::kTransferCodeWord]))) {
      list += std::string(words[reference::kFileNameWord]) + "\r\n";
    }
  }
  ::close(fd);
  return list;
}

struct Random {
  std::uint32_t state;
  std::size_t operator()(std::size_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  }
  char pick(std::string_view from) { return from[(*this)(from.size())]; }
};

// A word of the line: the code first, the name eleventh, numbers between.
std::string random_word(Random& random, std::size_t index) {
  std::string word;
  if (index == 0) {
    word += random.pick(std::string_view("ZzEeLlSsRrHh7-\t\x80\xC8\x1Bxq", 20));
    word.append(random(3), 'K');
    return word;
  }
  // Name lengths about the 32 and 64 bytes the picker copies and looks at at once.
  constexpr std::size_t kLengths[] = {1, 2, 12, 24, 31, 32, 33, 40, 62, 63, 64, 65, 90};
  const std::size_t length =
      index == log_filter::kFileNameWord ? kLengths[random(std::size(kLengths))] : 1 + random(7);
  for (std::size_t i = 0; i < length; ++i) {
    word += random.pick(std::string_view("0123456789ABCF.\\:_\t\0\x01\xE9", 23));
  }
  return word;
}

// A line of about twelve words, its spaces often more than one, now and then many (so the
// name starts beyond the first 64 bytes) or ahead of the code; some lines are longer than 255
// characters, some have too few words.
std::string random_line(Random& random) {
  std::string line;
  if (random(10) == 0) line.append(1 + random(3), ' ');
  const std::size_t words = random(5) == 0 ? random(15) : 12;
  for (std::size_t i = 0; i < words; ++i) {
    if (i != 0) line.append(random(10) == 0 ? 1 + random(40) : 1 + random(2), ' ');
    line += random_word(random, i);
  }
  if (random(8) == 0) line.append(random(4), ' ');
  if (random(40) == 0) line.append(200 + random(400), 'W');
  return line;
}

std::string random_log(Random& random) {
  constexpr std::string_view kLineEnds[] = {"\r\n", "\r\n",   "\r\n", "\r\n",     "\n", "\n",
                                            "\r",   "\r\r\n", "\n\r", "\r\n\r\n", "",   "\n\n"};
  std::string log;
  const std::size_t size = random(6) == 0 ? random(160'000) : random(4000);
  while (log.size() < size) {
    log += random_line(random);
    log += kLineEnds[random(std::size(kLineEnds))];
  }
  if (random(12) == 0) log.insert(random(log.size() + 1), 1, '\x1A');
  return log;
}

// Lines whose name starts at every offset about the 64 bytes looked at from the line's
// start, with the lengths about the bytes copied at once.
std::string names_about_the_edges() {
  std::string log;
  for (std::size_t offset = 40; offset <= 72; ++offset) {
    for (const std::size_t length : {0, 1, 31, 32, 33, 62, 63, 64, 65}) {
      std::string line = "S 1 2 3 4 5 6 7 8 9";
      line.append(offset - line.size(), ' ');
      line.append(length, 'N');
      log += line + " 12\r\n";
      log += line + "\r\n";
    }
  }
  return log;
}

TEST(ListNames, AgreesWithThePlainReaderOnAnyLog) {
  std::vector<std::string> logs = {"", "\r\n", "Z", "Z 1 2 3 4 5 6 7 8 9 NAME 12",
                                   names_about_the_edges()};
  Random random{34};
  for (int i = 0; i < 240; ++i) logs.push_back(random_log(random));
  // Whole blocks, and reads that cut lines, CR LFs and 64-byte windows everywhere.
  const std::size_t read_sizes[] = {log_filter::kPickBlockSize, 1, 2, 63, 64, 65, 1000, 4097};
  test_support::TempDir dir;
  const std::string path = dir.file("DSZLOG");
  for (std::size_t i = 0; i < logs.size(); ++i) {
    SCOPED_TRACE("log " + std::to_string(i) + " of " + std::to_string(logs[i].size()) + " bytes");
    test_support::write_file(path, logs[i]);
    for (const Mode mode : kModes) {
      SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)));
      const std::string expected = reference_list(path, mode);
      for (const PickInstructions instructions : instruction_sets()) {
        SCOPED_TRACE("instructions " + std::to_string(static_cast<int>(instructions)));
        for (const std::size_t read_size : read_sizes) {
          if (read_size < 64 && logs[i].size() > 20'000) continue;  // slow, and adds nothing
          SCOPED_TRACE("read size " + std::to_string(read_size));
          ASSERT_EQ(list_all(logs[i], mode, instructions, read_size), expected);
        }
      }
    }
  }
}

}  // namespace
