// Files and standard streams on Win32. Descriptors are small numbers as on POSIX: 0, 1 and 2
// name the standard handles, higher ones index a table of the handles this layer opened
// (os/windows/handle_table.h).
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "os/os.h"
#include "os/signals.h"
#include "os/windows/errors.h"
#include "os/windows/handle_table.h"
#include "os/windows/signal_state.h"
#include "os/windows/text.h"

namespace os {
namespace {

using windows::kFirstOwnDescriptor;
using windows::number_of;
using windows::wide_path;

// A standard stream the program is done with (see close); the system's handle stays open.
bool standard_closed[kFirstOwnDescriptor] = {};

template <typename Result>
Result checked_break(Result result) {
  if (break_requested()) result.error = kBreak;
  return result;
}

HANDLE handle_of(Descriptor descriptor) {
  const int fd = descriptor.native();
  if (fd >= 0 && fd < kFirstOwnDescriptor) {
    if (standard_closed[fd]) return nullptr;
    constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    return ::GetStdHandle(kStandard[fd]);
  }
  const windows::Slot* slot = windows::slot_of(descriptor);
  return slot != nullptr ? slot->handle : nullptr;
}

bool usable(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// All of bytes, in writes of at most 1 GiB; storing fewer is kDiskWriteError.
Transfer write_every_byte(HANDLE handle, std::string_view bytes) {
  if (!usable(handle)) return {0, kInvalidHandle};
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t left = bytes.size() - done;
    DWORD put = 0;
    if (!::WriteFile(handle, bytes.data() + done, left > 0x40000000 ? 0x40000000 : DWORD(left),
                     &put, nullptr)) {
      return {done + put, number_of(::GetLastError())};
    }
    if (put == 0) return {done, kDiskWriteError};
    done += put;
  }
  return {done, 0};
}

Opened open_file(const char* path, DWORD access, DWORD disposition) {
  const std::wstring name = wide_path(path);
  const HANDLE handle = ::CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return checked_break(Opened{Descriptor(), number_of(::GetLastError())});
  }
  return checked_break(windows::add_slot(handle, windows::SlotKind::kFile));
}

// A read that can wait for ever (a pipe, the console) is made by a thread of its own while
// the program's thread waits for it or for a break: Windows offers no signal that ends a
// blocked ReadFile, and wine cannot cancel one on a pipe.
struct WaitingReader {
  HANDLE thread = nullptr;
  HANDLE request = nullptr;  // auto-reset: one read to make
  HANDLE done = nullptr;     // auto-reset: that read is over
  HANDLE handle = nullptr;
  char* buffer = nullptr;
  DWORD size = 0;
  DWORD got = 0;
  DWORD error = 0;
  bool busy = false;  // a read still under way, left behind by a break
};
WaitingReader reader;

DWORD WINAPI reader_main(void*) {
  for (;;) {
    ::WaitForSingleObject(reader.request, INFINITE);
    DWORD got = 0;
    const BOOL ok = ::ReadFile(reader.handle, reader.buffer, reader.size, &got, nullptr);
    reader.got = got;
    reader.error = ok ? 0 : ::GetLastError();
    ::SetEvent(reader.done);
  }
}

bool start_reader() {
  if (reader.thread != nullptr) return true;
  reader.request = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  reader.done = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (reader.request == nullptr || reader.done == nullptr) return false;
  reader.thread = ::CreateThread(nullptr, 64 * 1024, reader_main, nullptr, 0, nullptr);
  return reader.thread != nullptr;
}

// ReadFile's outcome as (bytes, error): the end of a pipe whose writer has gone is the end
// of the input, as a zero-byte read is.
Transfer read_outcome(BOOL ok, DWORD got, DWORD error) {
  if (ok) return {got, 0};
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {0, 0};
  if (error == ERROR_OPERATION_ABORTED && break_requested()) return {0, kBreak};
  return {0, number_of(error)};
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

Transfer read_waiting(HANDLE handle, char* buffer, std::size_t size) {
  if (reader.busy) return {0, kBreak};
  reader.handle = handle;
  reader.buffer = buffer;
  reader.size = static_cast<DWORD>(size);
  reader.busy = true;
  ::SetEvent(reader.request);
  const HANDLE events[] = {reader.done, windows::break_event()};
  if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) return {0, kBreak};
  reader.busy = false;
  // The console gives a read of nothing when Ctrl-C cuts it, possibly before the handler ran.
  if (reader.error == 0 && reader.got == 0 && is_console(handle)) return {0, kBreak};
  return checked_break(read_outcome(reader.error == 0, reader.got, reader.error));
}

}  // namespace

