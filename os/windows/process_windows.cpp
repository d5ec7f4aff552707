// This process on Win32: its arguments and environment as Windows keeps them, in UTF-16, made
// UTF-8 here, and its end.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "os/process.h"
#include "os/windows/text.h"

// The C run-time's own splitting of the command line, in wide characters (msvcrt.dll): what a
// wide entry point would be handed.
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment,
                              int expand_wildcards, int* start_info);

namespace os {

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** words = nullptr;
  wchar_t** environment = nullptr;
  int start_info = 0;
  if (__wgetmainargs(&count, &words, &environment, 0, &start_info) < 0 || words == nullptr) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  }
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(windows::utf8(words[i]));
  return arguments;
}

std::vector<std::string> command_tail_pieces(int, char**) {
  // The program's name ends at the closing quote when it starts with one, else at the first
  // blank or tab: the rule Windows' own start-up code applies.
  const wchar_t* tail = ::GetCommandLineW();
  if (*tail == L'"') {
    ++tail;
    while (*tail != L'\0' && *tail != L'"') ++tail;
    if (*tail == L'"') ++tail;
  } else {
    while (*tail != L'\0' && *tail != L' ' && *tail != L'\t') ++tail;
  }
  return {windows::utf8(tail)};
}

void exit_process(int status) {
  ::ExitProcess(static_cast<UINT>(status));
}

std::optional<std::string> environment_variable(const char* name) {
  const std::wstring wide_name = windows::wide_path(name);
  ::SetLastError(0);
  DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (length == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(length, L'\0');
  length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), length);
  value.resize(length);
  return windows::utf8(value);
}

}  // namespace os
