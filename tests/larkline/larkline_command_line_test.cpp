// larkline's command line: help and version on standard output, a wrong one named on
// standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/larkline/serial_session.h"
#include "tests/support/run_program.h"
#include "tests/support/stand_in.h"

namespace larkline_test {
namespace {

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

}  // namespace
}  // namespace larkline_test
