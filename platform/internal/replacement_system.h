// Within the platform: the system calls behind a replacement. How one is
// committed or abandoned (platform/replacement.cpp) is the same on every
// system; how one begins, and these steps, are each system's own.
#pragma once

#include <cstddef>
#include <cstdint>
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

template <typename State>
const State& stateOf(const Replacement& r) {
  return stateOf<State>(const_cast<Replacement&>(r));
}

// A Copy's record: where its temporary file is, named as the system names
// that directory.
// And, where the file's own directory takes one, its journal there: what
// undoes the write of the new content (platform/posix/journal.h), open and
// locked until the new content is on the disk.
struct CopyState {
  char directory[kPathCapacity];
  std::size_t length = 0;
  // The file's name: POSIX, in Replacement::directory; Windows, in full.
  char name[kPathCapacity] = {};
  char journal[16] = {};   // the journal's name there, once it has one
  FileHandle journalFile;  // open while the journal stands
};

inline CopyState& copyState(Replacement& r) { return stateOf<CopyState>(r); }
inline const CopyState& copyState(const Replacement& r) { return stateOf<CopyState>(r); }

// What a held place ends at, as the choice of a replacement's way needs it
// (platform/replacement.cpp makes the choice; each system tells it these).
enum class TargetKind : std::uint8_t { Missing, StandardOutput, Other, Regular };

inline constexpr std::size_t kTargetStateSize = 256;

struct ReplacedTarget {
  TargetKind kind = TargetKind::Missing;
  // The file, where the system opens it to learn what it is: open for
  // writing, unchanged. Other: what the new content is written to.
  FileHandle file;
  // Regular: a new file may take its name, as it has no other name that a
  // rename would leave holding the old content.
  bool renamable = false;
  // What the system learned of it, which only the system reads.
  alignas(std::max_align_t) unsigned char system[kTargetStateSize];
};

// Opens, or looks at, what the place ends at. A file that the running user
// may not write fails as writing it would; nothing is made or changed.
Status openTarget(const HeldPlace& place, ReplacedTarget& target);
// Rename: the temporary file beside the target, for a new file when `old` is
// null. Fails with Fault::NoTempFileHere, for an old file, where the
// directory takes no new file or the file's owner cannot be kept.
Status beginRename(Replacement& r, const HeldPlace& place, const ReplacedTarget* old);
// Copy: the scratch file the new content goes to, and the file open to be
// written into; takes `target`'s file either way.
Status beginCopy(Replacement& r, const HeldPlace& place, ReplacedTarget& target);

// Closes the file when it is open, and forgets it either way.
void closeQuietly(FileHandle& file);
// Closes the file when it is open, forgets it, and reports the close.
Status closeChecked(FileHandle& file);

// Copy: before the file is touched, keeps what undoes the write in a journal
// beside it, on the disk, so that a kill or a power cut that cuts the write
// short is undone by the next run; does nothing where no journal can be
// kept there. dropJournal removes it once the file holds the new content on
// the disk, or the old one again.
Status keepJournal(Replacement& r);
void dropJournal(Replacement& r);

// Copy: sets aside room on the disk for the first `length` bytes of the
// file, its length unchanged, so that writing them cannot fail for want of
// room. A file system that cannot set room aside reports success.
Status reserveSpace(FileHandle file, std::uint64_t length);
// Rename: asks the system to start writing the file's data to the disk, and
// returns at once.
void startWriting(FileHandle file);
// Rename: waits until the file's data is on the disk.
Status syncData(FileHandle file);
// Rename: the file that the rename would replace, open for reading, when it
// is a regular file; kNoFile otherwise. Its time of last access is kept
// where the system lets the reader keep it.
FileHandle openReplaced(Replacement& r);
// The regular file that the place ends at, open for reading, its time of
// last access kept as openReplaced keeps it; kNoFile for anything that
// beginReplacement would not replace by renaming or copying; `length` is its
// length as it was opened.
FileHandle openToCompare(const HeldPlace& place, std::uint64_t& length);
// Rename: the temporary file takes the file's name; its output is closed.
Status renameOver(Replacement& r);
// Rename: closes the temporary file if it is still open, and removes it.
void removeTemporary(Replacement& r);
// Rename: makes the directory's new entry last.
Status syncEntries(FileHandle directory);

}  // namespace kiv
