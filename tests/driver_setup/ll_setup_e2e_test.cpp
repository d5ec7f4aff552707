// The built LL_Setup against the built larkline stand-in: bytes, exit status, the
// stand-in's request log and its settings after the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "driver_protocol/wire.h"
#include "larkline/server.h"
#include "tests/support/ll_setup.h"
#include "tests/support/pipes_and_sockets.h"
#include "tests/support/process_watch.h"
#include "tests/support/run_program.h"
#include "tests/support/stand_in.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::kDefaultPort;
using test_support::kFreshStatus;
using test_support::ll_setup;
using test_support::RunResult;
using test_support::StandIn;
using test_support::status_lines;
using test_support::status_of;

const std::string kNotActive = "Lark!Line is not the active FOSSIL - aborting\r\n";

TEST(LlSetup, SettingsOutliveTheRun) {
  test_support::TempDir dir;
  StandIn lark(larkline_PATH);
  ASSERT_EQ(lark.start({"--log", dir.file("requests.log")}).exit_status, 0);
  EXPECT_EQ(status_of(lark), kFreshStatus);

  const RunResult run = ll_setup(lark, {"C", "I", "L2=2400", "S1=512,256", "L1=0", "X"});
  EXPECT_EQ(run.out,
            "Lark!Line stand-in 1.0 detected\r\n"
            "    Lark!Line captured interrupt 0x14\r\n"
            "    Lark!Line ID on init turned off\r\n"
            "    Locking COM2: at 2400 baud\r\n"
            "    Sizing COM1: buffers to RX=512 and TX=256 bytes\r\n"
            "    Returning COM1: to default baud rate table\r\n"
            "Unknown option 'X'\r\n");
  EXPECT_EQ(run.exit_status, 0);
  const std::string com1 = "default baud rate table, RX 512 bytes, TX 256 bytes";
  const std::string com2 = "locked at 2400 baud (divisor 48), RX 1024 bytes, TX 1024 bytes";
  EXPECT_EQ(status_of(lark), status_lines("captured", "off", com1, com2));

  // A later run changes only what it asks for; the port it cannot have is ignored.
  EXPECT_EQ(ll_setup(lark, {"L1=38400", "L0=9600", "S0=64,64"}).exit_status, 0);
  EXPECT_EQ(status_of(lark),
            status_lines("captured", "off",
                         "locked at 38400 baud (divisor 3), RX 512 bytes, TX 256 bytes", com2));
  EXPECT_EQ(test_support::read_file(dir.file("requests.log")),
            "AX=1B00 BX=0000 CX=0015 DX=0000\n"
            "AX=C002 BX=0000 CX=0000 DX=0000\n"
            "AX=C004 BX=0000 CX=0000 DX=0000\n"
            "AX=C003 BX=0000 CX=0030 DX=0001\n"
            "AX=C005 BX=00FF CX=01FF DX=0000\n"
            "AX=C003 BX=0000 CX=0000 DX=0000\n"
            "AX=1B00 BX=0000 CX=0015 DX=0000\n"
            "AX=C003 BX=0000 CX=0003 DX=0000\n"
            "AX=C003 BX=0000 CX=000C DX=FFFF\n"
            "AX=C005 BX=003F CX=003F DX=FFFF\n");
}

