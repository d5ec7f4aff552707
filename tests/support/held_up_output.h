// Ctrl-C while a program's output is held up: standard output a small pipe nobody reads,
// SIGINT once the program waits to write to it, and again once it has taken the first.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/process_watch.h"
#include "tests/support/run_program.h"

namespace test_support {

struct HeldUpCtrlC {
  bool held_up = false;     // it came to wait on the full pipe
  bool stop_began = false;  // the first Ctrl-C started the failure stop, which closes
                            // standard input before it flushes
  bool ended = false;       // the second Ctrl-C ended it, without a third
  std::string out;          // what reached the pipe
  RunResult result;
};

inline HeldUpCtrlC ctrl_c_while_output_held_up(const std::string& program, RunOptions options) {
  HeldUpCtrlC run;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  // Small, so a large write hands over part of its bytes and then waits for the rest.
  ::fcntl(out[0], F_SETPIPE_SZ, 4096);
  options.stdout_fd = out[1];
  Running running = start_program(program, options);
  ::close(out[1]);
  const pid_t pid = running.pid;
  run.held_up = eventually([&] { return sleeps_in(pid, "pipe_write"); });
  if (run.held_up) {
    ::kill(pid, SIGINT);
    // Taken, and then held up again (in the stop's flush, or still where it was) or ended.
    eventually([&] {
      return !signal_pending(pid, SIGINT) && (sleeps_in(pid, "pipe_write") || has_ended(pid));
    });
    run.stop_began = has_ended(pid) || !descriptor_open(pid, 0);
    ::kill(pid, SIGINT);
    run.ended = eventually([&] { return has_ended(pid); }, std::chrono::seconds(10));
  }
  if (!run.ended) ::kill(pid, SIGKILL);
  char chunk[65536];
  for (ssize_t got; (got = ::read(out[0], chunk, sizeof chunk)) > 0;) {
    run.out.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  run.result = finish_program(running);
  return run;
}

}  // namespace test_support
