// The protocol's client against a peer whose bytes the test writes: what counts as an
// answer, and how long it waits for one.
#include "driver_protocol/client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

using driver_protocol::Client;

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
      {"a call answered as a memory read", bytes_of(reply_frame(driver_protocol::wire::Kind::kReadMemory, 0x1234)),
       std::nullopt},
      {"a call answered as a status", bytes_of(reply_frame(driver_protocol::wire::Kind::kStatus, 0x1234)),
       std::nullopt},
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

}  // namespace
