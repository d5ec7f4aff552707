// The local endpoint as the stand-in and its clients use it, the same on every platform:
// a Unix-domain socket on POSIX, a named pipe on Windows.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <span>
#include <string>

#include "os/local_endpoint.h"
#include "os/os.h"
#include "os/private_place.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "tests/support/temp_dir.h"
#endif

// Where the system cannot tell who is at the other end, no peer is taken for this user.
#ifndef PEERS_ARE_KNOWN
#define PEERS_ARE_KNOWN 1
#endif

namespace {

os::Deadline soon() {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
}
os::Deadline in_a_while() {
  return std::chrono::steady_clock::now() + std::chrono::seconds(10);
}

// An endpoint name no other test or run uses.
class FreshEndpoint {
 public:
#ifdef _WIN32
  FreshEndpoint() {
    static int made = 0;
    name_ = "\\\\.\\pipe\\dostools-connection-test-" + std::to_string(::GetCurrentProcessId()) +
            "-" + std::to_string(++made);
  }
#else
  FreshEndpoint() : name_(directory_.file("s")) {}
#endif
  const char* name() const {
    return name_.c_str();
  }

 private:
#ifndef _WIN32
  test_support::TempDir directory_;
#endif
  std::string name_;
};

struct Pair {
  os::Descriptor listener;
  os::Descriptor client;
  os::Descriptor server;
};

// A listener at name with one client connected and accepted.
Pair connected_pair(const char* name) {
  Pair pair;
  const os::Opened listening = os::listen_local(name);
  EXPECT_EQ(listening.error, 0);
  pair.listener = listening.descriptor;
  const os::Opened client = os::connect_local(name);
  EXPECT_EQ(client.error, 0);
  pair.client = client.descriptor;
  const os::Opened server = os::accept_local(pair.listener);
  EXPECT_EQ(server.error, 0);
  pair.server = server.descriptor;
  return pair;
}

TEST(LocalConnection, CarriesBytesBothWaysAndItsPeersUser) {
  const FreshEndpoint endpoint;
  const os::Opened listening = os::listen_local(endpoint.name());
  ASSERT_EQ(listening.error, 0);
  EXPECT_EQ(os::accept_local(listening.descriptor).error, os::kNotReady);

  const os::Opened client = os::connect_local(endpoint.name());
  ASSERT_EQ(client.error, 0);
  const os::Opened server = os::accept_local(listening.descriptor);
  ASSERT_EQ(server.error, 0);
  EXPECT_EQ(os::accept_local(listening.descriptor).error, os::kNotReady);
  EXPECT_EQ(os::peer_is_me(client.descriptor), PEERS_ARE_KNOWN);
  EXPECT_EQ(os::peer_is_me(server.descriptor), PEERS_ARE_KNOWN);

  const std::array<std::uint8_t, 3> hello = {1, 2, 3};
  ASSERT_EQ(os::send_before(client.descriptor, hello, in_a_while()).error, 0);
  std::array<std::uint8_t, 4> got{};
  // Three of four bytes, then silence: the deadline ends the wait.
  const os::Transfer partial = os::receive_before(server.descriptor, got, soon());
  EXPECT_EQ(partial.error, os::kTimedOut);
  EXPECT_EQ(partial.bytes, 3u);
  EXPECT_EQ(got, (std::array<std::uint8_t, 4>{1, 2, 3, 0}));

  const std::array<std::uint8_t, 2> answer = {8, 9};
  ASSERT_EQ(os::send_before(server.descriptor, answer, in_a_while()).error, 0);
  std::array<std::uint8_t, 2> answered{};
  EXPECT_EQ(os::receive_before(client.descriptor, answered, in_a_while()).error, 0);
  EXPECT_EQ(answered, answer);

  ASSERT_EQ(os::send_before(client.descriptor, hello, in_a_while()).error, 0);
  EXPECT_EQ(os::close(client.descriptor).error, 0);
  // Three more, then the peer goes: a short record, with what did arrive.
  std::array<std::uint8_t, 8> rest{};
  const os::Transfer short_read = os::receive_before(server.descriptor, rest, in_a_while());
  EXPECT_EQ(short_read.error, os::kDiskReadError);
  EXPECT_EQ(short_read.bytes, 3u);
  EXPECT_EQ(os::receive_some(server.descriptor, rest).bytes, 0u);

  EXPECT_EQ(os::close(server.descriptor).error, 0);
  EXPECT_EQ(os::close(listening.descriptor).error, 0);
  // With the server and its endpoint gone, no one is found there.
  EXPECT_EQ(os::remove_file(endpoint.name()).error, 0);
  EXPECT_EQ(os::connect_local(endpoint.name()).error, os::kFileNotFound);
}

TEST(LocalConnection, APeerGoneBeforeItReadWhatWasSentIsToldApart) {
  const std::array<std::uint8_t, 3> hello = {1, 2, 3};
  {
    SCOPED_TRACE("gone before the send");
    const FreshEndpoint endpoint;
    const Pair pair = connected_pair(endpoint.name());
    EXPECT_EQ(os::close(pair.server).error, 0);
    EXPECT_EQ(os::send_before(pair.client, hello, in_a_while()).error, os::kHungUp);
    os::close(pair.client);
    os::close(pair.listener);
  }
#ifndef _WIN32
  // A Windows pipe tells no such thing: its client sees either as the end (kDiskReadError).
  for (const bool read_first : {false, true}) {
    SCOPED_TRACE(read_first ? "read, then gone" : "gone with the bytes unread");
    const FreshEndpoint endpoint;
    const Pair pair = connected_pair(endpoint.name());
    ASSERT_EQ(os::send_before(pair.client, hello, in_a_while()).error, 0);
    std::array<std::uint8_t, 3> heard{};
    if (read_first) {
      ASSERT_EQ(os::receive_before(pair.server, heard, in_a_while()).error, 0);
    }
    EXPECT_EQ(os::close(pair.server).error, 0);
    std::array<std::uint8_t, 8> answer{};
    EXPECT_EQ(os::receive_before(pair.client, answer, in_a_while()).error,
              read_first ? os::kDiskReadError : os::kHungUp);
    os::close(pair.client);
    os::close(pair.listener);
  }
#endif
}

TEST(LocalConnection, TheLastAnswerOutlivesTheServersClose) {
  const FreshEndpoint endpoint;
  const Pair pair = connected_pair(endpoint.name());
  const std::array<std::uint8_t, 284> frame{42};
  const std::array<std::uint8_t, 284> second{43};
  // Neither write waits for the reader.
  ASSERT_EQ(os::send_before(pair.server, frame, in_a_while()).error, 0);
  ASSERT_EQ(os::send_before(pair.server, second, in_a_while()).error, 0);
  EXPECT_EQ(os::close(pair.server).error, 0);
  std::array<std::uint8_t, 284> got{};
  EXPECT_EQ(os::receive_before(pair.client, got, in_a_while()).error, 0);
  EXPECT_EQ(got, frame);
  EXPECT_EQ(os::receive_before(pair.client, got, in_a_while()).error, 0);
  EXPECT_EQ(got, second);
  std::array<std::uint8_t, 1> more{};
  const os::Transfer after = os::receive_before(pair.client, more, in_a_while());
  EXPECT_EQ(after.error, os::kDiskReadError);
  EXPECT_EQ(after.bytes, 0u);
  // Writing to a peer that has gone fails rather than waits.
  EXPECT_NE(os::send_before(pair.client, more, in_a_while()).error, 0);
  os::close(pair.client);
  os::close(pair.listener);
}

TEST(LocalConnection, ConnectingWhereNoOneListensIsFileNotFound) {
  const FreshEndpoint endpoint;
  EXPECT_EQ(os::connect_local(endpoint.name()).error, os::kFileNotFound);
}

TEST(LocalConnection, WaitForTellsWhatIsReady) {
  const FreshEndpoint endpoint;
  const Pair pair = connected_pair(endpoint.name());
  os::Watch watches[] = {
      {.descriptor = pair.listener, .want_read = true},
      {.descriptor = pair.server, .want_read = true},
      {.descriptor = pair.client, .want_write = true},
  };
  ASSERT_EQ(os::wait_for(watches, 0).error, 0);
  EXPECT_FALSE(watches[0].readable);
  EXPECT_FALSE(watches[1].readable);
  EXPECT_TRUE(watches[2].writable);

  // Nothing comes: the wait ends all the same, with nothing ready.
  ASSERT_EQ(os::wait_for(std::span(watches, 2), 20).error, 0);
  EXPECT_FALSE(watches[0].readable);
  EXPECT_FALSE(watches[1].readable);

  const std::array<std::uint8_t, 1> byte = {7};
  ASSERT_EQ(os::send_before(pair.client, byte, in_a_while()).error, 0);
  const os::Opened second = os::connect_local(endpoint.name());
  ASSERT_EQ(second.error, 0);
  // Each wait returns once something is ready; both are, soon.
  for (int i = 0; i < 100 && !(watches[0].readable && watches[1].readable); ++i) {
    ASSERT_EQ(os::wait_for(watches, 1000).error, 0);
  }
  EXPECT_TRUE(watches[0].readable);  // a connection waits
  EXPECT_TRUE(watches[1].readable);  // a byte waits

  // Once taken, nothing is ready again; a hang-up reads as ready.
  std::array<std::uint8_t, 1> got{};
  EXPECT_EQ(os::receive_some(pair.server, got).bytes, 1u);
  const os::Opened accepted = os::accept_local(pair.listener);
  ASSERT_EQ(accepted.error, 0);
  ASSERT_EQ(os::wait_for(std::span(watches, 2), 0).error, 0);
  EXPECT_FALSE(watches[0].readable);
  EXPECT_FALSE(watches[1].readable);
  os::close(pair.client);
  ASSERT_EQ(os::wait_for(std::span(watches + 1, 1), 10000).error, 0);
  EXPECT_TRUE(watches[1].readable);
  EXPECT_EQ(os::receive_some(pair.server, got).bytes, 0u);

  for (const os::Descriptor d :
       {accepted.descriptor, second.descriptor, pair.server, pair.listener}) {
    EXPECT_EQ(os::close(d).error, 0);
  }
}

}  // namespace
