#include "bulletin/bulletin_file.h"

#include "platform/letter_case.h"

namespace kiv {

namespace {

constexpr std::string_view kStandardOutputName = "standard output";
// After the reason a write into a bulletin written in place failed.
constexpr std::string_view kNotRestored = "; the old bulletin could not be restored";

// A bulletin yet to be opened, written to nothing so far. The replacement owns
// whatever it is written to.
void startBulletin(BulletinFile& bulletin, TextOut& out, bool discards) {
  out.used = 0;
  out.file = kNoFile;
  out.ownsFile = false;
  out.discards = discards;
  out.sink = nullptr;
  out.opener = nullptr;
  resetReplacement(bulletin.replacement);
}

// Begins the bulletin's replacement once its first bytes must be written.
void beginBulletin(IoState& io, TextOut& out, void* context) {
  BulletinFile& bulletin = *static_cast<BulletinFile*>(context);
  const Status status = beginReplacement(bulletin.place.held, bulletin.replacement);
  if (!ok(status)) {
    noteStatus(io, bulletin.path, status);
    return;
  }
  out.file = bulletin.replacement.output;
  // Composing it fails when that directory is full, not the bulletin's.
  const std::string_view scratch = scratchDirectory(bulletin.replacement);
  if (!scratch.empty()) assign(out.name, scratch);
}

}  // namespace

void openBulletin(IoState& io, BulletinFile& bulletin, TextOut& out, std::string_view path,
                  bool pathFits, bool standardOutputOpen) {
  startBulletin(bulletin, out, false);
  if (path.empty()) {
    assign(out.name, kStandardOutputName);
    bulletin.path = kStandardOutputName;
    out.file = standardOutput();
    if (!standardOutputOpen) noteStatus(io, kStandardOutputName, notOpen());
    return;
  }
  assign(out.name, path);
  bulletin.path = path;
  if (!pathFits) {
    noteFailure(io, path, kNameTooLong);
    return;
  }
  // What would keep the bulletin from being written fails it now, as it
  // would have failed had it been begun; nothing is created until the
  // bulletin is known to differ from the file or outgrows its buffer.
  if (!bulletin.place.found) findBulletinPlace(path, bulletin.place);
  const Status status = checkReplacement(bulletin.place.held);
  if (!ok(status)) {
    noteStatus(io, path, status);
    return;
  }
  out.opener = beginBulletin;
  out.openerContext = &bulletin;
}

void checkBulletin(IoState& io, BulletinFile& bulletin, std::string_view path, bool pathFits,
                   bool standardOutputOpen) {
  if (path.empty()) {
    if (!standardOutputOpen) noteStatus(io, kStandardOutputName, notOpen());
  } else if (!pathFits) {
    noteFailure(io, path, kNameTooLong);
  } else {
    if (!bulletin.place.found) findBulletinPlace(path, bulletin.place);
    const Status status = checkReplacement(bulletin.place.held);
    if (!ok(status)) noteStatus(io, path, status);
  }
}

void openNoBulletin(BulletinFile& bulletin, TextOut& out, std::string_view path) {
  startBulletin(bulletin, out, true);
  assign(out.name, path.empty() ? kStandardOutputName : path);
  bulletin.path = path.empty() ? kStandardOutputName : path;
}

void closeBulletin(IoState& io, BulletinFile& bulletin, TextOut& out) {
  if (out.opener != nullptr) {
    // The whole bulletin is in its buffer: one that the file already holds
    // is left alone, and nothing is created for it.
    if (silenced(io) || holdsContent(bulletin.place.held, out.buffer, out.used)) {
      out.opener = nullptr;
      out.used = 0;
      releaseBulletinPlace(bulletin.place);
      return;
    }
    openTextFile(io, out);
    // Compared already: the commit need not read the file again.
    bulletin.replacement.compared = true;
  }
  closeTextOut(io, out);
  // Begun, or never to be: the replacement holds what it needs.
  releaseBulletinPlace(bulletin.place);
}

void noteBulletinFailure(IoState& io, const BulletinFile& bulletin, Status status) {
  noteStatus(io, bulletin.path, status);
  if (failedWith(status, Fault::NotRestored)) hintAtFailure(io, kNotRestored);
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

void discardBulletin(BulletinFile& bulletin) {
  abandonReplacement(bulletin.replacement);
  releaseBulletinPlace(bulletin.place);
}

void findBulletinPlace(std::string_view path, BulletinPlace& place) {
  releaseBulletinPlace(place);
  place.found = true;
  place.file = FileId{};
  place.standardOutput = namesStandardOutput(path);
  if (place.standardOutput) {
    place.held.walked = Status{};
    place.held.held = false;
    return;
  }
  // Where the path finally leads, walked as the bulletin's path is.
  holdPlace(path, place.held);
  // A path that cannot be walked so fails when the bulletin is opened; the
  // system may still tell what it reaches.
  place.file = place.held.target.file;
  if (!ok(place.held.walked) && !ok(identityOfPath(path, place.file))) place.file = FileId{};
  place.standardOutput = sameFile(place.file, standardOutputFile());
}

void releaseBulletinPlace(BulletinPlace& place) {
  if (place.found) releasePlace(place.held);
  place.found = false;
}

bool samePlace(const BulletinPlace& a, const BulletinPlace& b) {
  if (a.standardOutput || b.standardOutput) return a.standardOutput && b.standardOutput;
  if (sameFile(a.file, b.file)) return true;
  if (!ok(a.held.walked) || !ok(b.held.walked)) return false;
  const PathPlace& x = a.held.target;
  const PathPlace& y = b.held.target;
  return sameFile(x.directory, y.directory) &&
         sameEntryName(std::string_view(x.name, x.nameLength),
                       std::string_view(y.name, y.nameLength));
}

}  // namespace kiv
