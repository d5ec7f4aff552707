// The paths larkline writes to or binds (--log, --com1, --com2), checked before anything is
// opened, whatever the kernel's link protection (fs.protected_symlinks) says: every
// directory on the way and every link followed belongs to the user or to root, and a
// directory others may write to is passed only when it is sticky and the entry in it is the
// user's or root's. A path that fails is refused with a message naming the part that failed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ll_setup.h"
#include "tests/support/own_group.h"
#include "tests/support/pty.h"
#include "tests/support/run_program.h"
#include "tests/support/stand_in.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::Pty;
using test_support::RunResult;
using test_support::StandIn;
using test_support::TempDir;

constexpr uid_t kNobody = 65534;
const std::string kVictimsText = "the user's own\n";

std::string read_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// What a user keeps in a directory only it may enter: a file the refused paths lead to.
struct Victim {
  Victim() {
    test_support::write_file(file, kVictimsText);
    ::chmod(file.c_str(), 0600);
  }
  TempDir dir;
  const std::string file = dir.file("own");
};

// One path to refuse or follow: the option it is given to, the path made for it, and the
// message's text after "cannot open ...: ", empty when the path is followed.
struct Case {
  std::string name;
  std::string option;  // --log or --com1
  std::string path;
  std::string problem;
};

// Runs larkline with each case's path and checks that it is refused, nothing written, or
// followed, as the case says.
void check_cases(const std::vector<Case>& cases, const Victim& victim) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn lark(larkline_PATH);
    const RunResult start = lark.errors({c.option, c.path});
    if (c.problem.empty()) {
      EXPECT_EQ(start.exit_status, 0) << start.out;
      EXPECT_EQ(test_support::ll_setup(lark, {"I"}).exit_status, 0);
      EXPECT_EQ(lark.stop().exit_status, 0);
      continue;
    }
    const std::string opened = c.option == "--log" ? "the log " + c.path : c.path + " for COM1";
    EXPECT_EQ(start.exit_status, 1);
    EXPECT_EQ(start.out, "larkline: cannot open " + opened + ": " + c.problem + "\n");
    EXPECT_EQ(lark.status().exit_status, 1);
    EXPECT_EQ(test_support::read_file(victim.file), kVictimsText);
  }
}

class LarklinePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::programs_run_natively()) {
      GTEST_SKIP() << "the programs run under an emulator (qemu-user), which does not pass "
                      "larkline's serial-line ioctls on to the kernel, and a shell that reads "
                      "standard error cannot be started through it";
    }
  }
};

TEST_F(LarklinePaths, DirectoriesOthersMayWriteToAreRefusedNamingThePart) {
  const Victim victim;
  Pty pty;
  TempDir open;  // the user's own, opened to everyone as a careless chmod 777 does
  ASSERT_EQ(::chmod(open.path().c_str(), 0777), 0);
  ASSERT_EQ(::symlink(victim.file.c_str(), open.file("requests.log").c_str()), 0);
  ASSERT_EQ(::symlink(pty.name().c_str(), open.file("modem").c_str()), 0);
  TempDir group;  // the user's own, which its group may write to
  ASSERT_EQ(::chmod(group.path().c_str(), 0770), 0);
  TempDir shared;  // sticky, as /tmp is
  ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
  // A second name of the user's file in a sticky directory, as another user may make one where
  // the kernel's protection of hard links is off: the entry is the user's, the file is too.
  ASSERT_EQ(::link(victim.file.c_str(), shared.file("hard.log").c_str()), 0);
  TempDir own;
  ASSERT_EQ(::symlink(victim.file.c_str(), own.file("first").c_str()), 0);
  ASSERT_EQ(::symlink(own.file("first").c_str(), own.file("requests.log").c_str()), 0);

  // The refused first: the victim's file is checked after each.
  const std::vector<Case> cases = {
      {"a link in a directory others may write to", "--log", open.file("requests.log"),
       "others may write to " + open.path() + ", a directory without the sticky bit"},
      {"a device link in a directory others may write to", "--com1", open.file("modem"),
       "others may write to " + open.path() + ", a directory without the sticky bit"},
      {"the user's file under a second name in a sticky directory", "--log",
       shared.file("hard.log"),
       shared.file("hard.log") + " has other names (hard links), in a directory others may "
                                 "write to"},
      // Where the user's group is its own alone, no one else may write there.
      {"a directory the user's group may write to", "--log", group.file("requests.log"),
       test_support::group_is_users_alone()
           ? ""
           : "others may write to " + group.path() + ", a directory without the sticky bit"},
      {"the user's own links in its own directory", "--log", own.file("requests.log"), ""},
      {"a new file in a sticky directory", "--log", shared.file("new.log"), ""},
  };
  check_cases(cases, victim);
  EXPECT_EQ(test_support::read_file(victim.file),
            kVictimsText + "AX=1B00 BX=0000 CX=0015 DX=0000\nAX=C004 BX=0000 CX=0000 DX=0000\n");
}

