// The Win32 layer's descriptor table (os/windows/handle_table.h).
#include "os/windows/handle_table.h"

namespace os::windows {
namespace {

// The descriptor is the index itself: entries 0 to 2 stay empty, which leaves 3 to 63, or 61
// handles at once.
constexpr int kDescriptorSlots = 64;
Slot slots[kDescriptorSlots];

}  // namespace

Slot* slot_of(Descriptor descriptor) {
  const int fd = descriptor.native();
  if (fd < kFirstOwnDescriptor || fd >= kDescriptorSlots || slots[fd].handle == nullptr) {
    return nullptr;
  }
  return &slots[fd];
}

// take_lock asks this first because add_slot, when full, closes a mutex without releasing it.
bool free_slot_left() {
  for (int fd = kFirstOwnDescriptor; fd < kDescriptorSlots; ++fd) {
    if (slots[fd].handle == nullptr) return true;
  }
  return false;
}

Opened add_slot(HANDLE handle, SlotKind kind, std::unique_ptr<PipeEnd> pipe) {
  for (int fd = kFirstOwnDescriptor; fd < kDescriptorSlots; ++fd) {
    // The lowest free number is taken again, so a descriptor kept after close may name a newer
    // handle.
    if (slots[fd].handle == nullptr) {
      slots[fd] = Slot{handle, kind, std::move(pipe)};
      return {Descriptor(fd), 0};
    }
  }
  if (pipe) {
    close_pipe(handle, std::move(pipe));
  } else {
    ::CloseHandle(handle);
  }
  return {Descriptor(), kTooManyOpenFiles};
}

}  // namespace os::windows
