// larkline with its devices bound, unloaded every way it can be: each puts back every setting
// of the devices as found at start and leaves no lock behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/larkline/serial_session.h"
#include "tests/support/pipes_and_sockets.h"
#include "tests/support/process_watch.h"
#include "tests/support/pty.h"
#include "tests/support/run_program.h"
#include "tests/support/stand_in.h"

namespace larkline_test {
namespace {

// Waits for the child to end and gives its exit status (-1 when a signal ended it); the child
// is left for its StandIn to collect.
int exit_status_left_by(pid_t child) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return -2;
  }
  return info.si_code == CLD_EXITED ? info.si_status : -1;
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
        ASSERT_EQ(test_support::read_output_line(foreground).substr(0, 23),
                  "larkline: resident at /");
      }
      if (way != Unload::kTerminate) {
        ASSERT_EQ(lark.start(options).exit_status, 0);
      }
      // The stand-in that went resident from that start; none from one in the foreground.
      const pid_t resident = lark.residents().empty() ? 0 : lark.residents().back();
      ASSERT_TRUE(way == Unload::kTerminate || resident != 0);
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
          ::kill(resident, SIGHUP);
          EXPECT_EQ(exit_status_left_by(resident), 0);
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
      const bool ended_itself = test_support::eventually(
          [&] { return test_support::has_ended(foreground.pid); }, std::chrono::seconds(30));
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

}  // namespace
}  // namespace larkline_test
