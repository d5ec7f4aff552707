// A serial device is one device whatever it is called: a terminal bound by its own name and
// the same terminal as /dev/tty (the controlling terminal of the one who starts larkline) are
// one, so a second stand-in cannot bind it by the other name, and the speed found before the
// first is what the terminal has once every stand-in has unloaded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/larkline/serial_session.h"
#include "tests/support/ll_setup.h"
#include "tests/support/pty.h"
#include "tests/support/run_program.h"
#include "tests/support/stand_in.h"
#include "tests/support/temp_dir.h"

namespace {

using larkline_test::finished;
using larkline_test::line_shown;
using larkline_test::start_on_terminal;
using test_support::Pty;
using test_support::RunResult;
using test_support::StandIn;

class OneDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::programs_run_natively()) {
      GTEST_SKIP() << "the programs run under an emulator (qemu-user), which does not pass "
                      "larkline's serial-line ioctls on to the kernel";
    }
  }
};

TEST_F(OneDevice, ATerminalBoundByItsNameCannotBeBoundAgainAsDevTty) {
  Pty terminal;
  terminal.set_speed(B38400);
  const StandIn first(larkline_PATH);
  const StandIn second(larkline_PATH);  // a runtime directory of its own: another stand-in
  ASSERT_EQ(first.start({"--com1", terminal.name()}).exit_status, 0);
  ASSERT_EQ(test_support::ll_setup(first, {"L1=2400"}).exit_status, 0);
  ASSERT_EQ(terminal.output_speed(), B2400);

  const pid_t again = start_on_terminal(terminal, second, {"--com1", "/dev/tty"});
  EXPECT_EQ(line_shown(terminal), "larkline: /dev/tty for COM1 is bound by another stand-in\r\n");
  EXPECT_EQ(finished(again), 1);
  EXPECT_EQ(second.status().exit_status, 1);

  // In the order that loses the speed found when both hold it: the first puts back what it
  // found, then the second what it found, the first one's.
  EXPECT_EQ(first.stop().exit_status, 0);
  second.stop();
  EXPECT_EQ(terminal.output_speed(), B38400);
}

TEST_F(OneDevice, ATerminalBoundAsDevTtyCannotBeBoundAgainByItsName) {
  Pty terminal;
  terminal.set_speed(B38400);
  const StandIn first(larkline_PATH);
  const StandIn second(larkline_PATH);
  const pid_t starter = start_on_terminal(terminal, first, {"--com1", "/dev/tty"});
  ASSERT_EQ(line_shown(terminal), "larkline: resident at " + first.endpoint_path() + "\r\n");
  ASSERT_EQ(finished(starter), 0);
  ASSERT_EQ(test_support::ll_setup(first, {"L1=2400"}).exit_status, 0);
  ASSERT_EQ(terminal.output_speed(), B2400);

  const RunResult again = second.errors({"--com1", terminal.name()});
  EXPECT_EQ(again.exit_status, 1);
  EXPECT_EQ(again.out, "larkline: " + terminal.name() + " for COM1 is bound by another stand-in\n");
  EXPECT_EQ(second.status().exit_status, 1);

  EXPECT_EQ(first.stop().exit_status, 0);
  second.stop();
  EXPECT_EQ(terminal.output_speed(), B38400);
}

}  // namespace
