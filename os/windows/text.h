// Text between the programs' bytes and Windows' wide characters (text_windows.cpp). Above the
// layer text is UTF-8: the command line, the environment and every path are taken from
// Windows' UTF-16 and handed back to it whole, never through a code page that would put a
// look-alike in place of a character it lacks. Included by the Win32 layer's files only.
#pragma once

#include <string>
#include <string_view>

namespace os::windows {

// text, UTF-8, in wide characters: a path or name as Windows' wide calls take it (a byte
// that is no part of a UTF-8 character as U+FFFD).
std::wstring wide_path(std::string_view text);
// text, wide characters, in UTF-8.
std::string utf8(std::wstring_view text);

}  // namespace os::windows
