// Giving a file new content so that its old content is never lost: the new
// content is written somewhere else first, and takes the file's place only
// when it is whole. Three ways, chosen by what the path finally opens (the
// system follows the links, so /dev/stdout and /dev/fd/N work):
//
// - Rename: a regular file (or none yet) in a directory that lets a new file
//   be made. The content goes to a temporary file beside it, made with the
//   old file's permission bits, owner and group (0666 less the umask when
//   there is no old file); committing syncs its data, renames it over the
//   file and syncs the directory. Where the system has nameless files, the
//   temporary file has no name until the commit gives it one (".kivXXXXXX")
//   just before the rename; elsewhere it is ".kivXXXXXX" from the start, and
//   a signal that ends the process removes it first.
// - Copy: a regular file that cannot be replaced by renaming, because its
//   directory lets no new file be made, its owner or group cannot be given to
//   a new file, or it has more than one hard link. The content goes to a
//   nameless temporary file in the system's temporary directory (TMPDIR, else
//   /tmp) that vanishes when closed; committing sets aside the room for the
//   new content where the file system can, keeps in the temporary file the
//   part of the old content that the new one overwrites, and copies the new
//   content over the old. Nothing is synced. When not even that temporary
//   file can be made, beginning fails with Fault::NoScratchFile and the file
//   is left alone.
// - Stream: anything else (a device, a FIFO, a socket, a terminal, the
//   process's own standard output): it holds nothing to lose, so the content
//   is written to it directly. Nothing is synced.
//
// A Rename or a Copy whose file already holds the new content, byte for byte,
// leaves the file alone: nothing is written, renamed or synced, and its times
// stay as they were.
//
// A file the running user cannot open for writing fails as writing it in
// place would; nothing replaces it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/files.h"
#include "platform/status.h"

