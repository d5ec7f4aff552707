/*
 * Checks that ShortString keeps bytes of any value up to 255 of them, and cuts longer text at its
 * end without failing.
 */
#include "common/short_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using common::ShortString;

TEST(ShortString, KeepsAnyByteAndItsLength) {
  // The explicit 5 carries the text past its zero byte; without it the string would end after the
  // "a".
  const std::string text("a\0b\x1A\xFF", 5);
  const ShortString s(text);
  EXPECT_EQ(s.size(), 5u);
  EXPECT_EQ(s.view(), text);
}

TEST(ShortString, LongerTextKeepsItsFirst255) {
  struct Case {
    std::size_t length;
    std::size_t kept;
  };
  for (const Case c :
       {Case{0, 0}, Case{254, 254}, Case{255, 255}, Case{256, 255}, Case{4000, 255}}) {
    SCOPED_TRACE(c.length);
    std::string text;
    for (std::size_t i = 0; i < c.length; ++i) text.push_back(static_cast<char>('a' + i % 26));
    const ShortString s(text);
    EXPECT_EQ(s.view(), text.substr(0, c.kept));
  }
}

TEST(ShortString, AppendTakesWhatFitsAndSaysHowMuch) {
  ShortString s(std::string(250, 'x'));
  // 250 bytes are in use, so 5 of the 10 fit.
  EXPECT_EQ(s.append("0123456789"), 5u);
  EXPECT_EQ(s.view(), std::string(250, 'x') + "01234");
  EXPECT_EQ(s.append("z"), 0u);
  s.assign("new");
  EXPECT_EQ(s.view(), "new");
}

}  // namespace
