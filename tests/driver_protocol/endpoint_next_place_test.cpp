// The endpoint rule's last step: the user's place in /tmp, unless something that is not a
// directory of the user's is there first, or the next place in the home is already the
// user's; then the home's. Each place here is one of the test's own directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "driver_protocol/endpoint.h"
#include "tests/support/temp_dir.h"

namespace {

using driver_protocol::endpoint_for;
using driver_protocol::Places;

constexpr uid_t kNobody = 65534;

struct Case {
  std::string name;
  void (*make_own_place)(const std::string& path);  // what is at the place in /tmp, if anything
  void (*make_home_place)(const std::string& path);
  bool home_chosen;
};

void nothing(const std::string&) {}
void private_directory(const std::string& path) {
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
}
void directory_others_may_enter(const std::string& path) {
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}
void plain_file(const std::string& path) {
  test_support::write_file(path, "");
}
void link_to_a_private_directory(const std::string& path) {
  private_directory(path + ".target");
  ASSERT_EQ(::symlink((path + ".target").c_str(), path.c_str()), 0);
}
void another_users_directory(const std::string& path) {
  private_directory(path);
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
}

TEST(EndpointNextPlace, TheHomesPlaceOnlyWhenTheOneInTmpIsTakenOrItIsThereAlready) {
  std::vector<Case> cases = {
      {"nothing anywhere", nothing, nothing, false},
      {"the user's place in /tmp", private_directory, nothing, false},
      {"the user's own directory others may enter (the user's to mend)", directory_others_may_enter,
       nothing, false},
      {"a plain file in the way", plain_file, nothing, true},
      {"a link in the way", link_to_a_private_directory, nothing, true},
      {"the home's place there already", nothing, private_directory, true},
      {"the home's place there, but others may enter it", nothing, directory_others_may_enter,
       false},
  };
  if (::getuid() == 0) {
    cases.push_back(
        {"another user's directory in the way", another_users_directory, nothing, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test_support::TempDir tmp;
    const test_support::TempDir home;
    const std::string own_place = tmp.file("larkline-1000");
    const std::string home_place = home.file(".larkline");
    c.make_own_place(own_place);
    c.make_home_place(home_place);
    const driver_protocol::Endpoint endpoint =
        endpoint_for(Places{std::nullopt, std::nullopt, own_place, home_place});
    const std::string chosen = c.home_chosen ? home_place : own_place;
    EXPECT_EQ(endpoint.directory, chosen);
    EXPECT_EQ(endpoint.socket_path, chosen + "/driver.sock");
  }
}

TEST(EndpointNextPlace, WithoutAHomesPlaceOrOneTooDeepForASocketTheTakenPlaceStays) {
  const test_support::TempDir tmp;
  const std::string own_place = tmp.file("larkline-1000");
  test_support::write_file(own_place, "");
  EXPECT_EQ(endpoint_for(Places{std::nullopt, std::nullopt, own_place, std::nullopt}).directory,
            own_place);
  const test_support::TempDir home;
  const std::string deep = home.file(std::string(120, 'h'));
  EXPECT_EQ(endpoint_for(Places{std::nullopt, std::nullopt, own_place, deep}).directory, own_place);
  // A runtime directory of the user's still comes first.
  const test_support::TempDir runtime;
  EXPECT_EQ(endpoint_for(Places{runtime.path(), std::nullopt, own_place, home.file(".larkline")})
                .directory,
            runtime.file("larkline"));
}

}  // namespace
