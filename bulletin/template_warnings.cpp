/*
 * Collects template problems while a run goes on and reports them later. The two note functions
 * only fill the caller's TemplateWarnings; writeTemplateWarnings then turns it into diagnostics,
 * the cut lines in the order noted and the name last.
 */
#include "bulletin/template_warnings.h"

#include "core/diagnostic.h"

namespace kiv {

void noteCutLine(TemplateWarnings& warnings, std::string_view file, std::uint64_t length) {
  // The array has two places; a third cut line would be dropped rather than written past its end.
  if (warnings.cutCount == 2) return;
  CutTemplateLine& cut = warnings.cut[warnings.cutCount++];
  assign(cut.file, file);
  cut.length = length;
}

void noteNameFit(TemplateWarnings& warnings, std::string_view lineTemplateFile, int rank,
                 int nameLength, int room) {
  // A strict comparison keeps the first of equals: with room for 20, names of 24 at ranks 3 and 7
  // leave rank 3 noted.
  if (nameLength <= room || nameLength <= warnings.nameLength) return;
  assign(warnings.lineTemplateFile, lineTemplateFile);
  warnings.nameRank = rank;
  warnings.nameLength = nameLength;
  warnings.room = room;
}

namespace {

void warn(std::string_view program, std::string_view file, const LongText& reason,
          std::string_view source, int line) {
  Diagnostic d;
  assign(d.file, file);
  d.reason = reason;
  // Without a line number the source is left out too, even when one was passed.
  if (line > 0) {
    d.source = source;
    d.sourceLine = line;
  }
  writeDiagnostic(program, d);
}

}  // namespace

void writeTemplateWarnings(std::string_view program, const TemplateWarnings& warnings,
                           std::string_view source, int line) {
  for (int i = 0; i < warnings.cutCount; ++i) {
    const CutTemplateLine& cut = warnings.cut[i];
    warn(program, view(cut.file),
         formatReason("warning: the first line has %llu bytes; a line template holds at most %d",
                      static_cast<unsigned long long>(cut.length), kLongTextCapacity),
         source, line);
  }
  if (warnings.nameLength == 0) return;
  warn(program, view(warnings.lineTemplateFile),
       formatReason("warning: the name at rank %d has %d characters; the line template has room "
                    "for %d",
                    warnings.nameRank, warnings.nameLength, warnings.room),
       source, line);
}

}  // namespace kiv
