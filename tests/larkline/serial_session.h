// What the tests of larkline's serial ports share: the users they run as, the programs as
// one user runs them beside a stand-in of the test's own, and a stand-in started on a
// terminal of its own. The ports are real kernel terminals (pseudo-terminals, so no
// hardware is needed).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ll_setup.h"
#include "tests/support/pty.h"
#include "tests/support/run_program.h"
#include "tests/support/stand_in.h"
#include "tests/support/temp_dir.h"

namespace larkline_test {

using test_support::Pty;
using test_support::RunResult;
using test_support::StandIn;

inline constexpr uid_t kNobody = 65534;

inline bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         ::cfgetispeed(&a) == ::cfgetispeed(&b) && ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

// The programs as one user runs them. Another user gets copies in a directory anyone may
// enter, since the build may lie in one only its owner may.
struct User {
  std::string name;
  std::optional<uid_t> uid;
  bool can_lock;  // CAP_SYS_ADMIN: the kernel takes the lock
};

// Whether the kernel lets this process lock a terminal's settings (root without
// CAP_SYS_ADMIN, in a container say, may not).
inline bool kernel_takes_locks_from_us() {
  Pty pty;
  const int fd = ::open(pty.name().c_str(), O_RDWR | O_NOCTTY);
  termios lock{};
  const bool taken =
      ::ioctl(fd, TIOCGLCKTRMIOS, &lock) == 0 && ::ioctl(fd, TIOCSLCKTRMIOS, &lock) == 0;
  ::close(fd);
  return taken;
}

inline std::vector<User> users() {
  if (::getuid() != 0) return {{"this user", std::nullopt, kernel_takes_locks_from_us()}};
  return {{"root", std::nullopt, kernel_takes_locks_from_us()}, {"nobody", kNobody, false}};
}

// The programs as one user runs them, beside a stand-in of the test's own. Another user gets
// copies in a directory anyone may enter, since the build may lie in one only its owner may.
class Session {
 public:
  explicit Session(const User& user)
      : larkline_(user.uid ? copies_(larkline_PATH) : larkline_PATH),
        ll_setup_(user.uid ? copies_(LL_Setup_PATH) : LL_Setup_PATH),
        lark_(larkline_PATH, user.uid) {
    ::chmod(scratch_.path().c_str(), 0755);
  }

  const StandIn& lark() const { return lark_; }
  // A file in a directory the user may reach.
  std::string file(const std::string& name) const { return scratch_.file(name); }

  RunResult larkline(std::vector<std::string> args) const { return lark_.run(std::move(args)); }
  RunResult ll_setup(std::vector<std::string> args) const {
    return test_support::ll_setup(lark_, std::move(args), ll_setup_);
  }
  // larkline with what it wrote to its standard error as its output.
  RunResult larkline_errors(std::vector<std::string> args) const {
    return lark_.errors(std::move(args));
  }
  test_support::Running start_in_front(std::vector<std::string> args) const {
    args.push_back("--foreground");
    return test_support::start_program(larkline_, lark_.options(std::move(args)));
  }
  // The same with its standard error joined to its standard output.
  test_support::Running start_in_front_telling_all(const std::vector<std::string>& args) const {
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" --foreground 2>&1", larkline_};
    shell.insert(shell.end(), args.begin(), args.end());
    return test_support::start_program("/bin/sh", lark_.options(shell));
  }

 private:
  test_support::CopiesForAnyUser copies_;
  std::string larkline_;
  std::string ll_setup_;
  test_support::TempDir scratch_;
  StandIn lark_;
};

class SerialPorts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::programs_run_natively()) {
      GTEST_SKIP() << "the programs run under an emulator (qemu-user), which does not pass "
                      "larkline's serial-line ioctls on to the kernel: binding a pseudo-terminal "
                      "fails there";
    }
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      GTEST_SKIP() << "no pseudo-terminals on this machine";
    }
    ::close(master);
    ::close(slave);
  }
};

inline std::string state_for(const User& user) {
  return user.can_lock ? "locked" : "set, not locked";
}

// The status lines of the bound ports, in their order.
inline std::string device_lines(const RunResult& status) {
  std::string lines;
  std::size_t at = 0;
  while (at < status.out.size()) {
    const std::size_t end = status.out.find('\n', at);
    const std::string line = status.out.substr(at, end == std::string::npos ? end : end + 1 - at);
    if (line.starts_with("COM") && line.find(" device: ") == 4) lines += line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// larkline as a user's shell in a terminal window starts it: in a session of its own whose
// controlling terminal is terminal, its standard streams on it. What it says reaches
// terminal.master().
inline pid_t start_on_terminal(const Pty& terminal, const StandIn& lark,
                               std::vector<std::string> args) {
  args.insert(args.begin(), larkline_PATH);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string runtime = "XDG_RUNTIME_DIR=" + lark.runtime_dir();
  std::vector<char*> environment = {const_cast<char*>(runtime.c_str()), nullptr};
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setsid();
  const int fd = ::open(terminal.name().c_str(), O_RDWR);  // the session's terminal now
  if (fd < 0) ::_exit(126);
  ::dup2(fd, 0);
  ::dup2(fd, 1);
  ::dup2(fd, 2);
  // Nothing else of the test's: a terminal's other side held open here would never close.
  ::close_range(3, ~0u, 0);
  ::execve(larkline_PATH, argv.data(), environment.data());
  ::_exit(127);
}

// What reaches terminal's master up to and including the first newline, or all until it
// hangs up.
inline std::string line_shown(const Pty& terminal) {
  std::string shown;
  char c = 0;
  while (shown.find('\n') == std::string::npos && ::read(terminal.master(), &c, 1) == 1) {
    shown += c;
  }
  return shown;
}

inline int finished(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -2;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace larkline_test
