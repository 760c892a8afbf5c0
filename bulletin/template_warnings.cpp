/*
 * Gathers template problems while a bulletin is composed and prints them later. The two note
 * functions only fill a TemplateWarnings, keeping at most two cut lines and a single name;
 * writeTemplateWarnings turns what was kept into diagnostics. A name length of 0 marks that no
 * name was kept.
 */
#include "bulletin/template_warnings.h"

#include <cstdio>

#include "core/diagnostic.h"

namespace kiv {

void noteCutLine(TemplateWarnings& warnings, std::string_view file, std::uint64_t length) {
  if (warnings.cutCount == 2) return;
  CutTemplateLine& cut = warnings.cut[warnings.cutCount++];
  assign(cut.file, file);
  cut.length = length;
}

void noteNameFit(TemplateWarnings& warnings, std::string_view lineTemplateFile, int rank,
                 int nameLength, int room) {
  // The strict comparison keeps the first of equally long names: with room 20 and lengths 24, 22
  // and 24, the first 24 stays.
  if (nameLength <= room || nameLength <= warnings.nameLength) return;
  assign(warnings.lineTemplateFile, lineTemplateFile);
  warnings.nameRank = rank;
  warnings.nameLength = nameLength;
  warnings.room = room;
}

namespace {

// `length` is what snprintf gave for a buffer of kReasonSize bytes.
constexpr int kReasonSize = 160;

void warn(std::string_view program, std::string_view file, const char* text, int length) {
  Diagnostic d;
  assign(d.file, file);
  // snprintf returns a negative number on error and the untruncated length when the text was cut.
  // A result of 200 therefore keeps 159 bytes, the last of the 160 being the terminator.
  const int kept = length < 0 ? 0 : (length < kReasonSize ? length : kReasonSize - 1);
  assign(d.reason, std::string_view(text, static_cast<std::size_t>(kept)));
  writeDiagnostic(program, d);
}

}  // namespace

void writeTemplateWarnings(std::string_view program, const TemplateWarnings& warnings) {
  char reason[kReasonSize];
  for (int i = 0; i < warnings.cutCount; ++i) {
    const CutTemplateLine& cut = warnings.cut[i];
    const int n = std::snprintf(reason, sizeof reason,
                                "warning: the first line has %llu bytes; a line template "
                                "holds at most %d",
                                static_cast<unsigned long long>(cut.length), kLongTextCapacity);
    warn(program, view(cut.file), reason, n);
  }
  if (warnings.nameLength == 0) return;
  const int n = std::snprintf(reason, sizeof reason,
                              "warning: the name at rank %d has %d characters; the line "
                              "template has room for %d",
                              warnings.nameRank, warnings.nameLength, warnings.room);
  warn(program, view(warnings.lineTemplateFile), reason, n);
}

}  // namespace kiv
