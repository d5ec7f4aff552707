// The built larkline as scripts and LL_Setup meet it: resident start, status, stop,
// signals, its endpoint's safety checks, and clients that misbehave.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "driver_protocol/wire.h"
#include "tests/larkline/raw_client.h"
#include "tests/support/ll_setup.h"
#include "tests/support/pipes_and_sockets.h"
#include "tests/support/run_program.h"
#include "tests/support/stand_in.h"
#include "tests/support/temp_dir.h"

namespace {

using larkline_test::call_frame;
using larkline_test::RawClient;
using test_support::kDetectedAndCaptured;
using test_support::ll_setup;
using test_support::RunResult;
using test_support::StandIn;
using test_support::status_lines;
using test_support::status_of;

constexpr uid_t kNobody = 65534;

// larkline's standard error in place of its standard output; none where programs run through a
// launcher, which a shell cannot be started through.
std::optional<RunResult> larkline_errors(const StandIn& lark,
                                         const std::vector<std::string>& args) {
  if (!test_support::program_launcher().empty()) return std::nullopt;
  // The order of the redirections matters: 2>&1 first points standard error at the captured
  // output, and only then is standard output thrown away. The shell takes larkline_PATH as $0 and
  // the words appended below as "$@", so an argument with spaces in it stays one argument.
  std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" 2>&1 >/dev/null", larkline_PATH};
  shell.insert(shell.end(), args.begin(), args.end());
  return test_support::run_program("/bin/sh", lark.options(shell));
}

TEST(Larkline, StopUnloadsWhateverItsOptions) {
  StandIn lark(larkline_PATH);
  // Both options are on so that the stop below has to succeed in spite of them.
  ASSERT_EQ(lark.start({"--refuse-remove", "--no-info"}).exit_status, 0);
  EXPECT_EQ(lark.stop().exit_status, 0);
  EXPECT_FALSE(test_support::file_exists(lark.endpoint_path()));
  const RunResult status = lark.status();
  EXPECT_EQ(status.exit_status, 1);
  EXPECT_EQ(status.out, "");
  EXPECT_EQ(lark.stop().exit_status, 1);
}

TEST(Larkline, SocketLeftByAKilledStandInIsReplaced) {
  StandIn lark(larkline_PATH);
  ::mkdir(lark.endpoint_directory().c_str(), 0700);
  // The directory has to be there first to hold the socket file. Binding to a path that already
  // exists fails, so the start can succeed only if it clears the old file away.
  ASSERT_TRUE(test_support::leave_socket_file(lark.endpoint_path()));
  EXPECT_EQ(lark.start({}).exit_status, 0);
  // A start that returned 0 is not enough: this shows that the new socket is really being
  // answered.
  EXPECT_EQ(ll_setup(lark, {"C"}).out, kDetectedAndCaptured);
}

// Starts larkline with its endpoint directory made by prepare; it must refuse, and leave
// no socket there or where a link points.
void expect_refused_start(const StandIn& lark, const std::string& elsewhere,
                          void (*prepare)(const std::string& directory,
                                          const std::string& elsewhere)) {
  const std::string directory = lark.endpoint_directory();
  // prepare makes the directory itself, so nothing may be at that path yet. The last lines of this
  // function keep that true for the next caller: unlink removes a link but fails on a directory,
  // which rmdir then removes once it is owned by this user again.
  prepare(directory, elsewhere);
  const RunResult start = lark.start({});
  EXPECT_EQ(start.exit_status, 1);
  EXPECT_FALSE(test_support::file_exists(lark.endpoint_path()));
  // Matters for a linked directory: a socket bound through the link would turn up here, under the
  // directory the link points to.
  EXPECT_FALSE(test_support::file_exists(elsewhere + "/driver.sock"));
  ::unlink(directory.c_str());
  (void)!::chown(directory.c_str(), ::getuid(), ::getgid());
  ::rmdir(directory.c_str());
}

