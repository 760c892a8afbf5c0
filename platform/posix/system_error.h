// The POSIX side of Status and FileHandle: how an errno value becomes an
// outcome, and the descriptor that a handle holds.
#pragma once

#include <sys/stat.h>

#include "platform/files.h"
#include "platform/status.h"

namespace kiv {

Status statusOf(int error);
// The status of the call that just failed.
Status lastStatus();
// What standard output is, asked of the system once in a process: it stays
// the same file for the whole run. Null when it cannot be asked.
const struct stat* standardOutputStat();

// A user's name as the system names users, else the number.
void userName(int user, char* out, std::size_t capacity);

inline constexpr Status kSuccess{};

inline int fdOf(FileHandle f) { return static_cast<int>(f.value); }

}  // namespace kiv
