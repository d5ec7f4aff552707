#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "os/path_check.h"
#include "os/private_place.h"

namespace os {
namespace {

// path without the slashes it ends in ("/" stays): with one, lstat would follow a link to
// the directory and take it for the directory itself.
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

// This user's home as /etc/passwd gives it, read as it is: the programs are linked static and
// cannot load the system's modules for other account databases (NSS): an account found only
// there has no home place.
std::optional<std::string> users_home() {
  const int fd = ::open("/etc/passwd", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string accounts;
  char chunk[4096];
  for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
    accounts.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  // name:password:UID:GID:comment:HOME:shell
  const std::string uid = std::to_string(::getuid());
  std::size_t at = 0;
  while (at < accounts.size()) {
    std::size_t end = accounts.find('\n', at);
    if (end == std::string::npos) end = accounts.size();
    std::string_view fields(accounts.data() + at, end - at);
    at = end + 1;
    std::string_view field[6];
    std::size_t count = 0;
    for (std::size_t colon; count < 6 && (colon = fields.find(':')) != std::string_view::npos;) {
      field[count++] = fields.substr(0, colon);
      fields.remove_prefix(colon + 1);
    }
    if (count == 6 && field[2] == uid) return std::string(field[5]);
  }
  return std::nullopt;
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
  const std::optional<std::string> found = users_home();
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