TEST(LlSetup, RemoveUnloadsAndLaterRequestsGoUnanswered) {
  test_support::TempDir dir;
  StandIn lark(larkline_PATH);
  ASSERT_EQ(lark.start({"--log", dir.file("requests.log")}).exit_status, 0);
  const RunResult run = ll_setup(lark, {"R", "C", "R"});
  EXPECT_EQ(run.out,
            "Lark!Line stand-in 1.0 detected\r\n"
            "    Lark!Line removed from memory\r\n"
            "    Lark!Line captured interrupt 0x14\r\n"
            "    Lark!Line not removed from memory!\r\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(lark.status().exit_status, 1);
  EXPECT_FALSE(test_support::file_exists(lark.endpoint_path()));
  EXPECT_EQ(test_support::read_file(dir.file("requests.log")),
            "AX=1B00 BX=0000 CX=0015 DX=0000\n"
            "AX=C000 BX=0000 CX=0000 DX=0000\n");
  EXPECT_EQ(ll_setup(lark, {"C"}).out, kNotActive);
}

TEST(LlSetup, RefusedRemoveKeepsTheStandIn) {
  StandIn lark(larkline_PATH);
  ASSERT_EQ(lark.start({"--refuse-remove"}).exit_status, 0);
  // A second start is refused and does not take the first one's place: the refusal below
  // is the first one's.
  const RunResult second = lark.start({});
  EXPECT_EQ(second.exit_status, 2);
  EXPECT_EQ(second.out, "");
  const RunResult run = ll_setup(lark, {"R", "C"});
  EXPECT_EQ(run.out,
            "Lark!Line stand-in 1.0 detected\r\n"
            "    Lark!Line not removed from memory!\r\n"
            "    Lark!Line captured interrupt 0x14\r\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(status_of(lark), test_support::kCapturedStatus);
}

TEST(LlSetup, StandardOutputNotOpenLosesOnlyTheMessages) {
  // The connection to the driver must not take the place of the missing standard output and
  // carry the messages to the stand-in, which would drop it and hear no further request.
  test_support::TempDir dir;
  StandIn lark(larkline_PATH);
  ASSERT_EQ(lark.start({"--log", dir.file("requests.log")}).exit_status, 0);
  test_support::RunOptions options = lark.options({"C", "L1=2400"});
  options.stdout_fd = -1;
  EXPECT_EQ(test_support::run_program(LL_Setup_PATH, options).exit_status, 0);
  EXPECT_EQ(test_support::read_file(dir.file("requests.log")),
            "AX=1B00 BX=0000 CX=0015 DX=0000\n"
            "AX=C002 BX=0000 CX=0000 DX=0000\n"
            "AX=C003 BX=0000 CX=0030 DX=0000\n");
}

TEST(LlSetup, OutputPipeClosedByItsReaderStillCarriesOutEveryArgument) {
  // `LL_Setup ... | true`: the reader is gone before the first message. Every argument must
  // still reach the driver, and the run ends 0, not by SIGPIPE after the first request.
  StandIn lark(larkline_PATH);
  ASSERT_EQ(lark.start({}).exit_status, 0);
  test_support::Pipe out;
  ASSERT_TRUE(out.made());
  out.close_read_end();
  test_support::RunOptions options = lark.options({"C", "L2=2400", "S2=512,512"});
  options.stdout_fd = out.write_end();
  const RunResult run = test_support::run_program(LL_Setup_PATH, options);
  EXPECT_EQ(run.term_signal, 0);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(status_of(lark),
            status_lines("captured", "on", kDefaultPort,
                         "locked at 2400 baud (divisor 48), RX 512 bytes, TX 512 bytes"));
}

// Fills the pipe whose writing end is fd until it takes no more; returns what it took.
std::string fill_pipe(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::string filler;
  for (const std::size_t piece : {4096, 1}) {
    const std::string bytes(piece, 'F');
    while (::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
      filler += bytes;
    }
  }
  ::fcntl(fd, F_SETFL, flags);
  return filler;
}

TEST(LlSetup, OutputHeldUpBeyondTheStandInsIdleLimitLosesNoRequest) {
  // A paused terminal, a stopped job, a reader that waits: LL_Setup's first message cannot go
  // out until the stand-in has dropped the connection of the driver check, idle for the
  // stand-in's limit. Every request after it must still reach the stand-in.
  test_support::TempDir dir;
  const std::string log = dir.file("requests.log");
  StandIn lark(larkline_PATH);
  test_support::Running stand_in =
      test_support::start_program(larkline_PATH, lark.options({"--foreground", "--log", log}));
  const test_support::KillOnExit stand_in_guard(stand_in.pid);
  ASSERT_EQ(test_support::read_output_line(stand_in), lark.resident_line());

  test_support::Pipe out;
  ASSERT_TRUE(out.made());
  const std::string filler = fill_pipe(out.write_end());
  test_support::RunOptions options = lark.options({"C", "L2=2400", "S1=512,256"});
  options.stdout_fd = out.write_end();
  test_support::Running run = test_support::start_program(LL_Setup_PATH, options);
  out.close_write_end();
  const std::string check = "AX=1B00 BX=0000 CX=0015 DX=0000\n";
  ASSERT_TRUE(test_support::eventually(
      [&] { return test_support::file_exists(log) && test_support::read_file(log) == check; }));
  // LL_Setup's connection among them.
  const int descriptors = test_support::open_descriptors(stand_in.pid);
  if (test_support::kWindowsPrograms) {
    // Under wine the stand-in's connections cannot be counted from here.
    std::this_thread::sleep_for(std::chrono::milliseconds(larkline::kIdleTimeoutMs + 3000));
  } else {
    ASSERT_TRUE(test_support::eventually(
        [&] { return test_support::open_descriptors(stand_in.pid) == descriptors - 1; },
        std::chrono::seconds(30)))
        << "the stand-in never dropped the idle connection";
  }
  EXPECT_EQ(test_support::read_file(log), check);  // nothing more came meanwhile

  const std::string shown = out.drained();
  const RunResult ended = test_support::finish_program(run);
  EXPECT_EQ(ended.exit_status, 0);
  EXPECT_EQ(shown, filler +
                       "Lark!Line stand-in 1.0 detected\r\n"
                       "    Lark!Line captured interrupt 0x14\r\n"
                       "    Locking COM2: at 2400 baud\r\n"
                       "    Sizing COM1: buffers to RX=512 and TX=256 bytes\r\n");
  EXPECT_EQ(test_support::read_file(log), check +
                                              "AX=C002 BX=0000 CX=0000 DX=0000\n"
                                              "AX=C003 BX=0000 CX=0030 DX=0001\n"
                                              "AX=C005 BX=00FF CX=01FF DX=0000\n");
  EXPECT_EQ(status_of(lark),
            status_lines("captured", "on", "default baud rate table, RX 512 bytes, TX 256 bytes",
                         "locked at 2400 baud (divisor 48), RX 1024 bytes, TX 1024 bytes"));
  EXPECT_EQ(lark.stop().exit_status, 0);
  EXPECT_EQ(test_support::finish_program(stand_in).exit_status, 0);
}

TEST(LlSetup, NoDriverResident) {
  StandIn lark(larkline_PATH);  // a runtime directory of its own, and no stand-in in it
  const RunResult none = ll_setup(lark, {"X", "C"});
  EXPECT_EQ(none.out, kNotActive);
  EXPECT_EQ(none.exit_status, 1);
  const RunResult usage = ll_setup(lark, {});
  EXPECT_EQ(usage.out.substr(0, 48), "Usage: LL_Setup [C] [I] [Lx=baud] [R] [Sx=y,z]\r\n");
  EXPECT_EQ(usage.exit_status, 1);
}

TEST(LlSetup, IdentificationDecidesWhetherArgumentsAreCarriedOut) {
  const std::string long_id = "LARK!LINE " + std::string(245, '=');  // the longest carried
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string out;
    int status;
    std::string log;
  };
  const Case cases[] = {
      {"capitals pass",
       {"--id", "LARK!LINE 9"},
       "LARK!LINE 9 detected\r\n    Lark!Line captured interrupt 0x14\r\n",
       0,
       "AX=1B00 BX=0000 CX=0015 DX=0000\nAX=C002 BX=0000 CX=0000 DX=0000\n"},
      {"255 characters, whole",
       {"--id", long_id},
       long_id + " detected\r\n    Lark!Line captured interrupt 0x14\r\n",
       0,
       "AX=1B00 BX=0000 CX=0015 DX=0000\nAX=C002 BX=0000 CX=0000 DX=0000\n"},
      {"seven characters", {"--id", "Lark!Li"}, kNotActive, 1, "AX=1B00 BX=0000 CX=0015 DX=0000\n"},
      {"another driver",
       {"--id", "X00 FOSSIL driver"},
       kNotActive,
       1,
       "AX=1B00 BX=0000 CX=0015 DX=0000\n"},
      {"information buffer left unfilled",
       {"--no-info"},
       kNotActive,
       1,
       "AX=1B00 BX=0000 CX=0015 DX=0000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    StandIn lark(larkline_PATH);
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--log", dir.file("requests.log")});
    ASSERT_EQ(lark.start(options).exit_status, 0);
    const RunResult run = ll_setup(lark, {"C"});
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(test_support::read_file(dir.file("requests.log")), c.log);
  }
}

TEST(LlSetup, EachArgumentAsGivenAndQuotedBackAsItCame) {
  StandIn lark(larkline_PATH);
  ASSERT_EQ(lark.start({}).exit_status, 0);
  // Blanks and quotes stay inside their argument, and an empty argument is one. A letter
  // comes back as the same UTF-8 on Windows too.
  const RunResult run = ll_setup(lark, {"a\"b c\"d", "", "X\xC3\x84"});
  EXPECT_EQ(run.out,
            "Lark!Line stand-in 1.0 detected\r\n"
            "Unknown option 'a\"b c\"d'\r\n"
            "Unknown option ''\r\n"
            "Unknown option 'X\xC3\x84'\r\n");
  EXPECT_EQ(run.exit_status, 0);
}

TEST(LlSetup, EndpointDirectoryOthersMayEnterIsNotTrusted) {
  if (test_support::kWindowsPrograms) {
    GTEST_SKIP() << "on Windows the endpoint is a pipe, kept by its access list, not by a "
                    "directory";
  }
  StandIn lark(larkline_PATH);
  ASSERT_EQ(lark.start({}).exit_status, 0);
  const std::string directory = lark.endpoint_directory();
  ASSERT_EQ(::chmod(directory.c_str(), 0755), 0);
  const RunResult run = ll_setup(lark, {"C"});
  ::chmod(directory.c_str(), 0700);
  EXPECT_EQ(run.out, kNotActive);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(status_of(lark), kFreshStatus);  // the stand-in heard nothing
}

// A process that listens where this user's LL_Setup looks for the driver and answers as
// Lark!Line would. Reports how many bytes reached it.
class Impostor {
 public:
  Impostor(const StandIn& place, uid_t uid) {
    ::mkdir(place.endpoint_directory().c_str(), 0700);
    path_ = place.endpoint_path();
    ::unlink(path_.c_str());
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(heard_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(heard_[0]);
      serve(uid, ready[1]);
    }
    ::close(ready[1]);
    ::close(heard_[1]);
    char byte = 0;
    ok_ = ::read(ready[0], &byte, 1) == 1 && byte == 'r';
    ::close(ready[0]);
  }
  ~Impostor() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(heard_[0]);
    ::unlink(path_.c_str());
  }
  bool ok() const { return ok_; }
  // Bytes it received, once the client has gone.
  long heard() {
    long total = -1;
    pollfd entry{heard_[0], POLLIN, 0};
    if (::poll(&entry, 1, 10'000) == 1 && ::read(heard_[0], &total, sizeof total) != sizeof total) {
      total = -1;
    }
    return total;
  }

 private:
  [[noreturn]] void serve(uid_t uid, int ready) {
    // Bound by root in root's directory, then listening as uid: the kernel records the
    // listener's credentials at listen().
    const int fd = test_support::bind_unix(path_);
    if (fd < 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0 || ::listen(fd, 4) != 0) {
      _exit(1);
    }
    (void)!::write(ready, "r", 1);
    const int client = ::accept(fd, nullptr, nullptr);
    long total = 0;
    driver_protocol::wire::FrameBytes in{};
    std::size_t have = 0;
    for (;;) {
      const ssize_t got = ::read(client, in.data() + have, in.size() - have);
      if (got <= 0) break;
      total += got;
      have += static_cast<std::size_t>(got);
      if (have < in.size()) continue;
      have = 0;
      std::optional<driver_protocol::wire::Frame> frame = driver_protocol::wire::decode(in);
      if (!frame) break;
      driver_protocol::wire::Frame reply = *frame;
      if (frame->kind == driver_protocol::wire::Kind::kCall) {
        reply.registers.ax = 21;
        reply.data[4] = 0x10;  // identification at 2A00:0010
        reply.data[7] = 0x2A;
      } else {
        const char text[] = "Lark!Line impostor";
        std::memcpy(reply.data.data(), text, sizeof text);
        reply.length = sizeof text;
      }
      const driver_protocol::wire::FrameBytes out = driver_protocol::wire::encode(reply);
      if (::write(client, out.data(), out.size()) != static_cast<ssize_t>(out.size())) break;
    }
    (void)!::write(heard_[1], &total, sizeof total);
    _exit(0);
  }

  std::string path_;
  pid_t pid_ = -1;
  int heard_[2] = {-1, -1};
  bool ok_ = false;
};

TEST(LlSetup, DriverOfAnotherUserIsNoDriver) {
  if (test_support::kWindowsPrograms) {
    GTEST_SKIP() << "wine runs every program as one user";
  }
  if (::getuid() != 0) GTEST_SKIP() << "needs root to listen as another user where root looks";
  StandIn lark(larkline_PATH);  // where LL_Setup looks; no stand-in is started there
  struct Case {
    uid_t listener;
    std::string out;
    bool heard;
  };
  const Case cases[] = {
      {0, "Lark!Line impostor detected\r\n    Lark!Line captured interrupt 0x14\r\n", true},
      {65534, kNotActive, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listener);
    Impostor impostor(lark, c.listener);
    ASSERT_TRUE(impostor.ok());
    EXPECT_EQ(ll_setup(lark, {"C"}).out, c.out);
    EXPECT_EQ(impostor.heard() > 0, c.heard);
  }
}

}  // namespace
