// larkline as a daemon among others: two started at once over a stale socket, a log that
// stops being read or has no reader, descriptors handed down by its starter, its open-files
// limit, and a status it cannot write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/larkline/raw_client.h"
#include "tests/support/ll_setup.h"
#include "tests/support/pipes_and_sockets.h"
#include "tests/support/process_watch.h"
#include "tests/support/run_program.h"
#include "tests/support/stand_in.h"
#include "tests/support/temp_dir.h"

namespace {

using larkline_test::RawClient;
using test_support::kCapturedStatus;
using test_support::kDetectedAndCaptured;
using test_support::ll_setup;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::StandIn;

RunResult larkline(RunOptions options) {
  return test_support::run_program(larkline_PATH, options);
}

// A socket file at lark's endpoint with no one behind it, as a killed stand-in leaves.
void leave_stale_socket(const StandIn& lark) {
  ::mkdir(lark.endpoint_directory().c_str(), 0700);
  ::unlink(lark.endpoint_path().c_str());
  ASSERT_TRUE(test_support::leave_socket_file(lark.endpoint_path()));
}

// True once every stand-in this test started has ended; what is left after timeout is
// killed, so that it cannot disturb what follows.
bool all_stand_ins_end(std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (test_support::own_children().empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (const pid_t pid : test_support::own_children()) ::kill(pid, SIGKILL);
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  return false;
}

TEST(LarklineDaemon, TwoStartedTogetherOverAStaleSocketLeaveOneResident) {
  StandIn lark(larkline_PATH);
  ASSERT_TRUE(all_stand_ins_end(std::chrono::seconds(5)));
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    leave_stale_socket(lark);
    test_support::Running first = test_support::start_program(larkline_PATH, lark.options({}));
    test_support::Running second = test_support::start_program(larkline_PATH, lark.options({}));
    const RunResult a = test_support::finish_program(first);
    const RunResult b = test_support::finish_program(second);
    // One resident; the other finds it answering.
    EXPECT_EQ(a.exit_status + b.exit_status, 2)
        << "statuses " << a.exit_status << " and " << b.exit_status;
    EXPECT_EQ(a.exit_status * b.exit_status, 0);
    EXPECT_EQ(lark.status().exit_status, 0);
    EXPECT_EQ(lark.stop().exit_status, 0);
    // A second one resident beside the first would outlive the stop, unreachable.
    EXPECT_TRUE(all_stand_ins_end(std::chrono::seconds(5)));
    EXPECT_FALSE(test_support::file_exists(lark.endpoint_path()));
  }
}

TEST(LarklineDaemon, LogWhoseReaderQuitsCostsOnlyTheLog) {
  test_support::TempDir dir;
  const std::string log = dir.file("requests.fifo");
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  const int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  StandIn lark(larkline_PATH);
  ASSERT_EQ(lark.start({"--log", log}).exit_status, 0);
  ::close(reader);  // the reader quits
  const RunResult run = ll_setup(lark, {"C"});
  EXPECT_EQ(run.out, kDetectedAndCaptured);
  EXPECT_EQ(run.exit_status, 0);
  const RunResult status = lark.status();
  EXPECT_EQ(status.exit_status, 0);
  EXPECT_EQ(status.out, lark.resident_line() + kCapturedStatus +
                            "request log: writing failed, 2 requests not logged\n");
}

TEST(LarklineDaemon, LogFifoWithoutReaderIsAStartError) {
  test_support::TempDir dir;
  const std::string log = dir.file("requests.fifo");
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  StandIn lark(larkline_PATH);
  RunOptions options = lark.options({"--log", log});
  test_support::Running start = test_support::start_program(larkline_PATH, options);
  // It must return instead of waiting for a reader; one still waiting is killed.
  bool returned = false;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!returned && std::chrono::steady_clock::now() < deadline) {
    returned = ::waitpid(start.pid, &status, WNOHANG) == start.pid;
    if (!returned) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!returned) {
    ::kill(start.pid, SIGKILL);
    ::waitpid(start.pid, &status, 0);
  }
  ::close(start.stdin_fd);
  ::close(start.stdout_fd);
  EXPECT_TRUE(returned) << "the start waits for a reader of its log";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(lark.status().exit_status, 1);
  EXPECT_FALSE(test_support::file_exists(lark.endpoint_path()));
}

