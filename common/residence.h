// What a resident program needs beyond files and sockets: one instance at a time, none of
// its starter's descriptors, and a descriptor in reserve for when it runs out.
#pragma once

#include <span>

#include "common/os.h"

namespace os {

// Takes the exclusive lock (flock) of the file or directory at path without waiting; the
// descriptor holds it for as long as it stays open, in this process and its
// children. kNotReady when another process holds it. A link at path is refused.
// On Windows a named mutex, named after path, stands for the lock; nothing at path is opened.
Opened take_lock(const char* path);

// Closes every descriptor above the standard three except those in keep: a resident
// program must not hold a pipe or file its starter handed down.
void close_other_descriptors(std::span<const Descriptor> keep);

// A descriptor that holds one place (on /dev/null), to be given up for a moment when no
// other is left.
Opened open_spare_descriptor();

}  // namespace os
