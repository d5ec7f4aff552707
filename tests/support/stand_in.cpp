#include "tests/support/stand_in.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <stdexcept>
#include <thread>

#include "tests/support/process_watch.h"

namespace test_support {

StandIn::StandIn(std::string program, std::optional<uid_t> uid)
    : program_(uid ? copies_(program) : std::move(program)), uid_(uid) {
  // A resident stand-in leaves its parent at once; as subreaper this test collects it when
  // it ends instead of leaving that to whatever runs as process 1.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  if (uid && ::chown(runtime_dir_.c_str(), *uid, *uid) != 0) {
    throw std::runtime_error("cannot give the runtime directory to another user");
  }
}

StandIn::StandIn(std::string program, const RuntimeDirectoryNamed& runtime_dir)
    : StandIn(std::move(program)) {
  runtime_dir_ = runtime_.file(runtime_dir.name);
  if (::mkdir(runtime_dir_.c_str(), 0700) != 0) {
    throw std::runtime_error("cannot make the runtime directory " + runtime_dir_);
  }
}

StandIn::~StandIn() {
  stop();
  // Collected, not waited for: a stand-in that is still there (one that hangs, say) ends now.
  // Until collected its process id cannot go to another process.
  for (const pid_t pid : residents_) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

bool StandIn::residents_end(std::chrono::seconds within) const {
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    bool all_ended = true;
    for (const pid_t pid : residents_) {
      siginfo_t info{};
      // WNOWAIT: seen ended, not collected, so its process id stays its own until then.
      all_ended = all_ended && ::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                  info.si_pid == pid;
    }
    if (all_ended) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

RunOptions StandIn::options(std::vector<std::string> args) const {
  RunOptions options;
  options.args = std::move(args);
  options.uid = uid_;
  options.environment = {{"XDG_RUNTIME_DIR", runtime_dir_}};
  return options;
}

RunResult StandIn::run(std::vector<std::string> args, std::optional<std::string> cwd) const {
  RunOptions run_options = options(std::move(args));
  run_options.cwd = std::move(cwd);
  return run(run_options);
}

RunResult StandIn::run(const RunOptions& run_options) const {
  const std::set<pid_t> before = own_children();
  RunResult result = run_program(program_, run_options);
  for (const pid_t pid : own_children()) {
    if (before.count(pid) == 0) residents_.push_back(pid);
  }
  return result;
}

RunResult StandIn::errors(std::vector<std::string> args) const {
  const TempDir dir;
  const std::string path = dir.file("errors");
  const int said = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (said < 0) throw std::runtime_error("cannot make " + path);
  RunOptions run_options = options(std::move(args));
  run_options.stderr_fd = said;
  RunResult result = run(run_options);
  ::close(said);
  result.out = read_file(path);
  return result;
}

std::string status_of(const StandIn& lark) {
  const std::string out = lark.status().out;
  const std::string first = lark.resident_line();
  if (!out.starts_with(first)) return "(no endpoint line) " + out;
  return out.substr(first.size());
}

}  // namespace test_support
