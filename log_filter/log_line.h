// Taking a DSZLOG line apart: twelve space-separated words and the direction of the
// transfer its code (word 1) stands for.
#pragma once

#include <cstddef>
#include <string_view>

namespace log_filter {

inline constexpr std::size_t kTransferCodeWord = 0;  // word 1
inline constexpr std::size_t kFileNameWord = 10;     // word 11

enum class Direction { kNone, kIncoming, kOutgoing };

// Takes the next word off the front of remaining. Only the space (20h) separates words.
std::string_view next_word(std::string_view& remaining);

// Word 1 and word 11 of line, as taking its words off one by one with next_word would give
// them, found without taking the other words apart: the filter looks at the name only when
// the code says the line is listed.
std::string_view transfer_code(std::string_view line);
std::string_view file_name(std::string_view line);

// file_name for a line followed by at least 64 readable bytes (kMarkWidth, as the line
// reader gives its lines): no copy of the line's last characters.
std::string_view padded_file_name(std::string_view line);

// Incoming for a code starting with a capital, outgoing for a lower-case letter,
// none for E, e, L, l, anything else or an empty code.
Direction classify(std::string_view transfer_code);

// classify(transfer_code(line)), found from the code's first character alone.
Direction line_direction(std::string_view line);

}  // namespace log_filter
