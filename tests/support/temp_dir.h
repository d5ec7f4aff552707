// Scratch directories and files for tests, and the real conditions tests need:
// a small or read-only file system in a private mount namespace.
#pragma once

#include <string>

namespace test_support {

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Copies of built programs in a directory every user may enter (0755), for a test that runs
// a program as another user: the checkout itself may lie in a directory only its owner may
// enter, as most CI machines clone.
class CopiesForAnyUser {
 public:
  CopiesForAnyUser();
  // The path of program's copy, made at the first call.
  std::string operator()(const std::string& program);

 private:
  TempDir dir_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// Mounts a tmpfs of size_bytes on dir, in a mount namespace private to this test process
// (each test runs in a process of its own); for a user who is not root, inside a user
// namespace of the process's own, where the kernel allows one. Returns "" on success, else why it
// could not, for a visible skip.
std::string mount_private_tmpfs(const std::string& dir, std::size_t size_bytes);
// Makes the tmpfs on dir read-only; returns "" or why not.
std::string remount_read_only(const std::string& dir);

}  // namespace test_support
