// The parts of the OS layer that every platform builds from its own calls.
#include "os/os.h"

namespace os {

Transfer read_exact(Descriptor descriptor, char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const Transfer got = read_some(descriptor, buffer + done, size - done);
    if (got.error != 0) return {done, got.error};
    if (got.bytes == 0) return {done, kDiskReadError};
    done += got.bytes;
  }
  return {done, 0};
}

}  // namespace os
