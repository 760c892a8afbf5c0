// Every file and console operation of a run goes through here, and so do the
// run's failure rules. The first operation that fails makes the run pending
// failure (ioError); from then on every text read finds the end of its file
// and every text write (console, bulletin, standard output) is dropped, while
// opening, creating and closing files and reading user records still happen.
// A break found by the console silences the run the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/short_text.h"
#include "core/user_record.h"
#include "platform/console.h"
#include "platform/files.h"

namespace kiv {

// Reasons of the system's own, beside the operating system's error codes.
inline constexpr int kFailShortUserFile = -1;
inline constexpr int kFailShrankUserFile = -2;
inline constexpr int kFailInputFile = -3;
inline constexpr int kFailNameTooLong = -4;
inline constexpr int kFailExcludedNameTooLong = -5;
inline constexpr int kFailTooManyExcluded = -6;

// The first failure of a run, for the one-line diagnostic at its end.
struct IoFailure {
  int code = 0;
  LongText file;
  int line = 0;  // the line of the file at fault, 0 when none
};

struct IoState {
  int ioError = 0;  // the latest failure's code; 0 when none
  IoFailure first;
  bool broken = false;  // the operator broke into the run
  Console console;
};

// Records a failure: ioError takes the code, and the first one is kept.
void noteFailure(IoState& io, std::string_view file, int code, int line = 0);
// Records an operating-system error of a file operation; a blocked call that
// the operator's break interrupted breaks the run instead.
void noteFileError(IoState& io, std::string_view file, int error);
inline bool silenced(const IoState& io) { return io.ioError != 0 || io.broken; }
const char* describeFailure(int code);

// --- Console ---------------------------------------------------------------
// A write that takes place is followed by a test of the break flag.
void writeConsole(IoState& io, std::string_view text);
// Writes out the queued console output, so that nothing waits while the run
// does no console work.
void flushConsoleNow(IoState& io);
// Closes the console, writing what was queued, and tests the break flag once
// more, failure or not.
void closeConsoleAtEnd(IoState& io);

// --- Text files, read -------------------------------------------------------
inline constexpr std::size_t kTextBufferSize = 4096;

struct TextIn {
  int fd = kNoFile;
  LongText name;
  FileId id;
  std::size_t used = 0;
  std::size_t pos = 0;
  bool ended = false;  // end of file or the end-of-text mark 0x1A was reached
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

// --- Text files, written ----------------------------------------------------
inline constexpr std::size_t kOutBufferSize = 65536;

struct TextOut {
  int fd = kNoFile;
  bool ownsFd = true;  // false for standard output
  LongText name;
  std::size_t used = 0;
  unsigned char buffer[kOutBufferSize];
};

void writeText(IoState& io, TextOut& out, std::string_view text);
// Writes out what was accepted before any failure, then closes the file.
void closeTextOut(IoState& io, TextOut& out);

// --- The user file ----------------------------------------------------------
// The user file is read in page-aligned chunks of a fixed size into one fixed
// buffer. A record cut by the end of a chunk is carried into the room in front
// of the chunk, so that it is whole when the next chunk arrives behind it.
inline constexpr std::size_t kChunkSize = 128 * 1024;
inline constexpr std::size_t kCarryRoom = 4096;  // holds a record, keeps the chunk aligned
// The most records one readRecords call can deliver.
inline constexpr std::size_t kBlockRecords = (kChunkSize + kRecordSize - 1) / kRecordSize;

struct RecordFile {
  int fd = kNoFile;
  LongText name;
  FileId id;
  std::size_t used = 0;  // the data are buffer[pos, used)
  std::size_t pos = 0;
  alignas(4096) unsigned char buffer[kCarryRoom + kChunkSize];
};

void openRecords(IoState& io, RecordFile& file, std::string_view name);
// The next records in file order, at least one and at most `wanted`, one after
// the other from `first` on. A read that delivers less than a whole record
// fails with `shortCode` and returns 0.
std::size_t readRecords(IoState& io, RecordFile& file, std::uint64_t wanted,
                        const unsigned char*& first, int shortCode);
// The next record in file order, or false as above.
bool readRecord(IoState& io, RecordFile& file, UserRecord& record, int shortCode);
// The number of whole records; a partial record at the end does not count.
std::uint64_t recordCount(IoState& io, RecordFile& file);
void closeRecords(IoState& io, RecordFile& file);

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
    if (end == '\r') {
      const std::string_view next = peekText(io, in);
      if (!next.empty() && next[0] == '\n') consumeText(in, 1);
    }
    return whole;
  }
}

inline bool atEndOfText(IoState& io, TextIn& in) { return peekText(io, in).empty(); }

}  // namespace kiv
