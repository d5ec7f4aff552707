// DWNLIST's steps that no real condition on this machine makes fail, failed beneath the
// operating-system layer: each run goes in a child process, which ends with the status the
// failure stop chose; its echo goes to a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "list_convert/conversion.h"
#include "tests/list_convert/sample_lists.h"
#include "tests/support/injected_faults.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::Fault;
using test_support::runtime_error_line;
using test_support::SystemCall;

constexpr int kFaultNeverFired = 99;

// In the child: DWNLIST's run in dir with the echo in echo_path and fault armed.
[[noreturn]] void convert_with(const std::string& dir, const std::string& echo_path,
                               const Fault& fault) {
  if (::chdir(dir.c_str()) != 0) std::_Exit(98);
  const int echo = ::open(echo_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(echo, 1);
  ::close(echo);
  test_support::inject_fault(fault);
  const int status = list_convert::run_conversion();
  std::_Exit(test_support::fault_fired() ? status : kFaultNeverFired);
}

TEST(DwnlistInjectedFaultDeathTest, EachStepStopsWithItsNumberAndLocation) {
  // Five records: 220 bytes of echo and 160 of list; list line 4 completes its first block.
  const auto records = list_convert_test::numbered_list(5);
  const auto four = list_convert_test::numbered_list(4);
  struct Case {
    const char* name;
    Fault fault;
    int status;
    std::string echo;
    std::string list;
  };
  const Case cases[] = {
      {"the size query of filelst.dwn fails",
       {SystemCall::kFstat, "filelst.dwn", EIO, {}},
       162,
       runtime_error_line(162, "0000:0079"),
       ""},
      {"a record read meets a disk error",
       {SystemCall::kRead, "filelst.dwn", EIO, {}},
       162,
       runtime_error_line(162, "0000:00C8"),
       ""},
      {"a list block meets a disk error",
       {SystemCall::kWrite, "filelist", EIO, {}},
       162,
       four.echo + runtime_error_line(162, "0000:0164"),
       ""},
      {"closing filelist reports a deferred write error, as a network disk does",
       {SystemCall::kClose, "filelist", ENOSPC, {}},
       101,
       records.echo + runtime_error_line(101, "0000:01A0"),
       records.list},
      {"closing filelst.dwn fails",
       {SystemCall::kClose, "filelst.dwn", EIO, {}},
       162,
       records.echo + runtime_error_line(162, "0000:01B4"),
       records.list},
      // Short counts that the rest of the call makes up for are no failure.
      {"a record arrives in two reads",
       {SystemCall::kRead, "filelst.dwn", 0, 10},
       0,
       records.echo,
       records.list},
      {"a list block is stored in two writes",
       {SystemCall::kWrite, "filelist", 0, 100},
       0,
       records.echo,
       records.list},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    test_support::write_file(dir.file("filelst.dwn"), records.bytes);
    const std::string echo_path = dir.file("echo");
    EXPECT_EXIT(convert_with(dir.path(), echo_path, c.fault), ::testing::ExitedWithCode(c.status),
                "");
    EXPECT_EQ(test_support::read_file(echo_path), c.echo);
    EXPECT_EQ(test_support::read_file(dir.file("filelist")), c.list);
  }
}

}  // namespace