TEST(Larkline, UnsafeEndpointDirectoryRefusesToStart) {
  if (test_support::kWindowsPrograms) {
    GTEST_SKIP() << "on Windows the endpoint is a pipe, kept by its access list, not by a "
                    "directory";
  }
  StandIn lark(larkline_PATH);
  test_support::TempDir elsewhere;  // private, but reached through a link
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table must capture nothing; what they need
    // comes in as arguments.
    void (*prepare)(const std::string& directory, const std::string& elsewhere);
  };
  // The modes are set by chmod because mkdir's mode is cut down by the umask. 0711 lets others
  // pass through without reading, and 0740 lets the group read without entering; either alone must
  // be enough for a refusal. The link's target is private, so that case can fail only for being a
  // link.
  const Case cases[] = {
      {"others may enter",
       [](const std::string& d, const std::string&) {
         ::mkdir(d.c_str(), 0700), ::chmod(d.c_str(), 0711);
       }},
      {"group may read",
       [](const std::string& d, const std::string&) {
         ::mkdir(d.c_str(), 0700), ::chmod(d.c_str(), 0740);
       }},
      {"a link to a private directory",
       [](const std::string& d, const std::string& e) { (void)!::symlink(e.c_str(), d.c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_refused_start(lark, elsewhere.path(), c.prepare);
  }
  EXPECT_EQ(lark.start({}).exit_status, 0);  // a fresh directory is made as it should be
  struct stat info {};
  // lstat looks at the entry itself. A symbolic link left here would show its own mode, 0777 on
  // Linux, and fail the check below.
  ASSERT_EQ(::lstat(lark.endpoint_directory().c_str(), &info), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so the mode must be exactly
  // 0700 with none of those set.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST(Larkline, EndpointDirectoryOfAnotherUserRefusesToStart) {
  if (test_support::kWindowsPrograms) {
    GTEST_SKIP() << "on Windows the endpoint is a pipe, kept by its access list, not by a "
                    "directory";
  }
  if (::getuid() != 0) GTEST_SKIP() << "needs root to give the directory to another user";
  StandIn lark(larkline_PATH);
  test_support::TempDir elsewhere;
  // The mode is the right one, 0700, and root could use the directory anyway, so the owner is the
  // only ground left for refusing.
  expect_refused_start(lark, elsewhere.path(), [](const std::string& d, const std::string&) {
    ::mkdir(d.c_str(), 0700), (void)!::chown(d.c_str(), kNobody, kNobody);
  });
}

TEST(Larkline, MisbehavingClientsDoNotHoldOthersUp) {
  if (test_support::kWindowsPrograms) {
    GTEST_SKIP() << "the raw clients here reach a Unix-domain socket, not a Windows pipe";
  }
  test_support::TempDir dir;
  StandIn lark(larkline_PATH);
  ASSERT_EQ(lark.start({"--log", dir.file("requests.log")}).exit_status, 0);
  const std::string path = lark.endpoint_path();

  // This client and the next stay connected to the end of the test, one having sent nothing and
  // the other half a frame, so all that follows is served while they are still waiting.
  RawClient silent(path);
  RawClient half(path);
  const driver_protocol::wire::FrameBytes frame =
      driver_protocol::wire::encode(call_frame({.ax = 0xC002}));
  ASSERT_TRUE(half.send(frame.data(), frame.size() / 2));
  RawClient vanishing(path);
  // Part of a capture request from a client that then goes away. The log compared at the end shows
  // that neither this one nor the half frame above was carried out.
  ASSERT_TRUE(vanishing.send(frame.data(), 100));
  vanishing.hang_up();
  RawClient garbled(path);
  const std::string garbage(driver_protocol::wire::kFrameSize, 'G');
  ASSERT_TRUE(garbled.send(garbage.data(), garbage.size()));
  const RawClient::Heard answer = garbled.receive(driver_protocol::wire::kFrameSize);
  EXPECT_TRUE(answer.closed);
  EXPECT_EQ(answer.bytes, "");
  std::vector<std::unique_ptr<RawClient>> crowd;
  // The pointers keep all 40 connections open, on top of the silent and the half-sent one, until
  // the test ends.
  for (int i = 0; i < 40; ++i) crowd.push_back(std::make_unique<RawClient>(path));
  // The newest is served once the stand-in has taken in the whole crowd: a full house
  // makes room by dropping the longest idle, never by turning the newcomer away.
  RawClient newest(path);
  driver_protocol::wire::Frame status;
  status.kind = driver_protocol::wire::Kind::kStatus;
  EXPECT_TRUE(newest.exchange(status));

  const RunResult run = ll_setup(lark, {"C"});
  EXPECT_EQ(run.out, kDetectedAndCaptured);
  EXPECT_EQ(lark.status().exit_status, 0);
  // Only LL_Setup's own two requests are here: the identification, whose CX of 0015h is a 21-byte
  // buffer, then the capture. The status requests leave no line.
  EXPECT_EQ(test_support::read_file(dir.file("requests.log")),
            "AX=1B00 BX=0000 CX=0015 DX=0000\nAX=C002 BX=0000 CX=0000 DX=0000\n");
}

TEST(Larkline, OddRequestsAreAnsweredAndLoggedWithoutHarm) {
  if (test_support::kWindowsPrograms) {
    GTEST_SKIP() << "the raw clients here reach a Unix-domain socket, not a Windows pipe";
  }
  test_support::TempDir dir;
  StandIn lark(larkline_PATH);
  ASSERT_EQ(lark.start({"--log", dir.file("requests.log")}).exit_status, 0);
  RawClient client(lark.endpoint_path());
  ASSERT_TRUE(client.connected());

  // Eight different values, so a register that is lost, swapped or overwritten on the way shows up
  // when the reply is compared with them.
  const driver_protocol::Registers unknown{0x1234, 0x5678, 0x9ABC, 0xDEF0, 1, 2, 3, 4};
  const std::optional<driver_protocol::wire::Frame> echoed = client.exchange(call_frame(unknown));
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->registers,
            (driver_protocol::Registers{0x1234, 0x5678, 0x9ABC, 0xDEF0, 1, 2, 3, 4}));

  // The information request with no buffer at all transfers nothing.
  const std::optional<driver_protocol::wire::Frame> no_buffer =
      client.exchange(call_frame({.ax = 0x1B00, .cx = 21}));
  ASSERT_TRUE(no_buffer);
  // For this request AX comes back as the number of bytes transferred, so 0 here; with a 21-byte
  // buffer it would be 21.
  EXPECT_EQ(no_buffer->registers.ax, 0);
  EXPECT_EQ(no_buffer->length, 0);

  driver_protocol::wire::Frame read;
  read.kind = driver_protocol::wire::Kind::kReadMemory;
  // Both halves of the address are FFFFh, with 256 bytes asked for from there. The client must
  // still get a reply, one with a length of 0, and not a closed connection.
  read.where = {0xFFFF, 0xFFFF};
  read.length = 256;
  const std::optional<driver_protocol::wire::Frame> nothing = client.exchange(read);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->length, 0);

  EXPECT_EQ(ll_setup(lark, {"L1=1200", "S2=2048,4096"}).exit_status, 0);
  // Each setting shows on its own port only: the first keeps its 1024-byte buffers, and the second
  // keeps the default rate table.
  EXPECT_EQ(status_of(lark),
            status_lines("not captured", "on",
                         "locked at 1200 baud (divisor 96), RX 1024 bytes, TX 1024 bytes",
                         "default baud rate table, RX 2048 bytes, TX 4096 bytes"));
  // The last two lines show how settings travel. The port counts from 0 in DX. A rate goes as its
  // divisor: 115200 / 1200 = 96, or 0060h. Buffer sizes go less one, receive in CX and transmit in
  // BX: 2048 becomes 07FFh and 4096 becomes 0FFFh. The memory read and the status request are not
  // logged.
  EXPECT_EQ(test_support::read_file(dir.file("requests.log")),
            "AX=1234 BX=5678 CX=9ABC DX=DEF0\n"
            "AX=1B00 BX=0000 CX=0015 DX=0000\n"
            "AX=1B00 BX=0000 CX=0015 DX=0000\n"
            "AX=C003 BX=0000 CX=0060 DX=0000\n"
            "AX=C005 BX=0FFF CX=07FF DX=0001\n");
}

// COM3 (DX 2) lies just past the two ports the stand-in holds, FFFFh far past them: a
// request for either is answered alike, as for a port it does not have, and changes nothing.
TEST(Larkline, RequestsForAPortItDoesNotHaveAreAnsweredAsForAnUnknownPort) {
  if (test_support::kWindowsPrograms) {
    GTEST_SKIP() << "the raw clients here reach a Unix-domain socket, not a Windows pipe";
  }
  StandIn lark(larkline_PATH);
  ASSERT_EQ(lark.start({}).exit_status, 0);
  RawClient client(lark.endpoint_path());
  ASSERT_TRUE(client.connected());
  // DX is left out because the loop below sets it. The first CX is the divisor 115200 / 300 = 384,
  // and the buffer sizes are sent less one.
  const driver_protocol::Registers requests[] = {
      {.ax = 0xC003, .cx = 384},             // lock at 300 baud
      {.ax = 0xC005, .bx = 511, .cx = 511},  // buffers of 512
      {.ax = 0x1B00, .cx = 21},              // information
  };
  for (const driver_protocol::Registers& request : requests) {
    // The trace prints AX in decimal, so a failure in the C003h request is shown under 49155.
    SCOPED_TRACE(request.ax);
    std::vector<driver_protocol::wire::Frame> replies;
    for (const std::uint16_t port : {std::uint16_t{2}, std::uint16_t{0xFFFF}}) {
      // Built afresh for each port, so the two frames differ in DX and in nothing else.
      driver_protocol::wire::Frame frame = call_frame(request);
      frame.registers.dx = port;
      frame.length = 21;  // the buffer at ES:DI
      const std::optional<driver_protocol::wire::Frame> reply = client.exchange(frame);
      ASSERT_TRUE(reply);
      driver_protocol::Registers expected = frame.registers;
      // The information request does not depend on the port: it fills the 21-byte buffer even when
      // DX is FFFFh. The other two requests come back with their registers untouched.
      if (request.ax == 0x1B00) expected.ax = 21;  // bytes transferred
      EXPECT_EQ(reply->registers, expected);
      replies.push_back(*reply);
    }
    // The registers were compared above, as they differ in DX; what the two replies carry in the
    // buffer must be the same.
    EXPECT_EQ(replies[0].length, replies[1].length);
    EXPECT_EQ(replies[0].data, replies[1].data);
  }
  EXPECT_EQ(status_of(lark), test_support::kFreshStatus);
  // And as LL_Setup sends them; the identification it reads first is still there.
  const RunResult run = ll_setup(lark, {"L3=300", "S3=512,512", "S0=512,512", "C"});
  // Compares the first line only, as the lines about the ports may follow it. With no newline at
  // all, npos + 1 wraps to 0, and the empty text fails the comparison.
  EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "Lark!Line stand-in 1.0 detected\r\n");
  EXPECT_EQ(status_of(lark), test_support::kCapturedStatus);
}

