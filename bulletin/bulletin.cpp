#include "bulletin/bulletin.h"

#include "bulletin/line_template.h"
#include "core/user_scan.h"

namespace kiv {

namespace {

LongText templateName(const MetricSpec& spec, char digit) {
  LongText name = makeText<kLongTextCapacity>(spec.stem);
  append(name, std::string_view(&digit, 1));
  append(name, ".ANS");
  return name;
}

}  // namespace

void copyTemplate(IoState& io, TextIn& in, std::string_view name, TextOut& out) {
  openText(io, in, name);
  for (std::string_view ahead = peekText(io, in); !ahead.empty(); ahead = peekText(io, in)) {
    writeText(io, out, ahead);
    consumeText(in, ahead.size());
  }
  closeText(io, in);
}

void composeBulletin(Run& run) {
  const LongText header = templateName(*run.spec, '1');
  const LongText lines = templateName(*run.spec, '2');
  const LongText footer = templateName(*run.spec, '3');
  const LongText emptyRanks = templateName(*run.spec, '4');

  // The bulletin must never take the place of a file that the run reads, nor
  // of an empty-rank template.
  FileId inputs[7] = {run.configId, run.users.id, run.exclusionId};
  (void)identityOfFixedFile(view(header), inputs[3]);
  (void)identityOfFixedFile(view(lines), inputs[4]);
  (void)identityOfFixedFile(view(footer), inputs[5]);
  (void)identityOfFixedFile(view(emptyRanks), inputs[6]);
  openBulletin(run.io, run.bulletin, view(run.bulletinPath), run.bulletinPathFits,
               run.standardOutputOpen, inputs, 7);

  TextOut& out = run.bulletin.out;
  copyTemplate(run.io, run.text, view(header), out);
  writeRankedLines(run);
  copyTemplate(run.io, run.text, view(footer), out);
  writeText(run.io, out, kSignatureLine);
  writeText(run.io, out, "\r\n");
  closeBulletin(run.io, run.bulletin);
}

}  // namespace kiv
