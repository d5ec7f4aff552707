// The endpoint rule: the user's runtime directory when no one else can have made it, else the
// login session's runtime directory on the same terms, else the directory in /tmp named for
// the user; a place too deep for a socket address is passed over.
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
using driver_protocol::Places;

const std::string kFallback = "/tmp/larkline-" + std::to_string(::getuid());

// The rule with no session directory, so that only runtime_dir decides.
driver_protocol::Endpoint endpoint_for_runtime_dir(const std::optional<std::string>& runtime_dir) {
  return endpoint_for(Places{runtime_dir, std::nullopt, kFallback});
}

// A private directory in holder whose path is exactly length bytes long.
std::string private_directory_of_length(const test_support::TempDir& holder, std::size_t length) {
  const std::string path = holder.file(std::string(length - holder.path().size() - 1, 'r'));
  std::filesystem::create_directory(path);
  ::chmod(path.c_str(), 0700);
  return path;
}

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
      {"private runtime directory, trailing slashes", runtime.path() + "//",
       runtime.file("larkline")},
      {"not set", std::nullopt, kFallback},
      {"empty", "", kFallback},
      {"relative", std::filesystem::relative(runtime.path()).string(), kFallback},
      {"others may enter", shared.path(), kFallback},
      {"group may enter", group_may_enter.path(), kFallback},
      {"a link to a private directory", holder.file("link"), kFallback},
      {"a link to a private directory, trailing slash", holder.file("link") + "/", kFallback},
      {"a plain file", holder.file("plain"), kFallback},
      {"missing", holder.file("missing"), kFallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const driver_protocol::Endpoint endpoint = endpoint_for_runtime_dir(c.runtime_dir);
    EXPECT_EQ(endpoint.directory, c.directory);
    EXPECT_EQ(endpoint.socket_path, c.directory + "/driver.sock");
  }
}

TEST(EndpointRule, RuntimeDirectoryOfAnotherUserIsPassedOver) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
  test_support::TempDir runtime;
  ASSERT_EQ(::chown(runtime.path().c_str(), 65534, 65534), 0);
  EXPECT_EQ(endpoint_for_runtime_dir(runtime.path()).directory, kFallback);
  // Nor does the session's count when it is another user's.
  EXPECT_EQ(endpoint_for(Places{std::nullopt, runtime.path(), kFallback}).directory, kFallback);
}

// A program told of no runtime directory (a cron job, a `su -` shell, a service) meets one
// that was, through the session's runtime directory; a place whose socket path a socket
// address cannot hold (107 bytes and the NUL) is passed over for the next.
TEST(EndpointRule, SessionDirectoryWhenTheRuntimeDirectoryDoesNotServe) {
  test_support::TempDir session;  // stands in for /run/user/UID
  test_support::TempDir other;
  test_support::TempDir shared;
  ::chmod(shared.path().c_str(), 0755);
  test_support::TempDir holder;
  std::filesystem::create_directory_symlink(session.path(), holder.file("link"));
  // "/larkline/driver.sock" takes 21 bytes: a place of 86 leaves a socket path of 107.
  if (holder.path().size() + 2 > 86) GTEST_SKIP() << "the temporary directory's path is too long";
  const std::string fits = private_directory_of_length(holder, 86);
  const std::string too_long = private_directory_of_length(holder, 87);
  const std::string deeper = private_directory_of_length(holder, 200);
  struct Case {
    const char* name;
    std::optional<std::string> runtime_dir;
    std::optional<std::string> session_dir;
    std::string directory;
  };
  const Case cases[] = {
      {"not told", std::nullopt, session.path(), session.file("larkline")},
      {"told of the session's", session.path(), session.path(), session.file("larkline")},
      {"told of another private one", other.path(), session.path(), other.file("larkline")},
      {"told of a shared one", shared.path(), session.path(), session.file("larkline")},
      {"session's missing", std::nullopt, holder.file("missing"), kFallback},
      {"session's a link", std::nullopt, holder.file("link"), kFallback},
      {"session's a link, trailing slash", std::nullopt, holder.file("link") + "/", kFallback},
      {"no session's", std::nullopt, std::nullopt, kFallback},
      {"runtime directory just deep enough", fits, session.path(), fits + "/larkline"},
      {"runtime directory a byte too deep", too_long, session.path(), session.file("larkline")},
      {"runtime directory far too deep", deeper, session.path(), session.file("larkline")},
      {"both too deep", too_long, deeper, kFallback},
      {"session's just deep enough", too_long, fits, fits + "/larkline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const driver_protocol::Endpoint endpoint =
        endpoint_for(Places{c.runtime_dir, c.session_dir, kFallback});
    EXPECT_EQ(endpoint.directory, c.directory);
    EXPECT_EQ(endpoint.socket_path, c.directory + "/driver.sock");
  }
  EXPECT_EQ(endpoint_for(Places{fits, std::nullopt, kFallback}).socket_path.size(), 107u);
}

}  // namespace
