// The endpoint rule: the user's runtime directory when no one else can have made it, else
// the directory in /tmp named for the user.
#include "driver_protocol/endpoint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using driver_protocol::endpoint_for;

const std::string kFallback = "/tmp/larkline-" + std::to_string(::getuid());

TEST(EndpointRule, RuntimeDirectoryOnlyWhenItIsTheUsersAlone) {
  test_support::TempDir runtime;  // made 0700 by this user: what a login manager makes
  test_support::TempDir shared;
  ::chmod(shared.path().c_str(), 0755);
  test_support::TempDir group_may_enter;
  ::chmod(group_may_enter.path().c_str(), 0710);
  test_support::TempDir holder;
  std::filesystem::create_directory_symlink(runtime.path(), holder.file("link"));
  test_support::write_file(holder.file("plain"), "");
  struct Case {
    const char* name;
    std::optional<std::string> runtime_dir;
    std::string directory;
  };
  const Case cases[] = {
      {"private runtime directory", runtime.path(), runtime.file("larkline")},
      {"not set", std::nullopt, kFallback},
      {"empty", "", kFallback},
      {"relative", std::filesystem::relative(runtime.path()).string(), kFallback},
      {"others may enter", shared.path(), kFallback},
      {"group may enter", group_may_enter.path(), kFallback},
      {"a link to a private directory", holder.file("link"), kFallback},
      {"a plain file", holder.file("plain"), kFallback},
      {"missing", holder.file("missing"), kFallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const driver_protocol::Endpoint endpoint = endpoint_for(c.runtime_dir);
    EXPECT_EQ(endpoint.directory, c.directory);
    EXPECT_EQ(endpoint.socket_path, c.directory + "/driver.sock");
  }
}

TEST(EndpointRule, RuntimeDirectoryOfAnotherUserIsPassedOver) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
  test_support::TempDir runtime;
  ASSERT_EQ(::chown(runtime.path().c_str(), 65534, 65534), 0);
  EXPECT_EQ(endpoint_for(runtime.path()).directory, kFallback);
}

}  // namespace