Opened open_read_write(const char* path) {
  return open_file(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
}

// Append access alone: the system puts every write at the end, whoever else writes there.
Opened open_append_without_waiting(const char* path) {
  return open_file(path, FILE_APPEND_DATA, OPEN_ALWAYS);
}

Opened create_truncate(const char* path, Descriptor distinct_from) {
  // Opened without emptying first: the file may be the one open on distinct_from.
  const Opened opened = open_file(path, GENERIC_WRITE, OPEN_ALWAYS);
  if (opened.error != 0) return opened;
  const Descriptor created_descriptor = opened.descriptor;
  const HANDLE handle = handle_of(created_descriptor);
  BY_HANDLE_FILE_INFORMATION created{};
  BY_HANDLE_FILE_INFORMATION other{};
  const HANDLE other_handle = handle_of(distinct_from);
  if (distinct_from.valid() && usable(other_handle) &&
      ::GetFileInformationByHandle(handle, &created) &&
      ::GetFileInformationByHandle(other_handle, &other) &&
      created.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
      created.nFileIndexHigh == other.nFileIndexHigh &&
      created.nFileIndexLow == other.nFileIndexLow) {
    close(created_descriptor);
    return checked_break(Opened{Descriptor(), kAccessDenied});
  }
  // Only a disk file has an end to move (NUL and other devices take the open as it is).
  if (::GetFileType(handle) == FILE_TYPE_DISK && !::SetEndOfFile(handle)) {
    const DWORD error = ::GetLastError();
    close(created_descriptor);
    return checked_break(Opened{Descriptor(), number_of(error)});
  }
  return checked_break(opened);
}

FileSize file_size(Descriptor descriptor) {
  const HANDLE handle = handle_of(descriptor);
  if (!usable(handle)) return checked_break(FileSize{0, kInvalidHandle});
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle, &size)) {
    return checked_break(FileSize{0, number_of(::GetLastError())});
  }
  return checked_break(FileSize{static_cast<std::int64_t>(size.QuadPart), 0});
}

bool is_character_device(Descriptor descriptor) {
  const HANDLE handle = handle_of(descriptor);
  return usable(handle) && ::GetFileType(handle) == FILE_TYPE_CHAR;
}

Transfer read_some(Descriptor descriptor, char* buffer, std::size_t size) {
  const HANDLE handle = handle_of(descriptor);
  if (!usable(handle)) return checked_break(Transfer{0, kInvalidHandle});
  if (break_requested()) return {0, kBreak};
  const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  const DWORD kind = ::GetFileType(handle);
  if (windows::break_event() != nullptr && (kind == FILE_TYPE_PIPE || kind == FILE_TYPE_CHAR) &&
      start_reader()) {
    return read_waiting(handle, buffer, chunk);
  }
  DWORD got = 0;
  const BOOL ok = ::ReadFile(handle, buffer, chunk, &got, nullptr);
  return checked_break(read_outcome(ok, got, ok ? 0 : ::GetLastError()));
}

Transfer write_all(Descriptor descriptor, std::string_view bytes) {
  return checked_break(write_every_byte(handle_of(descriptor), bytes));
}

// What the device did not take at first goes again; only a write that takes nothing ends
// the line short.
Transfer write_device(Descriptor descriptor, std::string_view bytes) {
  const HANDLE handle = handle_of(descriptor);
  if (!usable(handle)) return checked_break(Transfer{0, kInvalidHandle});
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD put = 0;
    if (!::WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put,
                     nullptr)) {
      return checked_break(Transfer{done + put, number_of(::GetLastError())});
    }
    if (put == 0) break;
    done += put;
  }
  return checked_break(Transfer{done, 0});
}

// Files opened for appending never make a write wait.
Transfer write_without_waiting(Descriptor descriptor, std::string_view bytes) {
  return write_every_byte(handle_of(descriptor), bytes);
}

// Windows cannot tell the room left in a pipe without writing to it: the line goes as
// write_without_waiting sends it.
Transfer write_if_ready(Descriptor descriptor, std::string_view bytes) {
  return write_without_waiting(descriptor, bytes);
}

Outcome close(Descriptor descriptor) {
  const int fd = descriptor.native();
  if (fd >= 0 && fd < kFirstOwnDescriptor) {
    // The program is done with the stream; the system's standard handle stays open.
    standard_closed[fd] = true;
    return checked_break(Outcome{});
  }
  windows::Slot* slot = windows::slot_of(descriptor);
  if (slot == nullptr) return checked_break(Outcome{kInvalidHandle});
  windows::Slot closing = std::move(*slot);
  *slot = windows::Slot{};
  // A mutex stays owned after its handle goes: the lock is given up first.
  if (closing.kind == windows::SlotKind::kLock) ::ReleaseMutex(closing.handle);
  const bool closed = closing.pipe ? windows::close_pipe(closing.handle, std::move(closing.pipe))
                                   : ::CloseHandle(closing.handle) != 0;
  if (!closed) return checked_break(Outcome{number_of(::GetLastError())});
  return checked_break(Outcome{});
}

}  // namespace os
