// Batched output against the plain model of writing one 128-byte block at a time: the same
// run of lines, under real file-size limits and on a real full disk, must leave the same
// file bytes and stop with the same error number at the same step.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "common/output.h"
#include "os/os.h"
#include "tests/support/raw_terminal.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::TempDir;

// A program's output as the output rule sees it: lines, each written during a step, the
// input waited for after some of them, and the end.
struct OutputRun {
  std::vector<std::string> lines;
  std::vector<int> steps;        // the step of each line
  std::vector<bool> read_after;  // the program waits for input after this line
};

constexpr int kEndStep = 99;

OutputRun sample_run(std::size_t count) {
  OutputRun run;
  for (std::size_t i = 0; i < count; ++i) {
    // Lengths from 0 to over two blocks, so blocks fill inside lines and across several.
    run.lines.emplace_back((i * 37) % 290, static_cast<char>('a' + i % 26));
    run.steps.push_back(i < 5 ? 1 : 2);  // a change of step, as usage text to names would be
    run.read_after.push_back(i % 4 == 3);
  }
  return run;
}

struct Outcome {
  int error = 0;
  int step = 0;  // where the failure stop would name it; 0 when none
  bool operator==(const Outcome&) const = default;
};

// The plain model: a 128-byte buffer, each line checked at its step, the end at its own.
Outcome block_at_a_time(common::BufferedOutput& out, const OutputRun& run) {
  for (std::size_t i = 0; i < run.lines.size(); ++i) {
    if (const int error = common::write_line(out, run.lines[i])) return {error, run.steps[i]};
  }
  if (const int error = common::flush(out)) return {error, kEndStep};
  return {};
}

// The batched way, keeping to its rules: whole blocks pushed before each wait for input and
// before lines of another step, and at the end at the lines' step, then the rest.
Outcome batched(common::BufferedOutput& out, const OutputRun& run) {
  for (std::size_t i = 0; i < run.lines.size(); ++i) {
    if (i > 0 && run.steps[i] != run.steps[i - 1]) {
      if (const int error = common::push_whole_blocks(out)) return {error, run.steps[i - 1]};
    }
    if (const int error = common::write_line(out, run.lines[i])) return {error, run.steps[i]};
    if (run.read_after[i]) {
      if (const int error = common::push_whole_blocks(out)) return {error, run.steps[i]};
    }
  }
  if (const int error = common::push_whole_blocks(out)) return {error, run.steps.back()};
  if (const int error = common::flush(out)) return {error, kEndStep};
  return {};
}

struct Result {
  std::string file;
  Outcome outcome;
  int status = -1;
};

