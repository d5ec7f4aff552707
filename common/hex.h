// Four upper-case hexadecimal digits, most significant first: how the failure stop shows a
// location and the stand-in driver logs a register.
#pragma once

#include <cstdint>
#include <string>

namespace common {

inline void append_hex4(std::string& text, std::uint16_t value) {
  constexpr char kHexDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) text.push_back(kHexDigits[(value >> shift) & 0xF]);
}

}  // namespace common
