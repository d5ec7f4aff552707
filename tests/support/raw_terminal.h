// A pseudo-terminal in raw mode: the terminal end for the code under test, the other end
// for the test to read what reached the screen.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace test_support {

struct RawTerminal {
  RawTerminal() {
    screen = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (screen < 0 || ::grantpt(screen) != 0 || ::unlockpt(screen) != 0) return;
    terminal = ::open(::ptsname(screen), O_RDWR | O_NOCTTY);
    termios raw{};
    if (terminal < 0 || ::tcgetattr(terminal, &raw) != 0) return;
    ::cfmakeraw(&raw);
    ::tcsetattr(terminal, TCSANOW, &raw);
  }
  ~RawTerminal() {
    if (terminal >= 0) ::close(terminal);
    if (screen >= 0) ::close(screen);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  bool ready() const { return screen >= 0 && terminal >= 0; }

  // What has reached the screen: the bytes there once some arrive, "" if none come in 2 s.
  std::string shown() const {
    pollfd waiting{screen, POLLIN, 0};
    if (::poll(&waiting, 1, 2000) != 1) return {};
    char got[256];
    const ssize_t n = ::read(screen, got, sizeof got);
    return std::string(got, static_cast<std::size_t>(n > 0 ? n : 0));
  }

  int screen = -1;
  int terminal = -1;
};

}  // namespace test_support
