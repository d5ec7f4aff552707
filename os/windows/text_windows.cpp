// Text between the programs' UTF-8 and Windows' wide characters, converted as it is, with no
// best fit.
#include <windows.h>

#include <string>
#include <string_view>

#include "os/windows/text.h"

namespace os::windows {

std::wstring wide_path(std::string_view text) {
  // The conversion call fails on a length of 0, so empty text is answered here.
  if (text.empty()) return {};
  // This call only measures. As the length is given, no ending zero is counted: the two bytes of
  // "é" give 1.
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
  return wide;
}

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  // For CP_UTF8 the last two arguments must be null, or the call fails.
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
  // To the caller a failed conversion looks the same as empty text.
  if (length <= 0) return {};
  std::string bytes(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                        length, nullptr, nullptr);
  return bytes;
}

}  // namespace os::windows
