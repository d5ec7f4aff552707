#include <windows.h>

#include "os/descriptor.h"
#include "os/windows/errors.h"
#include "os/windows/handle_table.h"

namespace os {

// The layer hands out no descriptor on a standard stream: its own start above them.
Opened above_standard_streams(Descriptor descriptor) {
  return {descriptor, 0};
}

// Windows hands a child only the handles made inheritable and asked for, and this layer
// makes none so.
void close_other_descriptors(std::span<const Descriptor>) {}

Opened open_spare_descriptor() {
  const HANDLE null_device = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (null_device == INVALID_HANDLE_VALUE) {
    return {Descriptor(), windows::number_of(::GetLastError())};
  }
  return windows::add_slot(null_device, windows::SlotKind::kFile);
}

}  // namespace os
