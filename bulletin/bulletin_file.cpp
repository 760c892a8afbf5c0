#include "bulletin/bulletin_file.h"

namespace kiv {

namespace {

constexpr std::string_view kStandardOutputName = "standard output";

bool namesAnInput(std::string_view path, const FileId* inputs, int inputCount) {
  FileId id;
  if (!ok(identityOfPath(path, id))) return false;
  for (int i = 0; i < inputCount; ++i) {
    if (sameFile(id, inputs[i])) return true;
  }
  return false;
}

void openInPlace(IoState& io, BulletinFile& bulletin, std::string_view path) {
  const Status status = createOrTruncate(path, bulletin.out.file);
  if (!ok(status)) noteStatus(io, path, status);
}

}  // namespace

void openBulletin(IoState& io, BulletinFile& bulletin, std::string_view path, bool pathFits,
                  bool standardOutputOpen, const FileId* inputs, int inputCount) {
  TextOut& out = bulletin.out;
  out.used = 0;
  out.file = kNoFile;
  out.ownsFile = true;
  bulletin.replacing = false;
  if (path.empty()) {
    assign(out.name, kStandardOutputName);
    out.file = standardOutput();
    out.ownsFile = false;
    if (!standardOutputOpen) noteStatus(io, kStandardOutputName, notOpen());
    return;
  }
  assign(out.name, path);
  if (!pathFits) {
    noteFailure(io, path, Reason::NameTooLong);
    return;
  }
  if (namesAnInput(path, inputs, inputCount)) {
    noteFailure(io, path, Reason::InputFile);
    return;
  }
  PathKind kind = PathKind::Missing;
  Status status = resolveTarget(path, bulletin.target, sizeof bulletin.target, kind);
  if (!ok(status)) {
    noteStatus(io, path, status);
    return;
  }
  if (kind == PathKind::Other) {
    openInPlace(io, bulletin, path);
    return;
  }
  status = createSibling(bulletin.target, kind, bulletin.temp, sizeof bulletin.temp, out.file);
  if (status.fault == Fault::NoTempFileHere) {
    openInPlace(io, bulletin, path);
    return;
  }
  if (!ok(status)) {
    noteStatus(io, path, status);
    return;
  }
  bulletin.replacing = true;
}

void closeBulletin(IoState& io, BulletinFile& bulletin) { closeTextOut(io, bulletin.out); }

void commitBulletin(IoState& io, BulletinFile& bulletin) {
  if (!bulletin.replacing) return;
  bulletin.replacing = false;
  if (!failed(io) && !io.broken) {
    const Status status = renameFile(bulletin.temp, bulletin.target);
    if (ok(status)) return;
    noteStatus(io, view(bulletin.out.name), status);
  }
  (void)removeFile(bulletin.temp);
}

}  // namespace kiv
