#include <windows.h>

#include <string>

#include "os/instance_lock.h"
#include "os/os.h"
#include "os/windows/errors.h"
#include "os/windows/handle_table.h"
#include "os/windows/text.h"

namespace os {

// A named mutex stands for the lock: like flock's, it is let go when its holder ends, however
// it ends. Its name is the path's, in this session's namespace, where a backslash may not
// appear.
Opened take_lock(const char* path) {
  std::wstring name = windows::wide_path(path);
  for (wchar_t& c : name) {
    if (c == L'\\') c = L'/';
  }
  name = L"Local\\" + name;
  const HANDLE mutex = ::CreateMutexW(nullptr, TRUE, name.c_str());
  if (mutex == nullptr) return {Descriptor(), windows::number_of(::GetLastError())};
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    // Someone else made it: the initial ownership asked for was not given.
    const DWORD waited = ::WaitForSingleObject(mutex, 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
      ::CloseHandle(mutex);
      return {Descriptor(), kNotReady};
    }
  }
  if (!windows::free_slot_left()) {
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
    return {Descriptor(), kTooManyOpenFiles};
  }
  return windows::add_slot(mutex, windows::SlotKind::kLock);
}

// Only this process ever holds the mutex: closing it gives it up.
void release_lock(Descriptor descriptor) {
  close(descriptor);
}

}  // namespace os
