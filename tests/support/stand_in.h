// Runs the built larkline for a test and makes sure no stand-in it started outlives the
// test, whatever the test's outcome.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace test_support {

class StandIn {
 public:
  // Stops a stand-in of the same user that an earlier run may have left behind.
  explicit StandIn(std::string program, std::optional<uid_t> uid = std::nullopt);
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  RunResult start(std::vector<std::string> options) const { return run(std::move(options)); }
  RunResult status() const { return run({"status"}); }
  RunResult stop() const { return run({"stop"}); }
  // larkline with args, as this stand-in's user.
  RunResult run(std::vector<std::string> args) const;

 private:
  std::string program_;
  std::optional<uid_t> uid_;
};

// The endpoint larkline and LL_Setup use for uid.
std::string endpoint_directory(uid_t uid);
std::string endpoint_path(uid_t uid);

}  // namespace test_support
