// The protocol's client against a peer whose bytes the test writes: what counts as an
// answer, how long it waits for one, and when a frame goes again on a fresh connection.
#include "driver_protocol/client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pipes_and_sockets.h"
#include "tests/support/temp_dir.h"

namespace {

using driver_protocol::Client;
using driver_protocol::Endpoint;

// The peer end of a connection whose other end a client owns.
struct Peer {
  Peer() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
      transport_end = ends[0];
      fd = ends[1];
    }
  }
  ~Peer() {
    if (fd >= 0) ::close(fd);
  }
  void say(const std::string& bytes) const {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int fd = -1;
  int transport_end = -1;
};

std::string bytes_of(const driver_protocol::wire::Frame& frame) {
  const driver_protocol::wire::FrameBytes bytes = driver_protocol::wire::encode(frame);
  return std::string(bytes.begin(), bytes.end());
}

driver_protocol::wire::Frame reply_frame(driver_protocol::wire::Kind kind, std::uint16_t ax) {
  driver_protocol::wire::Frame frame;
  frame.kind = kind;
  frame.registers.ax = ax;
  return frame;
}

// AX of the answer to a capture call; none when there is no answer.
std::optional<std::uint16_t> capture_answer(Client& client) {
  driver_protocol::wire::Frame capture;
  capture.registers.ax = 0xC002;
  const std::optional<driver_protocol::wire::Frame> reply = client.exchange(capture);
  if (!reply) return std::nullopt;
  return reply->registers.ax;
}

TEST(Client, OnlyAWholeFrameOfTheKindAskedIsAnAnswer) {
  const std::string good = bytes_of(reply_frame(driver_protocol::wire::Kind::kCall, 0x1234));
  std::string bad_magic = good;
  bad_magic[0] = 'X';
  struct Case {
    const char* name;
    std::string peer_says;            // then it stops sending
    std::optional<std::uint16_t> ax;  // of the capture request's reply
  };
  const Case cases[] = {
      {"a call answered as a call", good, 0x1234},
      {"a call answered as a memory read",
       bytes_of(reply_frame(driver_protocol::wire::Kind::kReadMemory, 0x1234)), std::nullopt},
      {"a call answered as a status",
       bytes_of(reply_frame(driver_protocol::wire::Kind::kStatus, 0x1234)), std::nullopt},
      {"not a frame", bad_magic, std::nullopt},
      {"cut short", good.substr(0, good.size() - 1), std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer;
    peer.say(c.peer_says);
    ::shutdown(peer.fd, SHUT_WR);
    Client client{os::Descriptor(peer.transport_end)};
    EXPECT_EQ(capture_answer(client), c.ax);
  }
}

std::chrono::milliseconds behind{0};
std::chrono::steady_clock::time_point behind_now() {
  return std::chrono::steady_clock::now() - behind;
}

TEST(Client, WaitsFiveSecondsForAnAnswer) {
  // A clock 4.9 s behind, as if the run had waited that long already: a peer that never
  // answers is given up on 0.1 s later, not sooner and not 5 s later.
  behind = std::chrono::milliseconds(4900);
  Peer silent;
  Client client{os::Descriptor(silent.transport_end), &behind_now};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(capture_answer(client), std::nullopt);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(95));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));
}

// A driver of the test's own at a real endpoint. It answers the first frame on the first
// connection (AX plus one), then deals with that connection as the case says, and answers on
// a second connection if one comes. It keeps the AX of every frame it read.
enum class Then {
  kHangsUpBeforeTheNextFrame,         // as the stand-in drops a connection left idle
  kHangsUpOnTheNextFrameUnread,       // the frame came, but was not read
  kHangsUpOnTheNextFrameUnreadTwice,  // and the same on the fresh connection
  kReadsTheNextFrameAndHangsUp,       // read, perhaps carried out, never answered
};

class ScriptedDriver {
 public:
  ScriptedDriver() {
    listener_ = test_support::listen_unix(endpoint_.socket_path, 8);
    if (listener_ < 0) ADD_FAILURE() << "cannot listen at " << endpoint_.socket_path;
  }
  ~ScriptedDriver() {
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }

  void start(Then then) {
    thread_ = std::thread([this, then] { play(then); });
  }
  // Once the first connection is closed, for kHangsUpBeforeTheNextFrame.
  void wait_for_hang_up() { hung_up_.get_future().wait(); }
  // Connections made to it in all, once its script has run.
  int connections() {
    thread_.join();
    const int flags = ::fcntl(listener_, F_GETFL);
    ::fcntl(listener_, F_SETFL, flags | O_NONBLOCK);
    int waiting = 0;
    for (int c; (c = ::accept(listener_, nullptr, nullptr)) >= 0; ++waiting) ::close(c);
    return accepted_ + waiting;
  }
  const std::vector<std::uint16_t>& read_ax() const { return read_ax_; }
  const Endpoint& endpoint() const { return endpoint_; }

