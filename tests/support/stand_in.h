// A larkline stand-in of a test's own: it lives in a fresh runtime directory (given to it, and
// to every client the test runs beside it, as XDG_RUNTIME_DIR), so no test reaches the user's
// stand-in or another test's. Whatever the test's outcome, the stand-in it started does not
// outlive it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace test_support {

// What `larkline status` shows after its endpoint line: interrupt 14h "captured" or "not
// captured", identification on init "on" or "off", and each port's settings after "COMn: ".
inline std::string status_lines(const std::string& captured, const std::string& on_init,
                                const std::string& com1, const std::string& com2) {
  return "interrupt 14h: " + captured + "\nidentification on init: " + on_init + "\nCOM1: " + com1 +
         "\nCOM2: " + com2 + "\n";
}
inline const std::string kDefaultPort = "default baud rate table, RX 1024 bytes, TX 1024 bytes";
// Those of a stand-in started without options that no client has changed, and of one that
// has had only `LL_Setup C`.
inline const std::string kFreshStatus =
    status_lines("not captured", "on", kDefaultPort, kDefaultPort);
inline const std::string kCapturedStatus =
    status_lines("captured", "on", kDefaultPort, kDefaultPort);

// A runtime directory of the stand-in's own called name (in a fresh directory), for a test of
// the places a name can give.
struct RuntimeDirectoryNamed {
  std::string name;
};

class StandIn {
 public:
  // As uid, larkline runs from a copy any user may reach, and the runtime directory is uid's.
  explicit StandIn(std::string program, std::optional<uid_t> uid = std::nullopt);
  StandIn(std::string program, const RuntimeDirectoryNamed& runtime_dir);
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  RunResult start(std::vector<std::string> options) const { return run(std::move(options)); }
  RunResult status() const { return run({"status"}); }
  RunResult stop() const { return run({"stop"}); }
  // larkline with args, as this stand-in's user, in its runtime directory, started in cwd.
  RunResult run(std::vector<std::string> args, std::optional<std::string> cwd = std::nullopt) const;
  // larkline as options say (made with options() below), its resident tracked as above.
  RunResult run(const RunOptions& options) const;
  // larkline with args as run() has it, what it wrote to its standard error in out. The
  // program is handed a file of the test's as its standard error: no shell in between, so
  // this works where programs start through an emulator too.
  RunResult errors(std::vector<std::string> args) const;
  // How to run any program (larkline, LL_Setup) beside this stand-in: its user and its
  // runtime directory.
  RunOptions options(std::vector<std::string> args) const;

  // True once every stand-in that went resident from here has ended, by within at the latest.
  // They are left for the destructor to collect.
  bool residents_end(std::chrono::seconds within) const;
  // The process ids of the stand-ins that went resident from here, in order.
  const std::vector<pid_t>& residents() const { return residents_; }

  const std::string& runtime_dir() const { return runtime_dir_; }
  // On Windows a named pipe, called after the runtime directory.
  std::string endpoint_directory() const {
    return kWindowsPrograms ? "\\\\.\\pipe\\" + flat(runtime_dir_) + "-larkline"
                            : runtime_dir_ + "/larkline";
  }
  std::string endpoint_path() const {
    return endpoint_directory() + (kWindowsPrograms ? "-driver.sock" : "/driver.sock");
  }
  // "larkline: resident at ENDPOINT\n", the first line of status.
  std::string resident_line() const { return "larkline: resident at " + endpoint_path() + "\n"; }

 private:
  // As the Windows layer names a directory's pipe: '\\', '/', ':' and '%' as '%' and hex.
  static std::string flat(const std::string& path) {
    std::string flat;
    for (const char c : path) {
      if (c == '/' || c == '\\' || c == ':' || c == '%') {
        constexpr char kHex[] = "0123456789ABCDEF";
        flat += {'%', kHex[(c >> 4) & 0xF], kHex[c & 0xF]};
      } else {
        flat.push_back(c);
      }
    }
    return flat;
  }

  TempDir runtime_;
  std::string runtime_dir_ = runtime_.path();
  CopiesForAnyUser copies_;
  std::string program_;
  std::optional<uid_t> uid_;
  mutable std::vector<pid_t> residents_;  // stand-ins that went resident from here
};

// What `larkline status` shows after lark's endpoint line: its settings. A status without
// that line comes back marked as such.
std::string status_of(const StandIn& lark);

}  // namespace test_support
