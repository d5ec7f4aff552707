// The stand-in's life cycle as a script drives it, with no pause between the steps: a stop
// means gone, a start waits for one that is unloading, a request whose asker gave up is not
// carried out, and neither its own streams, its open-files limit nor a harsh umask can wedge
// it or leave a place no later start can use.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/larkline/raw_client.h"
#include "tests/support/ll_setup.h"
#include "tests/support/pipes_and_sockets.h"
#include "tests/support/process_watch.h"
#include "tests/support/pty.h"
#include "tests/support/run_program.h"
#include "tests/support/stand_in.h"
#include "tests/support/temp_dir.h"

namespace {

using larkline_test::call_frame;
using larkline_test::RawClient;
using test_support::eventually;
using test_support::kDetectedAndCaptured;
using test_support::ll_setup;
using test_support::Pipe;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::StandIn;

constexpr uid_t kNobody = 65534;

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// A stand-in in the foreground, held up (SIGSTOP) once it says it is resident: it keeps its
// claim and answers no one until it runs on again.
class HeldUp {
 public:
  HeldUp(const StandIn& lark, const std::vector<std::string>& arguments)
      : running_(test_support::start_program(larkline_PATH, lark.options(arguments))),
        guard_(running_.pid) {
    resident_line_ = test_support::read_output_line(running_);
    ::kill(running_.pid, SIGSTOP);
  }
  const std::string& resident_line() const { return resident_line_; }
  pid_t pid() const { return running_.pid; }
  void run_on() const { ::kill(running_.pid, SIGCONT); }
  RunResult finish() { return test_support::finish_program(running_); }

 private:
  test_support::Running running_;
  test_support::KillOnExit guard_;
  std::string resident_line_;
};

TEST(LifeCycle, OnceAStopReturnsNoDriverAnswersAndTheNextStartIsNotRefused) {
  struct Stopper {
    const char* name;
    bool by_ll_setup;
  };
  const int rounds = test_support::kWindowsPrograms ? 5 : 25;
  for (const Stopper stopper : {Stopper{"larkline stop", false}, Stopper{"LL_Setup R", true}}) {
    SCOPED_TRACE(stopper.name);
    StandIn lark(larkline_PATH);
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      ASSERT_EQ(lark.start({}).exit_status, 0) << "refused after the stop before";
      if (stopper.by_ll_setup) {
        const RunResult removed = ll_setup(lark, {"R"});
        ASSERT_EQ(removed.exit_status, 0);
        ASSERT_EQ(count_of(removed.out, "    Lark!Line removed from memory\r\n"), 1u);
      } else {
        ASSERT_EQ(lark.stop().exit_status, 0);
      }
      ASSERT_EQ(lark.status().exit_status, 1) << "still answering after the stop returned";
    }
  }
}

TEST(LifeCycle, AStartWaitsForAStandInThatIsUnloadingAndThenStarts) {
  if (!test_support::programs_run_natively()) GTEST_SKIP() << "stops the stand-in by a signal";
  StandIn lark(larkline_PATH);
  HeldUp first(lark, {"--foreground"});
  ASSERT_EQ(first.resident_line(), lark.resident_line());
  // Its stop on the way: it unloads once it runs on.
  ::kill(first.pid(), SIGTERM);
  test_support::Running second = test_support::start_program(larkline_PATH, lark.options({}));
  test_support::KillOnExit second_guard(second.pid);
  ASSERT_TRUE(eventually([&] { return test_support::sleeps_in(second.pid, "poll"); }));
  EXPECT_FALSE(test_support::has_ended(second.pid)) << "gave up on a stand-in that is unloading";
  first.run_on();
  EXPECT_EQ(first.finish().exit_status, 0);
  const RunResult started = test_support::finish_program(second);
  EXPECT_EQ(started.exit_status, 0);
  EXPECT_EQ(started.out, lark.resident_line());
  EXPECT_EQ(lark.status().exit_status, 0);
}

TEST(LifeCycle, AStartGivesUpOnAStandInThatHoldsTheClaimAndNeverAnswers) {
  if (!test_support::programs_run_natively()) GTEST_SKIP() << "stops the stand-in by a signal";
  StandIn lark(larkline_PATH);
  HeldUp first(lark, {"--foreground"});
  ASSERT_EQ(first.resident_line(), lark.resident_line());
  Pipe said;
  RunOptions options = lark.options({});
  options.stderr_fd = said.write_end();
  const RunResult refused = lark.run(options);
  EXPECT_EQ(refused.exit_status, 1);  // neither resident and answering (2) nor started
  EXPECT_EQ(said.drained(), "larkline: " + lark.endpoint_directory() +
                                " is held by a stand-in that does not answer; not starting\n");
  first.run_on();
  EXPECT_EQ(lark.stop().exit_status, 0);
  EXPECT_EQ(first.finish().exit_status, 0);
}

