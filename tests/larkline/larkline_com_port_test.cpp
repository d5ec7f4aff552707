// larkline.exe with COM ports bound, under wine: the test's wine prefix maps a COM port to a
// pseudo-terminal the test opened (dosdevices/comN, as a user maps a real port), so the speed
// that LL_Setup's requests give the port is the pty's, read back here from Linux.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/pty.h"
#include "tests/support/run_program.h"
#include "tests/support/stand_in.h"

namespace {

using test_support::RunResult;
using test_support::StandIn;

using test_support::Pty;

// COMn of the wine prefix the tests run in, a link to device while this lives. Each test
// takes numbers of its own, so tests run at once do not meet.
class MappedPort {
 public:
  MappedPort(int number, const std::string& device)
      : name_("COM" + std::to_string(number)),
        link_(dosdevices() + "/com" + std::to_string(number)) {
    ::unlink(link_.c_str());
    if (::symlink(device.c_str(), link_.c_str()) != 0) throw std::runtime_error("symlink");
  }
  ~MappedPort() { ::unlink(link_.c_str()); }
  MappedPort(const MappedPort&) = delete;
  MappedPort& operator=(const MappedPort&) = delete;

  const std::string& name() const { return name_; }
  // As when a USB adapter is pulled: the port is no longer there.
  void unmap() const { ::unlink(link_.c_str()); }
  static std::string dosdevices() {
    const char* prefix = std::getenv("WINEPREFIX");
    return prefix != nullptr ? std::string(prefix) + "/dosdevices" : "";
  }

 private:
  std::string name_;
  std::string link_;
};

class ComPorts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (MappedPort::dosdevices().empty()) {
      GTEST_SKIP()
          << "no wine prefix to map a COM port in (run under tests/os/windows/with_wine.sh)";
    }
  }

  RunResult ll_setup(std::vector<std::string> args) const {
    return test_support::run_program(LL_Setup_PATH, lark_.options(std::move(args)));
  }
  // larkline's exit status, with what it wrote to standard error as its output.
  RunResult larkline_errors(const std::vector<std::string>& args) const {
    std::FILE* errors = std::tmpfile();
    const int saved = ::dup(2);
    ::dup2(::fileno(errors), 2);  // the program's standard error is this process's
    RunResult run = lark_.run(args);
    ::dup2(saved, 2);
    ::close(saved);
    std::rewind(errors);
    run.out.clear();
    for (int c; (c = std::fgetc(errors)) != EOF;) run.out.push_back(static_cast<char>(c));
    std::fclose(errors);
    return run;
  }
  // The line of status for COMn, port counted from 1.
  std::string device_line(int port) const {
    const std::string out = lark_.status().out;
    const std::string start = "COM" + std::to_string(port) + " device: ";
    const std::size_t at = out.find(start);
    if (at == std::string::npos) return "";
    return out.substr(at, out.find('\n', at) + 1 - at);
  }

  StandIn lark_{larkline_PATH};
};

TEST_F(ComPorts, LockSetsThePortsSpeedAndDefaultAndUnloadPutItBack) {
  Pty pty;
  termios found = pty.settings();
  ::cfsetispeed(&found, B9600);
  ::cfsetospeed(&found, B9600);
  found.c_cflag |= CSTOPB;
  pty.set(found);
  const MappedPort com(41, pty.name());
  ASSERT_EQ(lark_.start({"--com1", com.name()}).exit_status, 0);
  EXPECT_EQ(device_line(1), "COM1 device: COM41, 9600 baud, default table\n");

  const RunResult set = ll_setup({"L1=2400"});
  EXPECT_EQ(set.exit_status, 0);
  EXPECT_EQ(set.out, "Lark!Line stand-in 1.0 detected\r\n    Locking COM1: at 2400 baud\r\n");
  EXPECT_EQ(pty.output_speed(), B2400);
  EXPECT_EQ(pty.settings().c_cflag & CSTOPB, CSTOPB);  // the speed alone changes
  EXPECT_EQ(device_line(1), "COM1 device: COM41, 2400 baud, set, not locked\n");

  // Nothing keeps another program from changing it; status reads the port afresh.
  termios other = pty.settings();
  ::cfsetospeed(&other, B4800);
  ::cfsetispeed(&other, B4800);
  pty.set(other);
  EXPECT_EQ(device_line(1), "COM1 device: COM41, 4800 baud, set, not locked\n");

  ASSERT_EQ(ll_setup({"L1=0"}).exit_status, 0);
  EXPECT_EQ(pty.output_speed(), B9600);
  EXPECT_EQ(device_line(1), "COM1 device: COM41, 9600 baud, default table\n");

  ASSERT_EQ(ll_setup({"L1=1200"}).exit_status, 0);
  EXPECT_EQ(pty.output_speed(), B1200);
  // Unloading puts back every setting found, the stop bits too. (Wine itself makes the pty
  // 8 bits without parity when it opens it, so those cannot be shown here.)
  termios changed = pty.settings();
  changed.c_cflag &= ~CSTOPB;
  pty.set(changed);
  EXPECT_EQ(lark_.stop().exit_status, 0);
  const termios after = pty.settings();
  EXPECT_EQ(::cfgetospeed(&after), B9600);
  EXPECT_EQ(::cfgetispeed(&after), B9600);
  EXPECT_EQ(after.c_cflag & CSTOPB, CSTOPB);
}

