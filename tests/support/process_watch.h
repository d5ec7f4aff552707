// What a test can see of a program it started while it runs (Linux, /proc): where it waits,
// whether a signal sent to it has been taken, which descriptors it holds, whether it has
// ended; and a wait for such a condition, so a test waits for what it can see, not for time.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace test_support {

// Checks condition until it holds; false when it still does not after timeout, which only
// bounds a test whose program hangs.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// True when pid sleeps in a kernel function whose name holds part: "pipe_write" for a write
// to a full pipe, "poll" for a wait for a descriptor to be ready.
inline bool sleeps_in(pid_t pid, const std::string& part) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t after_name = line.rfind(')');
  if (after_name == std::string::npos || line.substr(after_name + 2, 1) != "S") return false;
  std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
  std::string where;
  std::getline(wchan, where);
  return where.find(part) != std::string::npos;
}

// True while signal has been sent to pid and not yet taken by it.
inline bool signal_pending(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const unsigned long long bit = 1ULL << (signal - 1);
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
      if (std::stoull(line.substr(7), nullptr, 16) & bit) return true;
    }
  }
  return false;
}

inline bool descriptor_open(pid_t pid, int fd) {
  return ::access(("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)).c_str(), F_OK) ==
         0;
}

// How many descriptors pid holds open; -1 when it cannot be told.
inline int open_descriptors(pid_t pid) {
  DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
  ::closedir(dir);
  return count;
}

// This process's children as the kernel lists them: a program gone resident is one of them
// where this process is its subreaper (PR_SET_CHILD_SUBREAPER).
inline std::set<pid_t> own_children() {
  std::ifstream list("/proc/self/task/" + std::to_string(::getpid()) + "/children");
  std::set<pid_t> pids;
  for (pid_t pid; list >> pid;) pids.insert(pid);
  return pids;
}

// True once pid, a child of this process, has ended; it is left to be collected.
inline bool has_ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Ends a child of this process that is still running when the guard goes, so a test that
// fails halfway leaves nothing behind.
class KillOnExit {
 public:
  explicit KillOnExit(pid_t pid) : pid_(pid) {}
  ~KillOnExit() {
    // Only while it runs: once collected, its number may be another process's.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == 0) {
      ::kill(pid_, SIGKILL);
    }
  }
  KillOnExit(const KillOnExit&) = delete;
  KillOnExit& operator=(const KillOnExit&) = delete;

 private:
  pid_t pid_;
};

}  // namespace test_support
