/*
 * Pins the error numbers that os calls return, first through the errno table, then from real files
 * and directories, along with the byte counts of reads and writes.
 */
#include "os/os.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace {

using test_support::TempDir;

TEST(ErrorNumber, MapsSystemErrorsToTheNumbersUsersSee) {
  struct Case {
    int errno_value;
    int number;
  };
  // Several errno values share a number: ENOSPC, EFBIG and EDQUOT all give 101.
  const Case cases[] = {
      {ENOENT, 2},  {ENOTDIR, 3},  {EMFILE, 4},   {ENFILE, 4},   {EACCES, 5},   {EPERM, 5},
      {EISDIR, 5},  {EBADF, 6},    {ENOSPC, 101}, {EFBIG, 101},  {EDQUOT, 101}, {EROFS, 150},
      {ENXIO, 152}, {ENODEV, 152}, {EIO, 162},    {EINVAL, 162},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errno_value);
    EXPECT_EQ(os::error_number(c.errno_value), c.number);
  }
}

TEST(Os, RealRefusalsCarryTheirNumbers) {
  TempDir dir;
  test_support::write_file(dir.file("plain"), "x");
  EXPECT_EQ(os::open_read_write(dir.file("missing").c_str()).error, 2);
  // A regular file stands where a directory is needed, so this is ENOTDIR (3), not ENOENT (2).
  EXPECT_EQ(os::open_read_write(dir.file("plain/below").c_str()).error, 3);
  EXPECT_EQ(os::open_read_write(dir.path().c_str()).error, 5);
  EXPECT_EQ(os::create_truncate(dir.path().c_str()).error, 5);
  EXPECT_EQ(os::close(os::Descriptor()).error, 6);
}

TEST(Os, ReadExactReportsAShortRecordAs100) {
  TempDir dir;
  test_support::write_file(dir.file("short"), "12345");
  const os::Opened opened = os::open_read_write(dir.file("short").c_str());
  ASSERT_EQ(opened.error, 0);
  char record[4];
  EXPECT_EQ(os::read_exact(opened.descriptor, record, 4).error, 0);
  // Of five bytes the first read took four, so one is left: error 100, with that byte still
  // counted.
  const os::Transfer short_record = os::read_exact(opened.descriptor, record, 4);
  EXPECT_EQ(short_record.error, 100);
  EXPECT_EQ(short_record.bytes, 1u);
  // The size is the whole file's, though reading has reached its end.
  EXPECT_EQ(os::file_size(opened.descriptor).size, 5);
  EXPECT_EQ(os::close(opened.descriptor).error, 0);
}

TEST(Os, CreateEmptiesAnExistingFile) {
  TempDir dir;
  // Longer than what replaces it: without the truncation the file would end up as "new contents".
  test_support::write_file(dir.file("list"), "old contents");
  const os::Opened created = os::create_truncate(dir.file("list").c_str());
  ASSERT_EQ(created.error, 0);
  EXPECT_EQ(os::write_all(created.descriptor, "new").bytes, 3u);
  EXPECT_EQ(os::close(created.descriptor).error, 0);
  EXPECT_EQ(test_support::read_file(dir.file("list")), "new");
}

}  // namespace
