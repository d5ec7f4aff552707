// --help and --version for XFERPICK, DWNLIST and LL_Setup: answered only when the word is the
// whole command line, without touching a file or asking a driver; every other command line
// behaves as it always did.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/stand_in.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::RunOptions;
using test_support::RunResult;
using test_support::StandIn;
using test_support::TempDir;

// TOOLS_VERSION has to expand to a string literal: it is joined to the literals on both sides of
// it at compile time.
std::string version_line(const std::string& program) {
  return program + " (DOS transfer tools) " TOOLS_VERSION "\r\n";
}

// Spelled out in full because DWNLIST has no usage run to take the text from, as the other two
// programs have: without arguments it converts.
const std::string kDwnlistHelp =
    "Usage: DWNLIST\r\n"
    "\r\n"
    "Converts the download list filelst.dwn in the current directory into the\r\n"
    "text list filelist, one directory\\name per line, and echoes each record.\r\n";

// One record: "A.TXT" in "C:\DL", blank filled.
const std::string kRecord =
    std::string("A.TXT       ") + '\0' + "C:\\DL" + std::string(20, ' ') + std::string(4, '\0');
// Placed in filelist before each DWNLIST run in the table, so that a program which merely opens
// the file for writing, and so empties it, is caught even if it writes nothing.
const std::string kOldList = "left as it was\r\n";

// DWNLIST is given no file names, so the working directory decides which filelst.dwn it reads and
// which filelist it writes.
RunResult run_in(const std::string& program, const std::string& dir,
                 std::vector<std::string> args) {
  RunOptions options;
  options.args = std::move(args);
  options.cwd = dir;
  return test_support::run_program(program, options);
}

TEST(HelpAndVersion, XferpickAnswersOnlyTheWholeWordAndKeepsItsUsageOtherwise) {
  TempDir dir;
  // The run without arguments supplies the text that the cases below expect. Help and usage print
  // the same bytes, and only the exit status tells them apart: 0 when asked for with --help, 1
  // otherwise.
  const RunResult usage = run_in(XFERPICK_PATH, dir.path(), {});
  // Asserted rather than expected, since every case but --version compares with this output.
  ASSERT_EQ(usage.exit_status, 1);
  ASSERT_TRUE(usage.out.starts_with("XFERPICK (2/5/92) - DSZLOG to File List Filter\r\n"));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // The match is exact in case, in dashes and in number of words. "--version -I" is a single
  // argument with a blank inside, so it is a different word, while {"--help", "-I"} has the right
  // word but not alone.
  const Case cases[] = {
      {{"--help"}, 0, usage.out},       {{"--version"}, 0, version_line("XFERPICK")},
      {{"--HELP"}, 1, usage.out},       {{"-help"}, 1, usage.out},
      {{"/?"}, 1, usage.out},           {{"-?"}, 1, usage.out},
      {{"--help", "-I"}, 1, usage.out}, {{"--version -I"}, 1, usage.out},
      {{"-version"}, 1, usage.out},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult run = run_in(XFERPICK_PATH, dir.path(), c.args);
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.out, c.out);
  }
}

