/*
 * Sets up, drives and closes one end of a named pipe with overlapped calls, its state kept in a
 * PipeEnd. A listener gets its access list first, then an instance, then start_connect; a
 * connection runs on start_read. A settle call does nothing unless its operation is marked as
 * under way, then asks without waiting whether it is over and records the outcome. An OVERLAPPED
 * record serves one operation at a time, so the last must be over before the next start. Only
 * close_pipe waits.
 */
#include "os/windows/pipe_end.h"

namespace os::windows {

// A read typically meets ERROR_BROKEN_PIPE and a write ERROR_NO_DATA; callers take these as an
// ordinary end, not a failure.
bool peer_gone(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA;
}

std::vector<BYTE> token_user(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  // The first call, given no buffer, fails as expected and puts the needed size here, since a
  // SID's length varies.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  const BOOL ok = size != 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
  ::CloseHandle(token);
  if (!ok) return {};
  return user;
}

// The pointer leads into user's own buffer, so user must not be empty and must outlive it.
PSID sid_of(std::vector<BYTE>& user) {
  return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

bool protect_for_this_user(PipeEnd& end) {
  // A DACL of one entry: this process's user, full access. Nobody else may open the pipe,
  // whatever its name.
  std::vector<BYTE> user = token_user(::GetCurrentProcess());
  if (user.empty()) return false;
  const PSID sid = sid_of(user);  // copied into the ACL
  // ACCESS_ALLOWED_ACE already counts the SID's first four bytes, hence the subtraction: a 28-byte
  // SID needs 8 + 12 + 28 - 4 = 44 bytes.
  const DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid) - sizeof(DWORD);
  end.acl.assign(size, 0);
  // The descriptor keeps this pointer, not a copy: end.acl must not be resized or freed while
  // new_instance still uses end.protection.
  const PACL acl = reinterpret_cast<PACL>(end.acl.data());
  return ::InitializeAcl(acl, size, ACL_REVISION) &&
         ::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
         ::InitializeSecurityDescriptor(&end.protection, SECURITY_DESCRIPTOR_REVISION) &&
         ::SetSecurityDescriptorDacl(&end.protection, TRUE, acl, FALSE);
}

std::unique_ptr<PipeEnd> new_pipe_end() {
  auto end = std::make_unique<PipeEnd>();
  end->waiting.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  end->writing.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // PipeEnd has no destructor that closes its events, so one made without the other is closed by
  // hand.
  if (end->waiting.hEvent == nullptr || end->writing.hEvent == nullptr) {
    if (end->waiting.hEvent != nullptr) ::CloseHandle(end->waiting.hEvent);
    if (end->writing.hEvent != nullptr) ::CloseHandle(end->writing.hEvent);
    return nullptr;
  }
  return end;
}

// Not for a record whose operation still runs, as the system writes into it.
void clear(OVERLAPPED& overlapped) {
  const HANDLE event = overlapped.hEvent;
  overlapped = OVERLAPPED{};
  overlapped.hEvent = event;
}

// Needs the name set and protect_for_this_user done; a failure gives INVALID_HANDLE_VALUE, not
// null.
HANDLE new_instance(PipeEnd& listener, bool first) {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &listener.protection, FALSE};
  const DWORD open_mode =
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  return ::CreateNamedPipeW(
      listener.name.c_str(), open_mode,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, &attributes);
}

bool start_connect(HANDLE instance, PipeEnd& listener) {
  clear(listener.waiting);
  ::ResetEvent(listener.waiting.hEvent);
  listener.connected = false;
  listener.pending = false;
  if (::ConnectNamedPipe(instance, &listener.waiting)) {
    listener.connected = true;
    return true;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_IO_PENDING) {
    listener.pending = true;
    return true;
  }
  // A client that came between the instance's making and this call.
  if (error == ERROR_PIPE_CONNECTED) {
    listener.connected = true;
    return true;
  }
  listener.error = error;
  return false;
}

