// A pseudo-terminal pair a test opens for itself; its slave plays a serial device.
#pragma once

#include <pty.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace test_support {

class Pty {
 public:
  Pty() {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty");
    }
    name_ = name;
  }
  ~Pty() {
    hang_up();
    ::close(slave_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& name() const { return name_; }
  int master() const { return master_; }
  // Closes the other side: the kernel hangs the terminal up, as when an adapter is pulled.
  void hang_up() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  void give_to(std::optional<uid_t> uid) const {
    if (uid && ::chown(name_.c_str(), *uid, *uid) != 0) throw std::runtime_error("chown");
  }
  termios settings() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
  }
  // What another program does: tcsetattr with both speeds.
  void set_speed(speed_t speed) const {
    termios t = settings();
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    ::tcsetattr(slave_, TCSANOW, &t);
  }
  void set(const termios& t) const { ::tcsetattr(slave_, TCSANOW, &t); }
  // As Ctrl-S does: what is written to the terminal waits until output is resumed.
  void pause_output() const { ::tcflow(slave_, TCOOFF); }
  void resume_output() const { ::tcflow(slave_, TCOON); }
  // As a program that takes the line for itself does: no one else (but root) may open it.
  void hold_exclusively() const { ::ioctl(slave_, TIOCEXCL); }
  speed_t output_speed() const {
    const termios t = settings();
    return ::cfgetospeed(&t);
  }
  speed_t input_speed() const {
    const termios t = settings();
    return ::cfgetispeed(&t);
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string name_;
};

}  // namespace test_support
