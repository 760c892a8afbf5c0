#include "bulletin/bulletin_file.h"

#include <cerrno>

namespace kiv {

namespace {

constexpr std::string_view kStandardOutputName = "standard output";

bool namesAnInput(std::string_view path, const FileId* inputs, int inputCount) {
  FileId id;
  if (identityOfPath(path, id) != 0) return false;
  for (int i = 0; i < inputCount; ++i) {
    if (sameFile(id, inputs[i])) return true;
  }
  return false;
}

void openInPlace(IoState& io, BulletinFile& bulletin, std::string_view path) {
  const int error = createOrTruncate(path, bulletin.out.fd);
  if (error != 0) noteFileError(io, path, error);
}

}  // namespace

void openBulletin(IoState& io, BulletinFile& bulletin, std::string_view path, bool pathFits,
                  bool standardOutputOpen, const FileId* inputs, int inputCount) {
  TextOut& out = bulletin.out;
  out.used = 0;
  out.fd = kNoFile;
  out.ownsFd = true;
  bulletin.replacing = false;
  if (path.empty()) {
    assign(out.name, kStandardOutputName);
    out.fd = 1;
    out.ownsFd = false;
    if (!standardOutputOpen) noteFailure(io, kStandardOutputName, EBADF);
    return;
  }
  assign(out.name, path);
  if (!pathFits) {
    noteFailure(io, path, kFailNameTooLong);
    return;
  }
  if (namesAnInput(path, inputs, inputCount)) {
    noteFailure(io, path, kFailInputFile);
    return;
  }
  PathKind kind = PathKind::Missing;
  int error = resolveTarget(path, bulletin.target, sizeof bulletin.target, kind);
  if (error != 0) {
    noteFileError(io, path, error);
    return;
  }
  if (kind == PathKind::Other) {
    openInPlace(io, bulletin, path);
    return;
  }
  error = createSibling(bulletin.target, kind, bulletin.temp, sizeof bulletin.temp, out.fd);
  if (error == EACCES || error == EPERM || error == EROFS) {
    openInPlace(io, bulletin, path);
    return;
  }
  if (error != 0) {
    noteFileError(io, path, error);
    return;
  }
  bulletin.replacing = true;
}

void closeBulletin(IoState& io, BulletinFile& bulletin) { closeTextOut(io, bulletin.out); }

void commitBulletin(IoState& io, BulletinFile& bulletin) {
  if (!bulletin.replacing) return;
  bulletin.replacing = false;
  if (io.ioError == 0 && !io.broken) {
    const int error = renameFile(bulletin.temp, bulletin.target);
    if (error == 0) return;
    noteFailure(io, view(bulletin.out.name), error);
  }
  (void)removeFile(bulletin.temp);
}

}  // namespace kiv
