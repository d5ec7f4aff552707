// A named pipe end (\\.\pipe\...) and the overlapped operations on it: a listener keeps a
// ConnectNamedPipe pending, a connection a read into its own buffer and at most one write;
// each start_ call begins an operation and each settle_ call folds a finished one into the
// end's state, so no call waits. The local endpoint (local_endpoint_windows.cpp) is built on
// these. Included by the Win32 layer's files only.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace os::windows {

inline constexpr DWORD kPipeBuffer = 4096;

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
  std::array<std::uint8_t, kPipeBuffer> in{};
  std::size_t in_begin = 0;
  std::size_t in_end = 0;
  OVERLAPPED writing{};
  bool write_pending = false;
  DWORD write_size = 0;
  std::array<std::uint8_t, kPipeBuffer> out{};
};

// The process's TOKEN_USER, empty when it cannot be read; the user's SID inside it.
std::vector<BYTE> token_user(HANDLE process);
PSID sid_of(std::vector<BYTE>& user);

// A pipe end with its two events made; nullptr (GetLastError tells) when they cannot be.
std::unique_ptr<PipeEnd> new_pipe_end();
// Gives the listener a DACL of one entry, this process's user; false when it cannot.
bool protect_for_this_user(PipeEnd& listener);
// A further instance of the listener's pipe; the first one fails when the name is served.
HANDLE new_instance(PipeEnd& listener, bool first);

// Lets the instance wait for its client; false with the error kept when it cannot.
bool start_connect(HANDLE instance, PipeEnd& listener);
void settle_connect(HANDLE instance, PipeEnd& listener);
// Reads into the end's own buffer; the outcome is fetched by settle_read.
void start_read(HANDLE pipe, PipeEnd& end);
void settle_read(HANDLE pipe, PipeEnd& end);
void settle_write(HANDLE pipe, PipeEnd& end);
// Something to tell a reader: bytes, the peer's close or a failure.
bool has_input(const PipeEnd& end);

// True for the errors that say the other end has closed the pipe.
bool peer_gone(DWORD error);
// An OVERLAPPED record emptied for the next operation, its event kept.
void clear(OVERLAPPED& overlapped);

// Ends what a pipe end has under way and closes its handle; false when CloseHandle failed.
bool close_pipe(HANDLE handle, std::unique_ptr<PipeEnd> pipe);

}  // namespace os::windows
