// What the Win32 layer's files share: the descriptor table (handle_table.cpp), what a slot
// holds beyond its handle, text conversions (text_windows.cpp) and the error numbers
// (errors_windows.cpp). Included by those files only.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "os/os.h"
#include "os/windows/pipe_end.h"

namespace os::windows {

enum class SlotKind { kFile, kLock, kListener, kConnection };

// Descriptors 0 to 2 are the standard handles; the table's slots start above them.
inline constexpr int kFirstOwnDescriptor = 3;

struct Slot {
  HANDLE handle = nullptr;  // nullptr: free
  SlotKind kind = SlotKind::kFile;
  std::unique_ptr<PipeEnd> pipe;  // listener and connection only
};

// The slot of one of the layer's own descriptors (not a standard stream), else nullptr.
Slot* slot_of(Descriptor descriptor);
bool free_slot_left();
// Takes ownership of handle (and closes it when no slot is free: kTooManyOpenFiles).
Opened add_slot(HANDLE handle, SlotKind kind, std::unique_ptr<PipeEnd> pipe = nullptr);

// Set, and left set, once termination is requested; nullptr before catch_termination.
HANDLE termination_event();

std::wstring wide_path(const char* path);
// text in code_page's bytes.
std::string narrowed(std::wstring_view text, UINT code_page);
// text in the code page the console shows (the OEM one without a console).
std::string console_text(const wchar_t* text);
int number_of(DWORD system_error);

}  // namespace os::windows
