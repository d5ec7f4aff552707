/*
 * Checks how a command line becomes a choice of log lines. Shell arguments are first joined and
 * split again as a command tail, the resulting arguments give a mode or nothing, and the mode
 * together with a line's direction decides whether the line is listed. Each stage has its own
 * table, so a failure points at one rule.
 */
#include "log_filter/filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using log_filter::Direction;
using log_filter::Mode;

TEST(CommandTail, SplitsAsADosCommandTailWould) {
  struct Case {
    std::vector<std::string_view> shell_args;
    std::vector<std::string> arguments;
  };
  // Shell quoting does not hold words together: one argument "-I -O" gives two. Tab and \x01
  // separate just as a space does, while \x7F stays part of the word.
  const Case cases[] = {
      {{}, {}},
      {{""}, {}},
      {{"-I"}, {"-I"}},
      {{"-I -O"}, {"-I", "-O"}},
      {{"-I", "-O"}, {"-I", "-O"}},
      {{"", "-A", ""}, {"-A"}},
      {{"\t-A\x01"}, {"-A"}},
      {{"-I\x7F"}, {"-I\x7F"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(log_filter::command_tail_arguments(c.shell_args), c.arguments);
  }
}

TEST(ParseMode, TakesTheLetterAfterOneDashOrSlash) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<Mode> mode;
  };
  // Only the first letter counts, in either case, so "-Incoming" is the same as "-I". At most one
  // dash or slash is skipped: in "--I" the second dash stands where the letter should be, which
  // gives no mode. Two arguments give none either, even if each is valid alone.
  const Case cases[] = {
      {{"-I"}, Mode::kIncoming},    {{"/i"}, Mode::kIncoming},
      {{"i"}, Mode::kIncoming},     {{"-Incoming"}, Mode::kIncoming},
      {{"/o"}, Mode::kOutgoing},    {{"-O"}, Mode::kOutgoing},
      {{"O"}, Mode::kOutgoing},     {{"-a"}, Mode::kAll},
      {{"/All"}, Mode::kAll},       {{"-X"}, std::nullopt},
      {{"--"}, std::nullopt},       {{"-"}, std::nullopt},
      {{"/"}, std::nullopt},        {{"--I"}, std::nullopt},
      {{"-/I"}, std::nullopt},      {{}, std::nullopt},
      {{"-I", "-O"}, std::nullopt},
  };
  for (const Case& c : cases) {
    // front() on an empty vector is undefined, and one case has no arguments.
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
    EXPECT_EQ(log_filter::parse_mode(c.arguments), c.mode);
  }
}

TEST(IsListed, EachModeListsItsDirections) {
  struct Case {
    Mode mode;
    Direction direction;
    bool listed;
  };
  // All nine pairs of mode and direction; a line without a direction stays out even under kAll.
  const Case cases[] = {
      {Mode::kIncoming, Direction::kIncoming, true}, {Mode::kIncoming, Direction::kOutgoing, false},
      {Mode::kIncoming, Direction::kNone, false},    {Mode::kOutgoing, Direction::kIncoming, false},
      {Mode::kOutgoing, Direction::kOutgoing, true}, {Mode::kOutgoing, Direction::kNone, false},
      {Mode::kAll, Direction::kIncoming, true},      {Mode::kAll, Direction::kOutgoing, true},
      {Mode::kAll, Direction::kNone, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << ", direction "
                                    << static_cast<int>(c.direction));
    EXPECT_EQ(log_filter::is_listed(c.mode, c.direction), c.listed);
  }
}

}  // namespace