TEST(LifeCycle, ARequestWhoseAskerGaveUpIsNotCarriedOut) {
  if (!test_support::programs_run_natively()) GTEST_SKIP() << "stops the stand-in by a signal";
  StandIn lark(larkline_PATH);
  test_support::TempDir dir;
  const std::string log = dir.file("requests.log");
  // Held up past the asker's patience: the asker sends its remove, then gives up and goes,
  // as LL_Setup does at its reply limit (and then says the driver was not removed).
  HeldUp running(lark, {"--foreground", "--log", log});
  ASSERT_EQ(running.resident_line(), lark.resident_line());
  {
    RawClient asker(lark.endpoint_path());
    ASSERT_TRUE(asker.connected());
    const driver_protocol::wire::FrameBytes remove =
        driver_protocol::wire::encode(call_frame({.ax = 0xC000}));
    ASSERT_TRUE(asker.send(remove.data(), remove.size()));
  }
  running.run_on();
  EXPECT_EQ(lark.status().exit_status, 0) << "carried out a remove no one waited for";
  EXPECT_EQ(test_support::read_file(log), "");
  // One that waits for the answer is served as ever.
  EXPECT_EQ(ll_setup(lark, {"R"}).exit_status, 0);
  EXPECT_EQ(running.finish().exit_status, 0);
  EXPECT_EQ(test_support::read_file(log),
            "AX=1B00 BX=0000 CX=0015 DX=0000\n"
            "AX=C000 BX=0000 CX=0000 DX=0000\n");
}

TEST(LifeCycle, NothingItWritesToItsOwnStreamsHoldsItUp) {
  if (!test_support::programs_run_natively()) GTEST_SKIP() << "stops the stand-in by a signal";
  struct Case {
    const char* name;
    bool terminal;
  };
  // More requests than their lines fill the pipe (64 KiB) or the terminal with.
  const std::vector<std::string> captures(2500, "C");
  for (const Case c : {Case{"a pipe nobody reads", false}, Case{"a paused terminal", true}}) {
    SCOPED_TRACE(c.name);
    Pipe unread;
    test_support::Pty terminal;
    const int terminal_fd = ::open(terminal.name().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal_fd, 0);
    if (c.terminal) terminal.pause_output();
    StandIn lark(larkline_PATH);
    test_support::TempDir dir;
    const std::string log = dir.file("requests.log");
    RunOptions options = lark.options({"--foreground", "--log", log});
    options.stderr_fd = c.terminal ? terminal_fd : unread.write_end();
    test_support::Running running = test_support::start_program(larkline_PATH, options);
    test_support::KillOnExit guard(running.pid);
    ::close(terminal_fd);
    ASSERT_EQ(test_support::read_output_line(running), lark.resident_line());
    const RunResult run = ll_setup(lark, captures);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(count_of(run.out, "    Lark!Line captured interrupt 0x14\r\n"), captures.size());
    const RunResult status = lark.status();
    EXPECT_EQ(status.exit_status, 0);
    EXPECT_NE(status.out.find(" requests not logged\n"), std::string::npos) << status.out;
    // Its signals are let in as ever.
    ::kill(running.pid, SIGTERM);
    ASSERT_TRUE(eventually([&] { return test_support::has_ended(running.pid); }));
    EXPECT_EQ(test_support::finish_program(running).exit_status, 0);
    EXPECT_EQ(count_of(test_support::read_file(log), "\n"), captures.size() + 1);
    terminal.resume_output();
  }
}

