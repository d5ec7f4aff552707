// Runs the built DWNLIST in a scratch directory and compares both outputs byte for byte.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "tests/list_convert/sample_lists.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using list_convert_test::numbered_list;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;

RunResult dwnlist_in(const TempDir& dir, RunOptions options = {}) {
  options.cwd = dir.path();
  return test_support::run_program(DWNLIST_PATH, options);
}

TEST(Dwnlist, ConvertsEveryRecordCaseAndIgnoresItsArguments) {
  std::string bytes, echo, list;
  for (const list_convert_test::RecordCase& c : list_convert_test::record_cases()) {
    bytes += c.bytes;
    echo += c.echo + "\r\n";
    list += c.list + "\r\n";
  }
  TempDir dir;
  test_support::write_file(dir.file("filelst.dwn"), bytes);
  test_support::write_file(dir.file("filelist"), std::string(4000, 'o'));  // emptied first
  RunOptions options;
  options.args = {"-I", "filelst.dwn", "other.dwn"};
  const RunResult run = dwnlist_in(dir, options);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, echo);
  EXPECT_EQ(test_support::read_file(dir.file("filelist")), list);
  EXPECT_EQ(test_support::read_file(dir.file("filelst.dwn")), bytes);
}

TEST(Dwnlist, CountsOnlyWholeRecords) {
  const auto three = numbered_list(3);
  struct Case {
    const char* name;
    std::string bytes;
    int records;
  };
  const Case cases[] = {
      {"empty file", "", 0},
      {"shorter than one record", three.bytes.substr(0, 41), 0},
      {"exactly two records", three.bytes.substr(0, 84), 2},
      {"85 bytes are two records", three.bytes.substr(0, 85), 2},
      {"one byte short of three", three.bytes.substr(0, 125), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test_support::write_file(dir.file("filelst.dwn"), c.bytes);
    const RunResult run = dwnlist_in(dir);
    EXPECT_EQ(run.exit_status, 0);
    const auto expected = numbered_list(c.records);
    EXPECT_EQ(run.out, expected.echo);
    EXPECT_EQ(test_support::read_file(dir.file("filelist")), expected.list);
  }
}

TEST(Dwnlist, EchoRedirectedToAFileIsTheSameBytes) {
  const auto records = numbered_list(7);  // neither output a whole number of blocks
  TempDir dir;
  test_support::write_file(dir.file("filelst.dwn"), records.bytes);
  RunOptions options;
  options.stdout_path = dir.file("echo.txt");
  const RunResult run = dwnlist_in(dir, options);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(test_support::read_file(dir.file("echo.txt")), records.echo);
  EXPECT_EQ(test_support::read_file(dir.file("filelist")), records.list);
}

TEST(Dwnlist, ConvertsListsBeyond32767RecordsInFlatMemory) {
  // A sixteen-bit record counter would stop at 32767 or go negative and skip them all. Only
  // the current record is held, so the peak memory is that of a one-record list.
  // Readings of identical runs wander by up to about 150 KiB; a list held in memory would
  // show as several MiB at 200000 records.
  constexpr long kMemoryAllowanceKib = 1024;
  struct Run {
    int records;
    long peak_rss_kib = -1;
  };
  Run runs[] = {{1}, {200000}};
  for (Run& r : runs) {
    SCOPED_TRACE(r.records);
    const auto records = numbered_list(r.records);
    TempDir dir;
    test_support::write_file(dir.file("filelst.dwn"), records.bytes + "tail");
    RunOptions options;
    options.measure_peak_memory = true;
    const RunResult run = dwnlist_in(dir, options);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(run.out == records.echo)
        << "echo of " << run.out.size() << " bytes, expected " << records.echo.size();
    EXPECT_TRUE(test_support::read_file(dir.file("filelist")) == records.list);
    r.peak_rss_kib = run.peak_rss_kib;
  }
  std::cout << "DWNLIST peak resident memory: " << runs[0].peak_rss_kib << " KiB for "
            << runs[0].records << " record, " << runs[1].peak_rss_kib << " KiB for "
            << runs[1].records << "\n";
  EXPECT_GT(runs[0].peak_rss_kib, 0);
  EXPECT_LE(runs[1].peak_rss_kib, runs[0].peak_rss_kib + kMemoryAllowanceKib);
}

}  // namespace
