// Ctrl-C, termination requests and the signals that would end a program without a word.
#pragma once

namespace os {

// Ctrl-C: installs a SIGINT handler without SA_RESTART, so a blocked read or write
// returns; every call below then reports kBreak. A second Ctrl-C ends the process at once
// with kBreak, for a failure stop whose flush cannot go out. A SIGINT ignored when the
// program started (a background job of a script) stays ignored.
void catch_break();
bool break_requested();

// SIGTERM, SIGINT and SIGHUP (its terminal closed): blocked outside wait_for
// (os/local_endpoint.h), where they only set the flag that termination_requested reads, so a
// resident program can end cleanly. A SIGINT or SIGHUP ignored at start (nohup) stays
// ignored, as in catch_break.
void catch_termination();

// A write to a pipe nobody reads then fails with an error instead of ending the program.
void ignore_broken_pipe();
// A write beyond the file-size limit then fails (kDiskWriteError) instead of ending the
// program without a word.
void ignore_file_size_signal();
bool termination_requested();

}  // namespace os