 private:
  // The next connection; -1 when none comes (a client that gave up), so no case hangs.
  int accept_one() {
    pollfd entry{listener_, POLLIN, 0};
    if (::poll(&entry, 1, 10'000) != 1) return -1;
    ++accepted_;
    return ::accept(listener_, nullptr, nullptr);
  }
  bool read_frame(int connection) {
    driver_protocol::wire::FrameBytes bytes{};
    if (::recv(connection, bytes.data(), bytes.size(), MSG_WAITALL) !=
        static_cast<ssize_t>(bytes.size())) {
      return false;
    }
    const std::optional<driver_protocol::wire::Frame> frame = driver_protocol::wire::decode(bytes);
    if (!frame) return false;
    read_ax_.push_back(frame->registers.ax);
    last_ = *frame;
    return true;
  }
  void answer(int connection) {
    driver_protocol::wire::Frame reply = last_;
    ++reply.registers.ax;
    const driver_protocol::wire::FrameBytes bytes = driver_protocol::wire::encode(reply);
    (void)!::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  static void wait_for_frame(int connection) {
    pollfd entry{connection, POLLIN, 0};
    ::poll(&entry, 1, 10'000);
  }
  void play(Then then) {
    const int first = accept_one();
    if (read_frame(first)) answer(first);
    switch (then) {
      case Then::kHangsUpBeforeTheNextFrame:
        ::close(first);
        hung_up_.set_value();
        break;
      case Then::kHangsUpOnTheNextFrameUnread:
      case Then::kHangsUpOnTheNextFrameUnreadTwice:
        wait_for_frame(first);
        ::close(first);
        break;
      case Then::kReadsTheNextFrameAndHangsUp:
        read_frame(first);
        ::close(first);
        return;
    }
    const int second = accept_one();
    if (second < 0) return;
    if (then == Then::kHangsUpOnTheNextFrameUnreadTwice) {
      wait_for_frame(second);
    } else if (read_frame(second)) {
      answer(second);
    }
    ::close(second);
  }

  test_support::TempDir dir_;
  const Endpoint endpoint_{dir_.path(), dir_.file("driver.sock")};
  int listener_ = -1;
  std::thread thread_;
  std::promise<void> hung_up_;
  int accepted_ = 0;
  std::vector<std::uint16_t> read_ax_;
  driver_protocol::wire::Frame last_;
};

std::optional<std::uint16_t> answer_to(Client& client, std::uint16_t ax) {
  driver_protocol::wire::Frame call;
  call.registers.ax = ax;
  const std::optional<driver_protocol::wire::Frame> reply = client.exchange(call);
  if (!reply) return std::nullopt;
  return reply->registers.ax;
}

TEST(Client, FrameTheDriverHungUpOnUnreadGoesOnceMoreOnAFreshConnection) {
  struct Case {
    const char* name;
    Then then;
    std::optional<std::uint16_t> second_answer;
    std::vector<std::uint16_t> driver_read;  // AX of each frame the driver read
    int connections;
  };
  const Case cases[] = {
      {"hung up on while idle", Then::kHangsUpBeforeTheNextFrame, 0x1C01, {0x1B00, 0x1C00}, 2},
      {"hung up on with the frame unread",
       Then::kHangsUpOnTheNextFrameUnread,
       0x1C01,
       {0x1B00, 0x1C00},
       2},
      {"hung up on with the frame unread, twice",
       Then::kHangsUpOnTheNextFrameUnreadTwice,
       std::nullopt,
       {0x1B00},
       2},
      {"hung up on after the frame was read",
       Then::kReadsTheNextFrameAndHangsUp,
       std::nullopt,
       {0x1B00, 0x1C00},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDriver driver;
    driver.start(c.then);
    Client client(driver.endpoint());
    EXPECT_EQ(answer_to(client, 0x1B00), 0x1B01);
    if (c.then == Then::kHangsUpBeforeTheNextFrame) driver.wait_for_hang_up();
    EXPECT_EQ(answer_to(client, 0x1C00), c.second_answer);
    EXPECT_EQ(driver.connections(), c.connections);
    EXPECT_EQ(driver.read_ax(), c.driver_read);
  }
}

// The endpoint is chosen once, by the program's main; the directory can change before the
// client connects. One no longer this user's alone is refused there too: the client does not
// even connect, so whoever listens in it hears nothing.
void expect_not_connected_once(void (*spoil)(const std::string& directory,
                                             const std::string& elsewhere)) {
  test_support::TempDir dir;
  const Endpoint endpoint{dir.file("larkline"), dir.file("larkline") + "/driver.sock"};
  ASSERT_EQ(::mkdir(endpoint.directory.c_str(), 0700), 0);
  const int listener = test_support::listen_unix(endpoint.socket_path);
  ASSERT_GE(listener, 0);
  Client client(endpoint);
  spoil(endpoint.directory, dir.file("elsewhere"));
  EXPECT_EQ(answer_to(client, 0x1B00), std::nullopt);
  ::fcntl(listener, F_SETFL, O_NONBLOCK);
  const int heard = ::accept(listener, nullptr, nullptr);
  EXPECT_LT(heard, 0) << "the client connected";
  if (heard >= 0) ::close(heard);
  ::close(listener);
}

TEST(Client, EndpointDirectoryMadeUnsafeAfterItWasChosenIsNotConnectedTo) {
  struct Case {
    const char* name;
    void (*spoil)(const std::string& directory, const std::string& elsewhere);
  };
  const Case cases[] = {
      {"others may enter it",
       [](const std::string& directory, const std::string&) {
         ASSERT_EQ(::chmod(directory.c_str(), 0755), 0);
       }},
      {"its group may write in it",
       [](const std::string& directory, const std::string&) {
         ASSERT_EQ(::chmod(directory.c_str(), 0770), 0);
       }},
      {"a link to it in its place",
       [](const std::string& directory, const std::string& elsewhere) {
         ASSERT_EQ(::rename(directory.c_str(), elsewhere.c_str()), 0);
         ASSERT_EQ(::symlink(elsewhere.c_str(), directory.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_not_connected_once(c.spoil);
  }
}

TEST(Client, EndpointDirectoryGivenToAnotherUserAfterItWasChosenIsNotConnectedTo) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
  expect_not_connected_once([](const std::string& directory, const std::string&) {
    ASSERT_EQ(::chown(directory.c_str(), 65534, 65534), 0);
  });
}

}  // namespace
