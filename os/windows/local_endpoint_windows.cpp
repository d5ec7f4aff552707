// The local endpoint as a named pipe (\\.\pipe\...), on the pipe ends of
// os/windows/pipe_end.h: every pipe handle is overlapped, so no call waits unless asked to,
// and readiness is those operations' events.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "os/local_endpoint.h"
#include "os/windows/errors.h"
#include "os/windows/handle_table.h"
#include "os/windows/signal_state.h"
#include "os/windows/text.h"

namespace os {
namespace {

using windows::clear;
using windows::has_input;
using windows::new_instance;
using windows::new_pipe_end;
using windows::number_of;
using windows::peer_gone;
using windows::PipeEnd;
using windows::protect_for_this_user;
using windows::settle_connect;
using windows::settle_read;
using windows::settle_write;
using windows::sid_of;
using windows::Slot;
using windows::SlotKind;
using windows::start_connect;
using windows::start_read;
using windows::token_user;

// The connection's slot with its pipe state, else nullptr.
Slot* connection_slot(Descriptor descriptor) {
  Slot* slot = windows::slot_of(descriptor);
  return slot != nullptr && slot->kind == SlotKind::kConnection ? slot : nullptr;
}

Opened add_connection(HANDLE pipe, std::unique_ptr<PipeEnd> end) {
  PipeEnd& state = *end;
  const Opened added = windows::add_slot(pipe, SlotKind::kConnection, std::move(end));
  if (added.error == 0) start_read(pipe, state);
  return added;
}

DWORD milliseconds_until(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<DWORD>(left.count());
}

// Waits for event until deadline; false once the deadline has passed.
bool wait_until(HANDLE event, Deadline deadline) {
  if (std::chrono::steady_clock::now() >= deadline) return false;
  ::WaitForSingleObject(event, milliseconds_until(deadline));
  return true;
}

// Windows takes a pipe name of at most 256 characters, \\.\pipe\ included.
constexpr std::size_t kLongestPipeName = 256;

}  // namespace

// Counted in UTF-16 units, as Windows counts: a letter beyond the BMP takes two.
bool fits_local_endpoint(const std::string& path) {
  return windows::wide_path(path).size() <= kLongestPipeName;
}

Opened listen_local(const char* path) {
  if (!windows::free_slot_left()) return {Descriptor(), kTooManyOpenFiles};
  std::unique_ptr<PipeEnd> listener = new_pipe_end();
  if (!listener) return {Descriptor(), number_of(::GetLastError())};
  listener->name = windows::wide_path(path);
  if (!protect_for_this_user(*listener)) {
    const DWORD error = ::GetLastError();
    windows::close_pipe(INVALID_HANDLE_VALUE, std::move(listener));
    return {Descriptor(), number_of(error)};
  }
  // The first instance: a name already served by anyone fails here.
  const HANDLE instance = new_instance(*listener, true);
  if (instance == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    windows::close_pipe(INVALID_HANDLE_VALUE, std::move(listener));
    return {Descriptor(), number_of(error)};
  }
  // Wine lets a first instance join a name another server already holds; the count of
  // instances gives that away.
  DWORD instances = 0;
  if (::GetNamedPipeHandleStateW(instance, nullptr, &instances, nullptr, nullptr, nullptr, 0) &&
      instances > 1) {
    windows::close_pipe(instance, std::move(listener));
    return {Descriptor(), kAccessDenied};
  }
  if (!start_connect(instance, *listener)) {
    const DWORD error = listener->error;
    windows::close_pipe(instance, std::move(listener));
    return {Descriptor(), number_of(error)};
  }
  return windows::add_slot(instance, SlotKind::kListener, std::move(listener));
}

Opened listen_local(const char* path, Deadline deadline) {
  for (;;) {
    const Opened listening = listen_local(path);
    if (listening.error != kAccessDenied || std::chrono::steady_clock::now() >= deadline) {
      return listening;
    }
    ::Sleep(10);
  }
}

Opened accept_local(Descriptor listening) {
  Slot* slot = windows::slot_of(listening);
  if (slot == nullptr || slot->kind != SlotKind::kListener) return {Descriptor(), kInvalidHandle};
  PipeEnd& listener = *slot->pipe;
  settle_connect(slot->handle, listener);
  if (listener.error != 0) {
    const DWORD error = listener.error;
    listener.error = 0;
    return {Descriptor(), number_of(error)};
  }
  if (!listener.connected) return {Descriptor(), kNotReady};
  // The client stays connected while room is made, and is taken on the next call.
  if (!windows::free_slot_left()) return {Descriptor(), kTooManyOpenFiles};
  std::unique_ptr<PipeEnd> connection = new_pipe_end();
  if (!connection) return {Descriptor(), number_of(::GetLastError())};
  const HANDLE next = new_instance(listener, false);
  if (next == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    windows::close_pipe(INVALID_HANDLE_VALUE, std::move(connection));
    return {Descriptor(), number_of(error)};
  }
  connection->server_end = true;
  const HANDLE taken = slot->handle;
  slot->handle = next;
  start_connect(next, listener);  // a failure is kept in listener.error for the next call
  return add_connection(taken, std::move(connection));
}

Opened connect_local(const char* path) {
  // Identification only: the server may learn who calls but never act as this user.
  const HANDLE pipe = ::CreateFileW(
      windows::wide_path(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
      FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // Every instance taken: as a full listen queue, a refusal for now.
    if (error == ERROR_PIPE_BUSY) return {Descriptor(), kNotReady};
    return {Descriptor(), number_of(error)};
  }
  if (::GetFileType(pipe) != FILE_TYPE_PIPE) {
    ::CloseHandle(pipe);
    return {Descriptor(), kFileNotFound};
  }
  std::unique_ptr<PipeEnd> end = new_pipe_end();
  if (!end) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(pipe);
    return {Descriptor(), number_of(error)};
  }
  return add_connection(pipe, std::move(end));
}

Opened connect_local(const char* path, Deadline deadline) {
  for (;;) {
    const Opened opened = connect_local(path);
    if (opened.error != kNotReady) return opened;
    // The server makes the next instance as it takes a client: wait for it, and try again,
    // since another client may take it first.
    const DWORD left = milliseconds_until(deadline);
    if (left == 0) return opened;
    if (!::WaitNamedPipeW(windows::wide_path(path).c_str(), left)) return connect_local(path);
  }
}

bool peer_is_me(Descriptor connection) {
  Slot* slot = connection_slot(connection);
  if (slot == nullptr) return false;
  ULONG process_id = 0;
  const BOOL known = slot->pipe->server_end
                         ? ::GetNamedPipeClientProcessId(slot->handle, &process_id)
                         : ::GetNamedPipeServerProcessId(slot->handle, &process_id);
  if (!known) return false;
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (process == nullptr) return false;
  std::vector<BYTE> theirs = token_user(process);
  ::CloseHandle(process);
  std::vector<BYTE> mine = token_user(::GetCurrentProcess());
  return !theirs.empty() && !mine.empty() && ::EqualSid(sid_of(theirs), sid_of(mine));
}

bool peer_closed(Descriptor connection) {
  Slot* slot = connection_slot(connection);
  if (slot == nullptr) return true;
  PipeEnd& end = *slot->pipe;
  settle_read(slot->handle, end);
  if (end.in_begin < end.in_end) return false;
  if (end.peer_closed) return true;
  // The read under way has not ended: ask the pipe itself.
  DWORD waiting = 0;
  return !::PeekNamedPipe(slot->handle, nullptr, 0, nullptr, &waiting, nullptr) &&
         peer_gone(::GetLastError());
}

Transfer receive_some(Descriptor connection, std::span<std::uint8_t> into) {
  Slot* slot = connection_slot(connection);
  if (slot == nullptr) return {0, kInvalidHandle};
  PipeEnd& end = *slot->pipe;
  settle_read(slot->handle, end);
  if (end.in_begin < end.in_end) {
    const std::size_t taken = std::min(into.size(), end.in_end - end.in_begin);
    std::memcpy(into.data(), end.in.data() + end.in_begin, taken);
    end.in_begin += taken;
    if (end.in_begin == end.in_end) start_read(slot->handle, end);
    return {taken, 0};
  }
  if (end.peer_closed) return {0, 0};
  if (end.error != 0) return {0, number_of(end.error)};
  return {0, kNotReady};
}

// The bytes go into the connection's own buffer and out from there, so the write may finish
// after this returns; a second waits for the first (kNotReady).
Transfer send_some(Descriptor connection, std::span<const std::uint8_t> bytes) {
  Slot* slot = connection_slot(connection);
  if (slot == nullptr) return {0, kInvalidHandle};
  PipeEnd& end = *slot->pipe;
  settle_write(slot->handle, end);
  // A peer gone since the last look (its pending read says so) takes nothing more.
  settle_read(slot->handle, end);
  if (end.write_pending) return {0, kNotReady};
  if (end.error != 0) return {0, number_of(end.error)};
  if (end.peer_closed) return {0, kHungUp};
  const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), end.out.size()));
  std::memcpy(end.out.data(), bytes.data(), size);
  clear(end.writing);
  if (!::WriteFile(slot->handle, end.out.data(), size, nullptr, &end.writing)) {
    const DWORD error = ::GetLastError();
    if (peer_gone(error)) return {0, kHungUp};
    if (error != ERROR_IO_PENDING) return {0, number_of(error)};
  }
  end.write_pending = true;
  end.write_size = size;
  settle_write(slot->handle, end);
  return {size, 0};
}

