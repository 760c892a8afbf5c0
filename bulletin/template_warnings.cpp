#include "bulletin/template_warnings.h"

#include <cstdio>

#include "platform/process.h"

namespace kiv {

void noteCutLine(TemplateWarnings& warnings, std::string_view file, std::uint64_t length) {
  if (warnings.cutCount == 2) return;
  CutTemplateLine& cut = warnings.cut[warnings.cutCount++];
  assign(cut.file, file);
  cut.length = length;
}

void noteNameFit(TemplateWarnings& warnings, std::string_view lineTemplateFile, int rank,
                 int nameLength, int room) {
  if (nameLength <= room || nameLength <= warnings.nameLength) return;
  assign(warnings.lineTemplateFile, lineTemplateFile);
  warnings.nameRank = rank;
  warnings.nameLength = nameLength;
  warnings.room = room;
}

void writeTemplateWarnings(std::string_view program, const TemplateWarnings& warnings) {
  char reason[160];
  for (int i = 0; i < warnings.cutCount; ++i) {
    const CutTemplateLine& cut = warnings.cut[i];
    const int n = std::snprintf(reason, sizeof reason,
                                "warning: the first line has %llu bytes; a line template "
                                "holds at most %d",
                                static_cast<unsigned long long>(cut.length), kLongTextCapacity);
    writeDiagnostic(program, view(cut.file), 0,
                    std::string_view(reason, static_cast<std::size_t>(n)));
  }
  if (warnings.nameLength == 0) return;
  const int n = std::snprintf(reason, sizeof reason,
                              "warning: the name at rank %d has %d characters; the line "
                              "template has room for %d",
                              warnings.nameRank, warnings.nameLength, warnings.room);
  writeDiagnostic(program, view(warnings.lineTemplateFile), 0,
                  std::string_view(reason, static_cast<std::size_t>(n)));
}

}  // namespace kiv
