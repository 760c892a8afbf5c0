// What the process was started with and what leaves it besides the console
// and the bulletin.
#pragma once

#include <string_view>

#include "platform/status.h"

namespace kiv {

struct StandardStreams {
  bool output = true;
  bool error = true;
};

// Which of the standard streams were open at start. A closed one is held by
// /dev/null from then on, so that no file the run opens takes its number and
// a bulletin meant for standard output never lands in another file.
StandardStreams claimStandardStreams();

// Writes all of the text to standard output (a blocked write is made again
// until it is done, as writeAll does). Returns the first refusal.
Status writeStandardOutput(std::string_view text);

// Writes the text to standard error, in a single write where the system
// allows, so that a line from this process is never split by another's. A
// failure is not reported: there is nowhere left to report it.
void writeStandardError(std::string_view text);

// The value of the environment variable `name` as the process was started
// with it; empty when it is not set.
std::string_view environmentValue(const char* name);

// Makes `path` the process's current directory: every relative path opened
// afterwards is taken from there. An empty path, a path that names no
// directory, or one the process may not enter fails with the system's own
// reason (Fault::NotFound when nothing of that name exists), and the current
// directory stays as it was.
Status changeDirectory(std::string_view path);

}  // namespace kiv
