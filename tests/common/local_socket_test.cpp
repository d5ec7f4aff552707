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

TEST(LocalSocket, ConnectionCarriesBytesAndItsPeersUser) {
  TempDir dir;
  const std::string path = dir.file("s");
  const os::Result listening = os::listen_local(path.c_str());
  ASSERT_EQ(listening.error, 0);
  const int listen_fd = static_cast<int>(listening.value);
  EXPECT_TRUE(os::is_socket_file(path.c_str()));
  EXPECT_EQ(os::accept_local(listen_fd).error, os::kNotReady);

  const os::Result client = os::connect_local(path.c_str());
  ASSERT_EQ(client.error, 0);
  const os::Result server = os::accept_local(listen_fd);
  ASSERT_EQ(server.error, 0);
  const int client_fd = static_cast<int>(client.value);
  const int server_fd = static_cast<int>(server.value);
  EXPECT_EQ(os::peer_user_id(client_fd), ::getuid());
  EXPECT_EQ(os::peer_user_id(server_fd), ::getuid());

  const std::array<std::uint8_t, 3> hello = {1, 2, 3};
  ASSERT_EQ(os::send_before(client_fd, hello, soon()).error, 0);
  std::array<std::uint8_t, 4> got{};
  // Three of four bytes, then silence: the deadline ends the wait.
  EXPECT_EQ(os::receive_before(server_fd, got, soon()).error, os::kTimedOut);
  ASSERT_EQ(os::send_before(client_fd, hello, soon()).error, 0);
  os::close(client_fd);
  // Three more, then the peer goes: a short record.
  std::array<std::uint8_t, 8> rest{};
  const os::Result short_read = os::receive_before(server_fd, rest, soon());
  EXPECT_EQ(short_read.error, os::kDiskReadError);

  os::close(server_fd);
  os::close(listen_fd);
  EXPECT_NE(os::connect_local(path.c_str()).error, 0);  // a socket file with no one behind it
  EXPECT_EQ(os::remove_file(path.c_str()).error, 0);
  EXPECT_EQ(os::connect_local(path.c_str()).error, os::kFileNotFound);
}

}  // namespace
