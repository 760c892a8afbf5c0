#include "run/board_files.h"

#include "bulletin/bulletin.h"
#include "core/exclusion_list.h"
#include "core/short_text.h"
#include "core/user_scan.h"

namespace kiv {

namespace {

constexpr std::string_view kStems[] = {"KIVPCR", "KIVRAT", "KIVDLK", "KIVULK",
                                       "KIVPST", "KIVCAL", "KIVCALL"};
constexpr char kTemplateDigits[] = {'1', '2', '3', '4'};

// The directory part of a path ("." when it has none) and its last component.
struct PathParts {
  std::string_view directory;
  std::string_view name;
};

PathParts split(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {".", path};
  return {slash == 0 ? std::string_view("/") : path.substr(0, slash), path.substr(slash + 1)};
}

FileId directoryOf(std::string_view path) {
  FileId id;
  (void)identityOfPath(split(path).directory, id);
  return id;
}

void addFile(BoardFiles& board, std::string_view name, Reason reason) {
  FileId id;
  if (!ok(identityOfFixedFile(name, id)) || board.count == kBoardFileCount) return;
  board.files[board.count] = id;
  board.reasons[board.count++] = reason;
}

// The board's name that a file `name` in the run's directory would take.
Reason runDirectoryName(std::string_view name) {
  if (sameFixedName(name, kConfigName)) return Reason::BoardConfig;
  if (sameFixedName(name, kExclusionName)) return Reason::BoardExclusions;
  for (std::string_view stem : kStems) {
    for (char digit : kTemplateDigits) {
      if (sameFixedName(name, view(templateName(stem, digit)))) return Reason::BoardTemplate;
    }
  }
  return Reason::None;
}

// The board's name that the file at (directory, name) would take.
Reason placeNamed(const BoardFiles& board, std::string_view path) {
  const PathParts parts = split(path);
  FileId directory;
  if (parts.name.empty() || !ok(identityOfPath(parts.directory, directory))) {
    return Reason::None;
  }
  if (sameFile(directory, board.runDirectory)) {
    const Reason reason = runDirectoryName(parts.name);
    if (reason != Reason::None) return reason;
  }
  if (sameFile(directory, board.dataDirectory) &&
      sameFixedName(parts.name, view(board.userFileName))) {
    return Reason::BoardUserFile;
  }
  return Reason::None;
}

}  // namespace

void findBoardFiles(std::string_view dataPath, const FileId& userFile, BoardFiles& board) {
  board = BoardFiles{};
  (void)identityOfPath(".", board.runDirectory);
  LongText users = makeText<kLongTextCapacity>(dataPath);
  append(users, kUserFileName);
  board.dataDirectory = directoryOf(view(users));
  assign(board.userFileName, split(view(users)).name);
  addFile(board, kConfigName, Reason::BoardConfig);
  addFile(board, kExclusionName, Reason::BoardExclusions);
  for (std::string_view stem : kStems) {
    for (char digit : kTemplateDigits) {
      addFile(board, view(templateName(stem, digit)), Reason::BoardTemplate);
    }
  }
  if (dataPath.size() + kUserFileName.size() <= kLongTextCapacity) {
    addFile(board, view(users), Reason::BoardUserFile);
  }
  if (userFile.known && board.count < kBoardFileCount) {
    board.files[board.count] = userFile;
    board.reasons[board.count++] = Reason::BoardUserFile;
  }
}

Reason boardFileNamed(const BoardFiles& board, std::string_view path) {
  FileId id;
  if (ok(identityOfPath(path, id))) {
    for (int i = 0; i < board.count; ++i) {
      if (sameFile(id, board.files[i])) return board.reasons[i];
    }
  }
  Reason reason = placeNamed(board, path);
  if (reason != Reason::None) return reason;
  char target[kPathCapacity];
  PathKind kind = PathKind::Missing;
  if (ok(resolveTarget(path, target, sizeof target, kind))) reason = placeNamed(board, target);
  return reason;
}

bool refuseBoardFile(IoState& io, const BoardFiles& board, std::string_view path) {
  if (path.empty()) return false;
  const Reason reason = boardFileNamed(board, path);
  if (reason == Reason::None) return false;
  noteFailure(io, path, reason);
  return true;
}

}  // namespace kiv
