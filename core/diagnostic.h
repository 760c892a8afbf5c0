// A failure as a value, and the one line on standard error that reports it:
//   program: file: reason
//   program: file: line N: reason
//   program: KIV.CFG: line J: file: reason        (for a job of KIV.CFG)
//   program: reason                               (for the command line,
//   Try 'program --help'.                          which names no file)
// the reason followed by a hint where one helps, and after a name that
// matches several files by those files' names. The file is named whole, as
// the run named it. When the console's last line is unfinished on the device
// that standard error shares, a line end comes first, so that the line begins
// with the program's name in a terminal and in a log.
//
// A name may hold any byte, and so may a reason that quotes one: each is shown
// escaped (escapeName), so that no name can end the line, begin another or
// drive a terminal, and the line reads back as the names it gives.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/short_text.h"
#include "platform/files.h"

namespace kiv {

// A text of up to the longest path the system takes: a file named whole.
// The length comes first: a text touches only the memory its bytes take.
struct PathText {
  std::size_t length = 0;
  char chars[kPathCapacity];

  PathText() = default;
  // A copy takes the path's own bytes, not the room past them, which is never
  // read: a path is short, and its room the most a system allows.
  PathText(const PathText& other) : length(other.length) {
    std::memcpy(chars, other.chars, length);
  }
  PathText& operator=(const PathText& other) {
    length = other.length;
    std::memmove(chars, other.chars, length);
    return *this;
  }
};

inline std::string_view view(const PathText& t) { return std::string_view(t.chars, t.length); }
// Keeps the first kPathCapacity characters of `s`; no name the system opens is longer.
void assign(PathText& t, std::string_view s);

struct Diagnostic {
  PathText file;  // what failed; empty: the command line
  int line = 0;   // the line of the file at fault, 0 when none
  // Where what failed was asked for: a job's file (KIV.CFG) and its line.
  std::string_view source;
  int sourceLine = 0;
  LongText reason;        // e.g. "No such file or directory"
  std::string_view hint;  // what to do, after the reason; of static storage
  PathText matches;       // the names that a name matched when case is ignored
  bool usage = false;     // the command line was not understood: point to --help
};

// The pattern of a printf-like function, checked by the compiler.
#if defined(__MINGW32__)
#define KIV_PRINTF(pattern, first) __attribute__((format(__MINGW_PRINTF_FORMAT, pattern, first)))
#elif defined(__GNUC__)
#define KIV_PRINTF(pattern, first) __attribute__((format(printf, pattern, first)))
#else
#define KIV_PRINTF(pattern, first)
#endif

// Text of the system's own made from a printf pattern, cut to `capacity` - 1
// bytes and ended by a NUL: returns how many bytes it holds.
std::size_t formatText(char* out, std::size_t capacity, const char* pattern, ...) KIV_PRINTF(3, 4);
// A reason made so, of at most kLongTextCapacity characters: every reason
// that the system words itself, with what it quotes.
LongText formatReason(const char* pattern, ...) KIV_PRINTF(1, 2);

// The most bytes that escapeName makes of one byte.
inline constexpr std::size_t kEscapedByteSize = 4;

// A name as diagnostics and the console's headings show it: a control byte
// (below 0x20, and 0x7F) as \n, \t, \e or \xHH (two upper-case hex digits), a
// backslash as \\, every other byte as it is. Writes at most `capacity` bytes,
// never part of a byte's form, and returns their count.
std::size_t escapeName(std::string_view name, char* out, std::size_t capacity);

// Writes the diagnostic as one line (two for the command line) in one write,
// after `lineEndFirst` (see lineEndBeforeDiagnostic).
void writeDiagnostic(std::string_view program, const Diagnostic& diagnostic,
                     std::string_view lineEndFirst = {});

}  // namespace kiv