// Runs the output into path in a child process under an optional file-size limit, as a
// program would: it sets SIGXFSZ aside, so a write past the limit fails with EFBIG. At a
// failure the child flushes as the failure stop does and exits with the error number.
Result run_in_child(const std::string& path, const OutputRun& run, std::size_t room_size,
                    std::optional<rlim_t> file_size_limit) {
  int report[2];
  EXPECT_EQ(::pipe(report), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    std::signal(SIGXFSZ, SIG_IGN);
    if (file_size_limit) {
      const rlimit limit{*file_size_limit, *file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(200);
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) ::_exit(201);
    std::vector<char> room(room_size);
    common::BufferedOutput out = room_size == 0
                                     ? common::open_output(os::Descriptor(fd))
                                     : common::open_batched_output(os::Descriptor(fd), room);
    const Outcome outcome = room_size == 0 ? block_at_a_time(out, run) : batched(out, run);
    if (::write(report[1], &outcome, sizeof outcome) != sizeof outcome) ::_exit(202);
    if (outcome.error != 0) common::flush(out);
    ::_exit(outcome.error);
  }
  ::close(report[1]);
  Result result;
  Outcome outcome;
  if (::read(report[0], &outcome, sizeof outcome) != sizeof outcome) {
    ADD_FAILURE() << "no outcome from the child";
  }
  result.outcome = outcome;
  ::close(report[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.file = test_support::read_file(path);
  ::unlink(path.c_str());
  return result;
}

void expect_same(const Result& got, const Result& model) {
  ASSERT_EQ(got.file, model.file);
  ASSERT_EQ(got.outcome, model.outcome);
  ASSERT_EQ(got.status, model.status);
}

void expect_same_as_model(const std::string& path, const OutputRun& run, std::size_t room_size,
                          std::optional<rlim_t> limit) {
  expect_same(run_in_child(path, run, room_size, limit), run_in_child(path, run, 0, limit));
}

std::string whole_output(const OutputRun& run) {
  std::string all;
  for (const std::string& line : run.lines) all += line + "\r\n";
  return all;
}

TEST(BatchedOutput, FileSizeLimitsLeaveWhatBlockAtATimeWritingLeaves) {
  TempDir dir;
  const OutputRun run = sample_run(60);
  const std::size_t total = whole_output(run).size();
  ASSERT_GT(total, 8000u);
  // Each block edge and either side of it across the first 24 blocks (past the first full
  // room of 1024 bytes and the step change) and at the end; for one room size also every
  // offset across the first three blocks.
  std::vector<rlim_t> edges;
  for (rlim_t edge = 0; edge <= 24 * 128; edge += 128) {
    for (const rlim_t limit : {edge, edge + 1, edge + 127}) edges.push_back(limit);
  }
  for (const rlim_t limit : {total / 128 * 128 - 1, total / 128 * 128, total / 128 * 128 + 1,
                             total - 1, total, total + 1}) {
    edges.push_back(limit);
  }
  std::vector<rlim_t> every = edges;
  for (rlim_t limit = 0; limit <= 3 * common::kOutputBlockSize + 1; ++limit) every.push_back(limit);
  for (const rlim_t limit : every) {
    const Result model = run_in_child(dir.file("out"), run, 0, limit);
    const bool at_edge = std::find(edges.begin(), edges.end(), limit) != edges.end();
    for (const std::size_t room : {256u, 1024u, 65536u}) {
      if (!at_edge && room != 1024) continue;
      SCOPED_TRACE("room " + std::to_string(room) + ", limit " + std::to_string(limit));
      expect_same(run_in_child(dir.file("out"), run, room, limit), model);
    }
  }
  // The limit bites for real: the model stops with 101 at a line, and at the end.
  const Result at_line = run_in_child(dir.file("out"), run, 0, 1000);
  EXPECT_EQ(at_line.outcome, (Outcome{os::kDiskWriteError, 2}));
  EXPECT_EQ(at_line.file, whole_output(run).substr(0, 1000));
  const Result at_end = run_in_child(dir.file("out"), run, 0, total - 1);
  EXPECT_EQ(at_end.outcome, (Outcome{os::kDiskWriteError, kEndStep}));
}

TEST(BatchedOutput, AFullDiskLeavesWhatBlockAtATimeWritingLeaves) {
  TempDir dir;
  const std::string why = test_support::mount_private_tmpfs(dir.path(), 3 * 4096);
  if (!why.empty()) GTEST_SKIP() << "no private tmpfs here: " << why;
  // Another file takes part of the disk, so it fills at other places in the run.
  for (const std::size_t taken : {0u, 4096u, 8192u}) {
    test_support::write_file(dir.file("other"), std::string(taken, 'o'));
    for (const std::size_t count : {60u, 61u, 75u, 90u}) {
      const OutputRun run = sample_run(count);
      for (const std::size_t room : {256u, 1024u, 65536u}) {
        SCOPED_TRACE("taken " + std::to_string(taken) + ", lines " + std::to_string(count) +
                     ", room " + std::to_string(room));
        expect_same_as_model(dir.file("out"), run, room, std::nullopt);
      }
    }
    const Result model = run_in_child(dir.file("out"), sample_run(90), 0, std::nullopt);
    EXPECT_EQ(model.outcome.error, os::kDiskWriteError);  // the disk is really full
    EXPECT_EQ(model.status, os::kDiskWriteError);
  }
}

TEST(BatchedOutput, WritesManyBlocksAtOnceAndKeepsTheTail) {
  TempDir dir;
  const std::string path = dir.file("out");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> room(1024);
  common::BufferedOutput out = common::open_batched_output(os::Descriptor(fd), room);
  const std::string line(98, 'w');  // 100 bytes a line
  std::string all;
  for (int i = 0; i < 9; ++i) {
    ASSERT_EQ(common::write_line(out, line), 0);
    all += line + "\r\n";
  }
  EXPECT_EQ(test_support::read_file(path), "");  // 900 bytes held: nothing out yet
  ASSERT_EQ(common::push_whole_blocks(out), 0);
  EXPECT_EQ(test_support::read_file(path), all.substr(0, 896));  // seven whole blocks
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(common::write_line(out, line), 0);
    all += line + "\r\n";
  }
  EXPECT_EQ(test_support::read_file(path), all.substr(0, 896));  // 1004 held: room not full
  ASSERT_EQ(common::write_line(out, line), 0);
  all += line + "\r\n";
  EXPECT_EQ(test_support::read_file(path), all.substr(0, 896 + 1024));  // the full room at once
  ASSERT_EQ(common::flush(out), 0);
  EXPECT_EQ(test_support::read_file(path), all);
  ::close(fd);
}

TEST(BatchedOutput, ATerminalStillGetsEachLineAtItsLineEnd) {
  const test_support::RawTerminal screen;
  ASSERT_TRUE(screen.ready());
  std::vector<char> room(4096);
  common::BufferedOutput out = common::open_batched_output(os::Descriptor(screen.terminal), room);
  EXPECT_TRUE(out.line_at_a_time);
  for (const char* line : {"first", "second"}) {
    ASSERT_EQ(common::write_line(out, line), 0);
    EXPECT_EQ(screen.shown(), std::string(line) + "\r\n");
  }
}

}  // namespace
