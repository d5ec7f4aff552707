// DWNLIST under real failures: missing and refused files, too few handles (none beyond the
// standard three, too), a read-only and a full disk, a file-size limit, a list that shrinks
// under it, a standard output it cannot write, and Ctrl-C.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/list_convert/dwnlist_run.h"
#include "tests/list_convert/sample_lists.h"
#include "tests/support/pipes_and_sockets.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using list_convert_test::dwnlist_in;
using list_convert_test::kEchoLineBytes;
using list_convert_test::kListLineBytes;
using list_convert_test::numbered_list;
using test_support::on_windows;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::runtime_error_line;
using test_support::TempDir;

constexpr uid_t kNobody = 65534;

// A Unix socket file at path with no one behind it: open() refuses it with ENXIO.
void make_socket_file(const std::string& path) {
  if (!test_support::leave_socket_file(path)) throw std::runtime_error("cannot bind " + path);
}

// Sets or clears the immutable flag, which refuses writing even to root: a file no one may
// write, for the Windows programs under wine, which runs nothing as another user and, run as
// root, ignores missing write bits.
bool set_immutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

TEST(DwnlistFailure, MissingListStopsWith2AndLeavesFilelistAlone) {
  for (const bool list_exists : {false, true}) {
    SCOPED_TRACE(list_exists ? "filelist already there" : "no filelist");
    TempDir dir;
    if (list_exists) test_support::write_file(dir.file("filelist"), "C:\\OLD\\LIST.TXT\r\n");
    const RunResult run = dwnlist_in(dir.path());
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out, runtime_error_line(2, "0000:0035"));
    if (list_exists) {
      EXPECT_EQ(test_support::read_file(dir.file("filelist")), "C:\\OLD\\LIST.TXT\r\n");
    } else {
      EXPECT_FALSE(test_support::file_exists(dir.file("filelist")));
    }
  }
}

TEST(DwnlistFailure, RefusedOpenOrCreateStopsBeforeAnyRecord) {
  struct Case {
    const char* name;
    void (*prepare)(const TempDir&);
    std::optional<rlim_t> open_files_limit;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"directory in the place of filelst.dwn",
       [](const TempDir& dir) {
         std::filesystem::remove(dir.file("filelst.dwn"));
         std::filesystem::create_directory(dir.file("filelst.dwn"));
       },
       {},
       5,
       runtime_error_line(5, "0000:0035")},
      {"directory in the place of filelist",
       [](const TempDir& dir) { std::filesystem::create_directory(dir.file("filelist")); },
       {},
       5,
       runtime_error_line(5, "0000:0062")},
      {"filelst.dwn a link through a plain file",
       [](const TempDir& dir) {
         std::filesystem::remove(dir.file("filelst.dwn"));
         test_support::write_file(dir.file("plain"), "");
         std::filesystem::create_symlink("plain/filelst.dwn", dir.file("filelst.dwn"));
       },
       {},
       3,
       runtime_error_line(3, "0000:0035")},
      {"filelst.dwn a loop of links",
       [](const TempDir& dir) {
         std::filesystem::remove(dir.file("filelst.dwn"));
         std::filesystem::create_symlink("filelst.dwn", dir.file("filelst.dwn"));
       },
       {},
       3,
       runtime_error_line(3, "0000:0035")},
      {"filelist a link through a plain file",
       [](const TempDir& dir) {
         test_support::write_file(dir.file("plain"), "");
         std::filesystem::create_symlink("plain/filelist", dir.file("filelist"));
       },
       {},
       3,
       runtime_error_line(3, "0000:0062")},
      {"filelist a link into a directory that does not exist",
       [](const TempDir& dir) {
         std::filesystem::create_symlink("missing/filelist", dir.file("filelist"));
       },
       {},
       2,
       runtime_error_line(2, "0000:0062")},
      // A device that is not there: a socket file, which no open() takes. On Windows under
      // wine it is no device, and its refusal has no number of its own.
      {"filelst.dwn a socket file",
       [](const TempDir& dir) {
         std::filesystem::remove(dir.file("filelst.dwn"));
         make_socket_file(dir.file("filelst.dwn"));
       },
       {},
       on_windows(152, 162),
       runtime_error_line(on_windows(152, 162), "0000:0035")},
      {"filelist a socket file",
       [](const TempDir& dir) { make_socket_file(dir.file("filelist")); },
       {},
       on_windows(152, 162),
       runtime_error_line(on_windows(152, 162), "0000:0062")},
      {"no file handle left for filelist", [](const TempDir&) {}, 4, 4,
       runtime_error_line(4, "0000:0062")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Windows has no open-files limit of a process (and wine cannot start under one of 4).
    if (test_support::kWindowsPrograms && c.open_files_limit) continue;
    TempDir dir;
    test_support::write_file(dir.file("filelst.dwn"), numbered_list(2).bytes);
    c.prepare(dir);
    RunOptions options;
    options.open_files_limit = c.open_files_limit;
    const RunResult run = dwnlist_in(dir.path(), options);
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_FALSE(std::filesystem::is_regular_file(dir.file("filelist")));
  }
}