TEST_F(ComPorts, TwoPortsAreKeptApart) {
  Pty first;
  Pty second;
  for (const Pty* pty : {&first, &second}) {
    termios t = pty->settings();
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    pty->set(t);
  }
  const MappedPort com1(42, first.name());
  const MappedPort com2(43, second.name());
  // The second by the device namespace's name.
  ASSERT_EQ(lark_.start({"--com1", "com42", "--com2", "\\\\.\\COM43"}).exit_status, 0);
  ASSERT_EQ(ll_setup({"L2=300"}).exit_status, 0);
  EXPECT_EQ(first.output_speed(), B9600);
  EXPECT_EQ(second.output_speed(), B300);
  EXPECT_EQ(device_line(1), "COM1 device: com42, 9600 baud, default table\n");
  EXPECT_EQ(device_line(2), "COM2 device: \\\\.\\COM43, 300 baud, set, not locked\n");
  EXPECT_EQ(lark_.stop().exit_status, 0);
  EXPECT_EQ(second.output_speed(), B9600);
}

TEST_F(ComPorts, APortThatGoesAwayIsLeftAloneAndTheRequestsStillAnswered) {
  Pty pty;
  const MappedPort com(45, pty.name());
  ASSERT_EQ(lark_.start({"--com2", com.name()}).exit_status, 0);
  com.unmap();
  const RunResult set = ll_setup({"L2=2400"});
  EXPECT_EQ(set.exit_status, 0);
  EXPECT_EQ(set.out, "Lark!Line stand-in 1.0 detected\r\n    Locking COM2: at 2400 baud\r\n");
  EXPECT_EQ(device_line(2), "COM2 device: COM45, gone\n");
  EXPECT_EQ(lark_.stop().exit_status, 0);
}

TEST_F(ComPorts, APortThatCannotBeBoundKeepsItFromStarting) {
  Pty pty;
  const MappedPort com(44, pty.name());
  struct Case {
    std::vector<std::string> options;
    std::string message;
  };
  const Case cases[] = {
      {{"--com1", "NUL"}, "NUL for COM1 is not a COM port"},
      {{"--com2", "C:\\windows\\win.ini"}, "C:\\windows\\win.ini for COM2 is not a COM port"},
      {{"--com1", "COM0"}, "COM0 for COM1 is not a COM port"},
      {{"--com1", "COM256"}, "COM256 for COM1 is not a COM port"},
      {{"--com1", "LPT1"}, "LPT1 for COM1 is not a COM port"},
      // Look-alikes of a port's name name no port: a superscript one, full-width letters.
      {{"--com1", "COM\xC2\xB9"}, "COM\xC2\xB9 for COM1 is not a COM port"},
      {{"--com2",
        "\xEF\xBC\xA3\xEF\xBC\xAF\xEF\xBC\xAD"
        "44"},
       "\xEF\xBC\xA3\xEF\xBC\xAF\xEF\xBC\xAD"
       "44 for COM2 is not a COM port"},
      {{"--com1", "COM44", "--com2", "COM49"},
       "cannot open COM49 for COM2: no such file or directory"},
      {{"--com1", "COM44", "--com2", "\\\\.\\com44"}, "COM1 and COM2 cannot share \\\\.\\com44"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult start = larkline_errors(c.options);
    EXPECT_EQ(start.exit_status, 1);
    EXPECT_EQ(start.out, "larkline: " + c.message + "\n");
    EXPECT_EQ(lark_.status().exit_status, 1);
  }
}

}  // namespace
