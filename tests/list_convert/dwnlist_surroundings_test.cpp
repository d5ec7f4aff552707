// DWNLIST in surroundings of its own: links planted by another user, a "filelist" that is
// "filelst.dwn" itself, and a FIFO whose reader leaves. Those it shares with XFERPICK are in
// tests/common/surroundings_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/list_convert/dwnlist_run.h"
#include "tests/list_convert/sample_lists.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using list_convert_test::dwnlist_in;
using list_convert_test::numbered_list;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::runtime_error_line;
using test_support::TempDir;

constexpr uid_t kNobody = 65534;

// Waits for the program to end; false (and it is killed) when it is still running after
// timeout, so a program that hangs fails the test instead of holding it up.
bool wait_for_end(pid_t pid, int& status, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return false;
}

TEST(DwnlistSurroundings, LinkPlantedByAnotherUserInASharedStickyDirectoryIsRefused) {
  if (test_support::kWindowsPrograms)
    GTEST_SKIP() << "not yet on Windows: the layer there does not check who owns a link";
  if (::getuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  // The runner is root; the link's owner and the directory's owner and mode decide.
  struct Case {
    const char* name;
    const char* link_name;  // "filelist" or "filelst.dwn"
    uid_t link_owner;
    uid_t directory_owner;
    mode_t directory_mode;
    bool refused;
  };
  const Case cases[] = {
      {"another user's filelist link in a sticky world-writable directory", "filelist", kNobody, 0,
       01777, true},
      {"another user's filelst.dwn link in a sticky world-writable directory", "filelst.dwn",
       kNobody, 0, 01777, true},
      {"the runner's own filelist link", "filelist", 0, 0, 01777, false},
      {"a filelist link of the directory's owner", "filelist", kNobody, kNobody, 01777, false},
      {"another user's filelist link in a directory without the sticky bit", "filelist", kNobody, 0,
       0777, false},
  };
  const auto records = numbered_list(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir shared;
    TempDir elsewhere;  // root's own: what the link points at
    const std::string target = elsewhere.file("target");
    const bool list_link = std::string(c.link_name) == "filelist";
    test_support::write_file(target, list_link ? "ROOT ONLY\n" : records.bytes);
    ::chmod(target.c_str(), 0600);
    if (list_link) test_support::write_file(shared.file("filelst.dwn"), records.bytes);
    ASSERT_EQ(::symlink(target.c_str(), shared.file(c.link_name).c_str()), 0);
    ASSERT_EQ(::lchown(shared.file(c.link_name).c_str(), c.link_owner, c.link_owner), 0);
    ASSERT_EQ(::chown(shared.path().c_str(), c.directory_owner, c.directory_owner), 0);
    ASSERT_EQ(::chmod(shared.path().c_str(), c.directory_mode), 0);

    const RunResult run = dwnlist_in(shared.path());
    if (c.refused) {
      EXPECT_EQ(run.exit_status, 5);
      EXPECT_EQ(run.out, runtime_error_line(5, list_link ? "0000:0062" : "0000:0035"));
      EXPECT_EQ(test_support::read_file(target), list_link ? "ROOT ONLY\n" : records.bytes);
      if (!list_link) {
        EXPECT_FALSE(test_support::file_exists(shared.file("filelist")));
      }
    } else {
      EXPECT_EQ(run.exit_status, 0);
      EXPECT_EQ(run.out, records.echo);
      EXPECT_EQ(test_support::read_file(target), records.list);
    }
    ::chown(shared.path().c_str(), 0, 0);
  }
}

TEST(DwnlistSurroundings, FilelistThatIsFilelstDwnItselfStopsWith5BeforeEmptyingIt) {
  struct Case {
    const char* name;
    void (*make)(const TempDir& dir);
  };
  const Case cases[] = {
      {"a relative link",
       [](const TempDir& dir) {
         std::filesystem::create_symlink("filelst.dwn", dir.file("filelist"));
       }},
      {"a link by full path",
       [](const TempDir& dir) {
         std::filesystem::create_symlink(dir.file("filelst.dwn"), dir.file("filelist"));
       }},
      {"a hard link",
       [](const TempDir& dir) {
         std::filesystem::create_hard_link(dir.file("filelst.dwn"), dir.file("filelist"));
       }},
  };
  const auto records = numbered_list(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test_support::write_file(dir.file("filelst.dwn"), records.bytes);
    c.make(dir);
    const RunResult run = dwnlist_in(dir.path());
    EXPECT_EQ(run.exit_status, 5);
    EXPECT_EQ(run.out, runtime_error_line(5, "0000:0062"));
    EXPECT_TRUE(test_support::read_file(dir.file("filelst.dwn")) == records.bytes);
  }
}

TEST(DwnlistSurroundings, FilelistAFifoWhoseReaderLeavesEndsTheRun) {
  if (test_support::kWindowsPrograms)
    GTEST_SKIP()
        << "not yet on Windows: a FIFO as filelist is a Linux condition not looked at under wine";
  // Written only, "filelist" as a FIFO fails the first write after its reader has gone: the
  // run ends there by SIGPIPE, as any program writing to a pipe does, instead of filling the
  // FIFO for ever.
  TempDir dir;
  const auto records = numbered_list(10000);  // far more than a FIFO holds
  test_support::write_file(dir.file("filelst.dwn"), records.bytes);
  ASSERT_EQ(::mkfifo(dir.file("filelist").c_str(), 0600), 0);
  const int reader = ::open(dir.file("filelist").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  RunOptions options;
  options.cwd = dir.path();
  options.stdout_path = dir.file("echo.txt");
  test_support::Running running = test_support::start_program(DWNLIST_PATH, options);
  std::string heard;
  char chunk[4096];
  while (heard.size() < 128) {
    pollfd entry{reader, POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, 10000), 1) << "nothing came through the FIFO";
    const ssize_t got = ::read(reader, chunk, sizeof chunk);
    if (got > 0) heard.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(reader);
  ::close(running.stdin_fd);
  ::close(running.stdout_fd);
  int status = 0;
  ASSERT_TRUE(wait_for_end(running.pid, status, std::chrono::seconds(20)))
      << "DWNLIST still writes to a FIFO nobody reads";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE);
  EXPECT_TRUE(records.list.starts_with(heard));
  EXPECT_TRUE(test_support::read_file(dir.file("filelst.dwn")) == records.bytes);
}

}  // namespace