namespace kiv {

enum class ReplacementWay : std::uint8_t { None, Rename, Copy, Stream };

// Room for what the system keeps of a Rename besides its handles: the names
// it renames between, on Windows the full paths of both files; of a Copy, the
// name of its temporary file's directory.
inline constexpr std::size_t kReplacementStateSize = 3 * kPathCapacity;

// Each replacement is a record of its own: there is no limit to how many a
// run holds at once.
struct Replacement {
  ReplacementWay way = ReplacementWay::None;
  FileHandle output;              // where the new content is written
  bool ownsOutput = false;        // false when output is the process's standard output
  FileHandle target;              // Copy: the file itself, open for writing, unchanged
  FileHandle original;            // Copy: the file itself, open for reading, when it may be read
  FileHandle directory;           // Rename: the directory that holds the file
  bool directoryPending = false;  // committed, its directory not yet synced
  bool compared = false;          // the new content was compared with the file's
  bool contentSynced = false;     // Rename: the new content is on the disk
  // Rename, Copy: the system's own record, which only the platform reads.
  alignas(std::max_align_t) unsigned char state[kReplacementStateSize];
};

// Makes `r` a replacement not begun, as a new one is, without writing the
// system's record, which a begin makes anew: resetting one costs nothing of
// its size.
void resetReplacement(Replacement& r);

// The ways a replacement may take: any of the three, or a Rename alone,
// for a file that must never be written in place, whatever its links (a
// second name then keeps the old content).
enum class ReplacementWays : std::uint8_t { Any, RenameOnly };

// Opens the file at the end of the held place for new content; the way is
// chosen by what the place ends at. On failure nothing was changed or
// created. The place may be released once it has begun. RenameOnly fails
// with Fault::NoTempFileHere where a Rename cannot be made (the directory
// takes no new file, or the file's owner cannot be given to a new one), and
// with Fault::NotRegular for anything but a regular file or none.
Status beginReplacement(const HeldPlace& place, Replacement& replacement,
                        ReplacementWays ways = ReplacementWays::Any);
// The same for `path`, walked for it alone.
Status beginReplacement(std::string_view path, Replacement& replacement,
                        ReplacementWays ways = ReplacementWays::Any);
// Copy: the directory that holds the temporary file the new content goes to,
// as a diagnostic names it when writing there fails; empty for every other way.
std::string_view scratchDirectory(const Replacement& replacement);
// Whether beginReplacement could begin at `place`, told without creating,
// opening for writing or changing anything: every link on the way is checked
// as beginReplacement checks it, a file that exists must be one the running
// user may write, and a new file's directory must let one be made. What the
// disk itself refuses (a full disk, a file the board holds open) shows only
// when the file is written.
// A file that the system lets nobody write but at its end, or not at all,
// fails as opening it would. With RenameOnly, what beginReplacement would
// refuse so is refused alike: anything but a regular file or none, and a
// file whose directory takes no new file or whose owner cannot be kept.
Status checkReplacement(const HeldPlace& place, ReplacementWays ways = ReplacementWays::Any);
// Whether the file holds the new content already: a Rename or a Copy whose
// file is a regular file of the same length and bytes. Such a replacement is
// let go at once, as abandonReplacement lets it go, and the file is left as
// it stands, its times too (where the system lets the reader keep it, its
// time of last access as well). A read that fails counts as a difference.
// The comparison is made once; a commit makes it first when it was not made.
bool leaveUnchanged(Replacement& replacement);

// Whether `place` ends, as beginReplacement takes it, at a regular file
// that holds the `length` bytes of `content` and nothing else: a file that
// new content would replace by itself, to be left as it stands, its times
// too. Anything else (no file yet, a device, a FIFO, the process's own
// standard output) and a file that cannot be read count as different.
// Nothing is created, opened for writing or changed.
bool holdsContent(const HeldPlace& place, const unsigned char* content, std::size_t length);

// When a committed Rename's directory is synced: at once, or by a later
// syncDirectory, so that the renames of several replacements share a sync.
enum class DirectorySync : std::uint8_t { Now, Later };

// Makes the content written to `output` the file's. A Copy, once begun, runs
// to its end whatever the operator's break, and a write into the file that
// fails puts the old content back: the file holds the old content or the new
// one, never part of either. Where the file's directory takes a new file, a
// Copy first keeps the old content in a journal beside it, synced with its
// name, and syncs the new content before the journal goes: a kill or a
// power cut leaves the journal, from which the next run that writes there
// (restoreLeftWrites) puts the old content back. When even that fails, the commit fails with
// Fault::NotRestored, its `native` the first failure. A Rename that fails before its rename
// leaves the old file and no temporary file; a failed sync of the directory
// after it leaves the new file in place, perhaps not yet on the disk.
Status commitReplacement(Replacement& replacement, DirectorySync when = DirectorySync::Now);
// Syncs the directory of a Rename committed with DirectorySync::Later, and lets
// it go; does nothing for any other. One sync covers every rename made in the
// directory before it.
Status syncDirectory(Replacement& replacement);

// The replacements of one run, committed together: each is compared first
// and left alone when unchanged; the new content of every Rename then goes
// to the disk, the waits of all overlapping, before any takes its file's
// place; and then each is committed in list order as commitReplacement
// commits it with DirectorySync::Later. outcome[i] is replacement i's. A
// Rename whose sync fails is abandoned, its file kept, and the others go on;
// a commit that a break cuts short abandons those after it.
void commitReplacements(Replacement* const* list, int count, Status* outcome);
// Syncs the directories of replacements committed with DirectorySync::Later,
// each directory once however many of them it holds: outcome[i] is that of
// the sync that covers replacement i, success for one with none.
void syncDirectories(Replacement* const* list, int count, Status* outcome);
// Before anything is done at `place`: puts back every file of its directory
// that a run which is no longer alive was writing in place, from the
// journal that run left, and removes the temporary files that no live run
// holds (see commitReplacement). Each directory once in a process.
void restoreLeftWrites(const HeldPlace& place);

// Drops the new content: the file stays as it was, the temporary file goes.
void abandonReplacement(Replacement& replacement);

}  // namespace kiv