Transfer send_before(Descriptor connection, std::span<const std::uint8_t> bytes,
                     Deadline deadline) {
  Slot* slot = connection_slot(connection);
  if (slot == nullptr) return {0, kInvalidHandle};
  std::size_t done = 0;
  while (done < bytes.size()) {
    const Transfer put = send_some(connection, bytes.subspan(done));
    if (put.error == kNotReady) {
      if (!wait_until(slot->pipe->writing.hEvent, deadline)) return {done, kTimedOut};
      continue;
    }
    if (put.error != 0) return {done, put.error};
    done += put.bytes;
  }
  // Sent means in the pipe, not only handed to a write still under way.
  PipeEnd& end = *slot->pipe;
  for (settle_write(slot->handle, end); end.write_pending; settle_write(slot->handle, end)) {
    if (!wait_until(end.writing.hEvent, deadline)) return {done - end.write_size, kTimedOut};
  }
  if (end.error != 0) return {done - end.write_size, number_of(end.error)};
  // Only a write that failed for want of a peer can have found it gone here.
  if (end.peer_closed) return {done - end.write_size, kHungUp};
  return {done, 0};
}

Transfer receive_before(Descriptor connection, std::span<std::uint8_t> into, Deadline deadline) {
  Slot* slot = connection_slot(connection);
  if (slot == nullptr) return {0, kInvalidHandle};
  std::size_t done = 0;
  while (done < into.size()) {
    const Transfer got = receive_some(connection, into.subspan(done));
    if (got.error == kNotReady) {
      if (!wait_until(slot->pipe->waiting.hEvent, deadline)) return {done, kTimedOut};
      continue;
    }
    if (got.error != 0) return {done, got.error};
    if (got.bytes == 0) return {done, kDiskReadError};
    done += got.bytes;
  }
  return {done, 0};
}

