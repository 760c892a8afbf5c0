// make_page: writes the web page of an ANSI bulletin, for the real-browser
// test of the pages. The bulletin is read in pieces of a few bytes, as a
// composed bulletin streams into the terminal.
// Usage: make_page BULLETIN PAGE   (the page is titled with PAGE's file name)

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "core/diagnostic.h"
#include "render/html_page.h"
#include "render/terminal.h"
#include "tools/user_file_builder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_page BULLETIN PAGE\n");
    return 2;
  }
  std::string bulletin;
  try {
    bulletin = kiv::test::readFile(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_page: %s\n", e.what());
    return 1;
  }
  auto terminal = std::make_unique<kiv::Terminal>();
  kiv::startTerminal(*terminal);
  // A piece size that cuts lines and sequences at every place in turn.
  constexpr std::size_t kPiece = 61;
  for (std::size_t at = 0; at < bulletin.size(); at += kPiece) {
    kiv::feedTerminal(*terminal, std::string_view(bulletin).substr(at, kPiece));
  }
  auto io = std::make_unique<kiv::IoState>();
  auto out = std::make_unique<kiv::TextOut>();
  kiv::assign(out->name, argv[2]);
  const kiv::Status status = kiv::createOrTruncate(argv[2], out->file);
  if (!kiv::ok(status)) kiv::noteStatus(*io, argv[2], status);
  kiv::writePage(*io, *terminal, kiv::pageTitle(argv[2]), *out);
  kiv::closeTextOut(*io, *out);
  if (kiv::failed(*io)) {
    kiv::writeDiagnostic("make_page", io->first);
    return 1;
  }
  return 0;
}
