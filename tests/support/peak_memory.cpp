// peak_memory PROGRAM [ARGS...]: runs PROGRAM on this process's standard streams, then writes
// its peak resident memory in KiB (ru_maxrss) to descriptor 3 and ends as PROGRAM did.
//
// A forked child's peak counts the memory of the process it was forked from, up to its exec;
// forked from this small process, the program's peak is its own and not the test's.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  constexpr int kReport = 3;
  if (argc < 2 || ::fcntl(kReport, F_SETFD, FD_CLOEXEC) != 0) return 127;
  const pid_t pid = ::fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    ::execv(argv[1], argv + 1);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 127;
  }
  char text[32];
  const int size = std::snprintf(text, sizeof text, "%ld", usage.ru_maxrss);
  if (::write(kReport, text, static_cast<std::size_t>(size)) != size) return 127;
  if (WIFSIGNALED(status)) {
    ::signal(WTERMSIG(status), SIG_DFL);
    ::kill(::getpid(), WTERMSIG(status));
  }
  return WEXITSTATUS(status);
}
