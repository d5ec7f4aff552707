// The Win32 layer's descriptor table (handle_table.cpp): descriptors are small numbers as on
// POSIX, 0 to 2 the standard handles, higher ones slots for the handles this layer opened.
// Included by the Win32 layer's files only.
#pragma once

#include <windows.h>

#include <memory>

#include "os/descriptor.h"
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

}  // namespace os::windows
