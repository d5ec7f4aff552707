// The short string: 0 to 255 single-byte characters of any value, NUL included,
// carrying its own length. Assigning more keeps the first 255.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace common {

class ShortString {
 public:
  static constexpr std::size_t kMaxLength = 255;

  ShortString() = default;
  explicit ShortString(std::string_view text) { assign(text); }

  // Replaces the contents with the first 255 characters of text.
  void assign(std::string_view text);
  // Appends as much of text as still fits; returns how many characters were taken.
  std::size_t append(std::string_view text) {
    const std::size_t taken = text.size() < room() ? text.size() : room();
    if (taken != 0) std::memcpy(chars_.data() + length_, text.data(), taken);  // text may be {}
    length_ = static_cast<unsigned char>(length_ + taken);
    return taken;
  }
  void clear() { length_ = 0; }

  std::string_view view() const { return {chars_.data(), length_}; }
  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  std::size_t room() const { return kMaxLength - length_; }

 private:
  unsigned char length_ = 0;
  std::array<char, kMaxLength> chars_{};
};

}  // namespace common
