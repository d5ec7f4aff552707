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
  const Case cases[] = {
      {{"-I"}, Mode::kIncoming},     {{"/i"}, Mode::kIncoming},  {{"i"}, Mode::kIncoming},
      {{"-Incoming"}, Mode::kIncoming}, {{"/o"}, Mode::kOutgoing}, {{"-O"}, Mode::kOutgoing},
      {{"O"}, Mode::kOutgoing},      {{"-a"}, Mode::kAll},       {{"/All"}, Mode::kAll},
      {{"-X"}, std::nullopt},        {{"--"}, std::nullopt},     {{"-"}, std::nullopt},
      {{"/"}, std::nullopt},         {{"--I"}, std::nullopt},    {{"-/I"}, std::nullopt},
      {{}, std::nullopt},            {{"-I", "-O"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
    EXPECT_EQ(log_filter::parse_mode(c.arguments), c.mode);
  }
}

TEST(Lists, EachModeListsItsDirections) {
  EXPECT_TRUE(log_filter::lists(Mode::kIncoming, Direction::kIncoming));
  EXPECT_FALSE(log_filter::lists(Mode::kIncoming, Direction::kOutgoing));
  EXPECT_TRUE(log_filter::lists(Mode::kOutgoing, Direction::kOutgoing));
  EXPECT_FALSE(log_filter::lists(Mode::kOutgoing, Direction::kIncoming));
  EXPECT_TRUE(log_filter::lists(Mode::kAll, Direction::kIncoming));
  EXPECT_TRUE(log_filter::lists(Mode::kAll, Direction::kOutgoing));
  for (const Mode mode : {Mode::kIncoming, Mode::kOutgoing, Mode::kAll}) {
    EXPECT_FALSE(log_filter::lists(mode, Direction::kNone));
  }
}

}  // namespace
