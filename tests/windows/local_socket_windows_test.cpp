// The local endpoint on Windows: named pipes behave as the POSIX sockets do for the server
// and its clients, and the lock keeps a second process out.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>

#include "common/local_socket.h"
#include "common/residence.h"

namespace {

os::Deadline soon() {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
}
os::Deadline in_a_while() {
  return std::chrono::steady_clock::now() + std::chrono::seconds(10);
}

// A pipe name no other test or run uses.
std::string unique_pipe_name() {
  static int counter = 0;
  return "\\\\.\\pipe\\dostools-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(++counter);
}

struct Pair {
  os::Descriptor listener;
  os::Descriptor client;
  os::Descriptor server;
};

// A listener at name with one client connected and accepted.
Pair connected_pair(const std::string& name) {
  Pair pair;
  const os::Opened listening = os::listen_local(name.c_str());
  EXPECT_EQ(listening.error, 0);
  pair.listener = listening.descriptor;
  const os::Opened client = os::connect_local(name.c_str());
  EXPECT_EQ(client.error, 0);
  pair.client = client.descriptor;
  const os::Opened server = os::accept_local(pair.listener);
  EXPECT_EQ(server.error, 0);
  pair.server = server.descriptor;
  return pair;
}

TEST(WindowsLocalSocket, ConnectionCarriesBytesBothWaysAndItsPeersUser) {
  const std::string name = unique_pipe_name();
  const os::Opened listening = os::listen_local(name.c_str());
  ASSERT_EQ(listening.error, 0);
  EXPECT_EQ(os::accept_local(listening.descriptor).error, os::kNotReady);

  const os::Opened client = os::connect_local(name.c_str());
  ASSERT_EQ(client.error, 0);
  const os::Opened server = os::accept_local(listening.descriptor);
  ASSERT_EQ(server.error, 0);
  EXPECT_EQ(os::accept_local(listening.descriptor).error, os::kNotReady);
  EXPECT_TRUE(os::peer_is_me(client.descriptor));
  EXPECT_TRUE(os::peer_is_me(server.descriptor));
  EXPECT_FALSE(os::peer_is_me(listening.descriptor));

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
  // The pipe went with its server.
  EXPECT_EQ(os::connect_local(name.c_str()).error, os::kFileNotFound);
}

TEST(WindowsLocalSocket, TheLastAnswerOutlivesTheServersClose) {
  const Pair pair = connected_pair(unique_pipe_name());
  const std::array<std::uint8_t, 284> frame{42};
  const std::array<std::uint8_t, 284> second{43};
  // The second waits in the pipe while the first fills the reader's buffer: neither write
  // waits for the reader.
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

TEST(WindowsLocalSocket, ConnectingToNoServerIsFileNotFound) {
  const std::string name = unique_pipe_name();
  EXPECT_EQ(os::connect_local(name.c_str()).error, os::kFileNotFound);
}

TEST(WindowsLocalSocket, AClientFindingEveryInstanceTakenIsToldNotYet) {
  const std::string name = unique_pipe_name();
  const os::Opened listening = os::listen_local(name.c_str());
  ASSERT_EQ(listening.error, 0);
  const os::Opened first = os::connect_local(name.c_str());
  ASSERT_EQ(first.error, 0);
  // The one instance is the first client's until it is accepted.
  EXPECT_EQ(os::connect_local(name.c_str()).error, os::kNotReady);
  const os::Opened accepted = os::accept_local(listening.descriptor);
  ASSERT_EQ(accepted.error, 0);
  const os::Opened second = os::connect_local(name.c_str());
  EXPECT_EQ(second.error, 0);
  for (const os::Descriptor d :
       {second.descriptor, accepted.descriptor, first.descriptor, listening.descriptor}) {
    EXPECT_EQ(os::close(d).error, 0);
  }
}

TEST(WindowsLocalSocket, ASecondListenerOnTheSameNameFailsWhileTheFirstLives) {
  const std::string name = unique_pipe_name();
  const os::Opened first = os::listen_local(name.c_str());
  ASSERT_EQ(first.error, 0);
  const os::Opened second = os::listen_local(name.c_str());
  EXPECT_NE(second.error, 0);
  EXPECT_FALSE(second.descriptor.valid());
  // Still the first one's: a client reaches it.
  const os::Opened client = os::connect_local(name.c_str());
  ASSERT_EQ(client.error, 0);
  const os::Opened server = os::accept_local(first.descriptor);
  EXPECT_EQ(server.error, 0);
  os::close(server.descriptor);
  os::close(client.descriptor);
  os::close(first.descriptor);
  const os::Opened again = os::listen_local(name.c_str());
  EXPECT_EQ(again.error, 0);
  os::close(again.descriptor);
}

TEST(WindowsLocalSocket, WaitForTellsWhatIsReady) {
  const std::string name = unique_pipe_name();
  const Pair pair = connected_pair(name);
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
  const os::Opened second = os::connect_local(name.c_str());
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

TEST(WindowsLocalSocket, PipeNamesNeedNoDirectoryAndLeaveNothingBehind) {
  const std::string name = unique_pipe_name();
  EXPECT_EQ(os::make_private_directory("\\\\.\\pipe\\dostools-dir").error, 0);
  EXPECT_TRUE(os::is_private_directory("\\\\.\\pipe\\dostools-dir"));
  const os::Opened listening = os::listen_local(name.c_str());
  ASSERT_EQ(listening.error, 0);
  EXPECT_FALSE(os::is_socket_file(name.c_str()));
  EXPECT_EQ(os::remove_file(name.c_str()).error, 0);
  // Removing the name does nothing to the pipe.
  const os::Opened client = os::connect_local(name.c_str());
  EXPECT_EQ(client.error, 0);
  os::close(client.descriptor);
  os::close(listening.descriptor);
}

TEST(WindowsLocalSocket, OrdinaryPathsAreTheFileSystemsOwn) {
  char base[MAX_PATH + 1];
  ::GetTempPathA(sizeof base, base);
  const std::string dir =
      std::string(base) + "dostools-dir-" + std::to_string(::GetCurrentProcessId());
  const std::string file = dir + "\\file";
  ASSERT_EQ(os::make_private_directory(dir.c_str()).error, 0);
  EXPECT_EQ(os::make_private_directory(dir.c_str()).error, 0);  // already there
  const HANDLE made = ::CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  ::CloseHandle(made);
  struct Case {
    const char* name;
    std::string path;
    bool is_directory;
  };
  const Case cases[] = {
      {"made", dir, true}, {"a file", file, false}, {"missing", dir + "\\missing", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(os::is_private_directory(c.path.c_str()), c.is_directory);
    EXPECT_FALSE(os::is_socket_file(c.path.c_str()));
  }
  EXPECT_EQ(os::remove_file(file.c_str()).error, 0);
  EXPECT_EQ(os::remove_file(file.c_str()).error, os::kFileNotFound);
  EXPECT_TRUE(::RemoveDirectoryA(dir.c_str()));
}

// Starts the test child beside this test with arguments; nullptr when it cannot.
HANDLE start_child(const std::string& arguments, DWORD flags = 0) {
  char self[MAX_PATH + 1];
  const DWORD length = ::GetModuleFileNameA(nullptr, self, sizeof self);
  std::string child(self, length);
  child.erase(child.find_last_of("\\/") + 1);
  child += "windows_test_child.exe";
  std::string command = "\"" + child + "\" " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;  // a console of its own stays out of sight
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(child.c_str(), command.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        nullptr, &startup, &process)) {
    return nullptr;
  }
  ::CloseHandle(process.hThread);
  return process.hProcess;
}

// The child's exit status once it has ended; a child that hangs is ended first, and fails.
DWORD exit_status(HANDLE process) {
  if (::WaitForSingleObject(process, 60'000) != WAIT_OBJECT_0) ::TerminateProcess(process, ~0u);
  DWORD status = ~0u;
  ::GetExitCodeProcess(process, &status);
  ::CloseHandle(process);
  return status;
}

DWORD take_lock_in_another_process(const std::string& path) {
  const HANDLE child = start_child("lock \"" + path + "\"");
  return child != nullptr ? exit_status(child) : ~0u;
}

TEST(WindowsResidence, ALockHeldHereIsRefusedToAnotherProcessUntilClosed) {
  const std::string path = "C:\\dostools-lock-" + std::to_string(::GetCurrentProcessId());
  const os::Opened held = os::take_lock(path.c_str());
  ASSERT_EQ(held.error, 0);
  EXPECT_EQ(take_lock_in_another_process(path), DWORD{os::kNotReady});
  EXPECT_EQ(take_lock_in_another_process(path + "-other"), 0u);
  EXPECT_EQ(os::close(held.descriptor).error, 0);
  EXPECT_EQ(take_lock_in_another_process(path), 0u);
}

TEST(WindowsResidence, TheSpareDescriptorHoldsAPlace) {
  const os::Opened spare = os::open_spare_descriptor();
  ASSERT_EQ(spare.error, 0);
  EXPECT_TRUE(spare.descriptor.valid());
  EXPECT_EQ(os::close(spare.descriptor).error, 0);
  EXPECT_EQ(os::close(spare.descriptor).error, os::kInvalidHandle);
}

TEST(WindowsTermination, ABreakEndsTheWaitAndIsTold) {
  // A console and a process group of its own: the break reaches the child alone. The child
  // breaks itself, as only a process on the same console may.
  const HANDLE child = start_child("break", CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP);
  ASSERT_NE(child, nullptr);
  const DWORD status = exit_status(child);
  // Wine's consoles without a terminal refuse to send console events (ERROR_INVALID_HANDLE).
  if (status == 101) GTEST_SKIP() << "this console sends no console events";
  EXPECT_EQ(status, 0u);
}

}  // namespace
