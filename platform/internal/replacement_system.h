// Within the platform: the system calls behind a replacement. How one is
// committed or abandoned (platform/replacement.cpp) is the same on every
// system; how one begins, and these steps, are each system's own.
#pragma once

#include <new>

#include "platform/files.h"
#include "platform/replacement.h"
#include "platform/status.h"

namespace kiv {

// The system's own record of a Rename, kept in the replacement itself.
template <typename State>
State& stateOf(Replacement& r) {
  static_assert(sizeof(State) <= sizeof r.state, "the system's record outgrows the replacement");
  static_assert(alignof(State) <= alignof(Replacement));
  return *std::launder(reinterpret_cast<State*>(r.state));
}

// Closes the file when it is open, and forgets it either way.
void closeQuietly(FileHandle& file);

// Copy: cuts the file to nothing, so that writing it starts at its beginning.
// The file has not been written since it was opened.
Status emptyFile(FileHandle file);
// Rename: asks the system to start writing the file's data to the disk, and
// returns at once.
void startWriting(FileHandle file);
// Rename: waits until the file's data is on the disk.
Status syncData(FileHandle file);
// Rename: the temporary file, closed, takes the file's name.
Status renameOver(Replacement& r);
// Rename: closes the temporary file if it is still open, and removes it.
void removeTemporary(Replacement& r);
// Rename: makes the directory's new entry last.
Status syncEntries(FileHandle directory);

}  // namespace kiv
