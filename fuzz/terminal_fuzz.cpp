// The terminal with any bytes, cut into pieces of any sizes: the grid is the
// one the whole bulletin gives at once, and the cursor never leaves the page.
// Its plain text holds no control byte but its line ends, in code page 437
// and in UTF-8, which is well formed, and both have as many lines.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/utf8.h"
#include "render/plain_text.h"
#include "render/terminal.h"

namespace {

bool sameGrid(const kiv::Terminal& a, const kiv::Terminal& b) {
  if (a.overflowed != b.overflowed || a.rowsReached != b.rowsReached || a.row != b.row ||
      a.column != b.column || a.input != b.input) {
    return false;
  }
  for (int r = 0; r < a.rowsReached; ++r) {
    for (int c = 0; c < kiv::kPageColumns; ++c) {
      if (a.cells[r][c].glyph != b.cells[r][c].glyph ||
          a.cells[r][c].colours != b.cells[r][c].colours) {
        return false;
      }
    }
  }
  return kiv::pageHeight(a) == kiv::pageHeight(b);
}

void appendTo(void* text, std::string_view bytes) {
  static_cast<std::string*>(text)->append(bytes);
}

std::string plainText(const kiv::Terminal& terminal, kiv::TextEncoding encoding) {
  std::string text;
  static auto io = std::make_unique<kiv::IoState>();
  static auto out = std::make_unique<kiv::TextOut>();
  kiv::openTextSink(*out, "text", appendTo, &text);
  kiv::writePlainText(*io, terminal, encoding, *out);
  kiv::closeTextOut(*io, *out);
  return text;
}

// The lines of a text whose every character but its line ends is no
// control; -1 when one is.
int linesOf(std::string_view text, bool utf8) {
  int lines = 0;
  while (!text.empty()) {
    char32_t c = static_cast<unsigned char>(text[0]);
    std::size_t n = 1;
    if (utf8 && (n = kiv::readUtf8(text, c)) == 0) return -1;
    if (c == (utf8 ? U'\n' : U'\r')) {
      if (!utf8 && text.substr(0, 2) != "\r\n") return -1;
      n = utf8 ? 1 : 2;
      ++lines;
    } else if (c < 0x20 || c == 0x7F) {
      return -1;
    }
    text.remove_prefix(n);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte seeds the sizes of the pieces.
  unsigned seed = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  static auto whole = std::make_unique<kiv::Terminal>();
  static auto pieces = std::make_unique<kiv::Terminal>();
  kiv::startTerminal(*whole);
  kiv::feedTerminal(*whole, bytes);
  kiv::startTerminal(*pieces);
  for (std::size_t at = 0; at < bytes.size();) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t n = 1 + (seed >> 16) % 17;
    kiv::feedTerminal(*pieces, bytes.substr(at, n));
    at += n;
  }
  if (!sameGrid(*whole, *pieces)) std::abort();
  const kiv::Terminal& t = *whole;
  if (t.row < 0 || t.row > kiv::kPageRows || t.column < 0 || t.column > kiv::kPageColumns ||
      t.rowsReached < 0 || t.rowsReached > kiv::kPageRows || kiv::pageHeight(t) > t.rowsReached) {
    std::abort();
  }
  if (!t.overflowed) {
    const int lines = linesOf(plainText(t, kiv::TextEncoding::Cp437), false);
    if (lines < 0 || lines > kiv::pageHeight(t)) std::abort();
    if (linesOf(plainText(t, kiv::TextEncoding::Utf8), true) != lines) std::abort();
  }
  return 0;
}
