// The local endpoint on Windows beyond what every platform shares
// (tests/common/local_connection_test.cpp): the pipe's instances, the pipe namespace, and the
// lock that keeps a second process out.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "os/descriptor.h"
#include "os/instance_lock.h"
#include "os/local_endpoint.h"
#include "os/os.h"
#include "os/private_place.h"

namespace {

// A pipe name no other test or run uses.
std::string unique_pipe_name() {
  static int counter = 0;
  return "\\\\.\\pipe\\dostools-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(++counter);
}

// A pipe of this name can be served and a client reaches it.
void expect_served_and_reached(const std::string& name) {
  const os::Opened listening = os::listen_local(name.c_str());
  ASSERT_EQ(listening.error, 0);
  const os::Opened client = os::connect_local(name.c_str());
  EXPECT_EQ(client.error, 0);
  os::close(client.descriptor);
  os::close(listening.descriptor);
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

TEST(WindowsLocalSocket, AClientWaitsForAFreeInstanceUntilItsDeadline) {
  // The server here is plain Win32, so that only the client under test uses the layer.
  const std::string name = unique_pipe_name();
  const std::wstring wide(name.begin(), name.end());
  const auto instance = [&wide] {
    return ::CreateNamedPipeW(wide.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                              PIPE_UNLIMITED_INSTANCES, 512, 512, 0, nullptr);
  };
  const HANDLE first = instance();
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  const HANDLE taker = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(taker, INVALID_HANDLE_VALUE);
  // Every instance taken: without a deadline, and with one that passes, not yet.
  EXPECT_EQ(os::connect_local(name.c_str()).error, os::kNotReady);
  const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  EXPECT_EQ(os::connect_local(name.c_str(), soon).error, os::kNotReady);
  // Waiting, it gets the instance the server makes meanwhile.
  os::Opened waited{};
  std::thread client([&name, &waited] {
    waited = os::connect_local(name.c_str(),
                               std::chrono::steady_clock::now() + std::chrono::seconds(20));
  });
  const HANDLE second = instance();
  client.join();
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  EXPECT_EQ(waited.error, 0);
  EXPECT_TRUE(waited.descriptor.valid());
  os::close(waited.descriptor);
  for (const HANDLE h : {second, taker, first}) ::CloseHandle(h);
}

TEST(WindowsLocalSocket, EachRuntimeDirectoryNamesAPipeOfItsOwn) {
  struct Case {
    const char* directory;
    const char* pipe;
  };
  const Case cases[] = {
      {"C:\\foo", "\\\\.\\pipe\\C%3A%5Cfoo-larkline"},
      {"C:_foo", "\\\\.\\pipe\\C%3A_foo-larkline"},
      {"C__foo", "\\\\.\\pipe\\C__foo-larkline"},
      {"C:/foo", "\\\\.\\pipe\\C%3A%2Ffoo-larkline"},
      {"C%3A%5Cfoo", "\\\\.\\pipe\\C%253A%255Cfoo-larkline"},
      {"/run/user/1000", "\\\\.\\pipe\\%2Frun%2Fuser%2F1000-larkline"},
      {"_run_user_1000", "\\\\.\\pipe\\_run_user_1000-larkline"},
      // A pipe name given as the place is taken as it is.
      {"\\\\.\\pipe\\mine", "\\\\.\\pipe\\mine-larkline"},
  };
  std::set<std::string> names;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    const std::string pipe = os::place_in(c.directory, "larkline");
    EXPECT_EQ(pipe, c.pipe);
    EXPECT_TRUE(names.insert(pipe).second) << "shared with another directory";
  }
  // Every one can be served and reached.
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    expect_served_and_reached(name);
  }
}

TEST(WindowsLocalSocket, APipeNameOfAtMost256CharactersIsOneWindowsTakes) {
  const std::string prefix = unique_pipe_name() + "-";
  const std::string longest = prefix + std::string(256 - prefix.size(), 'p');
  EXPECT_TRUE(os::fits_local_endpoint(longest));
  EXPECT_FALSE(os::fits_local_endpoint(longest + "p"));
  // Counted as Windows counts, in UTF-16 units: a Greek letter is one, for all its two UTF-8
  // bytes, and a letter beyond the BMP is two.
  const std::string greek = prefix + std::string(255 - prefix.size(), 'p') + "\xCE\xA9";
  EXPECT_TRUE(os::fits_local_endpoint(greek));
  const std::string scroll = "\xF0\x9F\x93\x9C";
  const std::string beyond = prefix + std::string(254 - prefix.size(), 'p') + scroll;
  EXPECT_TRUE(os::fits_local_endpoint(beyond));
  EXPECT_FALSE(os::fits_local_endpoint(prefix + std::string(255 - prefix.size(), 'p') + scroll));
  for (const std::string& name : {longest, greek, beyond}) {
    SCOPED_TRACE(name.size());
    expect_served_and_reached(name);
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
