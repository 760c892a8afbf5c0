#include "run/board_files.h"

#include <cstring>
#include <iterator>

#include "core/exclusion_list.h"
#include "core/history_file.h"
#include "core/short_text.h"
#include "core/user_scan.h"
#include "platform/letter_case.h"
#include "run/board_config.h"

namespace kiv {

namespace {

constexpr std::string_view kNamesConfig = "names the board's KIV.CFG; refused";
constexpr std::string_view kNamesExclusions = "names the board's KIVEXCL.TXT; refused";
constexpr std::string_view kNamesHistory = "names the board's KIVHIST.DAT; refused";
constexpr std::string_view kNamesTemplate = "names one of the board's templates; refused";
constexpr std::string_view kNamesUserFile = "names the board's user file; refused";

constexpr std::string_view kStems[] = {"KIVPCR", "KIVRAT", "KIVDLK", "KIVULK",
                                       "KIVPST", "KIVCAL", "KIVCALL"};
constexpr char kTemplateDigits[] = {'1', '2', '3', '4'};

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

FileId directoryOf(std::string_view path) {
  FileId id;
  (void)identityOfPath(split(path).directory, id);
  return id;
}

void addFile(BoardFiles& board, const FileId& id, std::string_view reason) {
  if (!id.known || board.count == kBoardFileCount) return;
  board.files[board.count] = id;
  board.reasons[board.count++] = reason;
}

// The board's name that a file `name` in the run's directory would take.
std::string_view runDirectoryName(const BoardFiles& board, std::string_view name) {
  if (sameIgnoringCase(name, kConfigName)) return kNamesConfig;
  if (sameIgnoringCase(name, kExclusionName)) return kNamesExclusions;
  if (sameIgnoringCase(name, kHistoryName)) return kNamesHistory;
  // A template's name: its stem, a digit from 1 to 4, and ".ANS".
  constexpr std::string_view kExtension = ".ANS";
  if (name.size() < kExtension.size() + 2 ||
      !sameIgnoringCase(name.substr(name.size() - kExtension.size()), kExtension)) {
    return {};
  }
  const char digit = name[name.size() - kExtension.size() - 1];
  if (digit < kTemplateDigits[0] || digit > kTemplateDigits[std::size(kTemplateDigits) - 1]) {
    return {};
  }
  const std::string_view stem = name.substr(0, name.size() - kExtension.size() - 1);
  for (std::string_view own : kStems) {
    if (sameIgnoringCase(stem, own)) return kNamesTemplate;
  }
  for (int s = 0; s < board.stems.count; ++s) {
    if (sameIgnoringCase(stem, view(board.stems.stems[s]))) return kNamesTemplate;
  }
  return {};
}

// One directory's entries whose names are the board's, whatever their case.
struct Collecting {
  BoardFiles* board;
  std::string_view directory;
  bool runDirectory;   // holds KIV.CFG, KIVEXCL.TXT and the templates
  bool dataDirectory;  // holds the user file
};

void collect(void* context, std::string_view name) {
  const Collecting& c = *static_cast<const Collecting*>(context);
  std::string_view reason = c.runDirectory ? runDirectoryName(*c.board, name) : std::string_view();
  if (reason.empty() && c.dataDirectory && sameIgnoringCase(name, view(c.board->userFileName))) {
    reason = kNamesUserFile;
  }
  if (reason.empty() || c.directory.size() + 1 + name.size() >= kPathCapacity) return;
  char path[kPathCapacity];
  std::memcpy(path, c.directory.data(), c.directory.size());
  path[c.directory.size()] = '/';
  std::memcpy(path + c.directory.size() + 1, name.data(), name.size());
  FileId id;
  (void)identityOfPath(std::string_view(path, c.directory.size() + 1 + name.size()), id);
  addFile(*c.board, id, reason);
}

// The board's name that the file at (directory, name) would take.
std::string_view placeNamed(const BoardFiles& board, std::string_view path) {
  const PathParts parts = split(path);
  FileId directory;
  if (parts.name.empty() || !ok(identityOfPath(parts.directory, directory))) {
    return {};
  }
  if (sameFile(directory, board.runDirectory)) {
    const std::string_view reason = runDirectoryName(board, parts.name);
    if (!reason.empty()) return reason;
  }
  if (sameFile(directory, board.dataDirectory) &&
      sameIgnoringCase(parts.name, view(board.userFileName))) {
    return kNamesUserFile;
  }
  return {};
}

}  // namespace

void addTemplateStem(TemplateStems& stems, std::string_view stem) {
  for (int s = 0; s < stems.count; ++s) {
    if (sameIgnoringCase(view(stems.stems[s]), stem)) return;
  }
  if (stems.count < kMaxTemplateStems) assign(stems.stems[stems.count++], stem);
}

void findBoardFiles(std::string_view dataPath, const FileId& userFile, const TemplateStems& stems,
                    BoardFiles& board) {
  board = BoardFiles{};
  board.stems = stems;
  (void)identityOfPath(".", board.runDirectory);
  LongText users = makeText<kLongTextCapacity>(dataPath);
  append(users, kUserFileName);
  const std::string_view dataDirectory = split(view(users)).directory;
  board.dataDirectory = directoryOf(view(users));
  assign(board.userFileName, split(view(users)).name);
  const bool together = sameFile(board.runDirectory, board.dataDirectory);
  Collecting run{&board, ".", true, together};
  (void)listDirectory(".", collect, &run);
  if (!together) {
    Collecting data{&board, dataDirectory, false, true};
    (void)listDirectory(dataDirectory, collect, &data);
  }
  addFile(board, userFile, kNamesUserFile);
}

std::string_view boardFileNamed(const BoardFiles& board, std::string_view path) {
  FileId id;
  if (ok(identityOfPath(path, id))) {
    for (int i = 0; i < board.count; ++i) {
      if (sameFile(id, board.files[i])) return board.reasons[i];
    }
  }
  std::string_view reason = placeNamed(board, path);
  if (!reason.empty()) return reason;
  char target[kPathCapacity];
  PathKind kind = PathKind::Missing;
  if (ok(resolveTarget(path, target, sizeof target, kind))) reason = placeNamed(board, target);
  return reason;
}

bool refuseBoardFile(IoState& io, const BoardFiles& board, std::string_view path) {
  if (path.empty()) return false;
  const std::string_view reason = boardFileNamed(board, path);
  if (reason.empty()) return false;
  noteFailure(io, path, reason);
  return true;
}

}  // namespace kiv
