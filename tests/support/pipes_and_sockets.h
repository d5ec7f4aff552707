// Pipes and Unix-domain sockets a test makes for itself, each end close-on-exec so that a
// program the test starts holds only the ends handed to it.
#pragma once

#include <string>

namespace test_support {

// A pipe whose ends are closed when it goes; both are -1 when none could be made.
class Pipe {
 public:
  Pipe();
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool made() const { return ends_[0] >= 0; }
  int read_end() const { return ends_[0]; }
  int write_end() const { return ends_[1]; }
  void close_read_end() { close_end(0); }
  void close_write_end() { close_end(1); }
  // Everything that comes until every writer has gone, this object's writing end first.
  std::string drained();

 private:
  void close_end(int which);
  int ends_[2];
};

// Writes all of bytes to fd, waiting as it must; false when a write fails.
bool write_all(int fd, const std::string& bytes);

// A Unix-domain stream socket bound at path; -1 when it cannot be. The caller closes it.
int bind_unix(const std::string& path);
// The same, listening, with room for backlog connections waiting to be accepted.
int listen_unix(const std::string& path, int backlog = 8);
// A socket file at path with no one behind it, as a killed program leaves: bound, then
// closed. False when it could not be made.
bool leave_socket_file(const std::string& path);

}  // namespace test_support
