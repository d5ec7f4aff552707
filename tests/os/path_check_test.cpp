// The path check the stand-in makes before it writes to or binds a path: each case a real
// path made for it, the fault it gives and the part it names.
#include "os/path_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "os/os.h"
#include "tests/support/own_group.h"
#include "tests/support/pipes_and_sockets.h"
#include "tests/support/temp_dir.h"

namespace {

using os::PathFault;
using test_support::TempDir;

constexpr uid_t kNobody = 65534;

struct Case {
  std::string name;
  std::string path;
  PathFault fault;
  std::string part;  // the part named, for a fault
};

void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const os::PathCheck check = os::check_path(c.path.c_str());
    EXPECT_EQ(check.fault, c.fault);
    EXPECT_EQ(check.part, c.fault == PathFault::kNone ? "" : c.part);
  }
}

// This process in a directory for the length of a scope.
class InDirectory {
 public:
  explicit InDirectory(const std::string& path) : was_(::open(".", O_RDONLY | O_DIRECTORY)) {
    if (::chdir(path.c_str()) != 0) ADD_FAILURE() << "chdir " << path;
  }
  ~InDirectory() {
    ::fchdir(was_);
    ::close(was_);
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  int was_;
};

TEST(PathCheck, WhatOnlyTheUserDecidesPassesAndWhatOthersMayWriteToIsNamed) {
  TempDir own;
  ASSERT_EQ(::mkdir(own.file("sub").c_str(), 0700), 0);
  test_support::write_file(own.file("sub/file"), "");
  ASSERT_EQ(::symlink(own.file("sub").c_str(), own.file("to_sub").c_str()), 0);
  ASSERT_EQ(::symlink("../sub/file", own.file("sub/up_and_back").c_str()), 0);
  ASSERT_EQ(::symlink("loop_b", own.file("loop_a").c_str()), 0);
  ASSERT_EQ(::symlink("loop_a", own.file("loop_b").c_str()), 0);
  test_support::write_file(own.file("plain"), "");
  TempDir open;
  ASSERT_EQ(::chmod(open.path().c_str(), 0777), 0);
  ASSERT_EQ(::symlink(open.path().c_str(), own.file("to_open").c_str()), 0);
  TempDir group;
  ASSERT_EQ(::chmod(group.path().c_str(), 0770), 0);
  TempDir shared;
  ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
  ASSERT_EQ(::link(own.file("sub/file").c_str(), shared.file("second_name").c_str()), 0);
  test_support::write_file(shared.file("own"), "");

  check_cases({
      {"the user's file", own.file("sub/file"), PathFault::kNone, ""},
      {"to be made", own.file("sub/new"), PathFault::kNone, ""},
      {"through the user's link", own.file("to_sub/file"), PathFault::kNone, ""},
      {"a relative link with ..", own.file("sub/up_and_back"), PathFault::kNone, ""},
      {".. and . on the way", own.file("sub/../sub/./file"), PathFault::kNone, ""},
      {"a missing directory (left to the open)", own.file("missing/file"), PathFault::kNone, ""},
      {"under a plain file (left to the open)", own.file("plain/file"), PathFault::kNone, ""},
      {"the user's own file in a sticky directory", shared.file("own"), PathFault::kNone, ""},
      {"to be made in a sticky directory", shared.file("new"), PathFault::kNone, ""},
      {"a link loop", own.file("loop_a"), PathFault::kTooManyLinks, own.file("loop_a")},
      {"in a directory others may write to", open.file("log"), PathFault::kOpenToOthers,
       open.path()},
      {"in a directory the user's group may write to", group.file("log"),
       test_support::group_is_users_alone() ? PathFault::kNone : PathFault::kOpenToOthers,
       group.path()},
      {"through a link to a directory others may write to", own.file("to_open/log"),
       PathFault::kOpenToOthers, open.path()},
      {"a second name of the user's file in a sticky directory", shared.file("second_name"),
       PathFault::kOtherNames, shared.file("second_name")},
  });

  // A relative path is walked from the current directory, whose own way counts too.
  {
    const InDirectory in_own(own.file("sub"));
    check_cases({{"relative, in the user's directory", "file", PathFault::kNone, ""},
                 {"relative, up and down", "../sub/file", PathFault::kNone, ""}});
  }
  {
    const InDirectory in_open(open.path());
    check_cases({{"relative, in a directory others may write to", "log", PathFault::kOpenToOthers,
                  open.path()}});
  }
}

TEST(PathCheck, WhatAnotherUserOwnsOnTheWayIsNamedWithItsOwner) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to give directories and links to another user";
  TempDir theirs;
  ASSERT_EQ(::chown(theirs.path().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(theirs.path().c_str(), 0755), 0);
  TempDir others_group;
  ASSERT_EQ(::chown(others_group.path().c_str(), 0, kNobody), 0);
  ASSERT_EQ(::chmod(others_group.path().c_str(), 0770), 0);
  TempDir own;
  ASSERT_EQ(::chmod(own.path().c_str(), 0755), 0);
  ASSERT_EQ(::symlink("/dev/null", own.file("planted").c_str()), 0);
  ASSERT_EQ(::lchown(own.file("planted").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::symlink(own.file("planted").c_str(), own.file("mine").c_str()), 0);
  TempDir shared;
  ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
  test_support::write_file(shared.file("theirs"), "");
  ASSERT_EQ(::chown(shared.file("theirs").c_str(), kNobody, kNobody), 0);
  test_support::write_file(shared.file("roots"), "");

  check_cases({
      {"in another user's directory", theirs.file("log"), PathFault::kDirectoryOfAnother,
       theirs.path()},
      {"in a directory a group of others may write to", others_group.file("log"),
       PathFault::kOpenToOthers, others_group.path()},
      {"another user's link", own.file("planted"), PathFault::kLinkOfAnother, own.file("planted")},
      {"the user's link to another user's link", own.file("mine"), PathFault::kLinkOfAnother,
       own.file("planted")},
      {"another user's file in a sticky directory", shared.file("theirs"),
       PathFault::kEntryOfAnother, shared.file("theirs")},
      {"root's file in a sticky directory", shared.file("roots"), PathFault::kNone, ""},
  });
  EXPECT_EQ(os::check_path(theirs.file("log").c_str()).owner, kNobody);
}

// The stand-in's open keeps to the check itself: nothing is made where the check refuses.
TEST(PathCheck, TheLogsOpenRefusesWhatTheCheckRefuses) {
  TempDir open;
  ASSERT_EQ(::chmod(open.path().c_str(), 0777), 0);
  EXPECT_EQ(os::open_append_without_waiting(open.file("log").c_str()).error, os::kAccessDenied);
  EXPECT_FALSE(test_support::file_exists(open.file("log")));
  TempDir own;
  const os::Opened made = os::open_append_without_waiting(own.file("log").c_str());
  EXPECT_EQ(made.error, 0);
  if (made.error == 0) os::close(made.descriptor);
}

// As the systemd user unit runs (PrivateUsers=): a user namespace that maps this user alone,
// where root's files show as the overflow uid. Checked in a child that enters one (as root,
// as uid 54321, an account with no name), each case's fault and part written back a line each.
TEST(PathCheck, InAUserNamespaceThatHidesRootOnlyTheSystemsOwnDirectoriesPass) {
  const uid_t user = ::getuid() == 0 ? 54321 : ::getuid();
  TempDir own;  // the user's, in /tmp
  ASSERT_EQ(::chown(own.path().c_str(), user, user), 0);
  TempDir roots;  // root's, or the user's where the user is not root
  ASSERT_EQ(::chmod(roots.path().c_str(), 0755), 0);
  const std::vector<Case> cases = {
      {"the user's own in /tmp", own.file("log"), PathFault::kNone, ""},
      {"a device in /dev", "/dev/null", PathFault::kNone, ""},
      {"a pseudo-terminal's directory", "/dev/pts/ptmx", PathFault::kNone, ""},
      {"beyond the system's own directories", "/usr/larkline.log", PathFault::kOwnerHidden, "/usr"},
  };
  test_support::Pipe report;
  ASSERT_TRUE(report.made());
  const pid_t child = ::fork();
  if (child == 0) {
    if (::getuid() == 0 && (::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(2);
    // A change of user leaves the process's /proc files root's until it is dumpable again.
    ::prctl(PR_SET_DUMPABLE, 1);
    if (::unshare(CLONE_NEWUSER) != 0) ::_exit(3);
    std::ofstream map("/proc/self/uid_map");
    map << user << " " << user << " 1\n";
    map.close();
    if (!map) ::_exit(4);
    std::string said;
    for (const Case& c : cases) {
      const os::PathCheck check = os::check_path(c.path.c_str());
      said += std::to_string(static_cast<int>(check.fault)) + " " + check.part + "\n";
    }
    const os::PathCheck beyond = os::check_path(roots.file("log").c_str());
    said += std::to_string(static_cast<int>(beyond.fault)) + " " + beyond.part + "\n";
    test_support::write_all(report.write_end(), said);
    ::_exit(0);
  }
  const std::string said = report.drained();
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
    GTEST_SKIP() << "this kernel lets this user make no user namespace";
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string expected;
  for (const Case& c : cases) {
    expected += std::to_string(static_cast<int>(c.fault)) + " " + c.part + "\n";
  }
  // root's directory in /tmp: whose it is cannot be told there; the user's own passes.
  const bool roots_is_root = ::getuid() == 0;
  expected += roots_is_root ? std::to_string(static_cast<int>(PathFault::kOwnerHidden)) + " " +
                                  roots.path() + "\n"
                            : "0 \n";
  EXPECT_EQ(said, expected);
}

}  // namespace
