#include "run/board_files.h"

#include <cstring>

#include "core/short_text.h"
#include "platform/letter_case.h"
#include "run/board_config.h"

namespace kiv {

namespace {

constexpr std::string_view kNamesConfig = "names the board's KIV.CFG; refused";
constexpr std::string_view kNamesExclusions = "names the board's KIVEXCL.TXT; refused";
constexpr std::string_view kNamesHistory = "names the board's KIVHIST.DAT; refused";
constexpr std::string_view kNamesHistoryBackup = "names the board's KIVHIST.BAK; refused";
constexpr std::string_view kNamesTemplate = "names one of the board's templates; refused";
constexpr std::string_view kNamesUserFile = "names the board's user file; refused";
constexpr std::string_view kNamesStream = "names a stream of a file; refused";
constexpr std::string_view kLinksOutOfBoard =
    "a link to a file yet to be made in another directory; refused";

void addName(BoardFiles& board, LongText name, std::string_view reason) {
  board.names[board.nameCount++] = BoardName{name, reason};
}

void addTemplates(BoardFiles& board, std::string_view stem) {
  for (char digit : kTemplateDigits) addName(board, templateName(stem, digit), kNamesTemplate);
}

// The board's name that `name` is in the run's directory, or -1.
int runDirectoryName(const BoardFiles& board, std::string_view name) {
  for (int i = 0; i < board.nameCount; ++i) {
    if (sameEntryName(name, view(board.names[i].name))) return i;
  }
  return -1;
}

// Why a bulletin may not take `name` in the run's directory; empty when it may.
std::string_view runDirectoryReason(const BoardFiles& board, std::string_view name) {
  const int i = runDirectoryName(board, name);
  return i >= 0 ? board.names[i].reason : std::string_view();
}

// The directory part of a path ("." when it has none) and its last component.
struct PathParts {
  std::string_view directory;
  std::string_view name;
};

PathParts split(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && !isPathSeparator(path[end - 1])) --end;
  if (end == 0) return {".", path};
  const std::size_t slash = end - 1;
  // The root, or a drive's root ("C:\\"), keeps its separator.
  const bool root = slash == 0 || path[slash - 1] == ':';
  return {path.substr(0, root ? slash + 1 : slash), path.substr(slash + 1)};
}

// A listing of one of the board's directories: each entry that has one of
// the board's names regardless of case is handed to `found`, with why a
// bulletin may not be it.
struct Listing {
  const BoardFiles* board;
  bool runDirectory;   // holds KIV.CFG, KIVEXCL.TXT and the templates
  bool dataDirectory;  // holds the user file
  void (*found)(void* context, BoardEntry& entry);
  void* context;
};

void visitEntry(void* context, std::string_view name, EntryKind kind) {
  Listing& l = *static_cast<Listing*>(context);
  const int named = l.runDirectory ? runDirectoryName(*l.board, name) : -1;
  std::string_view reason = named >= 0 ? l.board->names[named].reason : std::string_view();
  if (reason.empty() && l.dataDirectory && sameEntryName(name, view(l.board->userFileName))) {
    reason = kNamesUserFile;
  }
  if (reason.empty()) return;
  BoardEntry entry;
  entry.reason = reason;
  entry.name = named;
  entry.kind = kind;
  entry.inDataDirectory = !l.runDirectory;
  // Its name is one of the board's regardless of case, so it fits; an entry
  // that could not be named counts as the board's file rather than be passed
  // over.
  entry.named = name.size() <= static_cast<std::size_t>(kLongTextCapacity);
  if (entry.named) assign(entry.listed, name);
  l.found(l.context, entry);
}

// Lists the run's directory, and the data directory when it is another;
// false when either cannot be listed.
bool listBoardDirectories(const BoardFiles& board, void (*found)(void* context, BoardEntry& entry),
                          void* context) {
  const bool together = sameFile(board.runDirectory, board.dataDirectory);
  Listing run{&board, true, together, found, context};
  if (!ok(listDirectory(".", visitEntry, &run))) return false;
  if (together) return true;
  Listing data{&board, false, true, found, context};
  return ok(listDirectory(view(board.dataDirectoryPath), visitEntry, &data));
}

void keepEntry(void* context, BoardEntry& entry) {
  BoardFiles& board = *static_cast<BoardFiles*>(context);
  if (board.entryCount == kMaxBoardEntries) {
    board.entriesListed = false;
    return;
  }
  board.entries[board.entryCount++] = entry;
  if (entry.name >= 0) board.names[entry.name].listed = true;
}

// Asks the system for the file the entry opens, once.
void identify(const BoardFiles& board, BoardEntry& entry) {
  if (entry.identified || !entry.named) return;
  entry.identified = true;
  const std::string_view directory =
      entry.inDataDirectory ? view(board.dataDirectoryPath) : std::string_view(".");
  const std::string_view name = view(entry.listed);
  char path[kPathCapacity];
  // The data path's directory and a name always fit.
  if (directory.size() + 1 + name.size() >= kPathCapacity) {
    entry.named = false;
    return;
  }
  std::memcpy(path, directory.data(), directory.size());
  path[directory.size()] = '/';
  std::memcpy(path + directory.size() + 1, name.data(), name.size());
  (void)identityOfPath(std::string_view(path, directory.size() + 1 + name.size()), entry.file);
}

// A file at `target` against an entry: whether the entry opens it. An entry
// that is no link opens a file of one name only where it is that file's
// place, which placeNamed compares.
bool opens(const BoardFiles& board, BoardEntry& entry, const PathPlace& target) {
  const bool itself = entry.kind == EntryKind::Regular || entry.kind == EntryKind::Other;
  if (itself && target.links == 1 && target.directory.known) return false;
  identify(board, entry);
  return !entry.named || sameFile(entry.file, target.file);
}

// The file at a place, against each entry as a listing finds it.
struct Matching {
  const BoardFiles* board;
  const PathPlace* target;
  std::string_view reason;
};

void matchEntry(void* context, BoardEntry& entry) {
  Matching& m = *static_cast<Matching*>(context);
  if (m.reason.empty() && opens(*m.board, entry, *m.target)) m.reason = entry.reason;
}

// Why the file at `target` is one of the board's, as its refusal says it;
// empty when it is none of them: the user file the scan read, then every
// entry that matches one of the board's names regardless of case.
std::string_view sameFileAs(BoardFiles& board, const PathPlace& target) {
  const FileId& id = target.file;
  if (sameFile(id, board.userFileRead) || sameFile(id, board.userFile)) return kNamesUserFile;
  if (board.entriesListed) {
    for (int e = 0; e < board.entryCount; ++e) {
      if (opens(board, board.entries[e], target)) return board.entries[e].reason;
    }
    return {};
  }
  for (int i = 0; i < board.nameCount; ++i) {
    if (sameFile(id, board.named[i])) return board.names[i].reason;
  }
  Matching m{&board, &target, {}};
  (void)listBoardDirectories(board, matchEntry, &m);
  return m.reason;
}

// The board's name that a file at `place` would take.
std::string_view placeNamed(const BoardFiles& board, const PathPlace& place) {
  const std::string_view name(place.name, place.nameLength);
  if (name.empty()) return {};
  if (sameFile(place.directory, board.runDirectory)) {
    const std::string_view reason = runDirectoryReason(board, name);
    if (!reason.empty()) return reason;
  }
  if (sameFile(place.directory, board.dataDirectory) &&
      sameEntryName(name, view(board.userFileName))) {
    return kNamesUserFile;
  }
  return {};
}

}  // namespace

