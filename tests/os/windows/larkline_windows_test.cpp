// larkline.exe started as a Windows program starts it: a UTF-16 command line and environment,
// and standard handles that are a pipe this test reads, as `larkline 2>&1 | more` gives it.
// The starter returns once its copy in the background reports, and the pipe then ends: the
// copy holds none of its starter's handles, and its own standard handles are the null device.
#include <windows.h>
// After windows.h, which it needs.
#include <winternl.h>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <thread>

namespace {

// What a run gave: its exit status, all it wrote before its pipe ended, and whether the pipe
// ended while the stand-in it started was still resident.
struct Ran {
  DWORD status = ~0u;
  std::string out;
  bool pipe_ended = false;
};

class LarklineFromWindows : public ::testing::Test {
 protected:
  void SetUp() override { use_runtime_directory(L"dostools-"); }
  // A place of this test's own, named as it begins; given to larkline as XDG_RUNTIME_DIR.
  void use_runtime_directory(const std::wstring& start) {
    runtime_dir_ = L"\\\\.\\pipe\\" + start + std::to_wstring(::GetCurrentProcessId());
    ::SetEnvironmentVariableW(L"XDG_RUNTIME_DIR", runtime_dir_.c_str());
  }
  void TearDown() override { run(L"stop"); }

  // larkline.exe with arguments, its standard output and error both on one pipe.
  Ran run(const std::wstring& arguments) const {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE reading = nullptr;
    HANDLE writing = nullptr;
    Ran ran;
    if (!::CreatePipe(&reading, &writing, &inherited, 0)) return ran;
    ::SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0);
    const HANDLE nothing = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inherited, OPEN_EXISTING, 0, nullptr);
    const std::wstring program = program_path();
    std::wstring line = L"larkline " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = writing;
    startup.hStdError = writing;
    PROCESS_INFORMATION process{};
    // Every inheritable handle goes with it, as cmd.exe starts the head of a pipe.
    const BOOL started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &startup, &process);
    ::CloseHandle(writing);
    ::CloseHandle(nothing);
    if (!started) {
      ::CloseHandle(reading);
      return ran;
    }
    const HANDLE ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread reader([&] {
      char chunk[512];
      DWORD got = 0;
      while (::ReadFile(reading, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        ran.out.append(chunk, got);
      }
      ::SetEvent(ended);
    });
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::GetExitCodeProcess(process.hProcess, &ran.status);
    // A copy that held the pipe would keep it from ending until it is stopped: that is the
    // failure, and the stop below then lets the reader finish.
    ran.pipe_ended = ::WaitForSingleObject(ended, 30'000) == WAIT_OBJECT_0;
    if (!ran.pipe_ended) stop_quietly();
    reader.join();
    for (const HANDLE h : {ended, reading, process.hThread, process.hProcess}) ::CloseHandle(h);
    return ran;
  }

  // larkline stop with nothing on its standard handles.
  void stop_quietly() const {
    std::wstring line = L"larkline stop";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::wstring program = program_path();
    if (::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                         nullptr, nullptr, &startup, &process)) {
      ::WaitForSingleObject(process.hProcess, INFINITE);
      ::CloseHandle(process.hThread);
      ::CloseHandle(process.hProcess);
    }
  }

  static std::wstring program_path() {
    const std::string path = LARKLINE_PATH;
    return std::wstring(path.begin(), path.end());
  }

  // "larkline: resident at " and the endpoint of the place whose name begins with start, in
  // UTF-8.
  static std::string resident_line(const std::string& start) {
    return "larkline: resident at \\\\.\\pipe\\" + start + std::to_string(::GetCurrentProcessId()) +
           "-larkline-driver.sock\n";
  }

  std::wstring runtime_dir_;
};

// The process that serves the pipe called name.
DWORD server_of(const std::wstring& name) {
  const HANDLE pipe = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return 0;
  ULONG server = 0;
  ::GetNamedPipeServerProcessId(pipe, &server);
  ::CloseHandle(pipe);
  return server;
}

