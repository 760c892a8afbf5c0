// Within the POSIX platform: a path resolved one component at a time, as the
// kernel resolves it, but with the rule for links in shared sticky
// directories applied at every link met on the way, whatever the system's own
// setting for such links. Each link is opened without being followed, checked
// against the directory that holds it, read, and only then followed; a link
// of the system's own (those in /proc, such as /proc/self/fd/1, which name an
// open file rather than a path) is followed by the kernel. The end of the
// walk is the directory that holds the final name, open, so that the final
// file is opened, made or renamed relative to it and nothing can be swapped
// in between.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <new>
#include <string_view>

#include "platform/files.h"
#include "platform/status.h"

namespace kiv {

struct WalkEnd {
  int directory = -1;  // the directory that holds `name`, open (O_PATH)
  char name[256] = {};
  PathKind kind = PathKind::Missing;
  struct stat file = {};  // what `name` names, when it exists
  // `name` is a link of the system's own, which only the kernel can follow.
  bool systemLink = false;
  // The file's attributes (STATX_ATTR_*), told by the look that found it,
  // where the system told them.
  bool attributesKnown = false;
  std::uint64_t attributes = 0;
  // `directory` is one that several walks share (walkPath's `share`): a slot
  // of theirs, released by the last of them.
  int shared = -1;
};

// The path's own last component, where the walk meets it as a link that it
// then follows: the directory that holds it, its name, and the link itself.
struct WalkOwn {
  bool known = false;
  struct stat directory = {};
  char name[256] = {};
  struct stat file = {};
};

// Resolves `path`. With `followLast`, a link at its end is followed too,
// however many follow in a chain, and a dangling one ends where its target
// would be; without, the end is the path's own last component. More than 40
// links fail as the system's "Too many levels of symbolic links". A path
// that ends in "/", "." or ".." ends at the directory itself, as the name ".".
// On failure nothing is left open. With `own`, a link at the end that is
// followed is noted there first, whether the rest of the walk succeeds or not.
//
// With `share`, the directory that holds the path's own last name, when the
// walk ends there, is kept for every later walk with `share` of a path that
// has the same text before its last name, as long as one of them holds it:
// those walk only their last name. Paths of one directory, such as a
// night's bulletins, so walk that directory once. Walks with `share` are made
// on the run's thread alone.
Status walkPath(std::string_view path, bool followLast, WalkEnd& end, WalkOwn* own = nullptr,
                bool share = false);
// What the end's directory is, asked of the system once for a shared one.
bool directoryStatus(const WalkEnd& end, struct stat& st);
// Closes what the walk left open.
void releaseWalk(WalkEnd& end);

// The walk's end that a held place keeps (holdPlace), open until released.
inline WalkEnd& heldEnd(HeldPlace& place) {
  static_assert(sizeof(WalkEnd) <= sizeof place.system);
  static_assert(alignof(WalkEnd) <= alignof(HeldPlace));
  return *std::launder(reinterpret_cast<WalkEnd*>(place.system));
}
inline const WalkEnd& heldEnd(const HeldPlace& place) {
  return heldEnd(const_cast<HeldPlace&>(place));
}

}  // namespace kiv