TEST(Larkline, LogNamedRelativeToWhereItStarted) {
  test_support::TempDir dir;
  StandIn lark(larkline_PATH);
  // Started with the temporary directory as its working directory. The requests are logged after
  // the start has returned, and must still land in the file beside where it began.
  ASSERT_EQ(lark.run({"--log", "requests.log"}, dir.path()).exit_status, 0);
  EXPECT_EQ(ll_setup(lark, {"I"}).exit_status, 0);
  EXPECT_EQ(test_support::read_file(dir.file("requests.log")),
            "AX=1B00 BX=0000 CX=0015 DX=0000\nAX=C004 BX=0000 CX=0000 DX=0000\n");
}

// A login script that loads the driver may run twice: finding one resident ends with a status
// of its own, and leaves the first as it was.
TEST(Larkline, SecondStartEndsWith2AndLeavesTheFirstAsItWas) {
  StandIn lark(larkline_PATH);
  ASSERT_EQ(lark.start({"--refuse-remove"}).exit_status, 0);
  // Captured first so that the status has something to lose: a second start that replaced the
  // first would show it as not captured.
  ASSERT_EQ(ll_setup(lark, {"C"}).exit_status, 0);
  const RunResult before = lark.status();
  const RunResult second = lark.start({"--no-info"});
  EXPECT_EQ(second.exit_status, 2);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(lark.status().out, before.out);
  // The rest runs larkline from a shell, which cannot be started through a launcher.
  if (test_support::programs_run_natively()) {
    const RunResult said = test_support::run_program(
        "/bin/sh", lark.options({"-c", "exec \"$0\" 2>&1 >/dev/null", larkline_PATH}));
    EXPECT_EQ(said.exit_status, 2);
    EXPECT_EQ(said.out, "larkline: a stand-in driver is already resident\n");
    // The manual's login script goes on past a second start, and stops at a failed one.
    const std::string script =
        "\"$0\" \"$@\" >/dev/null 2>&1; status=$?; "
        "[ $status -eq 0 ] || [ $status -eq 2 ] || exit 1; echo loaded";
    // The first is still resident, so larkline ends with 2 here, and the script goes on to say
    // "loaded".
    EXPECT_EQ(test_support::run_program("/bin/sh", lark.options({"-c", script, larkline_PATH})).out,
              "loaded\n");
    ASSERT_EQ(lark.stop().exit_status, 0);
    EXPECT_EQ(
        test_support::run_program("/bin/sh", lark.options({"-c", script, larkline_PATH, "--com1",
                                                           lark.runtime_dir() + "/missing"}))
            .exit_status,
        1);
  }
}

