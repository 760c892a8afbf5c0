// Warnings about templates that cannot hold what the run puts in them. They
// change no byte of the bulletin or the console and leave the exit status
// alone; each is one line on standard error after the bulletin is written.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/short_text.h"

namespace kiv {

// A template whose first line was cut to the 255 bytes a line template holds.
struct CutTemplateLine {
  LongText file;
  std::uint64_t length = 0;  // the whole first line, in bytes
};

struct TemplateWarnings {
  CutTemplateLine cut[2];  // the line template, the empty-rank template
  int cutCount = 0;
  // The longest ranked name that does not fit the line template (the first of
  // them when several are as long); nameLength 0 when every name fits.
  LongText lineTemplateFile;
  int nameRank = 0;
  int nameLength = 0;
  int room = 0;
};

void noteCutLine(TemplateWarnings& warnings, std::string_view file, std::uint64_t length);
// Keeps the name at `rank` when it is longer than `room` and than any name
// kept before.
void noteNameFit(TemplateWarnings& warnings, std::string_view lineTemplateFile, int rank,
                 int nameLength, int room);
// Writes "program: file: warning: ..." for each cut line, then for the name;
// with a `line` of `source` (a job's line of its list), after
// "program: source: line N: ", so that two jobs' warnings are told apart.
void writeTemplateWarnings(std::string_view program, const TemplateWarnings& warnings,
                           std::string_view source = {}, int line = 0);

}  // namespace kiv
