#include "bulletin/bulletin.h"

#include "bulletin/line_template.h"

namespace kiv {

void copyTemplate(IoState& io, TextIn& in, std::string_view name, TextOut& out) {
  openText(io, in, name);
  for (std::string_view ahead = peekText(io, in); !ahead.empty(); ahead = peekText(io, in)) {
    writeText(io, out, ahead);
    consumeText(in, ahead.size());
  }
  closeText(io, in);
}

void composeBulletin(IoState& io, TextIn& scratch, const BulletinTemplates& templates,
                     ValueFormat format, const RankTable& table, TextOut& out,
                     TemplateWarnings& warnings) {
  // A check goes on after each template to find what is wrong with the next.
  copyTemplate(io, scratch, view(templates.header), out);
  (void)goOnPastFailure(io);
  writeRankedLines(io, scratch, templates, table, format, out, warnings);
  (void)goOnPastFailure(io);
  copyTemplate(io, scratch, view(templates.footer), out);
  (void)goOnPastFailure(io);
  writeText(io, out, kSignatureLine);
  writeText(io, out, "\r\n");
}

}  // namespace kiv
