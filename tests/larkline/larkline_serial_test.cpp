// larkline with COM1 and COM2 bound to real kernel terminals (pseudo-terminals, so no
// hardware is needed): what LL_Setup's lock requests do to them, as root, who may lock a
// speed in the kernel, and as an unprivileged user, who may only set it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ll_setup.h"
#include "tests/support/pipes_and_sockets.h"
#include "tests/support/pty.h"
#include "tests/support/run_program.h"
#include "tests/support/stand_in.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::RunResult;
using test_support::StandIn;

constexpr uid_t kNobody = 65534;

using test_support::Pty;

bool same_settings(const termios& a, const termios& b) {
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
bool kernel_takes_locks_from_us() {
  Pty pty;
  const int fd = ::open(pty.name().c_str(), O_RDWR | O_NOCTTY);
  termios lock{};
  const bool taken =
      ::ioctl(fd, TIOCGLCKTRMIOS, &lock) == 0 && ::ioctl(fd, TIOCSLCKTRMIOS, &lock) == 0;
  ::close(fd);
  return taken;
}

std::vector<User> users() {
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
  // larkline with its standard error in place of its standard output. The program inherits
  // this process's standard error, pointed at a file for the run: no shell in between, so it
  // works where every program is started through an emulator too.
  RunResult larkline_errors(const std::vector<std::string>& args) const {
    const std::string errors_path = file("errors");
    const int errors = ::open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int saved = ::dup(2);
    ::dup2(errors, 2);
    ::close(errors);
    RunResult run = test_support::run_program(larkline_, lark_.options(args));
    ::dup2(saved, 2);
    ::close(saved);
    run.out = test_support::read_file(errors_path);
    return run;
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

std::string state_for(const User& user) {
  return user.can_lock ? "locked" : "set, not locked";
}

// The status lines of the bound ports, in their order.
std::string device_lines(const RunResult& status) {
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

// This process's children as the kernel lists them: a stand-in gone resident is one of them,
// since the test's stand-in makes the test their subreaper.
std::set<pid_t> children() {
  std::ifstream list("/proc/self/task/" + std::to_string(::getpid()) + "/children");
  std::set<pid_t> pids;
  for (pid_t pid; list >> pid;) pids.insert(pid);
  return pids;
}

std::optional<pid_t> new_child(const std::set<pid_t>& before) {
  for (const pid_t pid : children()) {
    if (before.count(pid) == 0) return pid;
  }
  return std::nullopt;
}

// Waits for the child to end and gives its exit status (-1 when a signal ended it); the child
// is left for its StandIn to collect.
int exit_status_left_by(pid_t child) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return -2;
  }
  return info.si_code == CLD_EXITED ? info.si_status : -1;
}

// larkline as a user's shell in a terminal window starts it: in a session of its own whose
// controlling terminal is terminal, its standard streams on it. What it says reaches
// terminal.master().
pid_t start_on_terminal(const Pty& terminal, const StandIn& lark, std::vector<std::string> args) {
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
std::string line_shown(const Pty& terminal) {
  std::string shown;
  char c = 0;
  while (shown.find('\n') == std::string::npos && ::read(terminal.master(), &c, 1) == 1) {
    shown += c;
  }
  return shown;
}

int finished(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -2;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SerialPorts, LockRequestSetsTheDeviceSpeedAndLocksItWhereTheKernelLets) {
  for (const User& user : users()) {
    SCOPED_TRACE(user.name);
    const Session programs(user);
    Pty com1;
    Pty com2;
    com1.give_to(user.uid);
    com2.give_to(user.uid);
    com1.set_speed(B9600);
    com2.set_speed(B9600);
    // COM2 by a link to the device, as /dev/serial/by-id/... names one.
    const std::string com2_link = programs.file("modem");
    ASSERT_EQ(::symlink(com2.name().c_str(), com2_link.c_str()), 0);
    const StandIn& lark = programs.lark();
    ASSERT_EQ(lark.start({"--com1", com1.name(), "--com2", com2_link}).exit_status, 0);

    const RunResult set = programs.ll_setup({"L1=2400", "S1=512,256"});
    EXPECT_EQ(set.exit_status, 0);
    EXPECT_EQ(set.out,
              "Lark!Line stand-in 1.0 detected\r\n    Locking COM1: at 2400 baud\r\n"
              "    Sizing COM1: buffers to RX=512 and TX=256 bytes\r\n");
    EXPECT_EQ(com1.output_speed(), B2400);
    EXPECT_EQ(com1.input_speed(), B2400);
    EXPECT_EQ(com2.output_speed(), B9600);
    RunResult status = lark.status();
    EXPECT_NE(
        status.out.find("COM1: locked at 2400 baud (divisor 48), RX 512 bytes, TX 256 bytes\n"),
        std::string::npos);
    EXPECT_EQ(device_lines(status), "COM1 device: " + com1.name() + ", 2400 baud, " +
                                        state_for(user) + "\nCOM2 device: " + com2_link +
                                        ", 9600 baud, default table\n");

    // Another program asks for 9600: a locked speed stays, a merely set one does not.
    com1.set_speed(B9600);
    const speed_t now = user.can_lock ? B2400 : B9600;
    EXPECT_EQ(com1.output_speed(), now);
    EXPECT_EQ(com1.input_speed(), now);
    const std::string after = device_lines(lark.status());
    EXPECT_EQ(after.substr(0, after.find('\n') + 1), "COM1 device: " + com1.name() +
                                                         (user.can_lock ? ", 2400" : ", 9600") +
                                                         " baud, " + state_for(user) + "\n");

    // A new rate replaces a locked one, and is locked in its turn.
    EXPECT_EQ(programs.ll_setup({"L1=38400", "L2=1200"}).exit_status, 0);
    EXPECT_EQ(com1.output_speed(), B38400);
    EXPECT_EQ(com2.output_speed(), B1200);
    com2.set_speed(B4800);
    EXPECT_EQ(com2.output_speed(), user.can_lock ? B1200 : B4800);
    status = lark.status();
    EXPECT_EQ(device_lines(status), "COM1 device: " + com1.name() + ", 38400 baud, " +
                                        state_for(user) + "\nCOM2 device: " + com2_link + ", " +
                                        (user.can_lock ? "1200" : "4800") + " baud, " +
                                        state_for(user) + "\n");
  }
}

TEST_F(SerialPorts, ReturnToTheDefaultTableUnlocksAndPutsBackTheSpeedFoundAtStart) {
  for (const User& user : users()) {
    SCOPED_TRACE(user.name);
    const Session programs(user);
    Pty com1;
    com1.give_to(user.uid);
    com1.set_speed(B9600);
    const StandIn& lark = programs.lark();
    ASSERT_EQ(lark.start({"--com1", com1.name()}).exit_status, 0);
    ASSERT_EQ(programs.ll_setup({"L1=2400"}).exit_status, 0);
    ASSERT_EQ(com1.output_speed(), B2400);

    const RunResult back = programs.ll_setup({"L1=0"});
    EXPECT_EQ(back.out,
              "Lark!Line stand-in 1.0 detected\r\n"
              "    Returning COM1: to default baud rate table\r\n");
    EXPECT_EQ(com1.output_speed(), B9600);
    EXPECT_EQ(com1.input_speed(), B9600);
    EXPECT_EQ(device_lines(lark.status()),
              "COM1 device: " + com1.name() + ", 9600 baud, default table\n");
    com1.set_speed(B4800);  // unlocked: another program's speed now stands
    EXPECT_EQ(com1.output_speed(), B4800);
  }
}

TEST_F(SerialPorts, UnloadingPutsBackEverySettingFoundAtStart) {
  enum class Unload { kStop, kRemove, kTerminate, kHangUp };
  const std::pair<const char*, Unload> ways[] = {
      {"larkline stop", Unload::kStop},
      {"LL_Setup R", Unload::kRemove},
      {"SIGTERM", Unload::kTerminate},
      {"SIGHUP to the resident one", Unload::kHangUp},
  };
  for (const User& user : users()) {
    for (const auto& [way_name, way] : ways) {
      SCOPED_TRACE(user.name + ", " + way_name);
      const Session programs(user);
      Pty com1;
      Pty com2;
      com1.give_to(user.uid);
      com2.give_to(user.uid);
      com1.set_speed(B9600);
      com2.set_speed(B19200);
      const termios found1 = com1.settings();
      const termios found2 = com2.settings();
      const StandIn& lark = programs.lark();
      std::vector<std::string> options = {"--com1", com1.name(), "--com2", com2.name()};
      test_support::Running foreground;
      if (way == Unload::kTerminate) {
        foreground = programs.start_in_front(options);
        // Answering once it has said where.
        std::string said;
        char c = 0;
        while (said.find('\n') == std::string::npos && ::read(foreground.stdout_fd, &c, 1) == 1) {
          said += c;
        }
        ASSERT_EQ(said.substr(0, 23), "larkline: resident at /");
      }
      const std::set<pid_t> before = children();
      if (way != Unload::kTerminate) {
        ASSERT_EQ(lark.start(options).exit_status, 0);
      }
      const std::optional<pid_t> resident = new_child(before);
      ASSERT_TRUE(way == Unload::kTerminate || resident);
      ASSERT_EQ(programs.ll_setup({"L1=2400", "L2=300"}).exit_status, 0);
      ASSERT_EQ(com2.output_speed(), B300);
      // Other programs change what they may meanwhile.
      termios raw = com1.settings();
      raw.c_lflag &= ~(ECHO | ICANON);
      raw.c_cc[VMIN] = 0;
      raw.c_cc[VTIME] = 7;
      com1.set(raw);

      switch (way) {
        case Unload::kStop:
          EXPECT_EQ(lark.stop().exit_status, 0);
          break;
        case Unload::kRemove:
          EXPECT_EQ(programs.ll_setup({"R"}).out,
                    "Lark!Line stand-in 1.0 detected\r\n    Lark!Line removed from memory\r\n");
          break;
        case Unload::kTerminate:
          ::kill(foreground.pid, SIGTERM);
          EXPECT_EQ(test_support::finish_program(foreground).exit_status, 0);
          break;
        case Unload::kHangUp:
          ::kill(*resident, SIGHUP);
          EXPECT_EQ(exit_status_left_by(*resident), 0);
          EXPECT_FALSE(test_support::file_exists(lark.endpoint_path()));
          break;
      }
      EXPECT_TRUE(same_settings(com1.settings(), found1));
      EXPECT_TRUE(same_settings(com2.settings(), found2));
      com2.set_speed(B4800);  // no lock is left behind
      EXPECT_EQ(com2.output_speed(), B4800);
    }
  }
}

// True once the process pid (a child of this test) has ended, by within at the latest; it is
// left for the test to collect.
bool ends(pid_t pid, std::chrono::seconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A row that takes the runtime directory away puts it back at the end: the stand-in's own
// stop, on the way out, must find its endpoint there, not in another place of the user's.
struct RuntimeDirectoryPutBack {
  const StandIn& lark;
  ~RuntimeDirectoryPutBack() { ::mkdir(lark.runtime_dir().c_str(), 0700); }
};

// The login manager removes the runtime directory as the user's last session ends: a
// stand-in that can no longer be reached unloads as on stop instead of running on unseen.
TEST_F(SerialPorts, EndpointOutOfReachUnloadsAndPutsTheDevicesBack) {
  enum class Gone { kRuntimeDirectory, kSocket, kEndpointDirectoryMoved, kSocketReplaced };
  struct Way {
    const char* name;
    Gone gone;
    bool foreground;
  };
  const Way ways[] = {
      {"runtime directory removed", Gone::kRuntimeDirectory, false},
      {"runtime directory removed, in the foreground", Gone::kRuntimeDirectory, true},
      {"socket removed", Gone::kSocket, false},
      {"endpoint directory moved away", Gone::kEndpointDirectoryMoved, false},
      {"socket replaced by another", Gone::kSocketReplaced, false},
  };
  const User user = users().front();
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const Session programs(user);
    const StandIn& lark = programs.lark();
    const RuntimeDirectoryPutBack put_back{lark};
    Pty com1;
    com1.give_to(user.uid);
    com1.set_speed(B9600);
    const termios found = com1.settings();
    const std::string log = programs.file("requests.log");
    const std::vector<std::string> options = {"--com1", com1.name(), "--log", log};
    test_support::Running foreground;
    if (way.foreground) {
      foreground = programs.start_in_front_telling_all(options);
      ASSERT_EQ(test_support::read_output_line(foreground), lark.resident_line());
    } else {
      ASSERT_EQ(lark.start(options).exit_status, 0);
    }
    ASSERT_EQ(programs.ll_setup({"L1=2400"}).exit_status, 0);
    ASSERT_EQ(com1.output_speed(), B2400);

    test_support::TempDir elsewhere;
    switch (way.gone) {
      case Gone::kRuntimeDirectory:
        std::filesystem::remove_all(lark.runtime_dir());
        break;
      case Gone::kSocket:
        ASSERT_EQ(::unlink(lark.endpoint_path().c_str()), 0);
        break;
      case Gone::kEndpointDirectoryMoved:
        ASSERT_EQ(::rename(lark.endpoint_directory().c_str(), elsewhere.file("larkline").c_str()),
                  0);
        break;
      case Gone::kSocketReplaced:
        ASSERT_EQ(::unlink(lark.endpoint_path().c_str()), 0);
        ASSERT_TRUE(test_support::leave_socket_file(lark.endpoint_path()));
        break;
    }
    const std::string unloaded = "larkline: unloaded: " + lark.endpoint_path() +
                                 " no longer leads here (removed, replaced or its directory "
                                 "gone)\n";
    if (way.foreground) {
      const bool ended_itself = ends(foreground.pid, std::chrono::seconds(30));
      EXPECT_TRUE(ended_itself);
      if (!ended_itself) ::kill(foreground.pid, SIGKILL);
      const RunResult ended = test_support::finish_program(foreground);
      EXPECT_EQ(ended.exit_status, 0);
      // What went to the log went to standard error too.
      EXPECT_EQ(ended.out, lark.resident_line() + test_support::read_file(log));
    } else {
      EXPECT_TRUE(lark.residents_end(std::chrono::seconds(30)));
    }
    EXPECT_TRUE(same_settings(com1.settings(), found));
    com1.set_speed(B4800);  // no lock is left behind
    EXPECT_EQ(com1.output_speed(), B4800);
    const std::string logged = test_support::read_file(log);
    EXPECT_TRUE(logged.ends_with(unloaded)) << logged;
    // Another's socket at the path is left where it is.
    EXPECT_EQ(test_support::file_exists(lark.endpoint_path()), way.gone == Gone::kSocketReplaced);
  }
}

TEST_F(SerialPorts, DeviceThatGoesAwayShowsInStatusAndRequestsAreStillAnswered) {
  for (const User& user : users()) {
    SCOPED_TRACE(user.name);
    const Session programs(user);
    Pty com1;
    Pty com2;
    com1.give_to(user.uid);
    com2.give_to(user.uid);
    com2.set_speed(B9600);
    const StandIn& lark = programs.lark();
    ASSERT_EQ(lark.start({"--com1", com1.name(), "--com2", com2.name()}).exit_status, 0);
    ASSERT_EQ(programs.ll_setup({"L1=2400"}).exit_status, 0);

    com1.hang_up();
    RunResult status = lark.status();
    EXPECT_EQ(status.exit_status, 0);
    EXPECT_EQ(device_lines(status), "COM1 device: " + com1.name() + ", gone\nCOM2 device: " +
                                        com2.name() + ", 9600 baud, default table\n");

    const RunResult later = programs.ll_setup({"L1=9600", "S1=64,64", "L2=4800"});
    EXPECT_EQ(later.exit_status, 0);
    EXPECT_EQ(later.out,
              "Lark!Line stand-in 1.0 detected\r\n    Locking COM1: at 9600 baud\r\n"
              "    Sizing COM1: buffers to RX=64 and TX=64 bytes\r\n"
              "    Locking COM2: at 4800 baud\r\n");
    EXPECT_EQ(com2.output_speed(), B4800);  // the other port carries on
    status = lark.status();
    EXPECT_NE(status.out.find("COM1: locked at 9600 baud (divisor 12), RX 64 bytes, TX 64 bytes\n"),
              std::string::npos);
    EXPECT_EQ(device_lines(status), "COM1 device: " + com1.name() + ", gone\nCOM2 device: " +
                                        com2.name() + ", 4800 baud, " + state_for(user) + "\n");
    EXPECT_EQ(lark.stop().exit_status, 0);
  }
}

TEST_F(SerialPorts, DeviceThatCannotBeBoundKeepsItFromStarting) {
  for (const User& user : users()) {
    SCOPED_TRACE(user.name);
    const Session programs(user);
    Pty pty;
    pty.give_to(user.uid);
    const std::string file = programs.file("notes.txt");
    test_support::write_file(file, "not a terminal\n");
    ::chmod(file.c_str(), 0666);  // anyone may open it, so only its kind is refused
    struct Case {
      std::vector<std::string> options;
      std::string message;
    };
    std::vector<Case> cases = {
        {{"--com1", file}, file + " for COM1 is not a terminal"},
        {{"--com2", "/"}, "/ for COM2 is not a terminal"},
        {{"--com1", pty.name(), "--com2", programs.file("missing")},
         "cannot open " + programs.file("missing") + " for COM2: no such file or directory"},
        {{"--com1", pty.name(), "--com2", pty.name()}, "COM1 and COM2 cannot share " + pty.name()},
    };
    Pty roots;  // a terminal of root's alone
    ::chmod(roots.name().c_str(), 0600);
    Pty held;
    held.give_to(user.uid);
    held.hold_exclusively();
    if (user.uid) {
      cases.push_back({{"--com1", roots.name()},
                       "cannot open " + roots.name() + " for COM1: permission denied"});
      cases.push_back({{"--com2", held.name()},
                       "cannot open " + held.name() + " for COM2: in use by another program"});
    }
    const StandIn& lark = programs.lark();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.message);
      const RunResult start = programs.larkline_errors(c.options);
      EXPECT_EQ(start.exit_status, 1);
      EXPECT_EQ(start.out, "larkline: " + c.message + "\n");
      EXPECT_EQ(lark.status().exit_status, 1);
    }
  }
}

// A link to the terminal another user planted in a directory anyone may write to: root's
// stand-in does not follow it (opening some devices does something by itself).
TEST_F(SerialPorts, DeviceLinkAnotherUserPlantedInASharedStickyDirectoryIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to plant a link of another user";
  const Session programs(User{"root", std::nullopt, false});
  Pty pty;
  test_support::TempDir shared;
  ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
  const std::string planted = shared.file("modem");
  ASSERT_EQ(::symlink(pty.name().c_str(), planted.c_str()), 0);
  ASSERT_EQ(::lchown(planted.c_str(), kNobody, kNobody), 0);
  const RunResult start = programs.larkline_errors({"--com1", planted});
  EXPECT_EQ(start.exit_status, 1);
  EXPECT_EQ(start.out, "larkline: cannot open " + planted + " for COM1: permission denied\n");
  EXPECT_EQ(programs.lark().status().exit_status, 1);
}

// No device and no serial-line ioctl here, so this runs under an emulator too.
TEST(SerialPortsCommandLine, HelpAndVersionGoToStandardOutputAndAWrongCommandLineToStandardError) {
  const Session programs(User{"this user", std::nullopt, false});
  const RunResult help = programs.larkline({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out.substr(0, 16), "usage: larkline ");
  EXPECT_NE(help.out.find("[--com1 DEVICE] [--com2 DEVICE]"), std::string::npos);
  EXPECT_TRUE(help.out.ends_with(
      "\nThe rest is in the manual page larkline(1): man larkline, or larkline.html on Windows\n"))
      << help.out;
  EXPECT_EQ(programs.larkline_errors({"--help"}).out, "");

  const RunResult version = programs.larkline({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out.substr(0, 9), "larkline ");
  EXPECT_EQ(version.out.back(), '\n');

  // A wrong command line names the word it could not use, then gives the usage.
  struct Wrong {
    std::vector<std::string> words;
    std::string message;
  };
  const Wrong wrongs[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-h"}, "unknown option '-h'"},
      {{"help"}, "unknown command 'help'"},
      {{"start"}, "unknown command 'start'"},
      {{"--com1=/dev/ttyS0"},
       "unknown option '--com1=/dev/ttyS0' (write --com1 DEVICE, the value as the next word)"},
      {{"--foreground", "--com3", "/dev/ttyS2"}, "unknown option '--com3'"},
      {{"--log"}, "option '--log' needs a value: --log FILE"},
      {{"--id", "X", "--com1"}, "option '--com1' needs a value: --com1 DEVICE"},
      {{"status", "extra"}, "unexpected 'extra' after 'status'"},
      {{"--help", "now"}, "unexpected 'now' after '--help'"},
      {{"--foreground", "stop"}, "'stop' goes alone on the command line"},
  };
  for (const Wrong& wrong : wrongs) {
    SCOPED_TRACE(wrong.words.front());
    const RunResult run = programs.larkline(wrong.words);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(programs.larkline_errors(wrong.words).out,
              "larkline: " + wrong.message + "\n" + help.out);
  }
}

TEST_F(SerialPorts, DeviceBoundByAnotherStandInIsRefusedAndNoLockIsLeftBehind) {
  for (const User& user : users()) {
    SCOPED_TRACE(user.name);
    const Session first(user);
    const Session second(user);  // a runtime directory of its own: another stand-in
    Pty com1;
    com1.give_to(user.uid);
    com1.set_speed(B9600);
    const termios found = com1.settings();
    ASSERT_EQ(first.lark().start({"--com1", com1.name()}).exit_status, 0);
    ASSERT_EQ(first.ll_setup({"L1=2400"}).exit_status, 0);

    const RunResult refused = second.larkline_errors({"--com2", com1.name()});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.out, "larkline: " + com1.name() + " for COM2 is bound by another stand-in\n");
    EXPECT_EQ(second.lark().status().exit_status, 1);

    EXPECT_EQ(first.lark().stop().exit_status, 0);
    EXPECT_TRUE(same_settings(com1.settings(), found));
    com1.set_speed(B4800);  // no lock is left behind
    EXPECT_EQ(com1.output_speed(), B4800);
    // Once the first has gone, the device is another's to bind.
    ASSERT_EQ(second.lark().start({"--com2", com1.name()}).exit_status, 0);
    EXPECT_EQ(device_lines(second.lark().status()),
              "COM2 device: " + com1.name() + ", 4800 baud, default table\n");
  }
}

TEST_F(SerialPorts, SpeedLockedByAKilledStandInShowsInStatus) {
  const User user = users().front();
  if (!user.can_lock) GTEST_SKIP() << "the kernel takes no speed lock from this user";
  const Session killed(user);
  Pty com1;
  com1.set_speed(B9600);
  test_support::Running first = killed.start_in_front({"--com1", com1.name()});
  ASSERT_EQ(test_support::read_output_line(first), killed.lark().resident_line());
  ASSERT_EQ(killed.ll_setup({"L1=2400"}).exit_status, 0);
  ::kill(first.pid, SIGKILL);
  EXPECT_EQ(test_support::finish_program(first).term_signal, SIGKILL);
  com1.set_speed(B4800);
  ASSERT_EQ(com1.output_speed(), B2400);  // what SIGKILL leaves: the speed locked

  const Session next(user);
  ASSERT_EQ(next.lark().start({"--com1", com1.name()}).exit_status, 0);
  EXPECT_EQ(device_lines(next.lark().status()),
            "COM1 device: " + com1.name() + ", 2400 baud, locked, locked when found\n");
}

TEST_F(SerialPorts, ForegroundStandInWhoseTerminalClosesUnloads) {
  const User user = users().front();
  const Session programs(user);
  Pty terminal;
  Pty com1;
  com1.set_speed(B9600);
  const termios found = com1.settings();
  const pid_t lark =
      start_on_terminal(terminal, programs.lark(), {"--foreground", "--com1", com1.name()});
  ASSERT_EQ(line_shown(terminal),
            "larkline: resident at " + programs.lark().endpoint_path() + "\r\n");
  ASSERT_EQ(programs.ll_setup({"L1=2400"}).exit_status, 0);
  ASSERT_EQ(com1.output_speed(), B2400);

  terminal.hang_up();  // the terminal window closes: the kernel sends SIGHUP
  EXPECT_EQ(finished(lark), 0);
  EXPECT_FALSE(test_support::file_exists(programs.lark().endpoint_path()));
  EXPECT_TRUE(same_settings(com1.settings(), found));
  com1.set_speed(B4800);  // no lock is left behind
  EXPECT_EQ(com1.output_speed(), B4800);
}

TEST_F(SerialPorts, TerminalNamedTwiceAsItsOwnNameAndAsDevTtyIsRefusedForTheSecondPort) {
  const Session programs(users().front());
  Pty terminal;
  const pid_t lark = start_on_terminal(
      terminal, programs.lark(), {"--foreground", "--com1", terminal.name(), "--com2", "/dev/tty"});
  const std::string said = line_shown(terminal);
  EXPECT_EQ(said, "larkline: COM1 and COM2 cannot share /dev/tty\r\n");
  if (said.find("resident") != std::string::npos) ::kill(lark, SIGTERM);  // it bound both
  EXPECT_EQ(finished(lark), 1);
  EXPECT_EQ(programs.lark().status().exit_status, 1);
}

}  // namespace
