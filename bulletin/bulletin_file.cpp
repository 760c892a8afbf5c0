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
    out.file = standardOutput();
    if (!standardOutputOpen) noteStatus(io, kStandardOutputName, notOpen());
    return;
  }
  assign(out.name, path);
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
}

void closeBulletin(IoState& io, BulletinFile& bulletin) { closeTextOut(io, bulletin.out); }

void noteBulletinFailure(IoState& io, const BulletinFile& bulletin, Status status) {
  noteStatus(io, view(bulletin.out.name), status);
  if (failedWith(status, Fault::NotRestored)) hintAtFailure(io, kNotRestored);
}

void commitBulletin(IoState& io, BulletinFile& bulletin, DirectorySync when) {
  Replacement& replacement = bulletin.replacement;
  if (replacement.way == ReplacementWay::None) return;
  if (silenced(io)) {
    discardBulletin(bulletin);
    return;
  }
  const Status status = commitReplacement(replacement, when);
  if (!ok(status)) noteBulletinFailure(io, bulletin, status);
}

void commitBulletins(BulletinFile* const* list, int count, Status* outcome) {
  Replacement* replacements[kMaxBulletins];
  for (int i = 0; i < count; ++i) replacements[i] = &list[i]->replacement;
  commitReplacements(replacements, count, outcome);
}

void finishBulletins(BulletinFile* const* list, int count, Status* outcome) {
  Replacement* replacements[kMaxBulletins];
  for (int i = 0; i < count; ++i) replacements[i] = &list[i]->replacement;
  syncDirectories(replacements, count, outcome);
}

void discardBulletin(BulletinFile& bulletin) { abandonReplacement(bulletin.replacement); }

}  // namespace kiv
