/*
 * Checks the two texts made from one download record: the echo, which shows both fields at full
 * width, and the list line, which joins the trimmed fields with a backslash. Shared sample records
 * go through both, and the trimming rule is also tested alone.
 */
#include "list_convert/record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/list_convert/sample_lists.h"

namespace {

using list_convert::DownloadRecord;

// Copies a whole record whatever the string holds, so a string shorter than the record would be
// read past its end.
DownloadRecord record_of(const std::string& bytes) {
  DownloadRecord record;
  std::memcpy(record.bytes.data(), bytes.data(), record.bytes.size());
  return record;
}

TEST(DownloadRecord, EchoShowsTheFieldsAsStoredAndTheListTrimsThem) {
  for (const list_convert_test::RecordCase& c : list_convert_test::record_cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.bytes.size(), list_convert::kRecordSize);
    const DownloadRecord record = record_of(c.bytes);
    EXPECT_EQ(list_convert::echo_line(record).view(), c.echo);
    // 1 + 25 + 3 + 12 + 1: brackets and untrimmed fields, so blank fields do not shorten it.
    EXPECT_EQ(list_convert::echo_line(record).size(), 42u);
    EXPECT_EQ(list_convert::list_line(record).view(), c.list);
  }
}

TEST(DownloadRecord, EchoKeepsTheSeventeenNulsAfterTheDirectory) {
  using namespace std::string_literals;
  // The literal is split after \x01 because a hex escape would also take in the C that follows.
  // C:\FILES is 8 characters, so 17 NULs fill the 25-byte directory.
  const DownloadRecord record = record_of(
      "README.TXT  \x01"
      "C:\\FILES"s +
      std::string(17, '\0') + "\x02\x03\x04\x05");
  EXPECT_EQ(list_convert::echo_line(record).view(),
            "[C:\\FILES\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0] [README.TXT  ]"s);
  EXPECT_EQ(list_convert::list_line(record).view(), "C:\\FILES\\README.TXT");
}

TEST(TrimmedField, RemovesOnlySpacesAndNulsAtTheEnd) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"spaces and NULs alone", " \0 \0\0 "s, ""},
      {"leading and inner blanks stay", "  A \0B  \0"s, "  A  B"},
      {"a tab or other byte stands last", "A\t \0"s, "A\t"},
      {"Ctrl-Z last", "A\x1A"s, "A\x1A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(list_convert::trimmed_field(c.text).view(), c.trimmed);
  }
}

}  // namespace
