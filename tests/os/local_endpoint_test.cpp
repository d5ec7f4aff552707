/*
 * Tries os::is_private_directory on real paths of several kinds, the first made by
 * os::make_private_directory.
 */
#include "os/local_endpoint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "os/private_place.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::TempDir;

TEST(LocalSocket, PrivateDirectoryIsARealDirectoryOfThisUserAlone) {
  TempDir dir;
  const std::string own = dir.file("own");
  ASSERT_EQ(os::make_private_directory(own.c_str()).error, 0);
  EXPECT_EQ(os::make_private_directory(own.c_str()).error, 0);  // already there
  struct Case {
    const char* name;
    std::string path;
    bool is_private;
  };
  ::mkdir(dir.file("shared").c_str(), 0700);
  ::chmod(dir.file("shared").c_str(), 0701);
  ::symlink(own.c_str(), dir.file("link").c_str());
  // Mode 0600 shuts others out, so only its type can get this file refused.
  test_support::write_file(dir.file("file"), "");
  ::chmod(dir.file("file").c_str(), 0600);
  // Mode 0701 gives others the search bit alone, and that is enough for false. The link's target
  // passes, so a check that followed links would wrongly answer true.
  const Case cases[] = {
      {"made private", own, true},
      {"others may enter", dir.file("shared"), false},
      {"a link to a private directory", dir.file("link"), false},
      {"a file", dir.file("file"), false},
      {"missing", dir.file("missing"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(os::is_private_directory(c.path.c_str()), c.is_private);
  }
}

}  // namespace
