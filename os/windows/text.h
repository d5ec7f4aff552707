// Text between the programs' bytes and Windows' wide characters (text_windows.cpp). Included
// by the Win32 layer's files only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace os::windows {

// path, taken in the ANSI code page, in wide characters.
std::wstring wide_path(const char* path);
// text in code_page's bytes.
std::string narrowed(std::wstring_view text, UINT code_page);
// text in the code page the console shows (the OEM one without a console).
std::string console_text(const wchar_t* text);

}  // namespace os::windows