TEST(Larkline, TerminationSignalsUnloadItCleanly) {
  if (test_support::kWindowsPrograms) {
    GTEST_SKIP() << "Windows has no SIGTERM, and wine sends no console event without a terminal";
  }
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    StandIn lark(larkline_PATH);
    test_support::Running running =
        test_support::start_program(larkline_PATH, lark.options({"--foreground"}));
    // The line comes once it listens and has its signals in hand.
    ASSERT_EQ(test_support::read_output_line(running), lark.resident_line());
    ::kill(running.pid, signal);
    const RunResult ended = test_support::finish_program(running);
    // A process killed by the signal's default action would not exit with 0, so this shows that
    // the signal was handled. The output holds nothing beyond the resident line.
    EXPECT_EQ(ended.exit_status, 0);
    EXPECT_EQ(ended.out, lark.resident_line());
    EXPECT_FALSE(test_support::file_exists(lark.endpoint_path()));
  }
}

TEST(Larkline, ClientOfAnotherUserIsDroppedUnheard) {
  if (test_support::kWindowsPrograms) {
    GTEST_SKIP() << "wine runs every program as one user";
  }
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run the stand-in as another user";
  test_support::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
  StandIn lark(larkline_PATH, kNobody);
  ASSERT_EQ(lark.start({"--log", dir.file("requests.log")}).exit_status, 0);

  RawClient root(lark.endpoint_path());  // root may enter the directory
  ASSERT_TRUE(root.connected());
  // A complete and valid capture request, so if it were heard it would show both in the status and
  // in the log.
  const driver_protocol::wire::FrameBytes capture =
      driver_protocol::wire::encode(call_frame({.ax = 0xC002}));
  // Dropped at accept: the send may already find the connection gone, or land unheard.
  root.send(capture.data(), capture.size());
  const RawClient::Heard heard = root.receive(driver_protocol::wire::kFrameSize);
  EXPECT_TRUE(heard.closed);
  EXPECT_EQ(heard.bytes, "");
  EXPECT_EQ(status_of(lark), test_support::kFreshStatus);
  EXPECT_EQ(test_support::read_file(dir.file("requests.log")), "");

  // Its own user is served at its own endpoint.
  test_support::CopiesForAnyUser copies;
  EXPECT_EQ(ll_setup(lark, {"C"}, copies(LL_Setup_PATH)).out, kDetectedAndCaptured);
  EXPECT_EQ(status_of(lark), test_support::kCapturedStatus);
}