TEST(HelpAndVersion, DwnlistAnswersWithoutTouchingAFileAndOtherwiseConverts) {
  // The record holds the name first and the directory after it. The echo turns them round and
  // keeps the blanks, whereas the line in filelist drops the blanks and joins the two as
  // C:\DL\A.TXT.
  const std::string converted_echo = "[C:\\DL                    ] [A.TXT       ]\r\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    bool converts;
  };
  const Case cases[] = {
      {{"--help"}, kDwnlistHelp, false},
      {{"--version"}, version_line("DWNLIST"), false},
      // Arguments are otherwise ignored, as they always were.
      {{"--HELP"}, converted_echo, true},
      {{"-help"}, converted_echo, true},
      {{"/?"}, converted_echo, true},
      {{"--help", "--help"}, converted_echo, true},
      {{"--version", "x"}, converted_echo, true},
      {{"anything"}, converted_echo, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Each case gets a new directory, so the filelist of one conversion cannot pass for the result
    // of the next.
    TempDir dir;
    test_support::write_file(dir.file("filelst.dwn"), kRecord);
    test_support::write_file(dir.file("filelist"), kOldList);
    const RunResult run = run_in(DWNLIST_PATH, dir.path(), c.args);
    // Help, version and conversion all end with 0, so only the output and the files show which of
    // them ran.
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(test_support::read_file(dir.file("filelst.dwn")), kRecord);
    // A conversion replaces the old list as a whole: nothing of the earlier line may remain before
    // or after the new one.
    EXPECT_EQ(test_support::read_file(dir.file("filelist")),
              c.converts ? "C:\\DL\\A.TXT\r\n" : kOldList);
  }
  // Where there is no list at all, the help is still the help.
  TempDir empty;
  // A program that opened its input before looking at its arguments would fail here, because this
  // directory holds no filelst.dwn.
  const RunResult help = run_in(DWNLIST_PATH, empty.path(), {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out, kDwnlistHelp);
  EXPECT_FALSE(test_support::file_exists(empty.file("filelist")));
}

TEST(HelpAndVersion, LlSetupAnswersWithoutAskingTheDriver) {
  TempDir dir;
  StandIn lark(larkline_PATH);
  const auto ll_setup = [&](std::vector<std::string> args) {
    return test_support::run_program(LL_Setup_PATH, lark.options(std::move(args)));
  };
  const RunResult usage = ll_setup({});
  ASSERT_EQ(usage.exit_status, 1);
  ASSERT_TRUE(usage.out.starts_with("Usage: LL_Setup [C] [I] [Lx=baud] [R] [Sx=y,z]\r\n"));
  const std::string not_active = "Lark!Line is not the active FOSSIL - aborting\r\n";
  const std::string detected = "Lark!Line stand-in 1.0 detected\r\n";
  const std::string detect_request = "AX=1B00 BX=0000 CX=0015 DX=0000\n";
  struct Case {
    std::vector<std::string> args;
    int status_without_driver;
    std::string out_without_driver;
    std::string out_with_driver;
    std::string requests;  // what the resident stand-in hears
  };
  // Beside a driver each argument is answered on a line of its own, so {"--help", "X"} gives two
  // complaints, the first about --help itself. Without one the run stops before it looks at the
  // words, and a single line comes out.
  const Case cases[] = {
      {{"--help"}, 0, usage.out, usage.out, ""},
      {{"--version"}, 0, version_line("LL_Setup"), version_line("LL_Setup"), ""},
      {{"--HELP"}, 1, not_active, detected + "Unknown option '--HELP'\r\n", detect_request},
      {{"--help", "X"},
       1,
       not_active,
       detected + "Unknown option '--help'\r\nUnknown option 'X'\r\n",
       detect_request},
      {{"--version", "--version"},
       1,
       not_active,
       detected + "Unknown option '--version'\r\nUnknown option '--version'\r\n",
       detect_request},
  };
  // Without a driver: the help and version need none; anything else finds none.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult run = ll_setup(c.args);
    EXPECT_EQ(run.exit_status, c.status_without_driver);
    EXPECT_EQ(run.out, c.out_without_driver);
  }
  // Beside a resident stand-in that logs every request it gets.
  ASSERT_EQ(lark.start({"--log", dir.file("requests.log")}).exit_status, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // The log grows from case to case, so its size before a run marks where that run's requests
    // begin. When nothing was asked, substr starts at the very end and gives an empty text, as the
    // help and version rows expect.
    const std::size_t logged_before = test_support::read_file(dir.file("requests.log")).size();
    const RunResult run = ll_setup(c.args);
    // With a driver, carrying out every argument ends with 0, whatever each one gave.
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, c.out_with_driver);
    EXPECT_EQ(test_support::read_file(dir.file("requests.log")).substr(logged_before), c.requests);
  }
  EXPECT_EQ(lark.stop().exit_status, 0);
}

}  // namespace
