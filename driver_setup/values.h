// What LL_Setup's options and its requests both speak of: a baud rate with its divisor, and
// letters taken without regard to case.
#pragma once

#include <cstdint>

namespace driver_setup {

struct BaudRow {
  std::uint16_t baud;
  std::uint16_t divisor;  // 0: back to the default baud rate table
};

// A to Z become a to z; no other character is folded.
constexpr char fold_letter(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace driver_setup