// The routes by which another user, planting links where it may write, had larkline append to
// or bind what the user's links and directories lead to.
TEST_F(LarklinePaths, LinksAndDirectoriesOfAnotherUserAreRefusedNamingThePart) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to plant links and directories of another user";
  // The machine's link protection is left as it is: each refusal must be in the check's own
  // words, which the kernel's refusal of a link ("permission denied") would not give.
  const Victim victim;
  Pty pty;
  TempDir theirs;  // another user's, open to everyone, not sticky
  ASSERT_EQ(::chown(theirs.path().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(theirs.path().c_str(), 0777), 0);
  TempDir others_group;  // root's, which a group of others may write to
  ASSERT_EQ(::chown(others_group.path().c_str(), 0, kNobody), 0);
  ASSERT_EQ(::chmod(others_group.path().c_str(), 0770), 0);
  TempDir shared;  // sticky, as /tmp is
  ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
  const auto plant = [](const std::string& target, const std::string& link) {
    return ::symlink(target.c_str(), link.c_str()) == 0 &&
           ::lchown(link.c_str(), kNobody, kNobody) == 0;
  };
  ASSERT_TRUE(plant(victim.file, theirs.file("requests.log")));
  ASSERT_TRUE(plant(victim.dir.path(), shared.file("x")));
  ASSERT_TRUE(plant("/dev/pts", shared.file("pts")));
  ASSERT_TRUE(plant(victim.file, shared.file("planted")));
  TempDir own;
  ASSERT_EQ(::chmod(own.path().c_str(), 0755), 0);
  ASSERT_EQ(::symlink(shared.file("planted").c_str(), own.file("requests.log").c_str()), 0);
  const std::string fifo = shared.file("fifo.log");  // theirs, read by them
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_EQ(::chown(fifo.c_str(), kNobody, kNobody), 0);
  const std::string pts_number = pty.name().substr(pty.name().rfind('/') + 1);

  const std::string of_nobody = " (uid " + std::to_string(kNobody) + ")";
  const std::vector<Case> cases = {
      {"a link in another user's directory that others may write to", "--log",
       theirs.file("requests.log"), theirs.path() + " is a directory of another user" + of_nobody},
      {"a planted link as a directory on the way", "--log", shared.file("x") + "/made.log",
       shared.file("x") + " is a link of another user" + of_nobody},
      {"the user's own link to a planted link", "--log", own.file("requests.log"),
       shared.file("planted") + " is a link of another user" + of_nobody},
      {"a planted link as a directory on the way to a device", "--com1",
       shared.file("pts") + "/" + pts_number,
       shared.file("pts") + " is a link of another user" + of_nobody},
      {"a directory a group of others may write to", "--log", others_group.file("requests.log"),
       "others may write to " + others_group.path() + ", a directory without the sticky bit"},
      {"another user's file in a sticky directory", "--log", fifo,
       fifo + " is another user's" + of_nobody + ", in a directory others may write to"},
  };
  check_cases(cases, victim);
  EXPECT_FALSE(test_support::file_exists(victim.dir.file("made.log")));
}

// What the systemd user unit sees: a user namespace that maps this user alone
// (PrivateUsers=), where root's files and every other user's show as owned by the overflow
// uid. The system's own directories on the way pass there (/, /dev, /dev/pts, /tmp); any other
// directory of that uid is refused, since whose it is cannot be told.
TEST_F(LarklinePaths, InAUserNamespaceThatHidesRootOnlyTheSystemsOwnDirectoriesPass) {
  if (::access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/unshare here";
  // As root, an account with no name stands for the user the unit runs as.
  const std::optional<uid_t> uid =
      ::getuid() == 0 ? std::optional<uid_t>(54321) : std::optional<uid_t>();
  test_support::CopiesForAnyUser copies;
  const std::string larkline = uid ? copies(larkline_PATH) : larkline_PATH;
  const std::string ll_setup = uid ? copies(LL_Setup_PATH) : LL_Setup_PATH;
  TempDir scripts;
  ASSERT_EQ(::chmod(scripts.path().c_str(), 0755), 0);
  const std::string in_namespace = scripts.file("larkline");
  test_support::write_file(in_namespace,
                           "#!/bin/sh\nexec /usr/bin/unshare --user "
                           "--map-current-user \"" +
                               larkline + "\" \"$@\"\n");
  ASSERT_EQ(::chmod(in_namespace.c_str(), 0755), 0);
  StandIn lark(in_namespace, uid);
  if (lark.run({"--version"}).exit_status != 0) {
    GTEST_SKIP() << "this kernel lets this user make no user namespace";
  }
  const std::string overflow_uid = read_line("/proc/sys/kernel/overflowuid");

  TempDir logs;  // the user's own, in /tmp
  if (uid) {
    ASSERT_EQ(::chown(logs.path().c_str(), *uid, *uid), 0);
  }
  Pty com1;
  com1.give_to(uid);
  const RunResult start = lark.errors({"--log", logs.file("requests.log"), "--com1", com1.name()});
  ASSERT_EQ(start.exit_status, 0) << start.out;
  EXPECT_EQ(test_support::ll_setup(lark, {"L1=2400"}, ll_setup).exit_status, 0);
  EXPECT_EQ(com1.output_speed(), B2400);
  EXPECT_EQ(test_support::read_file(logs.file("requests.log")),
            "AX=1B00 BX=0000 CX=0015 DX=0000\nAX=C003 BX=0000 CX=0030 DX=0000\n");
  EXPECT_EQ(lark.stop().exit_status, 0);

  const std::string beyond = "/usr/larkline-paths-test.log";
  const RunResult refused = lark.errors({"--log", beyond});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.out, "larkline: cannot open the log " + beyond +
                             ": the owner of /usr is hidden in this user namespace (uid " +
                             overflow_uid + " stands for root and every user it does not map)\n");
  EXPECT_FALSE(test_support::file_exists(beyond));
}

}  // namespace
