// Numbers in the protocol's records, lowest byte first, as wide as their type.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>

namespace driver_protocol {

template <std::unsigned_integral T>
constexpr void put_little_endian(std::span<std::uint8_t> bytes, std::size_t at, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

template <std::unsigned_integral T = std::uint16_t>
constexpr T get_little_endian(std::span<const std::uint8_t> bytes, std::size_t at) {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    value = static_cast<T>(value | static_cast<T>(bytes[at + i]) << (8 * i));
  }
  return value;
}

}  // namespace driver_protocol
