// larkline refusing devices it cannot bind: not terminals, missing, another user's, held by
// another program or another stand-in, or one device named for both ports.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/larkline/serial_session.h"
#include "tests/support/pty.h"
#include "tests/support/run_program.h"
#include "tests/support/stand_in.h"

namespace larkline_test {
namespace {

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
  EXPECT_EQ(start.out, "larkline: cannot open " + planted + " for COM1: " + planted +
                           " is a link of another user (uid 65534)\n");
  EXPECT_EQ(programs.lark().status().exit_status, 1);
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
}  // namespace larkline_test
