// The terminal with any bytes, cut into pieces of any sizes: the grid is the
// one the whole bulletin gives at once, and the cursor never leaves the page.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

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
  return 0;
}
