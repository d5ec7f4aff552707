#include "log_filter/log_line.h"

namespace log_filter {

std::string_view next_word(std::string_view& remaining) {
  // Plain pointer loops: this runs twelve times for every line of a log of gigabytes.
  const char* first = remaining.data();
  const char* last = first + remaining.size();
  while (first < last && *first == ' ') ++first;
  while (last > first && last[-1] == ' ') --last;
  const char* space = first;
  while (space < last && *space != ' ') ++space;
  remaining = std::string_view(space, static_cast<std::size_t>(last - space));
  return std::string_view(first, static_cast<std::size_t>(space - first));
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
