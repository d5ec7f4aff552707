// A user with no runtime directory (a cron job under su, a headless account) has its endpoint
// in /tmp/larkline-UID. When something that is not a directory of the user's is there first
// (another user's directory, a link, a file), larkline and LL_Setup both go on to the next
// place, one only the user can make: .larkline in the user's home, as the password database
// names it. /tmp, /run/user and the home are the test's own here, each a tmpfs in a mount
// namespace private to this test process (for a user who is not root, in a user namespace of
// its own).
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ll_setup.h"
#include "tests/support/process_watch.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::RunResult;

constexpr uid_t kNobody = 65534;

// The program as a cron job runs it: told of no runtime directory.
RunResult run(const std::string& program, std::vector<std::string> args) {
  test_support::RunOptions options;
  options.args = std::move(args);
  return test_support::run_program(program, options);
}

// A copy of a program at path, made executable; false when it cannot be written whole.
bool write_program(const std::string& path, const std::string& bytes) {
  test_support::write_file(path, bytes);
  return test_support::read_file(path) == bytes && ::chmod(path.c_str(), 0755) == 0;
}

class NextPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    const passwd* user = ::getpwuid(::getuid());
    if (user == nullptr) GTEST_SKIP() << "this user has no entry in the password database";
    home_ = user->pw_dir;
    if (!std::filesystem::is_directory(home_)) GTEST_SKIP() << "this user's home is missing";
    // The build tree may well lie in /tmp or the home, which the mounts below hide: the
    // programs run from copies in the test's own /tmp.
    const std::string larkline = test_support::read_file(larkline_PATH);
    const std::string ll_setup = test_support::read_file(LL_Setup_PATH);
    ASSERT_FALSE(larkline.empty() || ll_setup.empty());
    const std::size_t room = larkline.size() + ll_setup.size() + (1 << 20);
    if (const std::string why = test_support::mount_private_tmpfs("/tmp", room); !why.empty()) {
      GTEST_SKIP() << "a /tmp of the test's own: " << why;
    }
    ASSERT_EQ(::chmod("/tmp", 01777), 0);
    ASSERT_EQ(::mkdir(kPrograms, 0755), 0);
    ASSERT_TRUE(write_program(larkline_, larkline));
    ASSERT_TRUE(write_program(ll_setup_, ll_setup));
    for (const std::string& dir : {std::string("/run/user"), home_}) {
      if (!std::filesystem::is_directory(dir)) continue;
      ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m,mode=0700"), 0) << dir;
    }
    ::unsetenv("XDG_RUNTIME_DIR");
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    own_places_ = true;
  }
  // Whatever a failed check left resident in the test's own places ends with the test.
  void TearDown() override {
    if (!own_places_) return;
    run(larkline_, {"stop"});
    for (const pid_t pid : test_support::own_children()) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  static constexpr const char* kPrograms = "/tmp/programs-of-the-test";
  const std::string larkline_ = std::string(kPrograms) + "/larkline";
  const std::string ll_setup_ = std::string(kPrograms) + "/LL_Setup";
  bool own_places_ = false;
  std::string home_;
  const std::string fallback_ = "/tmp/larkline-" + std::to_string(::getuid());
};

TEST_F(NextPlace, ASquattedPlaceInTmpIsPassedOverByBothSides) {
  struct Case {
    std::string name;
    bool needs_root;
    void (*squat)(const std::string& path);
  };
  const Case cases[] = {
      {"another user's directory", true,
       [](const std::string& path) {
         ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
         ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
       }},
      {"a link to a directory of the user's", false,
       [](const std::string& path) {
         ASSERT_EQ(::mkdir("/tmp/elsewhere", 0700), 0);
         ASSERT_EQ(::symlink("/tmp/elsewhere", path.c_str()), 0);
       }},
      {"a plain file", false, [](const std::string& path) { test_support::write_file(path, ""); }},
  };
  const std::string next = home_ + "/.larkline/driver.sock";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::getuid() != 0) continue;  // the others stand for it
    c.squat(fallback_);
    const RunResult start = run(larkline_, {});
    ASSERT_EQ(start.exit_status, 0);
    EXPECT_EQ(start.out, "larkline: resident at " + next + "\n");
    EXPECT_EQ(run(ll_setup_, {"C"}).out, test_support::kDetectedAndCaptured);
    const RunResult status = run(larkline_, {"status"});
    EXPECT_EQ(status.out.substr(0, status.out.find('\n') + 1),
              "larkline: resident at " + next + "\n");
    EXPECT_NE(status.out.find("interrupt 14h: captured\n"), std::string::npos);

    // The squatter goes, and the two sides still meet where they met.
    std::filesystem::remove(fallback_);
    EXPECT_EQ(run(ll_setup_, {"C"}).exit_status, 0);
    EXPECT_EQ(run(larkline_, {}).exit_status, 2);  // already resident
    EXPECT_EQ(run(larkline_, {"stop"}).exit_status, 0);
    EXPECT_EQ(run(ll_setup_, {"C"}).exit_status, 1);
    std::filesystem::remove_all(home_ + "/.larkline");
    std::filesystem::remove_all("/tmp/elsewhere");
  }
}

TEST_F(NextPlace, TheUsersOwnPlaceInTmpIsKeptAsItIs) {
  // Nothing there: the place in /tmp, as ever.
  const RunResult start = run(larkline_, {});
  ASSERT_EQ(start.exit_status, 0);
  EXPECT_EQ(start.out, "larkline: resident at " + fallback_ + "/driver.sock\n");
  EXPECT_EQ(run(ll_setup_, {"C"}).out, test_support::kDetectedAndCaptured);
  EXPECT_EQ(run(larkline_, {"stop"}).exit_status, 0);
  EXPECT_FALSE(std::filesystem::exists(home_ + "/.larkline"));

  // The user's own directory that others may enter is the user's to mend, not passed over.
  ASSERT_EQ(::chmod(fallback_.c_str(), 0755), 0);
  const RunResult refused = run(larkline_, {});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(run(ll_setup_, {"C"}).exit_status, 1);
  EXPECT_FALSE(std::filesystem::exists(home_ + "/.larkline"));
}

}  // namespace
