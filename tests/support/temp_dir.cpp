#include "tests/support/temp_dir.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace test_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dostools-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  ::umount2(path_.c_str(), MNT_DETACH);  // a test may have mounted a tmpfs here
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

CopiesForAnyUser::CopiesForAnyUser() {
  if (::chmod(dir_.path().c_str(), 0755) != 0) throw std::runtime_error("chmod " + dir_.path());
}

std::string CopiesForAnyUser::operator()(const std::string& program) {
  const std::string copy = dir_.file(std::filesystem::path(program).filename().string());
  if (!file_exists(copy)) {
    std::filesystem::copy_file(program, copy);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
  }
  return copy;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool file_exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

namespace {

// The mount namespace this process is in, as the kernel names it.
std::string mount_namespace(const char* pid) {
  char target[64] = {};
  const std::string link = std::string("/proc/") + pid + "/ns/mnt";
  if (::readlink(link.c_str(), target, sizeof target - 1) < 0) return "";
  return target;
}

// Makes this process the only member of a user namespace of its own, with a mount namespace
// it may mount in, as `unshare -Urm` does for a user who is not root. The user and group
// map to themselves, so files and programs keep the ids they had. "" or why not.
std::string enter_own_user_namespace() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    return std::string("unshare(CLONE_NEWUSER | CLONE_NEWNS): ") + std::strerror(errno);
  }
  const auto write_proc = [](const char* file, const std::string& text) {
    std::ofstream out(file);
    out << text;
    out.flush();
    return static_cast<bool>(out);
  };
  if (!write_proc("/proc/self/setgroups", "deny") ||
      !write_proc("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
      !write_proc("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
    return "mapping this user into its own user namespace failed";
  }
  return "";
}

}  // namespace

std::string mount_private_tmpfs(const std::string& dir, std::size_t size_bytes) {
  if (TEST_PROGRAMS_WINDOWS) {
    // Wine's server, not the program, opens the files, so the disk must be mounted where the
    // server sees it: in the private namespace tests/os/windows/with_wine.sh runs both in.
    const std::string here = mount_namespace("self");
    if (here.empty() || here == mount_namespace("1")) {
      return "the wine server would not see it (run under tests/os/windows/with_wine.sh as root)";
    }
  } else {
    if (::unshare(CLONE_NEWNS) != 0) {
      // Not root: a user namespace of its own gives the right to mount, where the kernel
      // lets users make one.
      const std::string why = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
      const std::string why_not_user = enter_own_user_namespace();
      if (!why_not_user.empty()) return why + "; " + why_not_user;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("making / private: ") + std::strerror(errno);
    }
  }
  const std::string data = "size=" + std::to_string(size_bytes) + ",mode=0777";
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, data.c_str()) != 0) {
    return std::string("mount tmpfs: ") + std::strerror(errno);
  }
  return "";
}

std::string remount_read_only(const std::string& dir) {
  if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    return std::string("remount read-only: ") + std::strerror(errno);
  }
  return "";
}

}  // namespace test_support
