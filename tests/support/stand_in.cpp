#include "tests/support/stand_in.h"

#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace test_support {

StandIn::StandIn(std::string program, std::optional<uid_t> uid)
    : program_(std::move(program)), uid_(uid) {
  // A resident stand-in leaves its parent at once; as subreaper this test collects it
  // when it ends instead of leaving that to whatever runs as process 1.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  stop();
}

StandIn::~StandIn() {
  stop();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    const pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
    if (pid < 0 && errno != EINTR) break;  // no child left
    if (pid == 0) {
      if (std::chrono::steady_clock::now() > give_up) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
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
