// The built larkline as scripts and LL_Setup meet it: resident start, status, stop,
// signals, its endpoint's safety checks, and clients that misbehave.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver_setup/wire.h"
#include "tests/larkline/raw_client.h"
#include "tests/support/run_program.h"
#include "tests/support/stand_in.h"
#include "tests/support/temp_dir.h"

namespace {

using larkline_test::call_frame;
using larkline_test::RawClient;
using test_support::RunResult;
using test_support::StandIn;

constexpr uid_t kNobody = 65534;
const std::string kDetectedAndCaptured =
    "Lark!Line stand-in 1.0 detected\r\n    Lark!Line captured interrupt 0x14\r\n";

RunResult ll_setup(std::vector<std::string> args, std::optional<uid_t> uid = std::nullopt) {
  test_support::RunOptions options;
  options.args = std::move(args);
  options.uid = uid;
  return test_support::run_program(LL_Setup_PATH, options);
}

std::string own_endpoint() {
  return test_support::endpoint_path(::getuid());
}

TEST(Larkline, OneResidentAtATime) {
  StandIn lark(larkline_PATH);
  ASSERT_EQ(lark.start({"--refuse-remove"}).exit_status, 0);
  const RunResult second = lark.start({});
  EXPECT_EQ(second.exit_status, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(ll_setup({"R"}).out,
            "Lark!Line stand-in 1.0 detected\r\n    Lark!Line not removed from memory!\r\n");
}

TEST(Larkline, StopUnloadsWhateverItsOptions) {
  StandIn lark(larkline_PATH);
  ASSERT_EQ(lark.start({"--refuse-remove", "--no-info"}).exit_status, 0);
  EXPECT_EQ(lark.stop().exit_status, 0);
  EXPECT_FALSE(test_support::file_exists(own_endpoint()));
  const RunResult status = lark.status();
  EXPECT_EQ(status.exit_status, 1);
  EXPECT_EQ(status.out, "");
  EXPECT_EQ(lark.stop().exit_status, 1);
}

TEST(Larkline, SocketLeftByAKilledStandInIsReplaced) {
  StandIn lark(larkline_PATH);
  ::mkdir(test_support::endpoint_directory(::getuid()).c_str(), 0700);
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, own_endpoint().c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the socket file stays, with no one behind it
  }
  EXPECT_EQ(lark.start({}).exit_status, 0);
  EXPECT_EQ(ll_setup({"C"}).out, kDetectedAndCaptured);
}

TEST(Larkline, UnsafeEndpointDirectoryRefusesToStart) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to give the directory to another user";
  StandIn lark(larkline_PATH);
  const std::string directory = test_support::endpoint_directory(::getuid());
  test_support::TempDir elsewhere;  // private, but reached through a link
  struct Case {
    const char* name;
    void (*prepare)(const std::string& directory, const std::string& elsewhere);
  };
  const Case cases[] = {
      {"others may enter",
       [](const std::string& d, const std::string&) {
         ::mkdir(d.c_str(), 0700), ::chmod(d.c_str(), 0711);
       }},
      {"group may read",
       [](const std::string& d, const std::string&) {
         ::mkdir(d.c_str(), 0700), ::chmod(d.c_str(), 0740);
       }},
      {"another user's",
       [](const std::string& d, const std::string&) {
         ::mkdir(d.c_str(), 0700), (void)!::chown(d.c_str(), kNobody, kNobody);
       }},
      {"a link to a private directory",
       [](const std::string& d, const std::string& e) { (void)!::symlink(e.c_str(), d.c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::rmdir(directory.c_str());
    ::unlink(directory.c_str());
    c.prepare(directory, elsewhere.path());
    const RunResult start = lark.start({});
    EXPECT_EQ(start.exit_status, 1);
    EXPECT_FALSE(test_support::file_exists(own_endpoint()));
    EXPECT_FALSE(test_support::file_exists(elsewhere.file("driver.sock")));
    ::unlink(directory.c_str());
    (void)!::chown(directory.c_str(), 0, 0);
    ::rmdir(directory.c_str());
  }
  EXPECT_EQ(lark.start({}).exit_status, 0);  // a fresh directory is made as it should be
  struct stat info {};
  ASSERT_EQ(::lstat(directory.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST(Larkline, MisbehavingClientsDoNotHoldOthersUp) {
  test_support::TempDir dir;
  StandIn lark(larkline_PATH);
  ASSERT_EQ(lark.start({"--log", dir.file("requests.log")}).exit_status, 0);
  const std::string path = own_endpoint();

  RawClient silent(path);
  RawClient half(path);
  const wire::FrameBytes frame = wire::encode(call_frame({.ax = 0xC002}));
  ASSERT_TRUE(half.send(frame.data(), frame.size() / 2));
  RawClient vanishing(path);
  ASSERT_TRUE(vanishing.send(frame.data(), 100));
  vanishing.hang_up();
  RawClient garbled(path);
  const std::string garbage(wire::kFrameSize, 'G');
  ASSERT_TRUE(garbled.send(garbage.data(), garbage.size()));
  const RawClient::Heard answer = garbled.receive(wire::kFrameSize);
  EXPECT_TRUE(answer.closed);
  EXPECT_EQ(answer.bytes, "");
  std::vector<std::unique_ptr<RawClient>> crowd;
  for (int i = 0; i < 40; ++i) crowd.push_back(std::make_unique<RawClient>(path));
  // The newest is served once the stand-in has taken in the whole crowd: a full house
  // makes room by dropping the longest idle, never by turning the newcomer away.
  RawClient newest(path);
  wire::Frame status;
  status.kind = wire::Kind::kStatus;
  EXPECT_TRUE(newest.exchange(status));

  const RunResult run = ll_setup({"C"});
  EXPECT_EQ(run.out, kDetectedAndCaptured);
  EXPECT_EQ(lark.status().exit_status, 0);
  EXPECT_EQ(test_support::read_file(dir.file("requests.log")),
            "AX=1B00 BX=0000 CX=0015 DX=0000\nAX=C002 BX=0000 CX=0000 DX=0000\n");
}

TEST(Larkline, OddRequestsAreAnsweredAndLoggedWithoutHarm) {
  test_support::TempDir dir;
  StandIn lark(larkline_PATH);
  ASSERT_EQ(lark.start({"--log", dir.file("requests.log")}).exit_status, 0);
  RawClient client(own_endpoint());
  ASSERT_TRUE(client.connected());

  const driver_setup::DriverRequest unknown{0x1234, 0x5678, 0x9ABC, 0xDEF0, 1, 2, 3, 4};
  const std::optional<wire::Frame> echoed = client.exchange(call_frame(unknown));
  ASSERT_TRUE(echoed);
  EXPECT_EQ(wire::record_of<driver_setup::Reply>(echoed->registers),
            (driver_setup::Reply{0x1234, 0x5678, 0x9ABC, 0xDEF0, 1, 2, 3, 4}));

  // The information request with no buffer at all transfers nothing.
  const std::optional<wire::Frame> no_buffer =
      client.exchange(call_frame({.ax = 0x1B00, .cx = 21}));
  ASSERT_TRUE(no_buffer);
  EXPECT_EQ(no_buffer->registers[0], 0);
  EXPECT_EQ(no_buffer->length, 0);

  wire::Frame read;
  read.kind = wire::Kind::kReadMemory;
  read.where = {0xFFFF, 0xFFFF};
  read.length = 256;
  const std::optional<wire::Frame> nothing = client.exchange(read);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->length, 0);

  EXPECT_EQ(ll_setup({"L1=1200", "S2=2048,4096"}).exit_status, 0);
  EXPECT_EQ(lark.status().out,
            "interrupt 14h: not captured\n"
            "identification on init: on\n"
            "COM1: locked at 1200 baud (divisor 96), RX 1024 bytes, TX 1024 bytes\n"
            "COM2: default baud rate table, RX 2048 bytes, TX 4096 bytes\n");
  EXPECT_EQ(test_support::read_file(dir.file("requests.log")),
            "AX=1234 BX=5678 CX=9ABC DX=DEF0\n"
            "AX=1B00 BX=0000 CX=0015 DX=0000\n"
            "AX=1B00 BX=0000 CX=0015 DX=0000\n"
            "AX=C003 BX=0000 CX=0060 DX=0000\n"
            "AX=C005 BX=0FFF CX=07FF DX=0001\n");
}

TEST(Larkline, LogNamedRelativeToWhereItStarted) {
  test_support::TempDir dir;
  StandIn lark(larkline_PATH);
  test_support::RunOptions options;
  options.args = {"--log", "requests.log"};
  options.cwd = dir.path();
  ASSERT_EQ(test_support::run_program(larkline_PATH, options).exit_status, 0);
  EXPECT_EQ(ll_setup({"I"}).exit_status, 0);
  EXPECT_EQ(test_support::read_file(dir.file("requests.log")),
            "AX=1B00 BX=0000 CX=0015 DX=0000\nAX=C004 BX=0000 CX=0000 DX=0000\n");
}

TEST(Larkline, TerminationSignalsUnloadItCleanly) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    StandIn lark(larkline_PATH);
    test_support::RunOptions options;
    options.args = {"--foreground"};
    test_support::Running running = test_support::start_program(larkline_PATH, options);
    bool answering = false;
    for (int tries = 0; tries < 250 && !answering; ++tries) {
      answering = lark.status().exit_status == 0;
      if (!answering) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(answering);
    ::kill(running.pid, signal);
    const RunResult ended = test_support::finish_program(running);
    EXPECT_EQ(ended.exit_status, 0);
    EXPECT_EQ(ended.out, "larkline: resident at " + own_endpoint() + "\n");
    EXPECT_FALSE(test_support::file_exists(own_endpoint()));
  }
}

TEST(Larkline, ClientOfAnotherUserIsDroppedUnheard) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run the stand-in as another user";
  test_support::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  StandIn lark(larkline_PATH, kNobody);
  ASSERT_EQ(lark.start({"--log", dir.file("requests.log")}).exit_status, 0);

  RawClient root(test_support::endpoint_path(kNobody));  // root may enter the directory
  ASSERT_TRUE(root.connected());
  const wire::FrameBytes capture = wire::encode(call_frame({.ax = 0xC002}));
  // Dropped at accept: the send may already find the connection gone, or land unheard.
  root.send(capture.data(), capture.size());
  const RawClient::Heard heard = root.receive(wire::kFrameSize);
  EXPECT_TRUE(heard.closed);
  EXPECT_EQ(heard.bytes, "");
  EXPECT_EQ(lark.status().out.substr(0, 28), "interrupt 14h: not captured\n");
  EXPECT_EQ(test_support::read_file(dir.file("requests.log")), "");

  // Its own user is served at its own endpoint.
  EXPECT_EQ(ll_setup({"C"}, kNobody).out, kDetectedAndCaptured);
  EXPECT_EQ(lark.status().out.substr(0, 24), "interrupt 14h: captured\n");
}

}  // namespace
