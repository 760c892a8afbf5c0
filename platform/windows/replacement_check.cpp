// Whether a replacement could begin, asked of the system without touching
// the file: Windows keeps no rights that a run could ask about beforehand
// but the read-only attribute, and a new file needs its directory.
#include <cstring>

#include "platform/replacement.h"
#include "platform/windows/system_error.h"

namespace kiv {

namespace {

WideName checkedName;

}  // namespace

Status checkReplacement(const HeldPlace& place, ReplacementWays ways) {
  if (!ok(place.walked)) return place.walked;
  const ResolvedEnd& end = resolvedEnd(place);
  if (ways == ReplacementWays::RenameOnly && end.kind == PathKind::Other) {
    return {Fault::NotRegular, 0};
  }
  static char target[kPathCapacity];
  std::memcpy(target, end.target, std::strlen(end.target) + 1);
  const PathKind kind = end.kind;
  if (kind == PathKind::Other) return kSuccess;  // a device, written as it is
  if (kind == PathKind::Regular) {
    const Status named = wideName(target, checkedName);
    if (!ok(named)) return named;
    const DWORD attributes = GetFileAttributesW(checkedName.chars);
    if (attributes == INVALID_FILE_ATTRIBUTES) return lastStatus();
    return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? statusOf(ERROR_ACCESS_DENIED) : kSuccess;
  }
  std::size_t cut = std::strlen(target);
  while (cut > 0 && !isPathSeparator(target[cut - 1])) --cut;
  if (cut == std::strlen(target)) return statusOf(ERROR_PATH_NOT_FOUND);
  if (cut == 0) return kSuccess;  // the current directory
  // The directory without its last separator, unless that is a root's.
  const bool root = cut == 1 || target[cut - 2] == ':';
  target[root ? cut : cut - 1] = '\0';
  return namesDirectory(target) ? kSuccess : statusOf(ERROR_PATH_NOT_FOUND);
}

}  // namespace kiv
