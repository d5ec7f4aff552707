// larkline with COM1 and COM2 bound to real kernel terminals: what LL_Setup's lock requests
// do to them, as root, who may lock a speed in the kernel, and as an unprivileged user, who
// may only set it. Unloading, binding and the command line are in the larkline_serial_*
// and larkline_command_line tests beside this one.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <string>

#include "tests/larkline/serial_session.h"
#include "tests/support/pty.h"
#include "tests/support/run_program.h"
#include "tests/support/stand_in.h"

namespace larkline_test {
namespace {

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
    // L1 names the first port alone, so the second must keep the 9600 it had before the start.
    EXPECT_EQ(com2.output_speed(), B9600);
    RunResult status = lark.status();
    // The divisor is 115200 over the rate, as on a PC serial port: 115200 / 2400 = 48.
    EXPECT_NE(
        status.out.find("COM1: locked at 2400 baud (divisor 48), RX 512 bytes, TX 256 bytes\n"),
        std::string::npos);
    // COM2 is listed under the link's path as given on the command line, not under the terminal it
    // leads to.
    EXPECT_EQ(device_lines(status), "COM1 device: " + com1.name() + ", 2400 baud, " +
                                        state_for(user) + "\nCOM2 device: " + com2_link +
                                        ", 9600 baud, default table\n");

    // Another program asks for 9600: a locked speed stays, a merely set one does not.
    com1.set_speed(B9600);
    // With a lock the kernel drops the 9600 just asked for and 2400 stays; without one 9600 takes
    // effect.
    const speed_t now = user.can_lock ? B2400 : B9600;
    EXPECT_EQ(com1.output_speed(), now);
    EXPECT_EQ(com1.input_speed(), now);
    const std::string after = device_lines(lark.status());
    // Only the COM1 line is compared: the cut runs up to and including the first newline.
    EXPECT_EQ(after.substr(0, after.find('\n') + 1), "COM1 device: " + com1.name() +
                                                         (user.can_lock ? ", 2400" : ", 9600") +
                                                         " baud, " + state_for(user) + "\n");

    // A new rate replaces a locked one, and is locked in its turn.
    EXPECT_EQ(programs.ll_setup({"L1=38400", "L2=1200"}).exit_status, 0);
    EXPECT_EQ(com1.output_speed(), B38400);
    EXPECT_EQ(com2.output_speed(), B1200);
    // COM2 was bound through the link, so this also shows that the lock reached the terminal
    // behind it.
    com2.set_speed(B4800);
    EXPECT_EQ(com2.output_speed(), user.can_lock ? B1200 : B4800);
    status = lark.status();
    // The state tells what the request achieved, the speed what the device has now: a user who
    // cannot lock sees 4800 on COM2 though 1200 was asked for.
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
    // Without this check a request that did nothing would pass below, as the speed would be 9600
    // all along.
    ASSERT_EQ(com1.output_speed(), B2400);

    const RunResult back = programs.ll_setup({"L1=0"});
    EXPECT_EQ(back.out,
              "Lark!Line stand-in 1.0 detected\r\n"
              "    Returning COM1: to default baud rate table\r\n");
    // 9600 is the speed set before the start, not a fixed default.
    EXPECT_EQ(com1.output_speed(), B9600);
    EXPECT_EQ(com1.input_speed(), B9600);
    EXPECT_EQ(device_lines(lark.status()),
              "COM1 device: " + com1.name() + ", 9600 baud, default table\n");
    com1.set_speed(B4800);  // unlocked: another program's speed now stands
    EXPECT_EQ(com1.output_speed(), B4800);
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

    // The two requests for the lost device come first, so the one for COM2 shows that they do not
    // cut the rest short.
    const RunResult later = programs.ll_setup({"L1=9600", "S1=64,64", "L2=4800"});
    EXPECT_EQ(later.exit_status, 0);
    EXPECT_EQ(later.out,
              "Lark!Line stand-in 1.0 detected\r\n    Locking COM1: at 9600 baud\r\n"
              "    Sizing COM1: buffers to RX=64 and TX=64 bytes\r\n"
              "    Locking COM2: at 4800 baud\r\n");
    EXPECT_EQ(com2.output_speed(), B4800);  // the other port carries on
    status = lark.status();
    // The port's own record follows the request even with no device behind it: 115200 / 9600 = 12.
    EXPECT_NE(status.out.find("COM1: locked at 9600 baud (divisor 12), RX 64 bytes, TX 64 bytes\n"),
              std::string::npos);
    EXPECT_EQ(device_lines(status), "COM1 device: " + com1.name() + ", gone\nCOM2 device: " +
                                        com2.name() + ", 4800 baud, " + state_for(user) + "\n");
    // Unloading must also succeed when one device can no longer be put back.
    EXPECT_EQ(lark.stop().exit_status, 0);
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
  // SIGKILL cannot be caught, so nothing is put back; collecting the process first makes sure it
  // has ended before the terminal is looked at.
  EXPECT_EQ(test_support::finish_program(first).term_signal, SIGKILL);
  com1.set_speed(B4800);
  ASSERT_EQ(com1.output_speed(), B2400);  // what SIGKILL leaves: the speed locked

  const Session next(user);
  ASSERT_EQ(next.lark().start({"--com1", com1.name()}).exit_status, 0);
  EXPECT_EQ(device_lines(next.lark().status()),
            "COM1 device: " + com1.name() + ", 2400 baud, locked, locked when found\n");
}

}  // namespace
}  // namespace larkline_test
