// One failing system call, for the conditions no test can bring about for real on this
// machine (a size query that fails, a disk error at a close). The programs' code is not
// touched: a test that links injected_faults has fstat, read, write and close wrapped by the
// linker (ld --wrap), and the wrappers pass every call through until a fault is armed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace test_support {

enum class SystemCall { kFstat, kRead, kWrite, kClose };

struct Fault {
  SystemCall call;
  std::string file_name;  // only a call on a descriptor of a file of this name (no directory)
  int errno_value = 0;    // the call fails with this errno; 0 with short_count: it succeeds
  std::optional<std::size_t> short_count;  // moving at most this many bytes (read, write)
};

// Arms fault for the next matching call of this process; it fires once.
void inject_fault(const Fault& fault);
// True once the armed fault has fired.
bool fault_fired();

}  // namespace test_support
