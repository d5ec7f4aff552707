// Arbitrary argument lists (the input split at NUL bytes, as no argument can hold one)
// through LL_Setup's run against a recording driver that answers as Lark!Line. Each argument
// is a heap block of exactly its size, so a read past one is caught. Checked against a plain
// reading of the options, with the baud and buffer size tables written out here as the
// manual gives them (not the program's own, whose wrong row would then go unseen): only the
// documented requests, with register values the options allow, and exactly the messages the
// arguments ask for, each one CR LF line.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/standard_options.h"
#include "driver_setup/options.h"
#include "driver_setup/setup_run.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/fake_driver.h"

namespace {

using driver_protocol::Registers;
using fuzz::require;

// The baud rates L accepts and the divisor (115200 / baud) each sends, searched from the top;
// 0 returns the port to the default table.
struct Rate {
  long baud;
  std::uint16_t divisor;
};
constexpr Rate kRates[] = {
    {19200, 6}, {38400, 3}, {300, 384}, {600, 192}, {1200, 96},
    {2400, 48}, {4800, 24}, {9600, 12}, {0, 0},
};

// The buffer sizes S accepts.
constexpr long kSizes[] = {32, 64, 128, 256, 512, 1024, 2048, 4096};

bool is_size(long size) {
  return std::find(std::begin(kSizes), std::end(kSizes), size) != std::end(kSizes);
}
constexpr std::string_view kIdentification = "Lark!Line fuzz";

// What one argument must give: its request, if any, and its message.
struct Expected {
  std::optional<Registers> request;
  std::string message;
};

char folded(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool digit(char c) {
  return c >= '0' && c <= '9';
}
bool white(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// A sign and digits at the front of text, taken off; none without a digit. Large values
// stay large without overflowing.
std::optional<long> take_number(std::string_view& text) {
  std::size_t at = 0;
  const bool negative = at < text.size() && text[at] == '-';
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  if (at == text.size() || !digit(text[at])) return std::nullopt;
  long value = 0;
  for (; at < text.size() && digit(text[at]); ++at)
    value = std::min(value * 10 + (text[at] - '0'), 99'999'999L);
  text.remove_prefix(at);
  return negative ? -value : value;
}

std::optional<Expected> expected_lock(std::string_view arg) {
  if (arg.size() < 3) return std::nullopt;
  const int port = static_cast<unsigned char>(arg[1]) - '1';
  std::string_view text = arg.substr(3);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  const long baud = take_number(text).value_or(0);
  for (const Rate row : kRates) {
    if (row.baud != baud) continue;
    const std::string com = "COM" + std::to_string(port + 1) + ":";
    return Expected{
        Registers{.ax = 0xC003, .cx = row.divisor, .dx = static_cast<std::uint16_t>(port)},
        row.divisor != 0 ? "    Locking " + com + " at " + std::to_string(baud) + " baud"
                         : "    Returning " + com + " to default baud rate table"};
  }
  return std::nullopt;
}

// "%d=%d,%d" after the letter; each number fits sixteen signed bits.
std::optional<Expected> expected_size(std::string_view arg) {
  std::string_view text = arg.substr(1);
  long values[3];
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (text.empty() || text.front() != (i == 1 ? '=' : ',')) return std::nullopt;
      text.remove_prefix(1);
    }
    while (!text.empty() && white(text.front())) text.remove_prefix(1);
    const std::optional<long> value = take_number(text);
    if (!value || *value < -32768 || *value > 32767) return std::nullopt;
    values[i] = *value;
  }
  if (!is_size(values[1]) || !is_size(values[2])) return std::nullopt;
  return Expected{Registers{.ax = 0xC005,
                            .bx = static_cast<std::uint16_t>(values[2] - 1),
                            .cx = static_cast<std::uint16_t>(values[1] - 1),
                            .dx = static_cast<std::uint16_t>(values[0] - 1)},
                  "    Sizing COM" + std::to_string(values[0]) +
                      ": buffers to RX=" + std::to_string(values[1]) +
                      " and TX=" + std::to_string(values[2]) + " bytes"};
}

std::string quoted(std::string_view before, std::string_view arg) {
  return std::string(before) + "'" + std::string(arg) + "'";
}

std::optional<Expected> expected_for(std::string_view arg) {
  switch (arg.empty() ? '\0' : folded(arg.front())) {
    case 'c':
      return Expected{Registers{.ax = 0xC002}, "    Lark!Line captured interrupt 0x14"};
    case 'i':
      return Expected{Registers{.ax = 0xC004}, "    Lark!Line ID on init turned off"};
    case 'r':
      return Expected{Registers{.ax = 0xC000}, "    Lark!Line removed from memory"};
    case 'l':
      return expected_lock(arg);
    case 's': {
      std::optional<Expected> size = expected_size(arg);
      return size ? size : Expected{std::nullopt, quoted("Bad size string ", arg)};
    }
    default:
      return Expected{std::nullopt, quoted("Unknown option ", arg)};
  }
}

// The requests LL_Setup may make at all: AX and the register values its options allow.
bool is_documented(const Registers& r) {
  const bool rest_zero = r.si == 0 && r.di == 0 && r.es == 0 && r.ds == 0;
  const auto is_divisor = [](std::uint16_t cx) {
    return std::any_of(std::begin(kRates), std::end(kRates),
                       [cx](Rate row) { return row.divisor == cx; });
  };
  switch (r.ax) {
    case 0xC000:
    case 0xC002:
    case 0xC004:
      return rest_zero && r.bx == 0 && r.cx == 0 && r.dx == 0;
    case 0xC003:
      return rest_zero && r.bx == 0 && is_divisor(r.cx);
    case 0xC005:
      return rest_zero && is_size(r.bx + 1) && is_size(r.cx + 1);
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::Console console;
  std::vector<std::unique_ptr<char[]>> blocks;
  std::vector<std::string_view> args;
  const char* bytes = reinterpret_cast<const char*>(data);
  for (std::size_t start = 0; size > 0 && start <= size;) {
    const char* nul = static_cast<const char*>(std::memchr(bytes + start, '\0', size - start));
    const std::size_t end = nul ? static_cast<std::size_t>(nul - bytes) : size;
    blocks.emplace_back(new char[end - start]);
    std::memcpy(blocks.back().get(), bytes + start, end - start);
    args.emplace_back(blocks.back().get(), end - start);
    start = end + 1;
  }

  fake::Driver driver;
  driver.identify_as(std::string(kIdentification));
  common::BufferedOutput out = console.fresh_line_output();
  const int status = driver_setup::run_setup(args, driver, out);
  const std::vector<Registers> requests = fake::requests_of(driver);

  std::string expected_out;
  std::vector<Registers> expected_requests;
  // --help or --version as the whole command line answers without asking the driver.
  const bool help = args.size() == 1 && args.front() == "--help";
  const bool version = args.size() == 1 && args.front() == "--version";
  if (args.empty() || help) {
    for (const std::string_view line : driver_setup::kUsageLines)
      expected_out.append(line).append("\r\n");
  } else if (version) {
    expected_out.append(common::version_line("LL_Setup")).append("\r\n");
  } else {
    expected_requests.push_back({.ax = 0x1B00, .cx = 21, .dx = 0});
    expected_out.append(kIdentification).append(" detected\r\n");
    for (const std::string_view arg : args) {
      const std::optional<Expected> expected = expected_for(arg);
      if (!expected) continue;
      if (expected->request) expected_requests.push_back(*expected->request);
      expected_out.append(expected->message).append("\r\n");
    }
  }
  require(status == (args.empty() ? 1 : 0));
  require(!(help || version) || driver.calls.empty());
  require(requests == expected_requests);
  for (std::size_t i = 1; i < requests.size(); ++i) require(is_documented(requests[i]));
  // Only the information request hands the driver a buffer, of the size it asks for.
  for (const fake::RecordedCall& call : driver.calls) {
    const bool information = call.request.ax == driver_protocol::kDriverInformation;
    require(call.buffer_in.size() == (information ? driver_protocol::kInformationBufferSize : 0));
  }
  for (const fake::MemoryRead& read : driver.reads) require(read.where == fake::kTextAddress);
  require(console.text() == expected_out);
  return 0;
}
