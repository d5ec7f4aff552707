#include <signal.h>
#include <unistd.h>

#include <csignal>

#include "os/errors.h"
#include "os/posix/signal_state.h"
#include "os/signals.h"

namespace os {
namespace {

volatile std::sig_atomic_t break_flag = 0;
volatile std::sig_atomic_t termination_flag = 0;

// The first Ctrl-C asks for the failure stop; a second one ends the run at once, wherever it
// finds it (a flush that cannot go out, say).
extern "C" void on_break(int) {
  if (break_flag) ::_exit(kBreak);
  break_flag = 1;
}
extern "C" void on_termination(int) {
  termination_flag = 1;
}

// Installs handler for signal_number, unless it is SIGINT or SIGHUP and was ignored at
// start: a shell starts a script's background jobs so, and nohup its commands, and they are
// meant to outlive a Ctrl-C or a closed terminal.
void catch_signal(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a read blocked on a terminal or pipe must return
  struct sigaction before {};
  if ((signal_number == SIGINT || signal_number == SIGHUP) &&
      sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) {
    return;
  }
  sigaction(signal_number, &action, nullptr);
}

void ignore_signal(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

std::sig_atomic_t posix::breaks_seen() {
  return break_flag;
}

void catch_break() {
  catch_signal(SIGINT, on_break);
}

bool break_requested() {
  return break_flag != 0;
}

void catch_termination() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int signal_number : posix::kTerminationSignals) {
    catch_signal(signal_number, on_termination);
    sigaddset(&blocked, signal_number);
  }
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
}

bool termination_requested() {
  return termination_flag != 0;
}

void ignore_broken_pipe() {
  ignore_signal(SIGPIPE);
}

void ignore_file_size_signal() {
  ignore_signal(SIGXFSZ);
}

}  // namespace os
