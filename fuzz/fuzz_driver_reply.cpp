// Hostile answers to the driver information request through LL_Setup's run: any AX, any
// buffer contents (so any identification pointer, null included), and driver memory that
// ends early, holds no NUL, lies elsewhere or comes back longer than asked. Checked: no text
// is read for AX = FFFFh or a null pointer, at most 255 characters are taken up to the first
// NUL, the check folds only A to Z, and no request follows a failed detection.
//
// Input: AX (2 bytes, little-endian), the 21 bytes the driver leaves in the buffer, a flag
// byte (bit 0: memory answers at any address; bit 1: answers beyond the size asked), then
// the driver's memory. Missing bytes read as 0.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver_setup/setup_run.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/fake_driver.h"

namespace {

using driver_protocol::FarPointer;
using driver_protocol::Registers;
using fuzz::begins_with_lark_line;
using fuzz::require;

constexpr std::size_t kFillAt = 2;
constexpr std::size_t kFlagsAt = kFillAt + driver_protocol::kInformationBufferSize;
constexpr std::size_t kMemoryAt = kFlagsAt + 1;

// The input as the driver it scripts; bytes beyond its end read as 0.
class Input {
 public:
  explicit Input(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint8_t byte(std::size_t at) const { return at < bytes_.size() ? bytes_[at] : 0; }
  std::uint16_t word(std::size_t at) const {
    return static_cast<std::uint16_t>(byte(at) | byte(at + 1) << 8);
  }
  FarPointer pointer() const { return {word(kFillAt + 6), word(kFillAt + 4)}; }
  std::string memory() const {
    if (bytes_.size() <= kMemoryAt) return {};
    return std::string(bytes_.begin() + kMemoryAt, bytes_.end());
  }

  void script(fake::Driver& driver) const {
    driver.information_ax = word(0);
    for (std::size_t i = 0; i < driver.information.size(); ++i) {
      driver.information[i] = byte(kFillAt + i);
    }
    driver.memory_at = pointer();
    driver.memory = memory();
    driver.memory_anywhere = byte(kFlagsAt) & 1;
    driver.memory_beyond_asked = byte(kFlagsAt) & 2;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::Console console;
  const Input input({data, size});
  fake::Driver driver;
  input.script(driver);
  common::BufferedOutput out = console.fresh_line_output();
  const std::string_view capture = "C";
  const int status = driver_setup::run_setup(std::span(&capture, 1), driver, out);

  const Registers information{.ax = 0x1B00, .cx = 21, .dx = 0};
  const bool answered = input.word(0) != 0xFFFF && !input.pointer().is_null();
  std::string text;
  if (answered) {
    require(driver.reads == std::vector<fake::MemoryRead>{{input.pointer(), 255}});
    // What the driver handed back, as far as LL_Setup may take it.
    text = input.memory().substr(0, 255);
    text = text.substr(0, text.find('\0'));
  } else {
    require(driver.reads.empty());
  }
  const std::vector<Registers> requests = fake::requests_of(driver);
  if (answered && begins_with_lark_line(text)) {
    require(status == 0);
    require(requests == std::vector<Registers>{information, {.ax = 0xC002}});
    require(console.text() == text + " detected\r\n    Lark!Line captured interrupt 0x14\r\n");
  } else {
    require(status == 1);
    require(requests == std::vector<Registers>{information});
    require(console.text() == "Lark!Line is not the active FOSSIL - aborting\r\n");
  }
  return 0;
}
