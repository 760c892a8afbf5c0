/*
 * Puts a bulletin together in one output: the copied header, the ranked lines, the copied footer
 * and the fixed signature line. Templates are opened straight from their files or through a store,
 * as their description says. One scratch input serves them in turn, so each must be closed before
 * the next is opened.
 */
#include "bulletin/bulletin.h"

#include "bulletin/line_template.h"

namespace kiv {

bool openTemplate(IoState& io, TextIn& in, const BulletinTemplates& templates,
                  std::string_view name, bool mustExist) {
  // For a template that must exist the result is true whatever the open did; only for an optional
  // one does it carry an answer.
  if (templates.store == nullptr) {
    if (!mustExist) return openTextIfPresent(io, in, name);
    openText(io, in, name);
    return true;
  }
  if (!mustExist) return openStoredTextIfPresent(io, in, *templates.store, name);
  openStoredText(io, in, *templates.store, name);
  return true;
}

void copyTemplate(IoState& io, TextIn& in, const BulletinTemplates& templates,
                  std::string_view name, TextOut& out) {
  (void)openTemplate(io, in, templates, name, true);
  FieldCopy copy;
  copy.fields = templates.fields;
  // An empty piece ends the loop. Exactly what was peeked is consumed, or bytes would be copied
  // twice or skipped.
  for (std::string_view ahead = peekText(io, in); !ahead.empty(); ahead = peekText(io, in)) {
    copyWithFields(io, copy, ahead, out);
    consumeText(in, ahead.size());
  }
  endFieldCopy(io, copy, out);
  closeText(io, in);
}

void composeBulletin(IoState& io, TextIn& scratch, const BulletinTemplates& templates,
                     ValueFormat format, const RankTable& table, TextOut& out,
                     TemplateWarnings& warnings) {
  // A check goes on after each template to find what is wrong with the next.
  copyTemplate(io, scratch, templates, view(templates.header), out);
  (void)goOnPastFailure(io);
  writeRankedLines(io, scratch, templates, table, format, out, warnings);
  (void)goOnPastFailure(io);
  copyTemplate(io, scratch, templates, view(templates.footer), out);
  (void)goOnPastFailure(io);
  writeText(io, out, kSignatureLine);
  writeText(io, out, "\r\n");
}

}  // namespace kiv