namespace {

// Fills in what each watch can do now, and collects the events that tell when that changes;
// true when anything is ready.
bool look(std::span<Watch> watches, std::vector<HANDLE>* events) {
  bool ready = false;
  for (Watch& watch : watches) {
    Slot* slot = windows::slot_of(watch.descriptor);
    watch.readable = watch.writable = false;
    if (slot == nullptr || slot->kind == SlotKind::kFile || slot->kind == SlotKind::kLock) {
      // As poll has it: a file is always ready, and a bad descriptor reads as an error.
      watch.readable = watch.want_read;
      watch.writable = watch.want_write;
    } else if (slot->kind == SlotKind::kListener) {
      PipeEnd& listener = *slot->pipe;
      settle_connect(slot->handle, listener);
      watch.readable = watch.want_read && (listener.connected || listener.error != 0);
      if (watch.want_read && !watch.readable && listener.pending && events) {
        events->push_back(listener.waiting.hEvent);
      }
    } else {
      PipeEnd& end = *slot->pipe;
      settle_read(slot->handle, end);
      settle_write(slot->handle, end);
      watch.readable = watch.want_read && has_input(end);
      watch.writable = watch.want_write && !end.write_pending;
      if (events) {
        if (watch.want_read && !watch.readable && end.pending)
          events->push_back(end.waiting.hEvent);
        if (watch.want_write && end.write_pending) events->push_back(end.writing.hEvent);
      }
    }
    ready = ready || watch.readable || watch.writable;
  }
  return ready;
}

}  // namespace

Outcome wait_for(std::span<Watch> watches, int timeout_ms) {
  std::vector<HANDLE> events;
  if (const HANDLE termination = windows::termination_event()) events.push_back(termination);
  if (look(watches, &events) || timeout_ms == 0) return {};
  const DWORD timeout = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  if (events.empty()) {
    ::Sleep(timeout);
  } else {
    // The server watches at most its connections and one listener, well below the limit.
    const DWORD count =
        static_cast<DWORD>(std::min<std::size_t>(events.size(), MAXIMUM_WAIT_OBJECTS));
    if (::WaitForMultipleObjects(count, events.data(), FALSE, timeout) == WAIT_FAILED) {
      return {number_of(::GetLastError())};
    }
  }
  look(watches, nullptr);
  return {};
}

}  // namespace os
