#include "log_filter/log_line.h"

namespace log_filter {

std::string_view next_word(std::string_view& remaining) {
  const std::size_t first = remaining.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    remaining = {};
    return {};
  }
  remaining.remove_prefix(first);
  remaining.remove_suffix(remaining.size() - 1 - remaining.find_last_not_of(' '));
  const std::size_t space = remaining.find(' ');
  if (space == std::string_view::npos) {
    const std::string_view word = remaining;
    remaining = {};
    return word;
  }
  const std::string_view word = remaining.substr(0, space);
  remaining.remove_prefix(space);  // the space goes at the next call
  return word;
}

LineWords split_line(std::string_view line) {
  LineWords words;
  for (std::string_view& word : words) word = next_word(line);
  return words;
}

Direction classify(std::string_view transfer_code) {
  if (transfer_code.empty()) return Direction::kNone;
  const char c = transfer_code.front();
  if (c == 'E' || c == 'e' || c == 'L' || c == 'l') return Direction::kNone;
  if (c >= 'a' && c <= 'z') return Direction::kOutgoing;
  if (c >= 'A' && c <= 'Z') return Direction::kIncoming;
  return Direction::kNone;
}

}  // namespace log_filter
