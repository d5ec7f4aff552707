// A program's standard output on a pseudo-terminal in non-blocking mode whose reader lags:
// the screen is read only once the program waits for the terminal to take more, so its
// writes keep finding the terminal full or with room for part of a line only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "tests/support/process_watch.h"
#include "tests/support/raw_terminal.h"
#include "tests/support/run_program.h"

namespace test_support {

struct LaggingTerminalRun {
  std::string shown;      // every byte that reached the screen, in order
  int times_held_up = 0;  // how often the program waited for the terminal
  RunResult result;
};

inline LaggingTerminalRun run_on_lagging_terminal(const std::string& program, RunOptions options) {
  LaggingTerminalRun run;
  RawTerminal terminal;
  if (!terminal.ready()) return run;
  ::fcntl(terminal.terminal, F_SETFL, O_NONBLOCK);
  ::fcntl(terminal.screen, F_SETFL, O_NONBLOCK);
  options.stdout_fd = terminal.terminal;
  Running running = start_program(program, options);
  auto read_screen = [&] {
    char chunk[4096];
    for (ssize_t got; (got = ::read(terminal.screen, chunk, sizeof chunk)) > 0;) {
      run.shown.append(chunk, static_cast<std::size_t>(got));
    }
  };
  for (;;) {
    bool ended = false;
    const bool waits_or_ended = eventually(
        [&] { return (ended = has_ended(running.pid)) || sleeps_in(running.pid, "poll"); });
    if (!waits_or_ended) ::kill(running.pid, SIGKILL);  // hangs: the result tells
    if (ended || !waits_or_ended) break;
    ++run.times_held_up;
    read_screen();
  }
  read_screen();
  run.result = finish_program(running);
  return run;
}

}  // namespace test_support
