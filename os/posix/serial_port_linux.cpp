#include <asm/termbits.h>  // termios2: speeds as numbers, not only as the B codes
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "os/os.h"
#include "os/posix/path_rule.h"
#include "os/posix/whole_file.h"
#include "os/serial_port.h"

namespace os {
namespace {

static_assert(sizeof(termios2) <= sizeof(SerialSnapshot::bytes));
static_assert(sizeof(termios) <= sizeof(SerialSnapshot::bytes));

// Output and input speed codes: the bits the kernel is asked to lock.
constexpr tcflag_t kSpeedBits = CBAUD | CIBAUD;

struct SpeedCode {
  tcflag_t code;
  std::uint32_t baud;
};

constexpr SpeedCode kSpeedCodes[] = {
    {B0, 0},
    {B50, 50},
    {B75, 75},
    {B110, 110},
    {B134, 134},
    {B150, 150},
    {B200, 200},
    {B300, 300},
    {B600, 600},
    {B1200, 1200},
    {B1800, 1800},
    {B2400, 2400},
    {B4800, 4800},
    {B9600, 9600},
    {B19200, 19200},
    {B38400, 38400},
    {B57600, 57600},
    {B115200, 115200},
    {B230400, 230400},
    {B460800, 460800},
    {B500000, 500000},
    {B576000, 576000},
    {B921600, 921600},
    {B1000000, 1000000},
    {B1152000, 1152000},
    {B1500000, 1500000},
    {B2000000, 2000000},
    {B2500000, 2500000},
    {B3000000, 3000000},
    {B3500000, 3500000},
    {B4000000, 4000000},
};

// The code for baud, or BOTHER with the speed given as a number.
tcflag_t code_for(std::uint32_t baud) {
  for (const SpeedCode& row : kSpeedCodes) {
    if (row.baud == baud) return row.code;
  }
  return BOTHER;
}

std::uint32_t baud_of(tcflag_t code, speed_t other) {
  if (code == BOTHER) return other;
  for (const SpeedCode& row : kSpeedCodes) {
    if (row.code == code) return row.baud;
  }
  return 0;
}

// As the kernel itself reads them: the speed codes count, the numbers only for BOTHER, and
// an input code of B0 means "as output".
std::uint32_t output_baud(const termios2& t) {
  return baud_of(t.c_cflag & CBAUD, t.c_ospeed);
}

std::uint32_t input_baud(const termios2& t) {
  const tcflag_t code = (t.c_cflag >> IBSHIFT) & CBAUD;
  if (code == B0) return output_baud(t);
  return baud_of(code, t.c_ispeed);
}

struct ErrnoRow {
  int errno_value;
  SerialError error;
};

constexpr ErrnoRow kSerialErrnoTable[] = {
    {ENOENT, SerialError::kNotFound},     {ENOTDIR, SerialError::kNotFound},
    {ELOOP, SerialError::kNotFound},      {EACCES, SerialError::kAccessDenied},
    {EROFS, SerialError::kAccessDenied},  {EBUSY, SerialError::kBusy},
    {ENOTTY, SerialError::kNotATerminal}, {EINVAL, SerialError::kNotATerminal},
    {EISDIR, SerialError::kNotATerminal}, {EIO, SerialError::kGone},
    {ENXIO, SerialError::kGone},          {ENODEV, SerialError::kGone},
};

SerialError serial_error(int errno_value) {
  for (const ErrnoRow& row : kSerialErrnoTable) {
    if (row.errno_value == errno_value) return row.error;
  }
  return SerialError::kOther;
}

// The kernel refuses a lock from a user without CAP_SYS_ADMIN.
SerialError lock_error(int errno_value) {
  return errno_value == EPERM ? SerialError::kNotPermitted : serial_error(errno_value);
}

template <typename Settings>
Settings from_snapshot(const SerialSnapshot& snapshot) {
  Settings settings;
  std::memcpy(&settings, snapshot.bytes.data(), sizeof settings);
  return settings;
}

template <typename Settings>
SerialSnapshot to_snapshot(const Settings& settings) {
  SerialSnapshot snapshot;
  std::memcpy(snapshot.bytes.data(), &settings, sizeof settings);
  return snapshot;
}

SerialError get(int fd, termios2& settings) {
  if (::ioctl(fd, TCGETS2, &settings) != 0) return serial_error(errno);
  return SerialError::kNone;
}

SerialError put(int fd, const termios2& settings) {
  if (::ioctl(fd, TCSETS2, &settings) != 0) return serial_error(errno);
  return SerialError::kNone;
}

SerialError put_lock(int fd, const termios& lock) {
  if (::ioctl(fd, TIOCSLCKTRMIOS, &lock) != 0) return lock_error(errno);
  return SerialError::kNone;
}

// A bound device is opened with these: no waiting for a carrier (O_NONBLOCK), and a terminal
// opened by a resident program must not become its controlling terminal.
constexpr int kOpenFlags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

// Pseudo-terminals' majors: /dev/pts/N is N = 256 * (major - 136) + minor.
constexpr unsigned kFirstPtyMajor = 136;
constexpr unsigned kLastPtyMajor = 143;

bool is_pty(dev_t device) {
  return major(device) >= kFirstPtyMajor && major(device) <= kLastPtyMajor;
}

// The node the kernel itself names device by: /dev/pts/N for a pseudo-terminal, else the
// DEVNAME that sysfs gives; none where neither can be told.
std::optional<std::string> node_of(dev_t device) {
  if (is_pty(device)) {
    return "/dev/pts/" + std::to_string(256 * (major(device) - kFirstPtyMajor) + minor(device));
  }
  const std::string uevent = "/sys/dev/char/" + std::to_string(major(device)) + ":" +
                             std::to_string(minor(device)) + "/uevent";
  const std::string lines = posix::whole_file(uevent.c_str());
  const std::size_t at = lines.find("DEVNAME=");
  if (at == std::string::npos || (at != 0 && lines[at - 1] != '\n')) return std::nullopt;
  const std::size_t end = lines.find('\n', at);
  return "/dev/" + lines.substr(at + 8, end == std::string::npos ? end : end - at - 8);
}

// The terminal's session, or -1 for one that leads none.
pid_t session_of(int fd) {
  pid_t session = -1;
  return ::ioctl(fd, TIOCGSID, &session) == 0 ? session : -1;
}

struct OwnNode {
  int fd = -1;
  SerialError error = SerialError::kNone;
};

// fd itself when it is open on its terminal's own node. When it was opened by a name that
// stands for another terminal (/dev/tty, /dev/console, /dev/tty0), that terminal's own node,
// opened in its place: the lock that binds a device is taken on its node, where another
// stand-in takes it whatever name it was given. fd is closed unless it is the one returned.
OwnNode on_own_node(int fd) {
  unsigned number = 0;
  struct stat opened {};
  // TIOCGDEV gives the terminal the kernel resolved the name to at open.
  if (::ioctl(fd, TIOCGDEV, &number) != 0 || ::fstat(fd, &opened) != 0) return {fd};
  const dev_t device = makedev(major(number), minor(number));
  if (S_ISCHR(opened.st_mode) && opened.st_rdev == device) return {fd};
  OwnNode own;
  const std::optional<std::string> node = node_of(device);
  own.fd = node ? posix::open_checked_path(node->c_str(), kOpenFlags | O_NOFOLLOW, 0) : -1;
  own.error = node ? serial_error(errno) : SerialError::kNoOwnNode;
  struct stat found {};
  // Each devpts instance numbers its terminals from 0: the node found here is the same
  // terminal only if it leads the same session.
  if (own.fd >= 0 &&
      (::fstat(own.fd, &found) != 0 || !S_ISCHR(found.st_mode) || found.st_rdev != device ||
       (is_pty(device) && (session_of(fd) < 0 || session_of(own.fd) != session_of(fd))))) {
    ::close(own.fd);
    own = {-1, SerialError::kNoOwnNode};
  }
  if (own.fd >= 0) own.error = SerialError::kNone;
  ::close(fd);
  return own;
}

}  // namespace

SerialOpened open_serial(const char* path) {
  SerialOpened opened;
  const int fd = posix::open_checked_path(path, kOpenFlags, 0);
  if (fd < 0) {
    opened.error = serial_error(errno);
    return opened;
  }
  const OwnNode own = on_own_node(fd);
  if (own.fd < 0) {
    opened.error = own.error;
    return opened;
  }
  const Opened moved = above_standard_streams(Descriptor(own.fd));
  if (moved.error != 0) {
    opened.error = SerialError::kOther;
    return opened;
  }
  opened.device.descriptor = moved.descriptor;
  termios2 found{};
  termios found_lock{};
  opened.error = get(opened.device.descriptor.native(), found);
  if (opened.error == SerialError::kNone &&
      ::ioctl(opened.device.descriptor.native(), TIOCGLCKTRMIOS, &found_lock) != 0) {
    opened.error = serial_error(errno);
  }
  if (opened.error != SerialError::kNone) {
    close_serial(opened.device);
    return opened;
  }
  opened.device.found = to_snapshot(found);
  opened.device.found_lock = to_snapshot(found_lock);
  opened.device.speed_locked_when_found = (found_lock.c_cflag & kSpeedBits) != 0;
  // Bound for as long as the device stays open here or in the background copy; the kernel
  // lets it go when the holder ends, however it ends (SIGKILL too).
  if (::flock(opened.device.descriptor.native(), LOCK_EX | LOCK_NB) != 0) {
    opened.error = errno == EWOULDBLOCK ? SerialError::kBoundElsewhere : serial_error(errno);
    if (opened.error != SerialError::kBoundElsewhere) close_serial(opened.device);
  }
  return opened;
}

bool same_serial_device(const SerialDevice& a, const SerialDevice& b) {
  // The terminal behind a name such as /dev/tty, as the kernel resolved it at open.
  unsigned first_terminal = 0;
  unsigned second_terminal = 0;
  if (::ioctl(a.descriptor.native(), TIOCGDEV, &first_terminal) == 0 &&
      ::ioctl(b.descriptor.native(), TIOCGDEV, &second_terminal) == 0) {
    return first_terminal == second_terminal;
  }
  struct stat first {};
  struct stat second {};
  if (::fstat(a.descriptor.native(), &first) != 0 || ::fstat(b.descriptor.native(), &second) != 0)
    return false;
  if (S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode)) return first.st_rdev == second.st_rdev;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

SerialView serial_view(const SerialDevice& device) {
  SerialView view;
  termios2 now{};
  termios lock{};
  view.error = get(device.descriptor.native(), now);
  if (view.error != SerialError::kNone) return view;
  if (::ioctl(device.descriptor.native(), TIOCGLCKTRMIOS, &lock) != 0) {
    view.error = serial_error(errno);
    return view;
  }
  view.input_baud = input_baud(now);
  view.output_baud = output_baud(now);
  view.speed_locked = (lock.c_cflag & kSpeedBits) == kSpeedBits;
  return view;
}

SerialError set_serial_speed(const SerialDevice& device, std::uint32_t baud) {
  termios2 before{};
  if (const SerialError error = get(device.descriptor.native(), before);
      error != SerialError::kNone)
    return error;
  termios2 wanted = before;
  // No input code of its own: input follows output, as after a program's cfsetspeed.
  wanted.c_cflag = (wanted.c_cflag & ~kSpeedBits) | code_for(baud);
  wanted.c_ispeed = baud;
  wanted.c_ospeed = baud;
  const SerialError error = put(device.descriptor.native(), wanted);
  if (error == SerialError::kGone) return error;
  termios2 now{};
  if (error == SerialError::kNone) {
    if (const SerialError read_back = get(device.descriptor.native(), now);
        read_back != SerialError::kNone) {
      return read_back;
    }
    if (input_baud(now) == baud && output_baud(now) == baud) return SerialError::kNone;
  }
  // A driver may take a speed it cannot make and round it: that is a refusal too.
  put(device.descriptor.native(), before);
  return SerialError::kRefused;
}

SerialError restore_serial_speed(const SerialDevice& device) {
  const termios2 found = from_snapshot<termios2>(device.found);
  termios2 now{};
  if (const SerialError error = get(device.descriptor.native(), now); error != SerialError::kNone)
    return error;
  now.c_cflag = (now.c_cflag & ~kSpeedBits) | (found.c_cflag & kSpeedBits);
  now.c_ispeed = found.c_ispeed;
  now.c_ospeed = found.c_ospeed;
  return put(device.descriptor.native(), now);
}

SerialError lock_serial_speed(const SerialDevice& device, bool locked) {
  termios lock{};
  if (::ioctl(device.descriptor.native(), TIOCGLCKTRMIOS, &lock) != 0) return serial_error(errno);
  const tcflag_t speed_lock =
      locked ? kSpeedBits : from_snapshot<termios>(device.found_lock).c_cflag & kSpeedBits;
  if ((lock.c_cflag & kSpeedBits) == speed_lock) return SerialError::kNone;
  lock.c_cflag = (lock.c_cflag & ~kSpeedBits) | speed_lock;
  return put_lock(device.descriptor.native(), lock);
}

SerialError restore_serial(const SerialDevice& device) {
  termios lock{};
  if (::ioctl(device.descriptor.native(), TIOCGLCKTRMIOS, &lock) != 0) return serial_error(errno);
  const termios found_lock = from_snapshot<termios>(device.found_lock);
  SerialError unlocked = SerialError::kNone;
  if (std::memcmp(&lock, &found_lock, sizeof lock) != 0)
    unlocked = put_lock(device.descriptor.native(), found_lock);
  const SerialError restored =
      put(device.descriptor.native(), from_snapshot<termios2>(device.found));
  return restored != SerialError::kNone ? restored : unlocked;
}

void close_serial(SerialDevice& device) {
  if (device.descriptor.valid()) ::close(device.descriptor.native());
  device.descriptor = Descriptor();
}

}  // namespace os
