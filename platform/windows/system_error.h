// The Windows side of Status, and the one rule for names on Windows.
//
// Inside the system every path is UTF-8. Arguments arrive as UTF-16 and are
// converted once, at the start (platform/arguments.h); a path written in a
// board file is code page 437 and is converted where it is read
// (pathFromBoard). The file functions turn UTF-8 into UTF-16 here. A path
// whose full form is shorter than the old limit of MAX_PATH is passed as
// written, so that NUL, CON and the other devices keep their meaning; a
// longer one is made absolute and given the \\?\ prefix, which lifts the limit
// to 32767 UTF-16 units. Beyond that the call fails as NameTooLong.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

#include "platform/files.h"
#include "platform/status.h"

namespace kiv {

Status statusOf(DWORD error);
// The status of the call that just failed.
Status lastStatus();

inline constexpr Status kSuccess{};

// The board goes on reading, writing and even renaming its files while a run
// reads them.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

inline HANDLE handleOf(FileHandle f) { return reinterpret_cast<HANDLE>(f.value); }
inline FileHandle fileOf(HANDLE h) {
  return h == nullptr || h == INVALID_HANDLE_VALUE ? kNoFile
                                                   : FileHandle{reinterpret_cast<std::intptr_t>(h)};
}

// The longest name Windows takes, in UTF-16 units, with its terminator.
inline constexpr std::size_t kWideNameCapacity = 32768;

struct WideName {
  wchar_t chars[kWideNameCapacity];
  std::size_t length = 0;
};

// The name Windows is to be given for a UTF-8 path, by the rule above; with
// `absolute`, the full form even of a short name (some calls take no other).
Status wideName(std::string_view path, WideName& name, bool absolute = false);

// What a path finally names, the system following its links: `target`
// receives that file's path (NUL-terminated), which is the path itself unless
// it is a link. REQUIRES: targetSize > 0.
Status resolveTarget(std::string_view path, char* target, std::size_t targetSize, PathKind& kind);

// What a held place keeps on Windows: the path's target as resolveTarget
// gives it, which the replacement then takes by its full name.
struct ResolvedEnd {
  char target[kPathCapacity];
  PathKind kind = PathKind::Missing;
};

inline ResolvedEnd& resolvedEnd(HeldPlace& place) {
  static_assert(sizeof(ResolvedEnd) <= sizeof place.system);
  return *std::launder(reinterpret_cast<ResolvedEnd*>(place.system));
}
inline const ResolvedEnd& resolvedEnd(const HeldPlace& place) {
  return resolvedEnd(const_cast<HeldPlace&>(place));
}

// UTF-16 to UTF-8; the count of bytes written, or 0 when it does not fit.
std::size_t narrowText(const wchar_t* text, std::size_t n, char* out, std::size_t capacity);

// The console's form of code page 437 bytes: CR, LF, backspace and bell stay
// controls, every other byte becomes its glyph. `out` has room for n units.
void consoleGlyphs(const unsigned char* bytes, std::size_t n, wchar_t* out);

}  // namespace kiv
