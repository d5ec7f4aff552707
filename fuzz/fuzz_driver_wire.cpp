// LL_Setup's run over the real socket transport, against a peer that sends hostile bytes:
// replies cut short, longer than a frame, garbled, of the wrong kind or with a length beyond
// the data, and a peer that goes away mid-reply. The peer's bytes are written in advance on
// a socketpair and its sending side then shut (or its whole end closed), so nothing waits.
// Checked: the run is one of the two LL_Setup can have, and what reached the peer is whole
// request frames, the documented ones in order, none after the first failed exchange.
//
// Input: a flag byte (bit 0: the peer closes its end before the run), then the peer's bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver_protocol/wire.h"
#include "driver_setup/setup_run.h"
#include "driver_setup/socket_transport.h"
#include "fuzz/fuzz_support.h"

namespace {

using driver_protocol::Registers;
using fuzz::begins_with_lark_line;
using fuzz::require;

constexpr std::string_view kArguments[] = {"C", "L1=2400", "S2=64,128", "R"};

// The frames LL_Setup sends for kArguments, in order; the read's address is the driver's.
std::vector<driver_protocol::wire::Frame> expected_frames() {
  const auto call = [](Registers request, std::uint16_t length) {
    driver_protocol::wire::Frame frame;
    frame.registers = request;
    frame.length = length;
    return frame;
  };
  driver_protocol::wire::Frame read;
  read.kind = driver_protocol::wire::Kind::kReadMemory;
  read.length = 255;
  return {call({.ax = 0x1B00, .cx = 21, .dx = 0}, 21),
          read,
          call({.ax = 0xC002}, 0),
          call({.ax = 0xC003, .cx = 48, .dx = 0}, 0),
          call({.ax = 0xC005, .bx = 127, .cx = 63, .dx = 1}, 0),
          call({.ax = 0xC000}, 0)};
}

bool same_request(const driver_protocol::wire::Frame& sent,
                  const driver_protocol::wire::Frame& expected) {
  return sent.kind == expected.kind && sent.registers == expected.registers &&
         sent.length == expected.length && sent.data == expected.data &&
         (sent.kind == driver_protocol::wire::Kind::kReadMemory || sent.where == expected.where);
}

// How many replies, from the first, are whole frames of the kind their request expects.
std::size_t good_replies(std::span<const std::uint8_t> stream,
                         const std::vector<driver_protocol::wire::Frame>& requests) {
  std::size_t good = 0;
  for (const driver_protocol::wire::Frame& request : requests) {
    if (stream.size() < driver_protocol::wire::kFrameSize) break;
    driver_protocol::wire::FrameBytes bytes;
    std::copy_n(stream.begin(), driver_protocol::wire::kFrameSize, bytes.begin());
    const std::optional<driver_protocol::wire::Frame> reply = driver_protocol::wire::decode(bytes);
    if (!reply || reply->kind != request.kind) break;
    ++good;
    stream = stream.subspan(driver_protocol::wire::kFrameSize);
  }
  return good;
}

// The run's output is the not-active line, or the detected line and the four messages.
void check_output(const std::string& out, int status) {
  if (status == 1) {
    require(out == "Lark!Line is not the active FOSSIL - aborting\r\n");
    return;
  }
  require(status == 0);
  const std::string messages =
      " detected\r\n"
      "    Lark!Line captured interrupt 0x14\r\n"
      "    Locking COM1: at 2400 baud\r\n"
      "    Sizing COM2: buffers to RX=64 and TX=128 bytes\r\n";
  std::string_view rest = out;
  for (const std::string_view last :
       {"    Lark!Line removed from memory\r\n", "    Lark!Line not removed from memory!\r\n"}) {
    if (rest.ends_with(last)) rest.remove_suffix(last.size());
  }
  require(rest.size() < out.size() && rest.ends_with(messages));
  const std::string_view identification = rest.substr(0, rest.size() - messages.size());
  require(identification.size() <= 255);
  require(identification.find('\0') == std::string_view::npos);
  require(begins_with_lark_line(identification));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::Console console;
  if (size == 0) return 0;
  const bool peer_gone = data[0] & 1;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  int ends[2];
  require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
  const int peer = ends[1];
  require(::write(peer, stream.data(), stream.size()) == static_cast<ssize_t>(stream.size()));
  if (peer_gone) {
    ::close(peer);
  } else {
    ::shutdown(peer, SHUT_WR);
  }

  common::BufferedOutput out = console.fresh_line_output();
  int status;
  {
    driver_setup::SocketTransport transport{os::Descriptor(ends[0])};
    status = driver_setup::run_setup(kArguments, transport, out);
  }
  check_output(console.text(), status);
  if (peer_gone) return 0;

  std::string sent;
  char chunk[4096];
  for (ssize_t got; (got = ::read(peer, chunk, sizeof chunk)) > 0;) sent.append(chunk, got);
  ::close(peer);
  const std::vector<driver_protocol::wire::Frame> expected = expected_frames();
  require(sent.size() % driver_protocol::wire::kFrameSize == 0);
  const std::size_t frames = sent.size() / driver_protocol::wire::kFrameSize;
  require(frames >= 1 && frames <= expected.size());
  require(frames <= good_replies(stream, expected) + 1);
  for (std::size_t i = 0; i < frames; ++i) {
    driver_protocol::wire::FrameBytes bytes;
    std::copy_n(sent.begin() + static_cast<std::ptrdiff_t>(i * driver_protocol::wire::kFrameSize),
                driver_protocol::wire::kFrameSize, bytes.begin());
    const std::optional<driver_protocol::wire::Frame> frame = driver_protocol::wire::decode(bytes);
    require(frame && same_request(*frame, expected[i]));
  }
  // Detection takes two good replies; the run goes on to the first argument only after them.
  require(status == 0 ? frames >= 3 : frames <= 2);
  return 0;
}
