/*
 * Hands out a text's bytes in place, one buffer at a time, up to the first end-of-text mark. A
 * caller opens a text, then alternates peekText, which refills only when the bytes at hand are
 * used up, with consumeText, which moves past them. Once the ended flag is set, later peeks return
 * nothing.
 */
#include "core/text_input.h"

#include <cstring>

namespace kiv {

namespace {

Status openTextFile(TextIn& in, std::string_view name) {
  assign(in.name, name);
  in.bytes = in.buffer;
  in.stored = false;
  in.used = in.pos = 0;
  in.ended = false;
  in.fileEnded = false;
  in.textAfterMark = false;
  in.lineEnds = 0;
  return openFixedFile(name, in.file);
}

// Whether anything but more end-of-text marks follows the mark at `pos`:
// what is left of the buffer, then what the file holds after it.
bool textFollows(TextIn& in) {
  // Marks in a row are skipped: after the first, 0x1A 'A' gives true, 0x1A alone false. A refill
  // overwrites the buffer, which peekText allows by setting `ended` first.
  for (std::size_t i = in.pos + 1;; ++i) {
    if (i == in.used) {
      std::size_t got = 0;
      if (in.fileEnded || !ok(readSome(in.file, in.buffer, sizeof in.buffer, got)) || got == 0) {
        return false;
      }
      in.bytes = in.buffer;
      in.pos = 0;
      in.used = got;
      i = 0;
    }
    if (in.bytes[i] != kEndOfText) return true;
  }
}

}  // namespace

void openText(IoState& io, TextIn& in, std::string_view name) {
  const Status status = openTextFile(in, name);
  if (!ok(status)) noteStatus(io, name, status);
}

bool openTextIfPresent(IoState& io, TextIn& in, std::string_view name) {
  const Status status = openTextFile(in, name);
  // Tested before noteStatus, so that an absent file leaves the run without a failure.
  if (status.fault == Fault::NotFound) return false;
  if (!ok(status)) noteStatus(io, name, status);
  return true;
}

std::string_view peekText(IoState& io, TextIn& in) {
  if (silenced(io) || in.ended) return {};
  if (in.pos == in.used) {
    in.pos = in.used = 0;
    if (in.fileEnded) {
      in.ended = true;
      return {};
    }
    std::size_t got = 0;
    // The bytes used up may have been a store's; from here on they are the buffer's.
    in.bytes = in.buffer;
    const Status status = readSome(in.file, in.buffer, sizeof in.buffer, got);
    if (!ok(status)) {
      noteStatus(io, view(in.name), status);
      return {};
    }
    // A file without end, such as /dev/zero, must not outlast a break.
    testBreak(io);
    if (io.broken) return {};
    if (got == 0) {
      in.ended = true;
      return {};
    }
    // readSome stops short only where the file ends.
    in.fileEnded = got < sizeof in.buffer;
    // A file of 5000 bytes arrives as 4096 and then 904; the short second read sets fileEnded,
    // which spares a third.
    in.used = got;
  }
  const auto* start = reinterpret_cast<const char*>(in.bytes + in.pos);
  const std::size_t available = in.used - in.pos;
  const void* mark = std::memchr(start, kEndOfText, available);
  // Text before the mark goes out first: "AB" 0x1A gives "AB", and the mark ends the text only
  // once those 2 bytes are consumed.
  if (mark == start) {
    in.ended = true;
    in.textAfterMark = textFollows(in);
    return {};
  }
  const std::size_t n =
      mark ? static_cast<std::size_t>(static_cast<const char*>(mark) - start) : available;
  return std::string_view(start, n);
}

void passOverByteOrderMark(IoState& io, TextIn& in) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  if (peekText(io, in).starts_with(kMark)) consumeText(in, kMark.size());
}

// `n` must not exceed what the last peekText returned: past `used`, the test for a refill, an
// equality, would miss.
void consumeText(TextIn& in, std::size_t n) { in.pos += n; }

void closeText(IoState& io, TextIn& in) {
  if (in.stored) return;
  const Status status = closeFile(in.file);
  if (!ok(status)) noteStatus(io, view(in.name), status);
  in.file = kNoFile;
}

}  // namespace kiv
