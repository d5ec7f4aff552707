// The per-user place a local endpoint is named in (os/private_place.h) on Windows, where the
// endpoint is a named pipe: the pipe namespace has no directories, so a directory given is
// folded into the pipe's name, and the pipe's own access list is what keeps others out.
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <string>
#include <string_view>
#include <vector>

#include "os/private_place.h"
#include "os/windows/errors.h"
#include "os/windows/handle_table.h"
#include "os/windows/text.h"

namespace os {
namespace {

using windows::number_of;

bool is_pipe_name(const char* path) {
  return ::_strnicmp(path, "\\\\.\\pipe\\", 9) == 0;
}

// A directory's name in the pipe namespace, which has no directories: a backslash cannot
// stand in a pipe's name and Windows reads '/' as one, ':' is left out as well, and each is
// written as '%' and its code, as is '%' itself, so that two directories never share a name.
std::string flat_name(std::string_view directory) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string flat;
  for (const char c : directory) {
    if (c == '\\' || c == '/' || c == ':' || c == '%') {
      const auto code = static_cast<unsigned char>(c);
      flat += {'%', kHex[code >> 4], kHex[code & 0xF]};
    } else {
      flat.push_back(c);
    }
  }
  return flat;
}

}  // namespace

// On Windows the endpoint is a pipe, and the pipe's own access list keeps others out, not
// the place it is named in: any runtime directory given names a place of its own, so that
// two runtime directories give two endpoints.
bool is_users_runtime_directory(const std::string& path) {
  return !path.empty();
}

std::string per_user_place(std::string_view name) {
  std::vector<BYTE> user = windows::token_user(::GetCurrentProcess());
  char* text = nullptr;
  std::string sid = "unknown";
  if (!user.empty() && ::ConvertSidToStringSidA(windows::sid_of(user), &text)) {
    sid = text;
    ::LocalFree(text);
  }
  return "\\\\.\\pipe\\" + std::string(name) + "-" + sid;
}

// The per-user pipe is named for the user's SID, and its access list is what keeps others
// out: there is no next place to go to.
std::optional<std::string> home_place(std::string_view) {
  return std::nullopt;
}

std::string place_in(const std::string& place, std::string_view name) {
  if (is_pipe_name(place.c_str())) return place + "-" + std::string(name);
  return "\\\\.\\pipe\\" + flat_name(place) + "-" + std::string(name);
}

// The pipe namespace has no directories and the DACL is the protection: a pipe name needs
// no directory made, and is as private as one.
Outcome make_private_directory(const char* path) {
  if (is_pipe_name(path)) return {};
  if (!::CreateDirectoryW(windows::wide_path(path).c_str(), nullptr) &&
      ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return {number_of(::GetLastError())};
  }
  return {};
}

bool is_private_directory(const char* path) {
  if (is_pipe_name(path)) return true;
  const DWORD attributes = ::GetFileAttributesW(windows::wide_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool is_taken_by_another(const char*) {
  return false;
}

// A pipe goes with its server: nothing is ever left behind to clear away.
bool is_socket_file(const char*) {
  return false;
}

Outcome remove_file(const char* path) {
  if (is_pipe_name(path)) return {};
  if (!::DeleteFileW(windows::wide_path(path).c_str())) return {number_of(::GetLastError())};
  return {};
}

}  // namespace os
