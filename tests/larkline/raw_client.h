// A client that speaks raw bytes to the stand-in's endpoint, as no well-behaved one would.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "driver_protocol/wire.h"

namespace larkline_test {

// Connects to a Unix stream socket on construction and lets a test send any number of bytes, whole
// frames or not, then watch for an answer or a hang-up. For well-formed traffic, exchange encodes
// a frame, sends it, receives one frame's worth of bytes and decodes them. All methods share one
// descriptor, which is -1 when there is no connection; copying is deleted because two owners would
// close it twice.
class RawClient {
 public:
  explicit RawClient(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawClient() { hang_up(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Resetting the descriptor makes a second call, or the destructor after it, do nothing.
  void hang_up() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool send(const void* bytes, std::size_t size) {
    // MSG_NOSIGNAL turns a write to a closed peer into a false result instead of a SIGPIPE that
    // would end the test program.
    return ::send(fd_, bytes, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
  }
  // Sends as much of bytes as the connection takes without waiting; returns how much.
  std::size_t send_what_fits(const void* bytes, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
      const ssize_t put = ::send(fd_, static_cast<const char*>(bytes) + sent, size - sent,
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
      // A full socket buffer and a broken connection both end the loop, so a short count does not
      // tell which it was.
      if (put <= 0) break;
      sent += static_cast<std::size_t>(put);
    }
    return sent;
  }
  // True while the stand-in has neither answered nor hung up.
  bool held_open() const {
    pollfd entry{fd_, POLLIN, 0};
    // With a zero timeout poll returns 0 only if nothing is pending; a hang-up counts as an event
    // though only POLLIN is asked for.
    return fd_ >= 0 && ::poll(&entry, 1, 0) == 0;
  }
  // Reads until size bytes came, the server closed, or timeout_ms passed.
  struct Heard {
    std::string bytes;
    bool closed = false;
  };
  Heard receive(std::size_t size, int timeout_ms = 3000) {
    Heard heard;
    char chunk[512];
    while (heard.bytes.size() < size) {
      pollfd entry{fd_, POLLIN, 0};
      // The timeout starts anew for each chunk, so a slow sender can stretch the whole wait beyond
      // it.
      if (::poll(&entry, 1, timeout_ms) != 1) break;
      // Never takes more than was asked for: for 600 bytes at most 512 come first, then the rest,
      // and later bytes stay for the next call.
      const ssize_t got = ::recv(fd_, chunk, std::min(sizeof chunk, size - heard.bytes.size()), 0);
      if (got <= 0) {
        heard.closed = true;
        break;
      }
      heard.bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return heard;
  }
  std::optional<driver_protocol::wire::Frame> exchange(const driver_protocol::wire::Frame& frame) {
    const driver_protocol::wire::FrameBytes out = driver_protocol::wire::encode(frame);
    if (!send(out.data(), out.size())) return std::nullopt;
    const Heard heard = receive(driver_protocol::wire::kFrameSize);
    // A timeout or an early close leaves too few bytes to decode.
    if (heard.bytes.size() != driver_protocol::wire::kFrameSize) return std::nullopt;
    driver_protocol::wire::FrameBytes in;
    std::memcpy(in.data(), heard.bytes.data(), in.size());
    return driver_protocol::wire::decode(in);
  }

 private:
  int fd_ = -1;
};

inline driver_protocol::wire::Frame call_frame(const driver_protocol::Registers& request) {
  driver_protocol::wire::Frame frame;
  frame.registers = request;
  return frame;
}

}  // namespace larkline_test
