/*
 * Streams a bulletin's parts into one output, building each template's file name from a shared
 * stem. composeBulletin copies the header, has writeRankedLines expand the table, copies the
 * footer and ends with the signature. One scratch reader serves the templates in turn, so each
 * must be closed before the next is opened.
 */
#include "bulletin/bulletin.h"

#include "bulletin/line_template.h"

namespace kiv {

LongText templateName(std::string_view stem, char digit) {
  LongText name = makeText<kLongTextCapacity>(stem);
  append(name, std::string_view(&digit, 1));
  append(name, ".ANS");
  return name;
}

void copyTemplate(IoState& io, TextIn& in, std::string_view name, TextOut& out) {
  openText(io, in, name);
  for (std::string_view ahead = peekText(io, in); !ahead.empty(); ahead = peekText(io, in)) {
    writeText(io, out, ahead);
    consumeText(in, ahead.size());
  }
  closeText(io, in);
}

void composeBulletin(IoState& io, TextIn& scratch, std::string_view stem, ValueFormat format,
                     const RankTable& table, TextOut& out, TemplateWarnings& warnings,
                     bool emptyRanksMissing) {
  // A check goes on after each template to find what is wrong with the next.
  copyTemplate(io, scratch, view(templateName(stem, '1')), out);
  (void)goOnPastFailure(io);
  // Both names need variables of their own: the views in templates refer to them until
  // writeRankedLines returns.
  const LongText lineTemplate = templateName(stem, '2');
  const LongText emptyRanks = templateName(stem, '4');
  const RankedLineTemplates templates{view(lineTemplate), view(emptyRanks), emptyRanksMissing};
  writeRankedLines(io, scratch, templates, table, format, out, warnings);
  (void)goOnPastFailure(io);
  copyTemplate(io, scratch, view(templateName(stem, '3')), out);
  (void)goOnPastFailure(io);
  writeText(io, out, kSignatureLine);
  writeText(io, out, "\r\n");
}

}  // namespace kiv