void settle_connect(HANDLE instance, PipeEnd& listener) {
  if (!listener.pending) return;
  DWORD unused = 0;
  if (::GetOverlappedResult(instance, &listener.waiting, &unused, FALSE)) {
    listener.pending = false;
    listener.connected = true;
    return;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_IO_INCOMPLETE) return;
  listener.pending = false;
  if (error == ERROR_PIPE_CONNECTED) {
    listener.connected = true;
  } else if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE) {
    // A client that came and went before it was accepted: the instance waits again.
    ::DisconnectNamedPipe(instance);
    // The result can be dropped: start_connect leaves its outcome in pending or connected, or the
    // failure in listener.error.
    start_connect(instance, listener);
  } else {
    listener.error = error;
  }
}

void start_read(HANDLE pipe, PipeEnd& end) {
  // Bytes not yet taken are lost here, so the buffer must be used up first.
  end.in_begin = end.in_end = 0;
  clear(end.waiting);
  // Done at once or later, the outcome is fetched the same way (settle_read).
  if (::ReadFile(pipe, end.in.data(), kPipeBuffer, nullptr, &end.waiting)) {
    end.pending = true;
    return;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_IO_PENDING) {
    end.pending = true;
  } else if (peer_gone(error)) {
    end.peer_closed = true;
  } else {
    end.error = error;
  }
}

void settle_read(HANDLE pipe, PipeEnd& end) {
  if (!end.pending) return;
  DWORD got = 0;
  if (::GetOverlappedResult(pipe, &end.waiting, &got, FALSE)) {
    end.pending = false;
    end.in_end = got;
    // A zero-byte write at the other end finishes a read with nothing; without a new read,
    // has_input would stay false and later bytes go unnoticed.
    if (got == 0) start_read(pipe, end);
    return;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_IO_INCOMPLETE) return;
  end.pending = false;
  if (peer_gone(error)) {
    end.peer_closed = true;
  } else {
    end.error = error;
  }
}

void settle_write(HANDLE pipe, PipeEnd& end) {
  if (!end.write_pending) return;
  DWORD put = 0;
  if (::GetOverlappedResult(pipe, &end.writing, &put, FALSE)) {
    end.write_pending = false;
    return;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_IO_INCOMPLETE) return;
  end.write_pending = false;
  if (peer_gone(error)) {
    end.peer_closed = true;
  } else {
    end.error = error;
  }
}

// A close or a failure counts too, or a reader waiting for bytes would not learn of it.
bool has_input(const PipeEnd& end) {
  return end.in_begin < end.in_end || end.peer_closed || end.error != 0;
}

// Stuck operations can hold this for about three seconds, one for each wait. One that has finished
// but was not settled has its event set, so its wait ends at once.
bool close_pipe(HANDLE handle, std::unique_ptr<PipeEnd> pipe) {
  // The last answer before a close must still get out: a write under way gets a moment.
  if (pipe->write_pending) ::WaitForSingleObject(pipe->writing.hEvent, 1000);
  bool closed = true;
  if (handle != INVALID_HANDLE_VALUE) {
    ::CancelIoEx(handle, nullptr);
    closed = ::CloseHandle(handle) != 0;
  }
  // The system may write into the OVERLAPPED records until the cancelled calls are over;
  // should one never end, the state is left behind rather than freed under it.
  const bool reading_over =
      !pipe->pending || ::WaitForSingleObject(pipe->waiting.hEvent, 1000) == WAIT_OBJECT_0;
  const bool writing_over =
      !pipe->write_pending || ::WaitForSingleObject(pipe->writing.hEvent, 1000) == WAIT_OBJECT_0;
  if (!reading_over || !writing_over) {
    pipe.release();
    return closed;
  }
  ::CloseHandle(pipe->waiting.hEvent);
  ::CloseHandle(pipe->writing.hEvent);
  return closed;
}

}  // namespace os::windows
