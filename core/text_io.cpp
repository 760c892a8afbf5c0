/*
 * Carries the run's console output, text reading, buffered text writing and record reading, and
 * keeps the failure state they share. Noted errors reach IoState through noteFileError or
 * noteFailure, while a raised break sets broken through breakRun. Console writes and text reads
 * and writes then test silenced and do nothing, whereas record reads, opens and closes go on.
 * Files are read into fixed buffers, so a view or record pointer lasts only until the next refill.
 */
#include "core/text_io.h"

#include <cerrno>
#include <cstring>

#include "platform/break_signal.h"

namespace kiv {

namespace {

void breakRun(IoState& io) {
  io.broken = true;
  echoBreak(io.console);
}

void testBreak(IoState& io) {
  // Testing broken first keeps the break from being echoed twice.
  if (!io.broken && breakRaised()) breakRun(io);
}

}  // namespace

void noteFileError(IoState& io, std::string_view file, int error) {
  // An EINTR without a raised break is noted like any other error.
  if (error == EINTR && breakRaised()) {
    if (!io.broken) breakRun(io);
    return;
  }
  noteFailure(io, file, error);
}

void noteFailure(IoState& io, std::string_view file, int code, int line) {
  // A broken run has ended: what its remaining steps still touch is no failure.
  if (io.broken) return;
  // With codes 2 and then 5, first.code stays 2 while ioError becomes 5. A code must not be 0,
  // which would read as no failure.
  if (io.ioError == 0) {
    io.first.code = code;
    io.first.line = line;
    assign(io.first.file, file);
  }
  io.ioError = code;
}

const char* describeFailure(int code) {
  switch (code) {
    case kFailShortUserFile:
      return "holds fewer than 2 records";
    case kFailShrankUserFile:
      return "shrank while it was read";
    case kFailInputFile:
      return "is an input file of this run";
    case kFailNameTooLong:
      return "name too long";
    case kFailExcludedNameTooLong:
      return "name longer than 36 characters";
    case kFailTooManyExcluded:
      return "more than 100 names";
    default:
      return describeError(code);
  }
}

void writeConsole(IoState& io, std::string_view text) {
  if (silenced(io)) return;
  const int error = consoleWrite(io.console, text.data(), text.size());
  if (error != 0) noteFailure(io, "console", error);
  // The break is tested even when the write has just failed.
  testBreak(io);
}

void flushConsoleNow(IoState& io) {
  if (silenced(io)) return;
  const int error = flushConsole(io.console);
  if (error != 0) noteFailure(io, "console", error);
}

void closeConsoleAtEnd(IoState& io) {
  // Not guarded by silenced, so output queued before a failure still gets flushed.
  const int error = flushConsole(io.console);
  if (error != 0 && !io.broken) noteFailure(io, "console", error);
  testBreak(io);
  (void)closeConsole(io.console);
}

namespace {

int openTextFile(TextIn& in, std::string_view name) {
  assign(in.name, name);
  in.used = in.pos = 0;
  in.ended = false;
  // The result of identityOf is ignored, so the id is cleared first lest a reused TextIn keep the
  // previous file's.
  in.id = FileId{};
  const int error = openFixedFile(name, in.fd);
  if (error == 0) (void)identityOf(in.fd, in.id);
  return error;
}

}  // namespace

void openText(IoState& io, TextIn& in, std::string_view name) {
  const int error = openTextFile(in, name);
  if (error != 0) noteFileError(io, name, error);
}

bool openTextIfPresent(IoState& io, TextIn& in, std::string_view name) {
  const int error = openTextFile(in, name);
  if (error == ENOENT) return false;
  if (error != 0) noteFileError(io, name, error);
  return true;
}

std::string_view peekText(IoState& io, TextIn& in) {
  if (silenced(io) || in.ended) return {};
  // Refilling overwrites the buffer, so it waits until all earlier bytes have been consumed.
  if (in.pos == in.used) {
    in.pos = in.used = 0;
    std::size_t got = 0;
    const int error = readSome(in.fd, in.buffer, sizeof in.buffer, got);
    if (error != 0) {
      noteFileError(io, view(in.name), error);
      return {};
    }
    if (got == 0) {
      in.ended = true;
      return {};
    }
    in.used = got;
  }
  const auto* start = reinterpret_cast<const char*>(in.buffer + in.pos);
  const std::size_t available = in.used - in.pos;
  const void* mark = std::memchr(start, kEndOfText, available);
  if (mark == start) {
    in.ended = true;
    return {};
  }
  const std::size_t n =
      mark ? static_cast<std::size_t>(static_cast<const char*>(mark) - start) : available;
  return std::string_view(start, n);
}

void consumeText(TextIn& in, std::size_t n) { in.pos += n; }

void closeText(IoState& io, TextIn& in) {
  const int error = closeFile(in.fd);
  if (error != 0) noteFileError(io, view(in.name), error);
  in.fd = kNoFile;
}

namespace {

void flushOut(IoState& io, TextOut& out) {
  if (out.used == 0) return;
  const int error = writeAll(out.fd, out.buffer, out.used);
  // Emptied whether or not the write succeeded: bytes that failed to go out are dropped, and
  // closing does not write them again.
  out.used = 0;
  if (error != 0) noteFileError(io, view(out.name), error);
}

}  // namespace

void writeText(IoState& io, TextOut& out, std::string_view text) {
  while (!text.empty() && !silenced(io)) {
    // A full buffer is written only when more text follows. With 65000 bytes used and 1000 to add,
    // 536 fill the buffer, it is flushed, and the other 464 start it anew.
    if (out.used == sizeof out.buffer) flushOut(io, out);
    // The flush may itself have failed; the rest of the text is then dropped.
    if (silenced(io)) return;
    const std::size_t room = sizeof out.buffer - out.used;
    const std::size_t n = text.size() < room ? text.size() : room;
    std::memcpy(out.buffer + out.used, text.data(), n);
    out.used += n;
    text.remove_prefix(n);
  }
}

void closeTextOut(IoState& io, TextOut& out) {
  // Flushed without asking silenced, since the buffer holds only text accepted before the run fell
  // silent.
  flushOut(io, out);
  if (out.ownsFd) {
    const int error = closeFile(out.fd);
    if (error != 0) noteFileError(io, view(out.name), error);
  }
  out.fd = kNoFile;
}

void openRecords(IoState& io, RecordFile& file, std::string_view name) {
  assign(file.name, name);
  file.used = file.pos = 0;
  file.id = FileId{};
  const int error = openFixedFile(name, file.fd);
  if (error != 0) {
    noteFileError(io, name, error);
    return;
  }
  (void)identityOf(file.fd, file.id);
  adviseSequential(file.fd);
}

std::size_t readRecords(IoState& io, RecordFile& file, std::uint64_t wanted,
                        const unsigned char*& first, int shortCode) {
  // Less than one record is left, so the remainder is moved to end exactly at kCarryRoom, where
  // the next chunk begins. A rest of 100 bytes goes to 3996 up to 4096 and pos becomes 3996. On a
  // newly opened file the rest is 0 and pos becomes 4096.
  if (file.used - file.pos < kRecordSize) {
    const std::size_t rest = file.used - file.pos;
    std::memmove(file.buffer + kCarryRoom - rest, file.buffer + file.pos, rest);
    file.pos = kCarryRoom - rest;
    std::size_t got = 0;
    const int error = readSome(file.fd, file.buffer + kCarryRoom, kChunkSize, got);
    file.used = kCarryRoom + got;
    if (error != 0) {
      noteFileError(io, view(file.name), error);
      return 0;
    }
    if (file.used - file.pos < kRecordSize) {
      noteFailure(io, view(file.name), shortCode);
      return 0;
    }
  }
  const std::size_t whole = (file.used - file.pos) / kRecordSize;
  // Compared in 64 bits before the cast, so a huge `wanted` cannot be cut short. A `wanted` of 0
  // returns 0 with no failure noted.
  const std::size_t n = wanted < whole ? static_cast<std::size_t>(wanted) : whole;
  // The records are not copied: `first` points into the buffer, and a later call that refills it
  // overwrites them.
  first = file.buffer + file.pos;
  file.pos += n * kRecordSize;
  return n;
}

bool readRecord(IoState& io, RecordFile& file, UserRecord& record, int shortCode) {
  // Sets record.bytes to point into the file's buffer, so the record must be used before the next
  // read.
  return readRecords(io, file, 1, record.bytes, shortCode) == 1;
}

std::uint64_t recordCount(IoState& io, RecordFile& file) {
  std::uint64_t length = 0;
  const int error = fileLength(file.fd, length);
  if (error != 0) noteFileError(io, view(file.name), error);
  return length / kRecordSize;
}

void closeRecords(IoState& io, RecordFile& file) {
  const int error = closeFile(file.fd);
  if (error != 0) noteFileError(io, view(file.name), error);
  // Cleared even when closing failed, so the old descriptor is not used again through this file.
  file.fd = kNoFile;
}

}  // namespace kiv
