// Within the platform: the journal of a file written in place, what undoes
// the write of its new content, kept beside the file under a name of the
// form of the run's temporary files (".kiv" and six letters or digits).
// Every system writes and reads it alike; each makes, locks, lists and
// removes it with calls of its own. Integers are little-endian.
//
//   0     8  "KIVJRNL" and 0x1A
//   8     8  the file's old length, L
//   16    8  the file's device, 24 8 its number on the device (FileId)
//   32    2  the length N of the file's name in its directory
//   34    N  the name
//   34+N  L  the file's old bytes
//   then  8  a checksum (FNV-1a, 64 bits) of every byte before it
//
// A journal that is cut short, or fails its checksum, was never finished:
// its file was not touched yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/files.h"
#include "platform/status.h"

namespace kiv {

// What a whole journal says of its file.
struct JournalFacts {
  FileId file;
  std::uint64_t length = 0;
  char name[256] = {};
  std::size_t nameLength = 0;
};

// Whether `name` has the form of the run's temporary files and journals.
bool namedAsTemporary(std::string_view name);
// Writes into `journal`, from its start, the journal of the file open as
// `original`, named `name` in its directory. Not synced.
Status writeJournal(FileHandle journal, FileHandle original, std::string_view name);
// Reads the journal; false for a file that is no whole journal.
bool readJournal(FileHandle journal, JournalFacts& facts);
// Puts the old content that the journal keeps back into `file`, the file it
// was written for, and syncs it.
Status restoreJournal(FileHandle journal, const JournalFacts& facts, FileHandle file);

}  // namespace kiv
