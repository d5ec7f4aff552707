/*
 * Tries the local socket calls on real files in a temporary directory: the check that a directory
 * is this user's alone, a connection from listening to the loss of its peer, and a wait on several
 * descriptors at once. An error of 0 means success, and set-up results are asserted before their
 * descriptors are used. One thread plays both ends, which works because a connect completes once
 * the listener has queued it, before anyone accepts.
 */
#include "common/local_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>

#include "tests/support/temp_dir.h"

namespace {

using test_support::TempDir;

// A point in time, not a length of time, so each call needs a new one: a deadline kept from an
// earlier step could already have passed.
os::Deadline soon() {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
}

TEST(LocalSocket, PrivateDirectoryIsARealDirectoryOfThisUserAlone) {
  TempDir dir;
  const std::string own = dir.file("own");
  ASSERT_EQ(os::make_private_directory(own.c_str()).error, 0);
  EXPECT_EQ(os::make_private_directory(own.c_str()).error, 0);  // already there
  struct Case {
    const char* name;
    std::string path;
    bool is_private;
  };
  ::mkdir(dir.file("shared").c_str(), 0700);
  ::chmod(dir.file("shared").c_str(), 0701);
  ::symlink(own.c_str(), dir.file("link").c_str());
  test_support::write_file(dir.file("file"), "");
  ::chmod(dir.file("file").c_str(), 0600);
  // Each refused path fails for one reason. Mode 0701 differs from a private directory only in the
  // bit that lets others enter, and chmod sets it whatever the umask is. The link's target would
  // pass, so the link itself has to be looked at. The file is closed to others, so only its kind
  // rules it out.
  const Case cases[] = {
      {"made private", own, true},
      {"others may enter", dir.file("shared"), false},
      {"a link to a private directory", dir.file("link"), false},
      {"a file", dir.file("file"), false},
      {"missing", dir.file("missing"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(os::is_private_directory(c.path.c_str()), c.is_private);
  }
}

// Where the system cannot tell who is at the other end, no peer is taken for this user.
#ifndef PEERS_ARE_KNOWN
#define PEERS_ARE_KNOWN 1
#endif

TEST(LocalSocket, ConnectionCarriesBytesAndItsPeersUser) {
  TempDir dir;
  const std::string path = dir.file("s");
  const os::Opened listening = os::listen_local(path.c_str());
  ASSERT_EQ(listening.error, 0);
  const os::Descriptor listener = listening.descriptor;
  EXPECT_TRUE(os::is_socket_file(path.c_str()));
  // With no connection queued the accept returns at once instead of waiting, so a caller can go on
  // with other work.
  EXPECT_EQ(os::accept_local(listener).error, os::kNotReady);

  const os::Opened client = os::connect_local(path.c_str());
  ASSERT_EQ(client.error, 0);
  const os::Opened server = os::accept_local(listener);
  ASSERT_EQ(server.error, 0);
  // Asked from both ends, since either side may need to know who it is talking to. Unless the
  // build sets PEERS_ARE_KNOWN to 0, both must say yes, as one process holds the two ends.
  EXPECT_EQ(os::peer_is_me(client.descriptor), PEERS_ARE_KNOWN);
  EXPECT_EQ(os::peer_is_me(server.descriptor), PEERS_ARE_KNOWN);

  const std::array<std::uint8_t, 3> hello = {1, 2, 3};
  ASSERT_EQ(os::send_before(client.descriptor, hello, soon()).error, 0);
  // One byte more than is sent, so the receive cannot be satisfied and has to run into its
  // deadline.
  std::array<std::uint8_t, 4> got{};
  // Three of four bytes, then silence: the deadline ends the wait.
  const os::Transfer partial = os::receive_before(server.descriptor, got, soon());
  EXPECT_EQ(partial.error, os::kTimedOut);
  // The bytes that did arrive are counted and are gone from the stream: the next receive begins
  // with the second hello.
  EXPECT_EQ(partial.bytes, 3u);
  ASSERT_EQ(os::send_before(client.descriptor, hello, soon()).error, 0);
  os::close(client.descriptor);
  // Three more, then the peer goes: a short record.
  std::array<std::uint8_t, 8> rest{};
  // What was sent before the close still arrives. The stream then ends five bytes short of the
  // eight asked for, which is a read error and not a timeout, because waiting longer could bring
  // nothing.
  const os::Transfer short_read = os::receive_before(server.descriptor, rest, soon());
  EXPECT_EQ(short_read.error, os::kDiskReadError);
  EXPECT_EQ(short_read.bytes, 3u);

  os::close(server.descriptor);
  os::close(listener);
  EXPECT_NE(os::connect_local(path.c_str()).error, 0);  // a socket file with no one behind it
  // Closing the listener leaves its socket file behind. Only once the file is removed does a
  // connect report kFileNotFound.
  EXPECT_EQ(os::remove_file(path.c_str()).error, 0);
  EXPECT_EQ(os::connect_local(path.c_str()).error, os::kFileNotFound);
}

TEST(LocalSocket, WaitForTellsWhatIsReady) {
  TempDir dir;
  const std::string path = dir.file("s");
  const os::Opened listening = os::listen_local(path.c_str());
  ASSERT_EQ(listening.error, 0);
  const os::Opened client = os::connect_local(path.c_str());
  ASSERT_EQ(client.error, 0);
  const os::Opened server = os::accept_local(listening.descriptor);
  ASSERT_EQ(server.error, 0);
  // The checks below go by position: 0 is the listener, 1 the server's end, 2 the client's. The
  // same array serves both waits, so the second must set the flags anew.
  os::Watch watches[] = {
      {.descriptor = listening.descriptor, .want_read = true},
      {.descriptor = server.descriptor, .want_read = true},
      {.descriptor = client.descriptor, .want_write = true},
  };
  ASSERT_EQ(os::wait_for(watches, 0).error, 0);
  EXPECT_FALSE(watches[0].readable);
  EXPECT_FALSE(watches[1].readable);
  EXPECT_TRUE(watches[2].writable);

  const std::array<std::uint8_t, 1> byte = {7};
  ASSERT_EQ(os::send_before(client.descriptor, byte, soon()).error, 0);
  const os::Opened second = os::connect_local(path.c_str());
  ASSERT_EQ(second.error, 0);
  // The client's end is still writable, so this wait can end at once whatever its limit. The byte
  // and the second connection are queued already, since both calls have returned, and must show in
  // the same pass.
  ASSERT_EQ(os::wait_for(watches, 1000).error, 0);
  EXPECT_TRUE(watches[0].readable);  // a connection waits
  EXPECT_TRUE(watches[1].readable);  // a byte waits

  for (const os::Descriptor d :
       {second.descriptor, server.descriptor, client.descriptor, listening.descriptor}) {
    EXPECT_EQ(os::close(d).error, 0);
  }
}

}  // namespace
