// Ctrl-C and termination requests on Win32: console control handlers in place of signals.
#include <windows.h>

#include "os/errors.h"
#include "os/signals.h"
#include "os/windows/signal_state.h"

namespace os {
namespace {

volatile LONG break_flag = 0;
HANDLE break_signal = nullptr;  // set with break_flag, so that a waiting read can return
volatile LONG termination_flag = 0;
HANDLE termination_signal = nullptr;  // set with termination_flag, so that wait_for returns

// The first Ctrl-C asks for the failure stop; a second one ends the run at once. A write
// that cannot go out (a pipe nobody reads) holds the program's thread, and nothing here can
// cut it short, so only the second one ends such a run.
BOOL WINAPI on_console_break(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (::InterlockedExchange(&break_flag, 1) != 0) {
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(kBreak));
  }
  ::SetEvent(break_signal);
  return TRUE;
}

BOOL WINAPI on_console_termination(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      ::InterlockedExchange(&termination_flag, 1);
      ::SetEvent(termination_signal);
      // The process ends when this handler returns: the main thread gets a moment to close
      // its endpoint and exit on its own first.
      ::Sleep(4000);
      return TRUE;
    default:
      return FALSE;
  }
  ::InterlockedExchange(&termination_flag, 1);
  ::SetEvent(termination_signal);
  return TRUE;
}

}  // namespace

namespace windows {

HANDLE break_event() {
  return break_signal;
}

HANDLE termination_event() {
  return termination_signal;
}

}  // namespace windows

void catch_break() {
  break_signal = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(on_console_break, TRUE);
}

bool break_requested() {
  return break_flag != 0;
}

// A console that ignores Ctrl-C (a program started in the background with it off) does not
// call the handler for it, so that stays ignored as on POSIX.
void catch_termination() {
  if (termination_signal == nullptr) {
    termination_signal = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ::SetConsoleCtrlHandler(on_console_termination, TRUE);
}

bool termination_requested() {
  return termination_flag != 0;
}

// Windows has neither signal: a write to a pipe nobody reads, or beyond a limit, just fails.
void ignore_broken_pipe() {}
void ignore_file_size_signal() {}

}  // namespace os
