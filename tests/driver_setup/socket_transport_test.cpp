// LL_Setup's transport over the protocol's client: what a call and a memory read send, what
// they take back, and what they give when no driver answers.
#include "driver_setup/socket_transport.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

namespace {

using driver_protocol::Registers;
using driver_setup::SocketTransport;

// Checks SocketTransport over a real local socket pair, with no server and no second thread. Peer
// queues its whole answer in the socket before the transport sends anything, so the transport
// finds its replies waiting and then the end of the stream. What the transport sent is read back
// afterwards with heard, which must wait until the transport has closed its end.
std::string bytes_of(const driver_protocol::wire::Frame& frame) {
  const driver_protocol::wire::FrameBytes bytes = driver_protocol::wire::encode(frame);
  return std::string(bytes.begin(), bytes.end());
}

// The data has to fit frame.data, as the copy does not check the length.
driver_protocol::wire::Frame with_data(driver_protocol::wire::Kind kind, const std::string& data) {
  driver_protocol::wire::Frame frame;
  frame.kind = kind;
  frame.length = static_cast<std::uint16_t>(data.size());
  std::copy(data.begin(), data.end(), frame.data.begin());
  return frame;
}

// A connection whose peer has said all it will say (then shut its sending side).
struct Peer {
  // Shutting the sending side makes a read past the queued bytes end at once instead of waiting.
  // The other direction stays open, so the transport can still send its requests.
  explicit Peer(const std::string& says) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    transport_end = ends[0];
    fd = ends[1];
    if (::write(fd, says.data(), says.size()) != static_cast<ssize_t>(says.size())) return;
    ::shutdown(fd, SHUT_WR);
  }
  ~Peer() {
    if (fd >= 0) ::close(fd);
  }
  // The frames the transport sent, once it has closed its end.
  std::vector<driver_protocol::wire::Frame> heard() const {
    std::vector<driver_protocol::wire::Frame> frames;
    driver_protocol::wire::FrameBytes bytes;
    while (::read(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
      if (const std::optional<driver_protocol::wire::Frame> frame =
              driver_protocol::wire::decode(bytes))
        frames.push_back(*frame);
    }
    return frames;
  }
  int fd = -1;
  // Not closed by Peer: each test hands it to an os::Descriptor.
  int transport_end = -1;
};

TEST(SocketTransport, SendsTheCallAndTakesBackNoMoreThanWasAsked) {
  driver_protocol::wire::Frame reply = with_data(driver_protocol::wire::Kind::kCall, "ABCDE");
  // The values all differ, so two registers swapped on the way would show.
  reply.registers = {21, 1, 2, 3, 4, 5, 6, 7};
  const Peer peer(bytes_of(reply) +
                  bytes_of(with_data(driver_protocol::wire::Kind::kReadMemory, "0123456789")));
  {
    // The inner block destroys the transport and so closes its end, which heard below depends on.
    SocketTransport transport{os::Descriptor(peer.transport_end)};
    std::array<std::uint8_t, 3> buffer = {'x', 'y', 'z'};
    EXPECT_EQ(transport.call({.ax = 0x1B00, .cx = 3}, buffer), reply.registers);
    // The reply holds five bytes, but only the three that fit the buffer are taken.
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 3>{'A', 'B', 'C'}));
    EXPECT_EQ(transport.read_driver_memory({0x2A00, 0x0010}, 4), "0123");
  }
  const std::vector<driver_protocol::wire::Frame> heard = peer.heard();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].kind, driver_protocol::wire::Kind::kCall);
  EXPECT_EQ(heard[0].registers, (Registers{.ax = 0x1B00, .cx = 3}));
  EXPECT_EQ(heard[0].length, 3);
  // The buffer's contents travel with the request, not just its size.
  EXPECT_EQ(std::string(heard[0].data.begin(), heard[0].data.begin() + 3), "xyz");
  EXPECT_EQ(heard[1].kind, driver_protocol::wire::Kind::kReadMemory);
  EXPECT_EQ(heard[1].where, (driver_protocol::FarPointer{0x2A00, 0x0010}));
  EXPECT_EQ(heard[1].length, 4);
}

TEST(SocketTransport, NoAnswerIsNoDriverAndNoMemory) {
  const Peer silent("");
  SocketTransport transport{os::Descriptor(silent.transport_end)};
  // Nonzero bytes, so that clearing the buffer on failure would be noticed.
  std::array<std::uint8_t, 2> buffer = {7, 7};
  EXPECT_EQ(transport.call({.ax = 0xC002}, buffer), (Registers{.ax = driver_protocol::kNoDriver}));
  EXPECT_EQ(buffer, (std::array<std::uint8_t, 2>{7, 7}));
  EXPECT_EQ(transport.read_driver_memory({0x2A00, 0x0010}, 4), "");
}

}  // namespace