bool addTemplateStem(TemplateStems& stems, std::string_view stem) {
  for (int s = 0; s < stems.count; ++s) {
    if (sameIgnoringCase(view(stems.stems[s]), stem)) return true;
  }
  if (stems.count == kMaxTemplateStems) return false;
  assign(stems.stems[stems.count++], stem);
  return true;
}

void findBoardFiles(const LongText& dataPath, const FileId& userFile, const TemplateStems& stems,
                    BoardFiles& board) {
  // Only what the run fills is written: the tables are large and mostly unused.
  board.runDirectory = board.dataDirectory = board.userFileRead = board.userFile = FileId{};
  board.nameCount = board.entryCount = 0;
  board.entriesListed = false;
  addName(board, makeText<kLongTextCapacity>(kConfigName), kNamesConfig);
  addName(board, makeText<kLongTextCapacity>(kExclusionName), kNamesExclusions);
  addName(board, makeText<kLongTextCapacity>(kHistoryName), kNamesHistory);
  addName(board, makeText<kLongTextCapacity>(kHistoryBackupName), kNamesHistoryBackup);
  for (const MetricSpec* spec : kCatalogue) addTemplates(board, spec->stem);
  for (int s = 0; s < stems.count; ++s) addTemplates(board, view(stems.stems[s]));
  (void)identityOfPath(".", board.runDirectory);
  const PathText users = userFilePath(dataPath);
  const std::string_view given = view(users);
  (void)identityOfFixedFile(given, board.userFile);
  char resolved[kPathCapacity];
  std::size_t resolvedLength = 0;
  const PathParts parts = split(systemPathName(given, resolved, sizeof resolved, resolvedLength)
                                    ? std::string_view(resolved, resolvedLength)
                                    : given);
  assign(board.dataDirectoryPath, parts.directory);
  if (parts.directory == ".") {
    board.dataDirectory = board.runDirectory;
  } else {
    (void)identityOfPath(parts.directory, board.dataDirectory);
  }
  assign(board.userFileName, parts.name);
  board.userFileRead = userFile;
  // Each name opens one of the entries that match it regardless of case.
  board.entriesListed = true;
  if (listBoardDirectories(board, keepEntry, &board) && board.entriesListed) return;
  board.entriesListed = false;
  board.entryCount = 0;
  for (int i = 0; i < board.nameCount; ++i) {
    (void)identityOfFixedFile(view(board.names[i].name), board.named[i]);
  }
}