TEST(DwnlistFailure, ReadOnlyFileStopsWith5ForAUserWithoutPrivilege) {
  // Root may write any file: as root, DWNLIST runs as another user, from a copy that user
  // may reach, in a directory that user may enter and write.
  // The Windows programs run as root under wine, which runs nothing as another user: there the
  // file is made immutable, which refuses root too.
  const bool immutable = test_support::kWindowsPrograms && ::getuid() == 0;
  const std::optional<uid_t> uid =
      ::getuid() == 0 && !immutable ? std::optional<uid_t>(kNobody) : std::nullopt;
  test_support::CopiesForAnyUser copies;
  const std::string program = uid ? copies(DWNLIST_PATH) : DWNLIST_PATH;
  struct Case {
    const char* name;
    const char* file;  // the file made read-only
    void (*prepare)(const TempDir&);
    std::string out;
    std::optional<std::string> list_after;  // none: no file "filelist" may exist
  };
  const Case cases[] = {
      {"read-only filelst.dwn",
       "filelst.dwn",
       [](const TempDir& dir) { ::chmod(dir.file("filelst.dwn").c_str(), 0444); },
       runtime_error_line(5, "0000:0035"),
       {}},
      {"read-only filelist", "filelist",
       [](const TempDir& dir) {
         test_support::write_file(dir.file("filelist"), "KEEP\r\n");
         ::chmod(dir.file("filelist").c_str(), 0444);
       },
       runtime_error_line(5, "0000:0062"), "KEEP\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    test_support::write_file(dir.file("filelst.dwn"), numbered_list(2).bytes);
    ::chmod(dir.file("filelst.dwn").c_str(), 0666);
    c.prepare(dir);
    if (immutable && !set_immutable(dir.file(c.file), true)) {
      GTEST_SKIP() << "no immutable files here for the Windows programs run as root";
    }
    RunOptions options;
    options.cwd = dir.path();
    options.uid = uid;
    const RunResult run = test_support::run_program(program, options);
    if (immutable) set_immutable(dir.file(c.file), false);
    EXPECT_EQ(run.exit_status, 5);
    EXPECT_EQ(run.out, c.out);
    if (c.list_after) {
      EXPECT_EQ(test_support::read_file(dir.file("filelist")), *c.list_after);
    } else {
      EXPECT_FALSE(test_support::file_exists(dir.file("filelist")));
    }
  }
}

// A program that loaded its C library at start-up would die in the loader (status 127) with no
// handle free for it; DWNLIST, linked in full, runs and reports the open it cannot make.
TEST(DwnlistFailure, OnlyTheThreeStandardHandlesFreeStopsWith4AtTheOpen) {
  if (!test_support::programs_run_natively_and_static()) {
    GTEST_SKIP() << "an emulator in front of the program, or the sanitizer's libraries it "
                    "loads, needs file handles of its own to start it, more than three";
  }
  TempDir dir;
  test_support::write_file(dir.file("filelst.dwn"), numbered_list(2).bytes);
  RunOptions options;
  options.open_files_limit = 3;
  const RunResult run = dwnlist_in(dir.path(), options);
  EXPECT_EQ(run.exit_status, 4);
  EXPECT_EQ(run.out, runtime_error_line(4, "0000:0035"));
  EXPECT_FALSE(test_support::file_exists(dir.file("filelist")));
}

TEST(DwnlistFailure, StandardOutputItCannotWriteStopsAtTheFirstEchoBlock) {
  // The third echo line completes the first block. The list lines still in their buffer are
  // lost, and "filelst.dwn" comes through untouched: opened while standard output was not
  // open, it must not take that stream's place and receive the echo.
  const int epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  ASSERT_GE(epoll_fd, 0);
  struct Case {
    const char* name;
    int stdout_fd;
    int status;
  };
  const Case cases[] = {
      {"standard output not open", -1, 6},
      {"standard output an epoll descriptor, which takes no write", epoll_fd, 162},
  };
  const auto records = numbered_list(10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test_support::write_file(dir.file("filelst.dwn"), records.bytes);
    RunOptions options;
    options.stdout_fd = c.stdout_fd;
    const RunResult run = dwnlist_in(dir.path(), options);
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_TRUE(test_support::read_file(dir.file("filelst.dwn")) == records.bytes);
    EXPECT_EQ(test_support::read_file(dir.file("filelist")), "");
  }
  ::close(epoll_fd);
}

TEST(DwnlistFailure, ReadOnlyDiskStopsWith150) {
  // Linux refuses read-write access on a read-only file system already at the open, so
  // to reach the create, "filelst.dwn" is a link out to a writable disk.
  struct Case {
    const char* name;
    bool list_on_writable_disk;
    std::string out;
  };
  // Wine turns Linux's read-only file system (EROFS) into "access denied" (5); a Windows disk
  // that is write-protected gives ERROR_WRITE_PROTECT, which the programs report as 150.
  const int number = on_windows(150, 5);
  const Case cases[] = {
      {"filelist on the read-only disk", true, runtime_error_line(number, "0000:0062")},
      {"filelst.dwn on the read-only disk", false, runtime_error_line(number, "0000:0035")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir store;
    TempDir disk;
    const std::string why = test_support::mount_private_tmpfs(disk.path(), 64 * 1024);
    if (!why.empty()) GTEST_SKIP() << "no private tmpfs here: " << why;
    const std::string records = numbered_list(3).bytes;
    if (c.list_on_writable_disk) {
      test_support::write_file(store.file("filelst.dwn"), records);
      std::filesystem::create_symlink(store.file("filelst.dwn"), disk.file("filelst.dwn"));
    } else {
      test_support::write_file(disk.file("filelst.dwn"), records);
    }
    const std::string why_not = test_support::remount_read_only(disk.path());
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    const RunResult run = dwnlist_in(disk.path());
    EXPECT_EQ(run.exit_status, number);
    EXPECT_EQ(run.out, c.out);
    EXPECT_FALSE(test_support::file_exists(disk.file("filelist")));
  }
}

TEST(DwnlistFailure, FullDiskKeepsOnlyTheBlocksWrittenOut) {
  // A 4096-byte disk holds 128 list lines of 32 bytes; "filelst.dwn" is a link out to
  // another disk, so "filelist" has the whole space. Line 132 completes the block that
  // does not fit; with 129 lines that block goes out only when "filelist" is closed.
  struct Case {
    const char* name;
    int records;
    std::size_t echoed;  // records echoed before the stop
    std::string stop;    // the last line of standard output, or none
    int status;
    std::size_t kept;  // bytes of "filelist" that reach the disk
  };
  const Case cases[] = {
      {"stops at the list line that fills the disk", 200, 132, runtime_error_line(101, "0000:0164"),
       101, 4096},
      {"stops at the close when the last block does not fit", 129, 129,
       runtime_error_line(101, "0000:01A0"), 101, 4096},
      {"exactly fills the disk", 128, 128, "", 0, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir store;
    TempDir disk;
    const std::string why = test_support::mount_private_tmpfs(disk.path(), 4096);
    if (!why.empty()) GTEST_SKIP() << "no private tmpfs here: " << why;
    const auto records = numbered_list(c.records);
    test_support::write_file(store.file("filelst.dwn"), records.bytes);
    std::filesystem::create_symlink(store.file("filelst.dwn"), disk.file("filelst.dwn"));
    const RunResult run = dwnlist_in(disk.path());
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.out, records.echo.substr(0, c.echoed * kEchoLineBytes) + c.stop);
    EXPECT_EQ(test_support::read_file(disk.file("filelist")), records.list.substr(0, c.kept));
  }
}

TEST(DwnlistFailure, FileSizeLimitStopsWith101) {
  // 1024 bytes: list line 36 completes the refused block of "filelist"; echo line 27
  // completes the refused block of an echo redirected to a file, when 26 list lines
  // (832 bytes, 768 of them written out) have gone to "filelist".
  struct Case {
    const char* name;
    bool echo_to_file;
    std::string echo;  // standard output, pipe or file
    std::size_t kept;  // bytes of "filelist"
  };
  const auto records = numbered_list(100);
  const Case cases[] = {
      {"filelist reaches the limit", false,
       records.echo.substr(0, 36 * kEchoLineBytes) +
           runtime_error_line(on_windows(101, 162), "0000:0164"),
       1024},
      {"the echo in a file reaches the limit; the message cannot follow", true,
       records.echo.substr(0, 1024), 768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test_support::write_file(dir.file("filelst.dwn"), records.bytes);
    RunOptions options;
    options.file_size_limit = 1024;
    if (c.echo_to_file) options.stdout_path = dir.file("echo.txt");
    const RunResult run = dwnlist_in(dir.path(), options);
    // Windows knows no file-size limit; wine reports Linux's as a general failure
    // (ERROR_GEN_FAILURE), which has no number but 162.
    EXPECT_EQ(run.exit_status, on_windows(101, 162));
    EXPECT_EQ(c.echo_to_file ? test_support::read_file(dir.file("echo.txt")) : run.out, c.echo);
    EXPECT_EQ(test_support::read_file(dir.file("filelist")), records.list.substr(0, c.kept));
  }
}

// DWNLIST on a list of 10000 records, held up by a full standard output pipe while
// the test changes the conditions under it.
class StalledDwnlist : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::write_file(dir_.file("filelst.dwn"), records_.bytes);
    RunOptions options;
    options.cwd = dir_.path();
    running_ = test_support::start_program(DWNLIST_PATH, options);
    // Once its first block is out, DWNLIST has taken the list's size and is converting. The
    // pipe, unread, then holds it within a pipe's worth of echo lines of the start.
    ASSERT_EQ(test_support::read_output(running_, 128).size(), 128u);
    const int capacity = ::fcntl(running_.stdout_fd, F_GETPIPE_SZ);
    ASSERT_LT((128 + capacity + 128) / kEchoLineBytes, kRecordsSafelyAhead);
  }
  void TearDown() override {
    if (running_.stdout_fd >= 0) test_support::finish_program(running_);
  }

  // Records the test may change, far beyond where the pipe can let DWNLIST get.
  static constexpr std::size_t kRecordsSafelyAhead = 3000;
  const list_convert_test::NumberedList records_ = numbered_list(10000);
  TempDir dir_;
  test_support::Running running_;
};

TEST_F(StalledDwnlist, ARecordCutShortStopsWith100) {
  // The list shrinks to 3001 records and 10 bytes after its size was taken.
  const auto kept = numbered_list(3001);
  ASSERT_EQ(::truncate(dir_.file("filelst.dwn").c_str(), 3001 * 42 + 10), 0);
  const RunResult run = test_support::finish_program(running_);
  EXPECT_EQ(run.exit_status, 100);
  EXPECT_TRUE(run.out == kept.echo + runtime_error_line(100, "0000:00C8"))
      << "last bytes: "
      << run.out.substr(run.out.size() - std::min<std::size_t>(80, run.out.size()));
  // 3001 lines are 96032 bytes: the last 32 were still in the buffer.
  EXPECT_TRUE(test_support::read_file(dir_.file("filelist")) == kept.list.substr(0, 96000));
}

TEST_F(StalledDwnlist, CtrlCStopsWith255AndNoMessage) {
  ::kill(running_.pid, SIGINT);
  const RunResult run = test_support::finish_program(running_);
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.out.find("Runtime error"), std::string::npos);
  EXPECT_GT(run.out.size(), 0u);
  // Standard output is flushed: whole lines, unless the break cut a block's write short, and
  // with it the rest of that line.
  // Under wine the signal that carries the Ctrl-C can cut the write it lands in anywhere.
  EXPECT_TRUE(run.out.size() % kEchoLineBytes == 0 || run.out.size() % 128 == 0 ||
              test_support::kWindowsPrograms)
      << run.out.size();
  EXPECT_TRUE(records_.echo.starts_with(run.out));
  const std::string list = test_support::read_file(dir_.file("filelist"));
  EXPECT_EQ(list.size() % 128, 0u);
  EXPECT_TRUE(records_.list.starts_with(list));
}

}  // namespace