TEST(LifeCycle, AStartTheOpenFilesLimitLeavesNoRoomToServeFailsAndLeavesNothingBehind) {
  if (test_support::kWindowsPrograms) GTEST_SKIP() << "Windows has no open-files limit";
  struct Case {
    const char* name;
    rlim_t limit;
    bool foreground;
    const char* message;
  };
  // The standard three, the claim and the listener, then the place watch and the spare; in
  // the background also, for a moment, the two ends of the channel its copy reports on.
  const Case cases[] = {
      {"no room for the channel", 6, false,
       "larkline: cannot go into the background: too many open files\n"},
      {"no room for the spare", 6, true,
       "larkline: too many open files: the open-files limit leaves no room\n"},
      {"no room for a client", 7, false,
       "larkline: too many open files: the open-files limit leaves no room for a client\n"},
      {"no room for a client, in the foreground", 7, true,
       "larkline: too many open files: the open-files limit leaves no room for a client\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn lark(larkline_PATH);
    Pipe said;
    RunOptions options = lark.options(c.foreground ? std::vector<std::string>{"--foreground"}
                                                   : std::vector<std::string>{});
    options.open_files_limit = c.limit;
    options.stderr_fd = said.write_end();
    const RunResult start = lark.run(options);
    EXPECT_EQ(start.exit_status, 1);
    EXPECT_EQ(said.drained(), c.message);
    EXPECT_TRUE(lark.residents_end(std::chrono::seconds(5))) << "left a process behind";
    EXPECT_EQ(lark.status().exit_status, 1);
    EXPECT_EQ(lark.start({}).exit_status, 0) << "left its claim behind";
  }
}

TEST(LifeCycle, AtItsOpenFilesLimitItServesEveryClientInTurnWithoutSpinning) {
  if (!test_support::programs_run_natively()) {
    GTEST_SKIP() << "counts the stand-in's descriptors to the one, and an emulator or wine "
                    "holds some of its own";
  }
  StandIn lark(larkline_PATH);
  RunOptions options = lark.options({});
  options.open_files_limit = 8;  // room for one connection at a time
  ASSERT_EQ(lark.run(options).exit_status, 0);
  ASSERT_EQ(lark.residents().size(), 1u);
  const pid_t resident = lark.residents().front();
  EXPECT_EQ(ll_setup(lark, {"C"}).out, kDetectedAndCaptured);

  std::vector<test_support::Running> runs;
  for (int i = 0; i < 4; ++i) {
    runs.push_back(test_support::start_program(LL_Setup_PATH, lark.options({"C"})));
  }
  for (test_support::Running& run : runs) {
    const RunResult done = test_support::finish_program(run);
    EXPECT_EQ(done.out, kDetectedAndCaptured);
    EXPECT_EQ(done.exit_status, 0);
  }

  // A newcomer while the one connection is in use waits, and the resident with it.
  {
    driver_protocol::wire::Frame status;
    status.kind = driver_protocol::wire::Kind::kStatus;
    RawClient holder(lark.endpoint_path());
    ASSERT_TRUE(holder.exchange(status).has_value());
    RawClient newcomer(lark.endpoint_path());
    const driver_protocol::wire::FrameBytes ask = driver_protocol::wire::encode(status);
    ASSERT_TRUE(newcomer.send(ask.data(), ask.size()));
    EXPECT_TRUE(eventually([&] { return test_support::sleeps_in(resident, "poll"); }));
    EXPECT_EQ(newcomer.receive(driver_protocol::wire::kFrameSize).bytes.size(),
              driver_protocol::wire::kFrameSize);
  }
  EXPECT_EQ(lark.stop().exit_status, 0);
  EXPECT_TRUE(lark.residents_end(std::chrono::seconds(5)));
}

TEST(LifeCycle, AStartUnderAHarshUmaskLeavesAnEndpointEveryLaterStartCanUse) {
  if (test_support::kWindowsPrograms) GTEST_SKIP() << "on Windows the endpoint is a pipe";
  std::vector<std::optional<uid_t>> users = {std::nullopt};
  // Root may use a socket whatever its mode; another user shows what the mode allows.
  if (::getuid() == 0) users.push_back(kNobody);
  for (const std::optional<uid_t> uid : users) {
    for (const mode_t mask : {mode_t{0377}, mode_t{0777}}) {
      SCOPED_TRACE("uid " + std::to_string(uid.value_or(::getuid())) + ", umask 0" +
                   std::to_string(mask >> 6) + std::to_string((mask >> 3) & 7) +
                   std::to_string(mask & 7));
      StandIn lark(larkline_PATH, uid);
      test_support::CopiesForAnyUser copies;
      const std::string ll_setup_program = uid ? copies(LL_Setup_PATH) : LL_Setup_PATH;
      RunOptions options = lark.options({});
      options.umask = mask;
      ASSERT_EQ(lark.run(options).exit_status, 0);
      struct stat info {};
      ASSERT_EQ(::lstat(lark.endpoint_directory().c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0700u);
      EXPECT_EQ(ll_setup(lark, {"C"}, ll_setup_program).out, kDetectedAndCaptured);
      EXPECT_EQ(lark.stop().exit_status, 0);
      EXPECT_EQ(lark.start({}).exit_status, 0) << "a later start under a usual umask";
      EXPECT_EQ(ll_setup(lark, {"C"}, ll_setup_program).out, kDetectedAndCaptured);
    }
  }
}

}  // namespace
