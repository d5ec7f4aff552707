#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "os/path_check.h"
#include "os/posix/accounts.h"
#include "os/private_place.h"

namespace os {
namespace {

// path without the slashes it ends in ("/" stays): with one, lstat would follow a link to
// the directory and take it for the directory itself.
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

}  // namespace

bool is_users_runtime_directory(const std::string& path) {
  // A relative or shared directory would let the current directory or another user decide
  // where the endpoint is looked for.
  return path.starts_with('/') && is_private_directory(path.c_str());
}

std::optional<std::string> session_runtime_directory() {
  return "/run/user/" + std::to_string(::getuid());
}

std::string per_user_place(std::string_view name) {
  return "/tmp/" + std::string(name) + "-" + std::to_string(::getuid());
}

std::optional<std::string> home_place(std::string_view name) {
  const std::optional<std::string> found = posix::home_of(::getuid());
  if (!found) return std::nullopt;
  const std::string home = without_trailing_slashes(*found);
  if (!home.starts_with('/')) return std::nullopt;
  const std::string place = place_in(home, "." + std::string(name));
  struct stat info {};
  // Not even a sticky home others may write to: there another user could make the place first.
  if (check_path(place.c_str()).fault != PathFault::kNone || ::stat(home.c_str(), &info) != 0 ||
      !S_ISDIR(info.st_mode) || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::nullopt;
  }
  return place;
}

std::string place_in(const std::string& place, std::string_view name) {
  const std::string directory = without_trailing_slashes(place);
  return (directory == "/" ? "" : directory) + "/" + std::string(name);
}

Outcome make_private_directory(const char* path) {
  if (::mkdir(path, 0700) != 0 && errno != EEXIST) return {error_number(errno)};
  // A umask takes bits from mkdir's mode, and a start under a harsh one must not leave a
  // directory that no later start can use. One that let others in is not mended: what they
  // may have left in it is not to be trusted. Another user's entry in /tmp is left as it is,
  // and cannot be swapped for a link there (sticky).
  struct stat info {};
  const std::string directory = without_trailing_slashes(path);
  if (::lstat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
      info.st_uid == ::getuid() && (info.st_mode & 07077) == 0 && (info.st_mode & 0700) != 0700 &&
      ::chmod(directory.c_str(), 0700) != 0) {
    return {error_number(errno)};
  }
  return {};
}

bool is_private_directory(const char* path) {
  struct stat info {};
  return ::lstat(without_trailing_slashes(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

bool is_taken_by_another(const char* path) {
  struct stat info {};
  return ::lstat(without_trailing_slashes(path).c_str(), &info) == 0 &&
         !(S_ISDIR(info.st_mode) && info.st_uid == ::getuid());
}

bool is_socket_file(const char* path) {
  struct stat info {};
  return ::lstat(path, &info) == 0 && S_ISSOCK(info.st_mode);
}

Outcome remove_file(const char* path) {
  if (::unlink(path) != 0) return {error_number(errno)};
  return {};
}

}  // namespace os
