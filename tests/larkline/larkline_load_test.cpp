// One larkline under load: waves of LL_Setup runs at once, each sizing buffers and locking a
// rate, while clients that misbehave hold connections of their own. Every run is answered,
// the last request applied for a port is what the stand-in keeps, and its descriptors and
// memory stay flat.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver_protocol/wire.h"
#include "larkline/server.h"
#include "tests/larkline/raw_client.h"
#include "tests/support/run_program.h"
#include "tests/support/stand_in.h"
#include "tests/support/temp_dir.h"

namespace {

using larkline_test::call_frame;
using larkline_test::RawClient;
using test_support::RunResult;

// Ten at a time keeps two cores busy, and with the misbehaving clients stays below the
// stand-in's sixteen connections, beyond which it would drop the longest idle.
constexpr int kWaves = 20;
constexpr int kRunsPerWave = 10;
constexpr int kSizes[] = {32, 64, 128, 256, 512, 1024, 2048, 4096};
constexpr int kBauds[] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600, 0};
constexpr long kMemoryAllowanceKib = 128;

// Run i's settings: across the 200 runs no two ask for the same pair of settings.
struct RunSettings {
  int port;  // 1 or 2
  int rx, tx, baud;
};

RunSettings settings_of(int i) {
  return {1 + i % 2, kSizes[i / 2 % 8], kSizes[i / 16 % 8], kBauds[i % 9]};
}

std::vector<std::string> arguments_of(const RunSettings& s) {
  const std::string port = std::to_string(s.port);
  return {"S" + port + "=" + std::to_string(s.rx) + "," + std::to_string(s.tx),
          "L" + port + "=" + std::to_string(s.baud)};
}

std::string output_of(const RunSettings& s) {
  const std::string com = "COM" + std::to_string(s.port) + ":";
  return "Lark!Line stand-in 1.0 detected\r\n    Sizing " + com +
         " buffers to RX=" + std::to_string(s.rx) + " and TX=" + std::to_string(s.tx) +
         " bytes\r\n" +
         (s.baud != 0 ? "    Locking " + com + " at " + std::to_string(s.baud) + " baud\r\n"
                      : "    Returning " + com + " to default baud rate table\r\n");
}

