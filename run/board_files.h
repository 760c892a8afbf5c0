// The board's own files, which no bulletin may replace or shadow: KIV.CFG,
// KIVEXCL.TXT, KIVHIST.DAT and the templates of the seven programs and those
// that job lines name (stem + 1 to 4 + ".ANS") in the run's directory, and the user file (USERS.DAT
// after the data path) in its directory. A bulletin path names one of them when it reaches the same
// file, or when the path itself or the place its links lead to has the same name in the same
// directory, whether or not the file exists yet. Names are compared as the system resolves them,
// their letters regardless of case (platform/files.h: systemPathName, sameEntryName); directories
// by what they are, so ".", ".." and links to directories change nothing.
//
// The same file is the one that each of these names opens, the user file the
// run read, and every other entry of those directories whose name is one of
// them regardless of case, however many there are. On Windows a path that
// names a stream of a file is refused too.
#pragma once

#include <iterator>
#include <string_view>

#include "core/diagnostic.h"
#include "core/io_state.h"
#include "core/lazy_slots.h"
#include "core/short_text.h"
#include "platform/files.h"
#include "run/board_names.h"
#include "run/job_options.h"
#include "run/metric_catalogue.h"

namespace kiv {

// The stems of templates that jobs name (templates=STEM), besides the seven
// programs' own: those of KIV.CFG's job lines, and a program's own.
inline constexpr int kMaxTemplateStems = 64;
struct TemplateStems {
  ShortText<kTemplateStemCapacity> stems[kMaxTemplateStems];
  int count = 0;
};
// Adds the stem once, letters compared regardless of case; false, with
// nothing added, when a new stem finds the table full.
bool addTemplateStem(TemplateStems& stems, std::string_view stem);

// KIV.CFG, KIVEXCL.TXT, KIVHIST.DAT, KIVHIST.BAK and four templates of each
// stem: the names of the run's directory.
inline constexpr int kMaxRunDirectoryNames =
    4 + (kCatalogueSize + kMaxTemplateStems) * static_cast<int>(std::size(kTemplateDigits));

struct BoardName {
  LongText name;
  std::string_view reason;  // why a bulletin may not name it
  bool listed = false;      // an entry of the run's directory has it, regardless of case
};

// The entries of the board's directories that have one of its names,
// regardless of case: found by one listing per run, so that each bulletin is
// compared with them rather than list them again. The file an entry opens
// is asked of the system once, when a bulletin's file could be it: always
// for a link, and for the file itself only when a bulletin's file has more
// than one name, since a file with one name is the entry at its own place.
inline constexpr int kMaxBoardEntries = 128;
struct BoardEntry {
  FileId file;  // the file it opens, once identified
  std::string_view reason;
  bool named = true;                    // false: its path does not fit, and it counts as every file
  EntryKind kind = EntryKind::Unknown;  // as the listing tells it
  bool identified = false;              // `file` was asked of the system
  bool inDataDirectory = false;
  int name = -1;    // the name of BoardFiles::names it has, in the run's directory
  LongText listed;  // its name as the directory spells it
};

// Each of the board's files has a place of its own, so that nothing else in
// its directory can take it.
struct BoardFiles {
  FileId runDirectory;
  FileId dataDirectory;
  PathText dataDirectoryPath;  // as the data path names it, "." for none
  LongText userFileName;       // the user file's name in its directory
  FileId userFileRead;         // the user file that the scan read
  FileId userFile;             // the file that the user file's name opens now
  FillSlots<BoardName, kMaxRunDirectoryNames> names;  // the names of the run's directory
  int nameCount = 0;
  FillSlots<BoardEntry, kMaxBoardEntries> entries;
  int entryCount = 0;
  // False when a directory could not be listed or held more such entries
  // than the table: each bulletin then looks at the file each name opens and
  // lists the directories itself.
  bool entriesListed = false;
  FillSlots<FileId, kMaxRunDirectoryNames> named;  // then: the file each name opens
};

// Finds the board's files of a run whose data path is `dataPath` and whose
// user file is `userFile` (unknown when it could not be opened), with the
// templates of `stems` too. Once per run.
void findBoardFiles(const LongText& dataPath, const FileId& userFile, const TemplateStems& stems,
                    BoardFiles& board);
// Why a bulletin at `path`, which leads to `place`, is refused, as its
// diagnostic says it: empty when it names no board file.
std::string_view boardFileNamed(BoardFiles& board, std::string_view path, const HeldPlace& place);
// For KIVHIST.DAT's place, when it is a link: why what the link leads to may
// not take the history, as the refusal of a bulletin says it (another of the
// board's files, by any spelling or link), or why nothing may be made
// through it (it leads out of the run's directory to a file yet to be made);
// empty when it may, and when KIVHIST.DAT is no link.
std::string_view historyLinkRefusal(BoardFiles& board, const HeldPlace& place);
// Whether `name`, one of the names of the run's directory, is known to be
// missing: the run's listing found no entry with it, regardless of case.
// False when the directory could not be listed whole, and for any other name.
bool knownMissing(const BoardFiles& board, std::string_view name);
// Whether the run's listing found `name`, one of the names of the run's
// directory, as written, and a regular file. False when the directory could
// not be listed whole, and for any other name.
bool knownRegular(const BoardFiles& board, std::string_view name);
// Fails the run when `path`, which leads to `place`, names a board file;
// returns whether it did. Once per bulletin, before it is opened.
bool refuseBoardFile(IoState& io, BoardFiles& board, std::string_view path, const HeldPlace& place);

}  // namespace kiv
