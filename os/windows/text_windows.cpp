// Text between the programs' bytes and Windows' wide characters: paths in the ANSI code page,
// what the console shows in its own.
#include <windows.h>

#include <string>
#include <string_view>

#include "os/windows/text.h"

namespace os::windows {

std::string narrowed(std::wstring_view text, UINT code_page) {
  if (text.empty()) return {};
  const int length = ::WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string bytes(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) {
    ::WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                          length, nullptr, nullptr);
  }
  return bytes;
}

std::wstring wide_path(const char* path) {
  const int length = ::MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), length);
  wide.pop_back();  // the NUL the count included
  return wide;
}

std::string console_text(const wchar_t* text) {
  // Text as the console shows it: its code page, else the OEM one, as a DOS program saw it.
  const UINT code_page = ::GetConsoleCP();
  return narrowed(text, code_page != 0 ? code_page : CP_OEMCP);
}

}  // namespace os::windows
