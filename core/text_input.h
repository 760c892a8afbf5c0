// Text files as the run reads them: KIV.CFG, KIVEXCL.TXT and the templates.
// While the run is silenced every read finds the end of its text.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/io_state.h"
#include "core/short_text.h"
#include "platform/files.h"

namespace kiv {

inline constexpr std::size_t kTextBufferSize = 4096;

struct TextIn {
  FileHandle file;
  LongText name;
  // The bytes at hand are bytes[pos, used): the buffer's, or those of the
  // text as a store holds it (text_store.h), read before.
  const unsigned char* bytes = buffer;
  bool stored = false;  // the text comes from a store alone, no file open
  std::size_t used = 0;
  std::size_t pos = 0;
  bool ended = false;  // end of file or the end-of-text mark 0x1A was reached
  // The last read came short: the file ends after the buffer's bytes, and is
  // not asked again.
  bool fileEnded = false;
  // Text follows the end-of-text mark, which ends the text before it; the
  // mark is on line lineEnds + 1.
  bool textAfterMark = false;
  int lineEnds = 0;  // the line ends read so far
  unsigned char buffer[kTextBufferSize];
};

inline constexpr char kEndOfText = 0x1A;

enum class LineEnds {
  CarriageReturn,            // CR (with an LF right after it) or 0x1A; LF is a character
  CarriageReturnOrLineFeed,  // CR, LF, CR LF or 0x1A
};

void openText(IoState& io, TextIn& in, std::string_view name);
// Like openText, but a file that does not exist is no failure: returns false.
bool openTextIfPresent(IoState& io, TextIn& in, std::string_view name);
// Passes over a UTF-8 byte-order mark at the start of the text, as editors
// on Windows write it in front of a file's first line.
void passOverByteOrderMark(IoState& io, TextIn& in);
// Reads one line, keeping what fits in `line` and passing over the rest.
// Returns whether the whole line fitted.
template <int C>
bool readLine(IoState& io, TextIn& in, ShortText<C>& line, LineEnds ends);
// True at the end of the text: its end, a 0x1A, or any pending failure.
inline bool atEndOfText(IoState& io, TextIn& in);
// The bytes ahead in the file, up to (not including) the first 0x1A: empty at
// the end of the text. consumeText(n) moves past n of them.
std::string_view peekText(IoState& io, TextIn& in);
void consumeText(TextIn& in, std::size_t n);
void closeText(IoState& io, TextIn& in);

// --- Inline definitions -----------------------------------------------------

template <int C>
bool readLine(IoState& io, TextIn& in, ShortText<C>& line, LineEnds ends) {
  line.length = 0;
  bool whole = true;
  for (;;) {
    const std::string_view ahead = peekText(io, in);
    if (ahead.empty()) return whole;
    std::size_t n = 0;
    while (n < ahead.size() && ahead[n] != '\r' &&
           !(ends == LineEnds::CarriageReturnOrLineFeed && ahead[n] == '\n')) {
      ++n;
    }
    const std::size_t room = static_cast<std::size_t>(C - line.length);
    if (n > room) whole = false;
    append(line, ahead.substr(0, n < room ? n : room));
    if (n == ahead.size()) {
      consumeText(in, n);
      continue;
    }
    const char end = ahead[n];
    consumeText(in, n + 1);
    ++in.lineEnds;
    if (end == '\r') {
      const std::string_view next = peekText(io, in);
      if (!next.empty() && next[0] == '\n') consumeText(in, 1);
    }
    return whole;
  }
}

inline bool atEndOfText(IoState& io, TextIn& in) { return peekText(io, in).empty(); }

}  // namespace kiv
