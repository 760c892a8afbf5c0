// Where the bulletin goes, and how an earlier bulletin is kept safe: the whole
// bulletin is composed before any byte of an earlier one changes, and it takes
// the earlier one's place only at the end of a run that neither failed nor was
// broken off (see platform/replacement.h for the ways it does so). An empty
// path means standard output, which is written as the bulletin is composed.
#pragma once

#include <string_view>

#include "core/diagnostic.h"
#include "core/io_state.h"
#include "core/text_output.h"
#include "platform/files.h"
#include "platform/replacement.h"

namespace kiv {

// Whether a bulletin path names standard output: "-", as the empty path does.
inline bool namesStandardOutput(std::string_view path) { return path.empty() || path == "-"; }

// Where a bulletin finally goes, its path walked once and held there, from
// the comparison with the other jobs' bulletins to the beginning of its new
// content: the check of the board's files, the check of the rights, the
// comparison with the old bulletin and the replacement all take this one
// walk. Two paths write the same bulletin when both reach standard output
// ("-", or a path that reaches it such as /dev/stdout), one existing file,
// or the same name in the same directory, taken after a link at the end (a
// dangling one names where it points) and compared ignoring case, as the
// board's DOS names compare.
struct BulletinPlace {
  bool found = false;  // the path was walked, and is held until released
  bool standardOutput = false;
  FileId file;  // the file it reaches, when it exists
  HeldPlace held;
};

// Walks `path` and holds where it leads.
void findBulletinPlace(std::string_view path, BulletinPlace& place);
void releaseBulletinPlace(BulletinPlace& place);
bool samePlace(const BulletinPlace& a, const BulletinPlace& b);

// What a run keeps of one bulletin. Its text is composed into a TextOut from
// its open to its close, named after the bulletin or after the directory it
// is composed in; bulletins are composed one at a time, so that one TextOut,
// and its buffer, serves them all.
struct BulletinFile {
  // The bulletin, as the run names it: the text given when it was opened,
  // which the caller keeps as long as the bulletin.
  std::string_view path;
  // Where it goes: found for the bulletin's path before it is opened, let
  // go once its new content has begun, was found unchanged, or is dropped.
  BulletinPlace place;
  Replacement replacement;
};

// Opens the bulletin named by `path` (standard output when empty), at the
// bulletin's place: the one found for that path, else found now. Whether the path may be written at
// all (it must name none of the board's own files) is the caller's to
// settle first. A bulletin composed in the system's temporary
// directory (written in place) names that directory when writing there fails.
void openBulletin(IoState& io, BulletinFile& bulletin, TextOut& out, std::string_view path,
                  bool pathFits, bool standardOutputOpen);
// For a check: whether openBulletin would open the bulletin at `path`, its
// place found, noted as its failure would be, with nothing opened, created
// or changed.
void checkBulletin(IoState& io, BulletinFile& bulletin, std::string_view path, bool pathFits,
                   bool standardOutputOpen);
// For a check: the bulletin is composed whole and dropped, as by
// discardBulletin.
void openNoBulletin(BulletinFile& bulletin, TextOut& out, std::string_view path);
// Writes out what the bulletin's buffer still holds; `out` is free again.
void closeBulletin(IoState& io, BulletinFile& bulletin, TextOut& out);
// Drops the bulletin: an earlier one stays as it was, and nothing of the new
// one is left behind; its place is let go.
void discardBulletin(BulletinFile& bulletin);

// The most bulletins committed together.
inline constexpr int kMaxBulletins = 32;

// The run's last word on its bulletins, once nothing failed and no break cut
// it short: commits those of `list` together, each taking its earlier
// bulletin's place (see commitReplacements); finishBulletins then syncs
// their directories, each once. outcome[i] is bulletin i's;
// noteBulletinFailure notes a failed one as the run's failure. The caller
// looks for a break once before; a commit, once begun, runs to its end.
// REQUIRES: count <= kMaxBulletins.
void commitBulletins(BulletinFile* const* list, int count, Status* outcome);
void finishBulletins(BulletinFile* const* list, int count, Status* outcome);
void noteBulletinFailure(IoState& io, const BulletinFile& bulletin, Status status);

}  // namespace kiv
