// A scripted driver that records every request, and a console that keeps what LL_Setup
// prints, so tests see the requests, their order and what had been printed before each.
// The fuzz targets script the same driver with what their input says.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/output.h"
#include "driver_setup/driver_transport.h"
#include "os/os.h"

namespace fake {

using driver_protocol::FarPointer;
using driver_protocol::Registers;

// Standard output as a real file, written a line at a time as LL_Setup writes it, through
// the OS layer as the program's own output is.
class Console {
 public:
  Console() : path_(unique_path()), out_(common::open_line_output(create(path_))) {}
  ~Console() {
    os::close(out_.to);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  common::BufferedOutput& out() { return out_; }
  std::string text() const {
    std::ifstream file(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

 private:
  static std::filesystem::path unique_path() {
    static int made = 0;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    return std::filesystem::temp_directory_path() /
           ("console-" + std::to_string(stamp) + "-" + std::to_string(++made));
  }
  static os::Descriptor create(const std::filesystem::path& path) {
    return os::create_truncate(path.string().c_str()).descriptor;
  }

  std::filesystem::path path_;
  common::BufferedOutput out_;
};

struct RecordedCall {
  Registers request;
  std::string printed_before;           // the console's whole text when the call was made
  std::vector<std::uint8_t> buffer_in;  // the buffer at ES:DI as the driver found it
};

struct MemoryRead {
  FarPointer where;
  std::size_t max_bytes;
  bool operator==(const MemoryRead&) const = default;
};

inline constexpr FarPointer kTextAddress = {0x1234, 0x0100};

class Driver final : public driver_setup::DriverTransport {
 public:
  // With a console, each call records what it shows by then; the fuzz targets go without.
  Driver() = default;
  explicit Driver(const Console& console) : console_(&console) {}

  // Scripts the identification pointer of the information reply.
  void point_at(FarPointer where) {
    information[4] = where.offset & 0xFF;
    information[5] = where.offset >> 8;
    information[6] = where.segment & 0xFF;
    information[7] = where.segment >> 8;
  }
  // Scripts a driver whose information reply points at text (with its NUL) in its memory.
  void identify_as(const std::string& text) {
    point_at(kTextAddress);
    memory_at = kTextAddress;
    memory = text + '\0';
  }

  Registers call(const Registers& request, std::span<std::uint8_t> buffer) override {
    calls.push_back(
        {request, console_ ? console_->text() : std::string(), {buffer.begin(), buffer.end()}});
    Registers reply = request;
    if (request.ax == driver_protocol::kDriverInformation) {
      std::copy_n(information.begin(), std::min(information.size(), buffer.size()), buffer.begin());
      reply.ax = information_ax;
    } else if (request.ax == driver_protocol::kRemove) {
      reply.ax = remove_ax;
    }
    return reply;
  }

  std::string read_driver_memory(FarPointer where, std::size_t max_bytes) override {
    reads.push_back({where, max_bytes});
    if (where != memory_at && !memory_anywhere) return {};
    return memory_beyond_asked ? memory : memory.substr(0, max_bytes);
  }

  // Script.
  std::uint16_t information_ax = 21;
  std::array<std::uint8_t, driver_protocol::kInformationBufferSize> information{};
  FarPointer memory_at{};
  std::string memory;
  bool memory_anywhere = false;      // memory answers at any address, not only memory_at
  bool memory_beyond_asked = false;  // and hands back all of it, whatever the size asked
  std::uint16_t remove_ax = 0;
  // Record.
  std::vector<RecordedCall> calls;
  std::vector<MemoryRead> reads;

 private:
  const Console* console_ = nullptr;
};

inline std::vector<Registers> requests_of(const Driver& driver) {
  std::vector<Registers> requests;
  for (const RecordedCall& call : driver.calls) requests.push_back(call.request);
  return requests;
}

}  // namespace fake
