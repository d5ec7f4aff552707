// The Win32 layer's descriptor table, shared by its files (os_windows.cpp keeps it): what a
// slot holds beyond its handle. Included by those files only.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/os.h"

namespace os::windows {

enum class SlotKind { kFile, kLock, kListener, kConnection };

// A named pipe end's asynchronous state. It lives apart from the slot, so the OVERLAPPED
// records the system writes into stay where they are for as long as an operation runs.
struct PipeEnd {
  // The listener's pending ConnectNamedPipe, or the connection's outstanding read; its
  // event is manual-reset, signalled when that operation ends.
  OVERLAPPED waiting{};
  bool pending = false;
  DWORD error = 0;  // how the last operation failed, kept until a call reports it

  // Listener: the name and protection every further instance is made with.
  std::wstring name;
  std::vector<BYTE> acl;
  SECURITY_DESCRIPTOR protection{};
  bool connected = false;  // a client waits to be accepted

  // Connection: what the read brought and not yet taken, and the write under way.
  bool server_end = false;
  bool peer_closed = false;
  std::array<std::uint8_t, 4096> in{};
  std::size_t in_begin = 0;
  std::size_t in_end = 0;
  OVERLAPPED writing{};
  bool write_pending = false;
  DWORD write_size = 0;
  std::array<std::uint8_t, 4096> out{};
};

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

// Ends what a pipe end has under way and closes its handle; false when CloseHandle failed.
bool close_pipe(HANDLE handle, std::unique_ptr<PipeEnd> pipe);

// Set, and left set, once termination is requested; nullptr before catch_termination.
HANDLE termination_event();

std::wstring wide_path(const char* path);
// text in the code page the console shows (the OEM one without a console).
std::string console_text(const wchar_t* text);
int number_of(DWORD system_error);

}  // namespace os::windows
