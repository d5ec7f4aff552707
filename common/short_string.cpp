/*
 * Replaces contents by emptying first, so append has all 255 places.
 */
#include "common/short_string.h"

namespace common {

void ShortString::assign(std::string_view text) {
  length_ = 0;
  append(text);
}

}  // namespace common