TEST(Larkline, LogLinkAnotherUserPlantedInASharedStickyDirectoryIsRefused) {
  if (test_support::kWindowsPrograms) GTEST_SKIP() << "Windows has no sticky directories";
  if (::getuid() != 0) GTEST_SKIP() << "needs root to plant a link of another user";
  if (!test_support::programs_run_natively()) {
    GTEST_SKIP() << "its standard error is read through a shell, which cannot be started "
                    "through the launcher";
  }
  struct Case {
    const char* name;
    uid_t link_owner;
    bool target_exists;
    bool followed;
  };
  // The last case is the control: directory, target and log name are set up as in the first, and
  // only the link's owner differs, so the owner decides whether the link is followed.
  const Case cases[] = {
      {"another user's link to root's file", kNobody, true, false},
      {"another user's link to nothing", kNobody, false, false},
      {"the runner's own link", 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir shared;
    test_support::TempDir private_dir;
    ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
    const std::string target = private_dir.file("secret");
    if (c.target_exists) {
      test_support::write_file(target, "root's own\n");
      ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    }
    const std::string log = shared.file("requests.log");
    ASSERT_EQ(::symlink(target.c_str(), log.c_str()), 0);
    // lchown changes the owner of the link itself. chown would follow it, giving away the target
    // in the first case and failing in the second, where there is none.
    ASSERT_EQ(::lchown(log.c_str(), c.link_owner, c.link_owner), 0);
    StandIn lark(larkline_PATH);
    const std::optional<RunResult> start = larkline_errors(lark, {"--log", log});
    ASSERT_TRUE(start);
    if (c.followed) {
      EXPECT_EQ(start->exit_status, 0);
      EXPECT_EQ(ll_setup(lark, {"I"}).exit_status, 0);
      // The target's old text comes first, so the log is added to and not emptied when it is
      // opened.
      EXPECT_EQ(test_support::read_file(target),
                "root's own\nAX=1B00 BX=0000 CX=0015 DX=0000\nAX=C004 BX=0000 CX=0000 DX=0000\n");
      continue;
    }
    EXPECT_EQ(start->exit_status, 1);
    EXPECT_TRUE(start->out.starts_with("larkline: cannot open the log " + log)) << start->out;
    EXPECT_EQ(lark.status().exit_status, 1);
    // Opening a link to nothing with leave to create would make the target, so in the second case
    // it must still be missing.
    EXPECT_EQ(test_support::file_exists(target), c.target_exists);
    if (c.target_exists) {
      // The refusal has to come before the file is touched: it is neither emptied nor added to.
      EXPECT_EQ(test_support::read_file(target), "root's own\n");
    }
  }
}

TEST(Larkline, IdentificationTextLlSetupCannotReadWholeIsRefused) {
  StandIn lark(larkline_PATH);
  // The prefix is 10 characters, so 10 + 245 = 255, the most that is accepted and the largest
  // length one byte can hold.
  const std::string longest = "Lark!Line " + std::string(245, 'x');
  ASSERT_EQ(longest.size(), 255u);
  // 10 + 403 = 413. Kept in a single byte that length would read as 157 and seem acceptable, so
  // the full length has to be checked.
  const std::string too_long = "Lark!Line " + std::string(403, 'y');
  const RunResult refused = lark.start({"--id", too_long});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(lark.status().exit_status, 1);
  // The message is compared only where standard error can be captured; the refusal itself has been
  // checked above either way.
  if (const std::optional<RunResult> said = larkline_errors(lark, {"--id", too_long})) {
    EXPECT_EQ(said->out,
              "larkline: the identification text (--id) is 413 characters long; LL_Setup "
              "reads at most 255\n");
  }

  ASSERT_EQ(lark.start({"--id", longest}).exit_status, 0);
  // The longest accepted text comes back complete, with none of its 255 characters cut off.
  EXPECT_EQ(ll_setup(lark, {"C"}).out,
            longest + " detected\r\n    Lark!Line captured interrupt 0x14\r\n");
}

}  // namespace
