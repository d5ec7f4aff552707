// The copy a resident program runs in the background on Win32 (a Windows process cannot
// split in two), and the copy's side of its start.
#include <windows.h>

#include <string>
#include <string_view>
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

// The copy's name in its command line, where the program's name would be: the C run-time
// hands it over as argv[0], which nothing above the layer reads, and no program started by
// its file name can be called so, since '<' and '>' stand in no file name.
constexpr std::wstring_view kCopyName = L"\"<background copy>\"";

std::wstring command_line(const std::vector<std::string>& arguments) {
  std::wstring line(kCopyName);
  for (const std::string& argument : arguments) line += L" " + quoted(windows::wide_path(argument));
  return line;
}

// The handles the copy is given: the writing end of the report, whose reading end this
// process keeps, and the null device for its standard input and output
// (INVALID_HANDLE_VALUE when NUL cannot be opened, and then none).
struct CopyHandles {
  HANDLE report = nullptr;  // this process's, not inherited
  HANDLE report_end = nullptr;
  HANDLE nothing = INVALID_HANDLE_VALUE;
};

HANDLE open_null_device(bool inherited) {
  SECURITY_ATTRIBUTES security{sizeof security, nullptr, inherited ? TRUE : FALSE};
  return ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &security, OPEN_EXISTING, 0, nullptr);
}

bool make_copy_handles(CopyHandles& handles) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  if (!::CreatePipe(&handles.report, &handles.report_end, &inherited, 0)) return false;
  ::SetHandleInformation(handles.report, HANDLE_FLAG_INHERIT, 0);
  handles.nothing = open_null_device(true);
  return true;
}

// Starts program with line, detached from this console, handing it handles and no other of
// this process's; the error when it cannot.
DWORD start_detached(const std::wstring& program, std::wstring& line, const CopyHandles& handles,
                     PROCESS_INFORMATION& process) {
  // Only the two handles made here are inherited: the copy gets nothing else of this
  // process's, its standard handles least of all.
  HANDLE handed[] = {handles.report_end, handles.nothing};
  SIZE_T list_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<BYTE> list_bytes(list_size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
  if (!::InitializeProcThreadAttributeList(list, 1, 0, &list_size)) return ::GetLastError();
  // Without the list every inheritable handle of this process's would go with the copy: no
  // list, no copy.
  if (!::UpdateProcThreadAttribute(
          list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed,
          handles.nothing != INVALID_HANDLE_VALUE ? sizeof handed : sizeof(HANDLE), nullptr,
          nullptr)) {
    const DWORD error = ::GetLastError();
    ::DeleteProcThreadAttributeList(list);
    return error;
  }
  STARTUPINFOEXW start{};
  start.StartupInfo.cb = sizeof start;
  start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  start.StartupInfo.hStdInput = handles.nothing;
  start.StartupInfo.hStdOutput = handles.nothing;
  start.StartupInfo.hStdError = handles.report_end;
  start.lpAttributeList = list;
  // No console: the starter's Ctrl-C and its console window closing do not reach the copy.
  const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                      EXTENDED_STARTUPINFO_PRESENT;
  const BOOL started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                                        nullptr, nullptr, &start.StartupInfo, &process);
  const DWORD error = started ? 0 : ::GetLastError();
  ::DeleteProcThreadAttributeList(list);
  return error;
}

}  // namespace

bool is_background_copy() {
  return std::wstring_view(::GetCommandLineW()).starts_with(kCopyName);
}

Started start_background() {
  if (!is_background_copy()) return {false, kOtherFailure, Descriptor()};
  // As a daemon works from /: the directory it was started in stays free to go.
  if (!::SetCurrentDirectoryW(L"\\")) {
    return {true, windows::number_of(::GetLastError()), kStandardError};
  }
  return {true, 0, kStandardError};
}

void end_report(const Started& started) {
  if (started.in_background && started.report == kStandardError) {
    const HANDLE report = ::GetStdHandle(STD_ERROR_HANDLE);
    // Should NUL not open, what goes to standard error from here on fails, and goes nowhere.
    ::SetStdHandle(STD_ERROR_HANDLE, open_null_device(false));
    if (report != nullptr && report != INVALID_HANDLE_VALUE) ::CloseHandle(report);
  } else if (started.report.valid()) {
    close(started.report);
  }
}

BackgroundCopy start_copy_in_background(const std::vector<std::string>& arguments) {
  const ProgramPath self = this_program();
  if (self.error != 0) return {Descriptor(), Descriptor(), windows::number_of(self.error)};
  std::wstring line = command_line(arguments);
  CopyHandles handles;
  if (!make_copy_handles(handles)) {
    return {Descriptor(), Descriptor(), windows::number_of(::GetLastError())};
  }
  PROCESS_INFORMATION process{};
  const DWORD error = start_detached(self.path, line, handles, process);
  // The copy's own: the report's end comes when the copy closes its copy of this one.
  ::CloseHandle(handles.report_end);
  if (handles.nothing != INVALID_HANDLE_VALUE) ::CloseHandle(handles.nothing);
  if (error != 0) {
    ::CloseHandle(handles.report);
    return {Descriptor(), Descriptor(), windows::number_of(error)};
  }
  ::CloseHandle(process.hThread);
  const Opened report = windows::add_slot(handles.report, windows::SlotKind::kFile);
  const Opened copy = windows::add_slot(process.hProcess, windows::SlotKind::kFile);
  if (report.error != 0 || copy.error != 0) {
    return {Descriptor(), Descriptor(), kTooManyOpenFiles};
  }
  return {report.descriptor, copy.descriptor, 0};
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
