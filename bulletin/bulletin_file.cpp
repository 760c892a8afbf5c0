#include "bulletin/bulletin_file.h"

namespace kiv {

namespace {

constexpr std::string_view kStandardOutputName = "standard output";
// After the reason a write into a bulletin written in place failed.
constexpr std::string_view kNotRestored = "; the old bulletin could not be restored";

}  // namespace

void openBulletin(IoState& io, BulletinFile& bulletin, std::string_view path, bool pathFits,
                  bool standardOutputOpen) {
  TextOut& out = bulletin.out;
  out.used = 0;
  out.file = kNoFile;
  // The replacement owns whatever the bulletin is written to.
  out.ownsFile = false;
  bulletin.replacement = Replacement{};
  if (path.empty()) {
    assign(out.name, kStandardOutputName);
    assign(bulletin.path, kStandardOutputName);
    out.file = standardOutput();
    if (!standardOutputOpen) noteStatus(io, kStandardOutputName, notOpen());
    return;
  }
  assign(out.name, path);
  assign(bulletin.path, path);
  if (!pathFits) {
    noteFailure(io, path, kNameTooLong);
    return;
  }
  const Status status = beginReplacement(path, bulletin.replacement);
  if (!ok(status)) {
    noteStatus(io, path, status);
    return;
  }
  out.file = bulletin.replacement.output;
  // Composing it fails when that directory is full, not the bulletin's.
  const std::string_view scratch = scratchDirectory(bulletin.replacement);
  if (!scratch.empty()) assign(out.name, scratch);
}

void closeBulletin(IoState& io, BulletinFile& bulletin) { closeTextOut(io, bulletin.out); }

void startBulletinSync(BulletinFile& bulletin) { startSync(bulletin.replacement); }

void finishBulletin(IoState& io, BulletinFile& bulletin) {
  const Status status = syncDirectory(bulletin.replacement);
  if (!ok(status)) noteStatus(io, view(bulletin.path), status);
}

void commitBulletin(IoState& io, BulletinFile& bulletin, DirectorySync when) {
  Replacement& replacement = bulletin.replacement;
  if (replacement.way == ReplacementWay::None) return;
  if (silenced(io)) {
    discardBulletin(bulletin);
    return;
  }
  const Status status = commitReplacement(replacement, when);
  if (ok(status)) return;
  noteStatus(io, view(bulletin.path), status);
  if (failedWith(status, Fault::NotRestored)) hintAtFailure(io, kNotRestored);
}

void discardBulletin(BulletinFile& bulletin) { abandonReplacement(bulletin.replacement); }

}  // namespace kiv