std::string hex4(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

// The request log lines of run s, as the stand-in writes them.
std::vector<std::string> log_lines_of(const RunSettings& s) {
  const std::string port = hex4(s.port - 1);
  const int divisor = s.baud == 0 ? 0 : 115200 / s.baud;
  return {"AX=1B00 BX=0000 CX=0015 DX=0000",
          "AX=C005 BX=" + hex4(s.tx - 1) + " CX=" + hex4(s.rx - 1) + " DX=" + port,
          "AX=C003 BX=0000 CX=" + hex4(divisor) + " DX=" + port};
}

// What `larkline status` shows after its endpoint line once a fresh stand-in has been sent
// the requests in log, in the order they stand there: the stand-in's own account of what
// they leave.
std::string status_after(const std::vector<std::string>& log) {
  test_support::StandIn replay(larkline_PATH);
  if (replay.start({}).exit_status != 0) return "(the stand-in to replay the log did not start)";
  RawClient client(replay.endpoint_path());
  for (const std::string& line : log) {
    unsigned ax, bx, cx, dx;
    if (std::sscanf(line.c_str(), "AX=%X BX=%X CX=%X DX=%X", &ax, &bx, &cx, &dx) != 4) {
      return "(not a request) " + line;
    }
    const driver_protocol::Registers request{.ax = static_cast<std::uint16_t>(ax),
                                             .bx = static_cast<std::uint16_t>(bx),
                                             .cx = static_cast<std::uint16_t>(cx),
                                             .dx = static_cast<std::uint16_t>(dx)};
    if (!client.exchange(call_frame(request))) return "(no answer to) " + line;
  }
  return test_support::status_of(replay);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int open_descriptors(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
  ::closedir(dir);
  return count;
}

long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

// The descriptor count once the stand-in has hung up on the clients that went: a client that
// connects after they have closed is answered only after the poll that also finds them
// closed, so with its answer in hand (and its connection still open) the count is settled.
int settled_descriptors(pid_t pid, const std::string& endpoint) {
  RawClient last(endpoint);
  driver_protocol::wire::Frame status;
  status.kind = driver_protocol::wire::Kind::kStatus;
  if (!last.exchange(status)) return -1;
  return open_descriptors(pid);
}

// Clients that hold connections the wrong way while a wave runs.
struct Misbehaving {
  explicit Misbehaving(const std::string& path)
      : silent(path), half(path), garbage(path), never_reads(path) {
    const driver_protocol::wire::FrameBytes capture =
        driver_protocol::wire::encode(call_frame({.ax = 0xC002}));
    half.send(capture.data(), capture.size() / 2);
    const std::string junk(driver_protocol::wire::kFrameSize, 'G');
    garbage.send(junk.data(), junk.size());
    RawClient vanishing(path);
    vanishing.send(capture.data(), 100);
    // Status requests until the connection takes no more: answers pile up unread.
    driver_protocol::wire::Frame status;
    status.kind = driver_protocol::wire::Kind::kStatus;
    const driver_protocol::wire::FrameBytes ask = driver_protocol::wire::encode(status);
    while (never_reads.send_what_fits(ask.data(), ask.size()) == ask.size()) {
    }
  }
  RawClient silent, half, garbage, never_reads;
};

class LarklineLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    stand_in_ = test_support::start_program(
        larkline_PATH, guard_.options({"--foreground", "--log", dir_.file("requests.log")}));
    ASSERT_EQ(test_support::read_output_line(stand_in_), guard_.resident_line());
  }
  void TearDown() override {
    ::kill(stand_in_.pid, SIGTERM);
    const RunResult ended = test_support::finish_program(stand_in_);
    EXPECT_EQ(ended.exit_status, 0);
  }

  // Runs first to first + kRunsPerWave - 1 at once while misbehaving clients hold on.
  void run_wave(int first) {
    const auto started = std::chrono::steady_clock::now();
    Misbehaving bad(guard_.endpoint_path());
    std::vector<test_support::Running> running;
    for (int i = first; i < first + kRunsPerWave; ++i) {
      running.push_back(
          test_support::start_program(LL_Setup_PATH, guard_.options(arguments_of(settings_of(i)))));
    }
    for (int i = first; i < first + kRunsPerWave; ++i) {
      SCOPED_TRACE("run " + std::to_string(i));
      const RunResult run = test_support::finish_program(running[i - first]);
      EXPECT_EQ(run.exit_status, 0);
      EXPECT_EQ(run.out, output_of(settings_of(i)));
    }
    // Answered while the silent and the half-sent requests were still held. A wave slower
    // than the idle limit (programs under an emulator take seconds each) has seen them
    // dropped, rightly.
    const auto took = std::chrono::steady_clock::now() - started;
    if (took < std::chrono::milliseconds(larkline::kIdleTimeoutMs)) {
      EXPECT_TRUE(bad.silent.held_open());
      EXPECT_TRUE(bad.half.held_open());
    }
    const RawClient::Heard garbage = bad.garbage.receive(driver_protocol::wire::kFrameSize);
    EXPECT_TRUE(garbage.closed);
    EXPECT_EQ(garbage.bytes, "");
  }

  struct Measured {
    int warm_descriptors, final_descriptors;
    long warm_kib, final_kib;
  };
  // Every wave; the stand-in's descriptors and memory after the first, which warms it up,
  // and after the last.
  Measured run_all_waves() {
    Measured measured{};
    run_wave(0);
    measured.warm_descriptors = settled_descriptors(stand_in_.pid, guard_.endpoint_path());
    measured.warm_kib = resident_kib(stand_in_.pid);
    for (int wave = 1; wave < kWaves; ++wave) run_wave(wave * kRunsPerWave);
    measured.final_descriptors = settled_descriptors(stand_in_.pid, guard_.endpoint_path());
    measured.final_kib = resident_kib(stand_in_.pid);
    return measured;
  }

  test_support::TempDir dir_;
  test_support::StandIn guard_{larkline_PATH};  // the runtime directory this stand-in lives in
  test_support::Running stand_in_;
};

TEST_F(LarklineLoad, EveryRunIsAnsweredTheLastRequestWinsAndNoDescriptorLeaks) {
  const Measured measured = run_all_waves();
  const RunResult status = guard_.status();
  ASSERT_EQ(status.exit_status, 0);
  const std::vector<std::string> log = lines_of(test_support::read_file(dir_.file("requests.log")));
  std::vector<std::string> expected_log;
  for (int i = 0; i < kWaves * kRunsPerWave; ++i) {
    for (const std::string& line : log_lines_of(settings_of(i))) expected_log.push_back(line);
  }
  std::vector<std::string> sorted_log = log;
  std::sort(sorted_log.begin(), sorted_log.end());
  std::sort(expected_log.begin(), expected_log.end());
  EXPECT_TRUE(sorted_log == expected_log) << "the log holds other requests than the runs made";
  ASSERT_TRUE(status.out.starts_with(guard_.resident_line()));
  EXPECT_EQ(status.out.substr(guard_.resident_line().size()), status_after(log));
  EXPECT_EQ(measured.final_descriptors, measured.warm_descriptors);
}

TEST_F(LarklineLoad, ResidentMemoryStaysFlat) {
  if (!test_support::programs_run_natively_and_static()) {
    GTEST_SKIP() << "the resident size is an emulator's, or a sanitizer's that holds on to "
                    "freed memory: it says nothing of the stand-in's here";
  }
  const Measured measured = run_all_waves();
  std::cout << "larkline resident: " << measured.warm_kib << " KiB after the warm-up wave, "
            << measured.final_kib << " KiB after " << kWaves * kRunsPerWave << " runs\n";
  EXPECT_LE(measured.final_kib, measured.warm_kib + kMemoryAllowanceKib);
}

}  // namespace
