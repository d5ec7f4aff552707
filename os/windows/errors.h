// The Win32 side of os/errors.h (errors_windows.cpp). Included by the Win32 layer's files only.
#pragma once

#include <windows.h>

namespace os::windows {

// The error number the programs report for a GetLastError code.
int number_of(DWORD system_error);

}  // namespace os::windows
