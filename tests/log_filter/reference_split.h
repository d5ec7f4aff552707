// The plain splitter of a DSZLOG line, word by word: what XFERPICK's own code and name
// finders (log_filter/log_line.h) must agree with, for the tests and the fuzz target.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "log_filter/log_line.h"

namespace reference {

inline constexpr std::size_t kLineWordCount = 12;

// Words are views into the line they were split from.
using LineWords = std::array<std::string_view, kLineWordCount>;

// The first twelve words of line; missing words are empty.
inline LineWords split_line(std::string_view line) {
  LineWords words;
  for (std::string_view& word : words) word = log_filter::next_word(line);
  return words;
}

}  // namespace reference
