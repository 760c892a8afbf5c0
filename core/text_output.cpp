/*
 * Gathers text in a fixed buffer and passes it on when the buffer is full or the text is closed.
 * Flushing picks the destination: a sink, a file, or nothing for a text that discards. A file with
 * an opener is opened by the first flush that has bytes, unless openTextFile was called before.
 */
#include "core/text_output.h"

#include <cstring>

namespace kiv {

namespace {

void flushOut(IoState& io, TextOut& out) {
  if (out.used == 0) return;
  if (out.opener != nullptr) {
    // A text that failed before its file was opened opens none.
    if (!failed(io)) openTextFile(io, out);
    if (failed(io)) {
      out.opener = nullptr;
      out.used = 0;
      return;
    }
  }
  if (out.sink != nullptr) {
    out.sink(out.sinkContext,
             std::string_view(reinterpret_cast<const char*>(out.buffer), out.used));
    out.used = 0;
    testBreak(io);
    return;
  }
  const Status status = out.discards ? Status{} : writeAll(out.file, out.buffer, out.used);
  // Emptied even when the write failed, so that closing does not write the same bytes again.
  out.used = 0;
  if (!ok(status)) noteStatus(io, view(out.name), status);
  testBreak(io);
}

}  // namespace

void openTextFile(IoState& io, TextOut& out) {
  const TextOpener open = out.opener;
  if (open == nullptr) return;
  // Cleared before the call, so that the opener runs at most once.
  out.opener = nullptr;
  open(io, out, out.openerContext);
}

void openTextSink(TextOut& out, std::string_view name, TextSink sink, void* context) {
  out.file = kNoFile;
  out.ownsFile = false;
  assign(out.name, name);
  out.sink = sink;
  out.sinkContext = context;
  out.used = 0;
}

void writeText(IoState& io, TextOut& out, std::string_view text) {
  while (!text.empty() && !silenced(io)) {
    // A full buffer waits for more text or the close: 70000 bytes into an empty one flush 65536
    // and leave 4464.
    if (out.used == sizeof out.buffer) flushOut(io, out);
    if (silenced(io)) return;
    const std::size_t room = sizeof out.buffer - out.used;
    const std::size_t n = text.size() < room ? text.size() : room;
    std::memcpy(out.buffer + out.used, text.data(), n);
    out.used += n;
    text.remove_prefix(n);
  }
}

void closeTextOut(IoState& io, TextOut& out) {
  // Not held back by a silenced run, since these bytes were accepted before it.
  flushOut(io, out);
  if (out.ownsFile && !out.discards) {
    const Status status = closeFile(out.file);
    if (!ok(status)) noteStatus(io, view(out.name), status);
  }
  out.file = kNoFile;
}

}  // namespace kiv
