#include "tests/support/stand_in.h"

namespace test_support {

StandIn::StandIn(std::string program, std::optional<uid_t> uid)
    : program_(std::move(program)), uid_(uid) {
  stop();
}

StandIn::~StandIn() {
  stop();
}

RunResult StandIn::run(std::vector<std::string> args) const {
  RunOptions options;
  options.args = std::move(args);
  options.uid = uid_;
  return run_program(program_, options);
}

std::string endpoint_directory(uid_t uid) {
  return "/tmp/larkline-" + std::to_string(uid);
}

std::string endpoint_path(uid_t uid) {
  return endpoint_directory(uid) + "/driver.sock";
}

}  // namespace test_support
