/*
 * Appends chunk after chunk until read gives no more, so no file size is needed beforehand.
 */
#include "os/posix/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>

namespace os::posix {

std::string whole_file(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char chunk[4096];
  // A failed read ends the loop as end of file does, keeping the text so far.
  for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

}  // namespace os::posix
