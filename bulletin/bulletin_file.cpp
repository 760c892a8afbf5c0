#include "bulletin/bulletin_file.h"

#include "platform/letter_case.h"

namespace kiv {

namespace {

constexpr std::string_view kStandardOutputName = "standard output";

// A bulletin yet to be opened, written to nothing so far. The replacement owns
// whatever it is written to.
void startBulletin(BulletinFile& bulletin, bool discards) {
  TextOut& out = bulletin.out;
  out.used = 0;
  out.file = kNoFile;
  out.ownsFile = false;
  out.discards = discards;
  bulletin.replacement = Replacement{};
}

}  // namespace

void openBulletin(IoState& io, BulletinFile& bulletin, std::string_view path, bool pathFits,
                  bool standardOutputOpen) {
  TextOut& out = bulletin.out;
  startBulletin(bulletin, false);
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

void checkBulletin(IoState& io, std::string_view path, bool pathFits, bool standardOutputOpen) {
  if (path.empty()) {
    if (!standardOutputOpen) noteStatus(io, kStandardOutputName, notOpen());
  } else if (!pathFits) {
    noteFailure(io, path, kNameTooLong);
  } else {
    const Status status = checkReplacement(path);
    if (!ok(status)) noteStatus(io, path, status);
  }
}

void openNoBulletin(BulletinFile& bulletin, std::string_view path) {
  startBulletin(bulletin, true);
  assign(bulletin.out.name, path.empty() ? kStandardOutputName : path);
}

void closeBulletin(IoState& io, BulletinFile& bulletin) { closeTextOut(io, bulletin.out); }

void startBulletinSync(BulletinFile& bulletin) { startSync(bulletin.replacement); }

void finishBulletin(IoState& io, BulletinFile& bulletin) {
  const Status status = syncDirectory(bulletin.replacement);
  if (!ok(status)) noteStatus(io, view(bulletin.out.name), status);
}

void commitBulletin(IoState& io, BulletinFile& bulletin, DirectorySync when) {
  Replacement& replacement = bulletin.replacement;
  testBreak(io);
  if (replacement.way == ReplacementWay::None) return;
  if (silenced(io)) {
    discardBulletin(bulletin);
    return;
  }
  const Status status = commitReplacement(replacement, when);
  if (!ok(status)) noteStatus(io, view(bulletin.out.name), status);
}

void discardBulletin(BulletinFile& bulletin) { abandonReplacement(bulletin.replacement); }

void findPlace(std::string_view path, BulletinPlace& place) {
  place = BulletinPlace{};
  FileId output;
  place.standardOutput = path.empty() || path == "-" ||
                         (ok(identityOf(standardOutput(), output)) &&
                          ok(identityOfPath(path, place.file)) && sameFile(place.file, output));
  if (place.standardOutput) return;
  char target[kPathCapacity];
  PathKind kind = PathKind::Missing;
  if (!ok(resolveTarget(path, target, sizeof target, kind))) return;
  const std::string_view final = target;
  std::size_t cut = final.size();
  while (cut > 0 && !isPathSeparator(final[cut - 1])) --cut;
  assign(place.name, final.substr(cut));
  // The directory without its last separator, unless that is the root's
  // ("/", "C:\\").
  std::string_view directory = cut == 0 ? "." : final.substr(0, cut);
  if (directory.size() > 1 && directory[directory.size() - 2] != ':') directory.remove_suffix(1);
  (void)identityOfPath(directory, place.directory);
}

bool samePlace(const BulletinPlace& a, const BulletinPlace& b) {
  if (a.standardOutput || b.standardOutput) return a.standardOutput && b.standardOutput;
  if (sameFile(a.file, b.file)) return true;
  return sameFile(a.directory, b.directory) && sameIgnoringCase(view(a.name), view(b.name));
}

}  // namespace kiv
