#include "run/board_files.h"

#include <cstring>

#include "bulletin/bulletin.h"
#include "core/exclusion_list.h"
#include "core/short_text.h"
#include "core/user_scan.h"
#include "platform/letter_case.h"
#include "run/board_config.h"

namespace kiv {

namespace {

constexpr std::string_view kNamesConfig = "names the board's KIV.CFG; refused";
constexpr std::string_view kNamesExclusions = "names the board's KIVEXCL.TXT; refused";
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
std::string_view runDirectoryName(std::string_view name) {
  // Every such name is a short one that begins with K: most entries of a
  // board's directory are passed over at once.
  if (name.empty() || name.size() > 12 || (name[0] != 'K' && name[0] != 'k')) {
    return {};
  }
  if (sameIgnoringCase(name, kConfigName)) return kNamesConfig;
  if (sameIgnoringCase(name, kExclusionName)) return kNamesExclusions;
  for (std::string_view stem : kStems) {
    for (char digit : kTemplateDigits) {
      if (sameIgnoringCase(name, view(templateName(stem, digit)))) return kNamesTemplate;
    }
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
  std::string_view reason = c.runDirectory ? runDirectoryName(name) : std::string_view();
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

// The board's name that a file at `place` would take.
std::string_view placeNamed(const BoardFiles& board, const PathPlace& place) {
  const std::string_view name(place.name, place.nameLength);
  if (name.empty()) return {};
  if (sameFile(place.directory, board.runDirectory)) {
    const std::string_view reason = runDirectoryName(name);
    if (!reason.empty()) return reason;
  }
  if (sameFile(place.directory, board.dataDirectory) &&
      sameIgnoringCase(name, view(board.userFileName))) {
    return kNamesUserFile;
  }
  return {};
}

}  // namespace

void findBoardFiles(std::string_view dataPath, const FileId& userFile, BoardFiles& board) {
  board = BoardFiles{};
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
  // Resolved as a bulletin's path is, every link on the way checked; a path
  // that cannot be resolved so is refused when the bulletin is opened.
  PathPlace target;
  PathPlace own;
  const bool reached = ok(findPlace(path, true, target));
  if (reached && target.file.known) {
    for (int i = 0; i < board.count; ++i) {
      if (sameFile(target.file, board.files[i])) return board.reasons[i];
    }
  }
  if (ok(findPlace(path, false, own))) {
    const std::string_view reason = placeNamed(board, own);
    if (!reason.empty()) return reason;
  }
  return reached ? placeNamed(board, target) : std::string_view();
}

bool refuseBoardFile(IoState& io, const BoardFiles& board, std::string_view path) {
  if (path.empty()) return false;
  const std::string_view reason = boardFileNamed(board, path);
  if (reason.empty()) return false;
  noteFailure(io, path, reason);
  return true;
}

}  // namespace kiv
