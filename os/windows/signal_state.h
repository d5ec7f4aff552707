// What the Win32 layer's files share about breaks and termination requests
// (signals_windows.cpp). Included by the Win32 layer's files only.
#pragma once

#include <windows.h>

namespace os::windows {

// Set, and left set, at the first Ctrl-C, so that a waiting read can return; nullptr
// before catch_break.
HANDLE break_event();
// Set, and left set, once termination is requested; nullptr before catch_termination.
HANDLE termination_event();

}  // namespace os::windows
