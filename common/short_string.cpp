#include "common/short_string.h"

#include <algorithm>
#include <cstring>

namespace common {

void ShortString::assign(std::string_view text) {
  length_ = 0;
  append(text);
}

std::size_t ShortString::append(std::string_view text) {
  const std::size_t taken = std::min(text.size(), room());
  std::memcpy(chars_.data() + length_, text.data(), taken);
  length_ = static_cast<unsigned char>(length_ + taken);
  return taken;
}

}  // namespace common
