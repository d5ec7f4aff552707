// Files and standard streams: opening, sizing, reading, writing and closing. Every system
// call the programs make goes through this layer (os/); each call returns what it did with an
// error field, a failure carrying the program's error number (os/errors.h), never an errno, so
// callers hand it straight to the failure stop. A path is bytes on POSIX and UTF-8 on
// Windows, where it is opened by the wide calls, so a name in any script names its own file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "os/descriptor.h"
#include "os/errors.h"

namespace os {

// Opening the programs' fixed file names follows a link only when that is safe: in a
// directory others may write to and with the sticky bit set, a link owned by neither this
// user nor the directory's owner is refused with kAccessDenied, as whoever planted it could
// point it anywhere.
Opened open_read_write(const char* path);
// Opens path for appending without waiting (a FIFO nobody reads gives kDriveNotReady),
// creating it if needed; every write lands at the end. The descriptor stays non-blocking.
// A path that check_path (os/path_check.h) refuses gives kAccessDenied before anything is
// opened or created.
Opened open_append_without_waiting(const char* path);
// Creates path for writing only, or empties it if it exists. When path is the very file open
// on distinct_from (same device and inode, through a link say), it fails with
// kAccessDenied before anything is emptied.
Opened create_truncate(const char* path, Descriptor distinct_from = Descriptor());
FileSize file_size(Descriptor descriptor);
bool is_character_device(Descriptor descriptor);
// The reads and writes below wait for a descriptor that is not ready (a non-blocking
// standard stream), as they would on a blocking one.
// Reads at most size bytes; 0 bytes is the physical end.
Transfer read_some(Descriptor descriptor, char* buffer, std::size_t size);
// Reads exactly size bytes; fewer at the end of the file is kDiskReadError.
Transfer read_exact(Descriptor descriptor, char* buffer, std::size_t size);
// A Ctrl-C during either write below ends it with kBreak, though part went out.
// Writes all of bytes to a file or pipe; storing fewer is kDiskWriteError.
Transfer write_all(Descriptor descriptor, std::string_view bytes);
// Hands bytes to a character device: what it does not take at once goes again once it is
// ready, as for a pipe; only a device that takes nothing at all ends them short, and that is
// no failure.
Transfer write_device(Descriptor descriptor, std::string_view bytes);
// Writes all of bytes, never waiting: what finds the descriptor not ready fails (kNotReady).
Transfer write_without_waiting(Descriptor descriptor, std::string_view bytes);
// Writes bytes only when the descriptor can take them now, even one that would otherwise
// wait (a terminal whose output is paused, a pipe nobody reads): kNotReady, with nothing
// written, when it cannot. For a line that is worth less than not being held up.
Transfer write_if_ready(Descriptor descriptor, std::string_view bytes);
Outcome close(Descriptor descriptor);

}  // namespace os
