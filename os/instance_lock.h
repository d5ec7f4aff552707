// One resident instance at a time: an exclusive lock held for a process's life.
#pragma once

#include "os/descriptor.h"

namespace os {

// Takes the exclusive lock (flock) of the file or directory at path without waiting; the
// descriptor holds it for as long as it stays open, in this process and its
// children. kNotReady when another process holds it. A link at path is refused.
// On Windows a named mutex, named after path, stands for the lock; nothing at path is opened.
Opened take_lock(const char* path);

// Gives the lock up at once, even where a copy of descriptor still lives in another process
// (the starter of a program that went into the background), and closes descriptor.
void release_lock(Descriptor descriptor);

}  // namespace os
