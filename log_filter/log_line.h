// Taking a DSZLOG line apart: twelve space-separated words and the direction of the
// transfer its code (word 1) stands for.
#pragma once

#include <cstddef>
#include <string_view>

namespace log_filter {

inline constexpr std::size_t kFileNameWord = 10;  // word 11

enum class Direction { kNone, kIncoming, kOutgoing };

// Word 11 of line, as taking its words off one by one would give it, found without taking
// the other words apart; line must be followed by at least 64 readable bytes (kMarkWidth, as
// the line reader gives its lines). Only the space (20h) separates words.
std::string_view padded_file_name(std::string_view line);

// The direction of a transfer code whose first character is c: incoming for a capital,
// outgoing for a lower-case letter, none for E, e, L, l or anything else.
constexpr Direction code_direction(char c) {
  if (c == 'E' || c == 'e' || c == 'L' || c == 'l') return Direction::kNone;
  if (c >= 'a' && c <= 'z') return Direction::kOutgoing;
  if (c >= 'A' && c <= 'Z') return Direction::kIncoming;
  return Direction::kNone;
}

// The direction of the line's transfer code (word 1), from the code's first character alone;
// none for an empty code.
Direction line_direction(std::string_view line);

}  // namespace log_filter