TEST(LarklineDaemon, LogThatCannotBeOpenedSaysWhy) {
  if (!test_support::programs_run_natively()) {
    GTEST_SKIP() << "its standard error is read through a shell, which cannot be started "
                    "through the launcher";
  }
  test_support::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  test_support::write_file(dir.file("plain"), "");
  struct Case {
    const char* name;
    std::optional<uid_t> uid;
    std::string log;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"missing directory", std::nullopt, dir.file("missing/requests.log"),
       "no such file or directory"},
      {"under a plain file", std::nullopt, dir.file("plain/requests.log"), "path not found"},
  };
  if (::getuid() == 0) {
    cases.push_back(
        {"in another user's directory", 65534, dir.file("requests.log"), "permission denied"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn lark(larkline_PATH, c.uid);
    test_support::CopiesForAnyUser copies;
    const std::string program = c.uid ? copies(larkline_PATH) : larkline_PATH;
    const RunResult said = test_support::run_program(
        "/bin/sh",
        lark.options({"-c", "exec \"$0\" \"$@\" 2>&1 >/dev/null", program, "--log", c.log}));
    EXPECT_EQ(said.exit_status, 1);
    EXPECT_EQ(said.out, "larkline: cannot open the log " + c.log + ": " + c.reason + "\n");
    EXPECT_EQ(lark.status().exit_status, 1);
  }
}

TEST(LarklineDaemon, GoesResidentWithoutTheDescriptorsItWasHanded) {
  // `{ larkline 7>&1; } | cat`: the pipe must end when the starter does.
  StandIn lark(larkline_PATH);
  test_support::Pipe pipe;
  ASSERT_TRUE(pipe.made());
  RunOptions options = lark.options({});
  options.inherited_fd = pipe.write_end();
  ASSERT_EQ(larkline(options).exit_status, 0);
  pipe.close_write_end();
  pollfd entry{pipe.read_end(), POLLIN, 0};
  ASSERT_EQ(::poll(&entry, 1, 10000), 1) << "the resident stand-in still holds the pipe";
  char byte = 0;
  EXPECT_EQ(::read(pipe.read_end(), &byte, 1), 0);
  EXPECT_EQ(lark.status().exit_status, 0);
}

TEST(LarklineDaemon, AtItsOpenFilesLimitItShedsConnectionsAndServesTheRest) {
  // With 9 descriptors (the standard three, its lock, listener, place watch and spare) it has
  // room for two connections; a crowd of silent clients waits beyond them. It must neither
  // spin on the one it cannot take nor turn LL_Setup away.
  StandIn lark(larkline_PATH);
  RunOptions options = lark.options({});
  options.open_files_limit = 9;
  ASSERT_EQ(larkline(options).exit_status, 0);
  std::vector<std::unique_ptr<RawClient>> crowd;
  for (int i = 0; i < 10; ++i) crowd.push_back(std::make_unique<RawClient>(lark.endpoint_path()));
  const RunResult run = ll_setup(lark, {"C"});
  EXPECT_EQ(run.out, kDetectedAndCaptured);
  EXPECT_EQ(run.exit_status, 0);
  const RunResult status = lark.status();
  EXPECT_EQ(status.exit_status, 0);
  EXPECT_EQ(status.out, lark.resident_line() + kCapturedStatus);
}

TEST(LarklineDaemon, StatusItCannotWriteEndsWith1) {
  StandIn lark(larkline_PATH);
  ASSERT_EQ(lark.start({}).exit_status, 0);
  RunOptions options = lark.options({"status"});
  options.stdout_path = "/dev/full";
  EXPECT_EQ(larkline(options).exit_status, 1);
  EXPECT_EQ(lark.status().exit_status, 0);
}

}  // namespace
