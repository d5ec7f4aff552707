// The copy a resident program runs in the background on Win32 (a Windows process cannot
// split in two).
#include <windows.h>

#include <string>
#include <vector>

#include "os/background.h"
#include "os/os.h"
#include "os/windows/errors.h"
#include "os/windows/handle_table.h"
#include "os/windows/text.h"

namespace os {
namespace {

// arg quoted so that the C run-time's start-up gives it back as it is.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count double before a quote, which gets one of its own.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

// This program's own file, or the error why it cannot be told.
struct ProgramPath {
  std::wstring path;
  DWORD error = 0;
};

ProgramPath this_program() {
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (length == 0) return {{}, ::GetLastError()};
    if (length < self.size()) {
      self.resize(length);
      return {self, 0};
    }
    self.resize(self.size() * 2);
  }
}

std::wstring command_line(const std::wstring& program, const std::vector<std::string>& arguments) {
  std::wstring line = quoted(program);
  for (const std::string& argument : arguments) {
    line += L" " + quoted(windows::wide_path(argument.c_str()));
  }
  return line;
}

// The handles the copy is given: the write end of a pipe this process reads the copy's
// output from, and NUL as its input (INVALID_HANDLE_VALUE when NUL cannot be opened).
struct CopyHandles {
  HANDLE read_end = nullptr;  // this process's, not inherited
  HANDLE write_end = nullptr;
  HANDLE nothing = INVALID_HANDLE_VALUE;
};

bool make_copy_handles(CopyHandles& handles) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  if (!::CreatePipe(&handles.read_end, &handles.write_end, &inherited, 0)) return false;
  ::SetHandleInformation(handles.read_end, HANDLE_FLAG_INHERIT, 0);
  handles.nothing = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherited, OPEN_EXISTING, 0, nullptr);
  return true;
}

// Starts program with line, detached from this console, handing it handles and no other of
// this process's; the error when it cannot.
DWORD start_detached(const std::wstring& program, std::wstring& line, const CopyHandles& handles,
                     PROCESS_INFORMATION& process) {
  // Only the two ends made here are inherited: the copy gets nothing else of this process's.
  HANDLE handed[] = {handles.write_end, handles.nothing};
  SIZE_T list_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<BYTE> list_bytes(list_size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
  const bool listed = ::InitializeProcThreadAttributeList(list, 1, 0, &list_size) &&
                      ::UpdateProcThreadAttribute(
                          list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed,
                          handles.nothing != INVALID_HANDLE_VALUE ? sizeof handed : sizeof(HANDLE),
                          nullptr, nullptr);
  STARTUPINFOEXW start{};
  start.StartupInfo.cb = sizeof start;
  start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  start.StartupInfo.hStdInput = handles.nothing;
  start.StartupInfo.hStdOutput = handles.write_end;
  start.StartupInfo.hStdError = handles.write_end;
  start.lpAttributeList = listed ? list : nullptr;
  // No console: the starter's Ctrl-C and its console window closing do not reach the copy.
  const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                      (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const BOOL started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                                        nullptr, nullptr, &start.StartupInfo, &process);
  const DWORD error = started ? 0 : ::GetLastError();
  if (listed) ::DeleteProcThreadAttributeList(list);
  return error;
}

}  // namespace

Started start_background() {
  return {false, kOtherFailure, Descriptor()};
}

void end_report(const Started&) {}

BackgroundCopy start_copy_in_background(const std::vector<std::string>& arguments) {
  const ProgramPath self = this_program();
  if (self.error != 0) return {Descriptor(), Descriptor(), windows::number_of(self.error)};
  std::wstring line = command_line(self.path, arguments);
  CopyHandles handles;
  if (!make_copy_handles(handles)) {
    return {Descriptor(), Descriptor(), windows::number_of(::GetLastError())};
  }
  PROCESS_INFORMATION process{};
  const DWORD error = start_detached(self.path, line, handles, process);
  ::CloseHandle(
      handles.write_end);  // the copy's end; this one sees the end of it when the copy ends
  if (handles.nothing != INVALID_HANDLE_VALUE) ::CloseHandle(handles.nothing);
  if (error != 0) {
    ::CloseHandle(handles.read_end);
    return {Descriptor(), Descriptor(), windows::number_of(error)};
  }
  ::CloseHandle(process.hThread);
  const Opened output = windows::add_slot(handles.read_end, windows::SlotKind::kFile);
  const Opened copy = windows::add_slot(process.hProcess, windows::SlotKind::kFile);
  if (output.error != 0 || copy.error != 0) {
    return {Descriptor(), Descriptor(), kTooManyOpenFiles};
  }
  return {output.descriptor, copy.descriptor, 0};
}

int exit_status_of(Descriptor process) {
  const windows::Slot* slot = windows::slot_of(process);
  if (slot == nullptr) return kInvalidHandle;
  ::WaitForSingleObject(slot->handle, INFINITE);
  DWORD status = kOtherFailure;
  ::GetExitCodeProcess(slot->handle, &status);
  close(process);
  return static_cast<int>(status);
}

}  // namespace os
