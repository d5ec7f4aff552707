// The resident loop on a clock of the test's own: the idle limit and the connection cap, each
// to the unit, without waiting for either.
#include "larkline/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "os/local_endpoint.h"
#include "tests/larkline/raw_client.h"
#include "tests/support/temp_dir.h"

namespace {

using larkline_test::RawClient;
using Clock = std::chrono::steady_clock;

std::atomic<std::int64_t> fake_ms{0};

Clock::time_point fake_now() {
  return Clock::time_point{} + std::chrono::hours(1) + std::chrono::milliseconds(fake_ms.load());
}

bool answered(RawClient& client) {
  driver_protocol::wire::Frame status;
  status.kind = driver_protocol::wire::Kind::kStatus;
  return client.exchange(status).has_value();
}

// serve() in a thread of this test, on the fake clock; stopped like any stand-in.
class ServerOnFakeClock : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ms = 0;
    const os::Opened listening = os::listen_local(path_.c_str());
    ASSERT_EQ(listening.error, 0);
    residence_.listener = listening.descriptor;
    residence_.socket_path = path_;
    residence_.state = larkline::make_driver_state("Lark!Line test", false, true);
    ASSERT_FALSE(larkline::make_ready_to_serve(residence_));
    thread_ = std::thread([this] { larkline::serve(residence_, &fake_now); });
  }
  void TearDown() override {
    RawClient stopper(path_);
    driver_protocol::wire::Frame stop;
    stop.kind = driver_protocol::wire::Kind::kStop;
    stopper.exchange(stop);
    thread_.join();
  }

  test_support::TempDir dir_;
  const std::string path_ = dir_.file("driver.sock");
  larkline::Residence residence_;
  std::thread thread_;
};

TEST_F(ServerOnFakeClock, ConnectionIdleForFiveSecondsIsDropped) {
  RawClient idle(path_);
  ASSERT_TRUE(answered(idle));  // last heard from at 0 ms

  fake_ms = 4999;
  RawClient waker(path_);  // the server looks at the clock again when it has something to do
  ASSERT_TRUE(answered(waker));
  EXPECT_TRUE(idle.held_open());

  fake_ms = 5000;
  RawClient second_waker(path_);
  ASSERT_TRUE(answered(second_waker));
  const RawClient::Heard heard = idle.receive(1);
  EXPECT_TRUE(heard.closed);
  EXPECT_TRUE(waker.held_open());  // idle for 1 ms only
}

TEST_F(ServerOnFakeClock, SeventeenthConnectionPushesOutTheLongestIdle) {
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 16; ++i) {
    fake_ms = i;  // each one last heard from a millisecond after the one before
    clients.push_back(std::make_unique<RawClient>(path_));
    ASSERT_TRUE(answered(*clients.back())) << i;
  }
  fake_ms = 100;
  RawClient newcomer(path_);
  EXPECT_TRUE(answered(newcomer));
  EXPECT_TRUE(clients[0]->receive(1).closed);
  for (int i = 1; i < 16; ++i) EXPECT_TRUE(clients[i]->held_open()) << i;
}

}  // namespace
