// Text as the run writes it to a file or standard output: buffered, and
// dropped once the run is silenced.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/io_state.h"
#include "core/short_text.h"
#include "platform/files.h"

namespace kiv {

inline constexpr std::size_t kOutBufferSize = 65536;

struct TextOut;

// Where text goes instead of a file: each buffer's bytes as they are flushed.
using TextSink = void (*)(void* context, std::string_view bytes);
// Opens the file of a text whose file is opened only when its first bytes
// must go out, and gives it to `out`; a failure it notes drops the text.
using TextOpener = void (*)(IoState& io, TextOut& out, void* context);

struct TextOut {
  FileHandle file;
  bool ownsFile = true;   // false for standard output
  bool discards = false;  // a check's: the text is composed, then dropped
  PathText name;          // what a failed write names
  TextSink sink = nullptr;
  void* sinkContext = nullptr;
  TextOpener opener = nullptr;  // set until the file is opened
  void* openerContext = nullptr;
  std::size_t used = 0;
  unsigned char buffer[kOutBufferSize];
};

// Makes `out` hand its text to `sink` with `context`, named `name`; no file
// is opened or closed.
void openTextSink(TextOut& out, std::string_view name, TextSink sink, void* context);
void writeText(IoState& io, TextOut& out, std::string_view text);
// Opens the file of a text that has an opener, if it is not open yet.
void openTextFile(IoState& io, TextOut& out);
// Writes out what was accepted before any failure, then closes the file.
void closeTextOut(IoState& io, TextOut& out);

}  // namespace kiv
