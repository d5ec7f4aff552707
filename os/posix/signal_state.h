// What the POSIX layer's files share about signals: which ones end a resident program, and
// the Ctrl-C count the reads and writes look at. Inside os/posix/ only.
#pragma once

#include <signal.h>

#include <csignal>

namespace os::posix {

// The signals that ask a resident program to end: blocked outside its waits, let in during them.
inline constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The signal mask for a wait: this thread's mask with the termination signals let in.
inline sigset_t mask_letting_in_termination() {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  for (const int signal_number : kTerminationSignals) sigdelset(&mask, signal_number);
  return mask;
}

// Lets in a termination signal that came while a wait ended with descriptors ready: the
// system then keeps it pending, blocked again, behind whatever work the wait found, and a
// resident program would go on serving as if it had never come.
inline void let_in_pending_termination() {
  const sigset_t during_wait = mask_letting_in_termination();
  sigset_t outside_wait;
  sigprocmask(SIG_SETMASK, &during_wait, &outside_wait);
  sigprocmask(SIG_SETMASK, &outside_wait, nullptr);
}

// 0 until the first Ctrl-C (see catch_break), then 1: a call takes it before it starts, and
// a change since means the Ctrl-C came during the call.
std::sig_atomic_t breaks_seen();

}  // namespace os::posix
