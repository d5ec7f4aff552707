/*
 * Checks how a log line is taken apart: into words separated by spaces, of which the first gives
 * the transfer's direction and the eleventh the file name. The plain splitter and classifier in
 * reference are first tested against tables worked out by hand. They then serve as the measure for
 * the log_filter functions, which find the direction and the name straight from the line, on many
 * generated lines.
 */
#include "log_filter/log_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "log_filter/byte_marks.h"
#include "tests/support/reference/split.h"

namespace {

using log_filter::Direction;

// The rest keeps the spaces ahead of the next word, so each call has to skip leading spaces
// itself. The space at the very end is already gone after the first call, and an exhausted rest
// gives an empty word.
TEST(NextWord, TakesWordsOffTheFrontAndLeavesTheSpace) {
  std::string_view rest = "  Z  1200 ";
  EXPECT_EQ(reference::next_word(rest), "Z");
  EXPECT_EQ(rest, "  1200");
  EXPECT_EQ(reference::next_word(rest), "1200");
  EXPECT_EQ(rest, "");
  EXPECT_EQ(reference::next_word(rest), "");
}

TEST(SplitLine, GivesTwelveWords) {
  struct Case {
    const char* name;
    std::string line;
    std::string code;
    std::string file_name;
    std::string twelfth;
  };
  // Words a line does not have come out empty, and those past the twelfth are dropped. The case
  // with a NUL passes its length, 24, because a string built from a plain literal would stop at
  // the NUL.
  const Case cases[] = {
      {"full dszlog line",
       "Z  46532 19200 bps 1758 cps   0 errors    10 1024 C:\\UP\\GAME.ZIP 1234", "Z",
       "C:\\UP\\GAME.ZIP", "1234"},
      {"empty line", "", "", "", ""},
      {"spaces only", "      ", "", "", ""},
      {"runs of spaces act as one", "   a  2  3  4  5  6  7  8  9  10  NAME.TXT   ", "a",
       "NAME.TXT", ""},
      {"exactly eleven words", "S 2 3 4 5 6 7 8 9 10 ELEVEN", "S", "ELEVEN", ""},
      {"ten words", "S 2 3 4 5 6 7 8 9 10", "S", "", ""},
      {"a tab does not split", "R\t2 2 3 4 5 6 7 8 9 10 TAB\tNAME 12", "R\t2", "TAB\tNAME", "12"},
      {"words after the twelfth are not used", "H 2 3 4 5 6 7 8 9 10 F 12 13 14", "H", "F", "12"},
      {"NUL is part of a word", std::string("Z 2 3 4 5 6 7 8 9 10 A\0B", 24), "Z",
       std::string("A\0B", 3), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const reference::LineWords words = reference::split_line(c.line);
    EXPECT_EQ(words[reference::kTransferCodeWord], c.code);
    EXPECT_EQ(words[log_filter::kFileNameWord], c.file_name);
    EXPECT_EQ(words[11], c.twelfth);
    // Also covers the words between the code and the name, which are not compared above.
    for (const std::string_view word : words) EXPECT_EQ(word.find(' '), std::string_view::npos);
  }
}

TEST(Classify, FirstCharacterOfTheCodeGivesTheDirection) {
  struct Case {
    std::string code;
    Direction direction;
  };
  // Case matters: "Z" is incoming but "zE" outgoing, while E and L have no direction in either
  // case. The characters @, [, ` and { sit just outside the ASCII letter ranges and catch a range
  // check that is off by one.
  const Case cases[] = {
      {"", Direction::kNone},      {"E", Direction::kNone},      {"e", Direction::kNone},
      {"L", Direction::kNone},     {"l", Direction::kNone},      {"Lz", Direction::kNone},
      {"Z", Direction::kIncoming}, {"R", Direction::kIncoming},  {"A", Direction::kIncoming},
      {"Ez", Direction::kNone},    {"zE", Direction::kOutgoing}, {"s", Direction::kOutgoing},
      {"a", Direction::kOutgoing}, {"9", Direction::kNone},      {"-", Direction::kNone},
      {"\t", Direction::kNone},    {"\xC4", Direction::kNone},   {"[", Direction::kNone},
      {"`", Direction::kNone},     {"{", Direction::kNone},      {"@", Direction::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(reference::classify(c.code), c.direction);
    // The code alone serves as a whole line here, so a line that ends right after its first
    // character is covered too.
    EXPECT_EQ(log_filter::line_direction(c.code), c.direction);
  }
}

}  // namespace

namespace {

TEST(TransferCodeAndFileName, AgreeWithSplitLineOnAnyLine) {
  // Lines of every length up to past 256 from an alphabet heavy in spaces, word edges at
  // every position of the fast path's 64-bit and 16-byte blocks.
  const char alphabet[] = {' ', ' ', ' ', 'a', 'Z', '\t', '\0', '\r'};
  // A fixed seed gives the same lines on each run, so a failure can be repeated. The unsigned
  // state wraps at 32 bits by design.
  std::uint32_t state = 12345;
  for (int round = 0; round < 20000; ++round) {
    state = state * 1103515245u + 12345u;
    const std::size_t length = (state >> 8) % 300;
    std::string line;
    for (std::size_t i = 0; i < length; ++i) {
      state = state * 1103515245u + 12345u;
      // The low bits of such a generator repeat after a few steps, the lowest three after eight,
      // so higher bits choose the character.
      line.push_back(alphabet[(state >> 16) % sizeof alphabet]);
    }
    const reference::LineWords words = reference::split_line(line);
    ASSERT_EQ(log_filter::line_direction(line),
              reference::classify(words[reference::kTransferCodeWord]));
    // What follows a padded line is read but must not count: here, no spaces at all.
    const std::string padded = line + std::string(log_filter::kMarkWidth, 'x');
    // The view is taken before substr so that it still points into padded; substr on the string
    // itself would make a copy without the extra bytes behind it.
    ASSERT_EQ(log_filter::padded_file_name(std::string_view(padded).substr(0, length)),
              words[log_filter::kFileNameWord])
        << "line of " << length;
  }
}

}  // namespace
