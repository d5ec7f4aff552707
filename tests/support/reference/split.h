// The plain splitter and classifier of a DSZLOG line, word by word, one rule at a time: what
// XFERPICK's own code and name finders (log_filter/log_line.h) must agree with, for the tests
// and the fuzz targets.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "log_filter/log_line.h"

namespace reference {

inline constexpr std::size_t kLineWordCount = 12;
inline constexpr std::size_t kTransferCodeWord = 0;  // word 1
inline constexpr std::size_t kFileNameWord = log_filter::kFileNameWord;

// Words are views into the line they were split from.
using LineWords = std::array<std::string_view, kLineWordCount>;

// Takes the next word off the front of remaining. Only the space (20h) separates words.
inline std::string_view next_word(std::string_view& remaining) {
  while (!remaining.empty() && remaining.front() == ' ') remaining.remove_prefix(1);
  while (!remaining.empty() && remaining.back() == ' ') remaining.remove_suffix(1);
  const std::size_t space = remaining.find(' ');
  const std::string_view word = remaining.substr(0, space);
  remaining.remove_prefix(word.size());
  return word;
}

// The first twelve words of line; missing words are empty.
inline LineWords split_line(std::string_view line) {
  LineWords words;
  for (std::string_view& word : words) word = next_word(line);
  return words;
}

// Incoming for a code starting with a capital, outgoing for a lower-case letter, none for
// E, e, L, l, anything else or an empty code.
inline log_filter::Direction classify(std::string_view transfer_code) {
  if (transfer_code.empty()) return log_filter::Direction::kNone;
  const char c = transfer_code.front();
  if (c == 'E' || c == 'e' || c == 'L' || c == 'l') return log_filter::Direction::kNone;
  if (c >= 'a' && c <= 'z') return log_filter::Direction::kOutgoing;
  if (c >= 'A' && c <= 'Z') return log_filter::Direction::kIncoming;
  return log_filter::Direction::kNone;
}

}  // namespace reference