// The file types of the standard input, output and error that process holds now, as its
// start-up parameters in its own memory name them; none when they cannot be read.
std::optional<std::array<DWORD, 3>> standard_handle_types(DWORD process_id) {
  using Query = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  const HANDLE process = ::OpenProcess(
      PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_DUP_HANDLE, FALSE, process_id);
  if (query == nullptr || process == nullptr) return std::nullopt;
  PROCESS_BASIC_INFORMATION basic{};
  PEB peb{};
  RTL_USER_PROCESS_PARAMETERS parameters{};
  std::optional<std::array<DWORD, 3>> types;
  if (query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) == 0 &&
      ::ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, nullptr) &&
      ::ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters,
                          nullptr)) {
    types.emplace();
    // After the console's handle and flags: standard input, output and error.
    for (int i = 0; i < 3; ++i) {
      HANDLE mine = nullptr;
      (*types)[i] = ::DuplicateHandle(process, parameters.Reserved2[2 + i], ::GetCurrentProcess(),
                                      &mine, 0, FALSE, DUPLICATE_SAME_ACCESS)
                        ? ::GetFileType(mine)
                        : FILE_TYPE_UNKNOWN;
      if (mine != nullptr) ::CloseHandle(mine);
    }
  }
  ::CloseHandle(process);
  return types;
}

TEST_F(LarklineFromWindows, TheCopyInTheBackgroundHoldsTheNullDeviceForItsStandardHandles) {
  const Ran start = run(L"");
  ASSERT_EQ(start.status, 0u);
  const DWORD copy = server_of(runtime_dir_ + L"-larkline-driver.sock");
  ASSERT_NE(copy, 0u);
  const std::optional<std::array<DWORD, 3>> types = standard_handle_types(copy);
  ASSERT_TRUE(types);
  // Its report was a pipe of the starter's; from its end on, the null device, as the others.
  const std::array<DWORD, 3> null_device = {FILE_TYPE_CHAR, FILE_TYPE_CHAR, FILE_TYPE_CHAR};
  EXPECT_EQ(*types, null_device);
}

TEST_F(LarklineFromWindows, TheHeadOfAPipeReturnsAndThePipeEndsWhileItsCopyServes) {
  // A Greek name in the place: the environment reaches larkline as UTF-16 and comes back in
  // its lines as UTF-8.
  use_runtime_directory(L"dostools-\u03A9-");
  const std::string resident = resident_line("dostools-\xCE\xA9-");
  const Ran start = run(L"");
  EXPECT_EQ(start.status, 0u);
  EXPECT_EQ(start.out, resident);
  EXPECT_TRUE(start.pipe_ended) << "the copy in the background held the pipe";

  const Ran status = run(L"status");
  EXPECT_EQ(status.status, 0u);
  EXPECT_TRUE(status.out.starts_with(resident + "interrupt 14h: not captured\n")) << status.out;

  // A second start's copy reports why it ends, and its status comes back.
  const Ran second = run(L"");
  EXPECT_EQ(second.status, 2u);
  EXPECT_EQ(second.out, "larkline: a stand-in driver is already resident\n");
  EXPECT_TRUE(second.pipe_ended);

  const Ran stop = run(L"stop");
  EXPECT_EQ(stop.status, 0u);
  EXPECT_EQ(run(L"status").status, 1u);
}

TEST_F(LarklineFromWindows, ACopyThatCannotStartReportsWhyAndItsStatus) {
  // The log's name in Cyrillic, in a folder that is not there.
  const Ran start = run(L"--log C:\\dostools-missing\\\u0416\u0443\u0440\u043D\u0430\u043B.log");
  EXPECT_EQ(start.status, 1u);
  EXPECT_EQ(start.out,
            "larkline: cannot open the log "
            "C:\\dostools-missing\\\xD0\x96\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB.log: path not "
            "found\n");
  EXPECT_TRUE(start.pipe_ended);
  EXPECT_EQ(run(L"status").status, 1u);
}

}  // namespace