std::string_view boardFileNamed(BoardFiles& board, std::string_view path, const HeldPlace& place) {
  if (namesFilePart(path)) return kNamesStream;
  // The place is walked as a bulletin's path is, every link on the way
  // checked, the name as the system will resolve it (on Windows without
  // trailing dots and spaces, its short names made long); a path that cannot
  // be walked so is refused when the bulletin is opened.
  const bool reached = ok(place.walked);
  if (reached && place.target.file.known) {
    const std::string_view reason = sameFileAs(board, place.target);
    if (!reason.empty()) return reason;
  }
  if (place.ownKnown) {
    const std::string_view reason = placeNamed(board, place.own);
    if (!reason.empty()) return reason;
  }
  return reached ? placeNamed(board, place.target) : std::string_view();
}

std::string_view historyLinkRefusal(BoardFiles& board, const HeldPlace& place) {
  if (!place.endsInLink || !ok(place.walked)) return {};
  // Made through the link, it would be a file of the board's elsewhere.
  if (place.target.kind == PathKind::Missing &&
      !sameFile(place.target.directory, board.runDirectory)) {
    return kLinksOutOfBoard;
  }
  // The history's own name opens what the link leads to.
  if (place.target.file.known) {
    const std::string_view reason = sameFileAs(board, place.target);
    if (!reason.empty() && reason != kNamesHistory) return reason;
  }
  const std::string_view reason = placeNamed(board, place.target);
  return reason != kNamesHistory ? reason : std::string_view();
}

bool knownRegular(const BoardFiles& board, std::string_view name) {
  if (!board.entriesListed) return false;
  for (int e = 0; e < board.entryCount; ++e) {
    const BoardEntry& entry = board.entries[e];
    if (!entry.inDataDirectory && entry.named && view(entry.listed) == name)
      return entry.kind == EntryKind::Regular;
  }
  return false;
}

bool knownMissing(const BoardFiles& board, std::string_view name) {
  if (!board.entriesListed) return false;
  for (int i = 0; i < board.nameCount; ++i) {
    if (view(board.names[i].name) == name) return !board.names[i].listed;
  }
  return false;
}

bool refuseBoardFile(IoState& io, BoardFiles& board, std::string_view path,
                     const HeldPlace& place) {
  if (path.empty()) return false;
  const std::string_view reason = boardFileNamed(board, path, place);
  if (reason.empty()) return false;
  noteFailure(io, path, reason);
  return true;
}

}  // namespace kiv
