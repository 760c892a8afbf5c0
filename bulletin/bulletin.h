// The bulletin: the header template, one line per rank, the footer template
// and the signature line, in that order and with nothing between them.
#pragma once

#include <string_view>

#include "bulletin/period_fields.h"
#include "bulletin/template_warnings.h"
#include "bulletin/value_field.h"
#include "core/io_state.h"
#include "core/rank_table.h"
#include "core/short_text.h"
#include "core/text_input.h"
#include "core/text_output.h"
#include "core/text_store.h"

namespace kiv {

// 29 spaces, then 22 visible characters coloured by 10 SGR sequences, the
// last of which resets the attributes: 104 bytes, written with CR LF.
inline constexpr std::string_view kSignatureLine =
    "                             "
    "\x1b[1;30m["
    "\x1b[1;36m kiv"
    "\x1b[36m top"
    "\x1b[37m-"
    "\x1b[36muser"
    "\x1b[34m lis"
    "\x1b[36mt"
    "\x1b[37ms "
    "\x1b[34m]"
    "\x1b[0m";

// A bulletin's templates, by name, and what is known of them before they are
// read.
struct BulletinTemplates {
  LongText header;
  LongText line;  // each rank's line; must exist
  LongText footer;
  LongText emptyRanks;  // a rank no user fills; optional
  // The caller knows already that there is no empty-rank template: it is
  // not looked for.
  bool emptyRanksMissing = false;
  // Where the run keeps the templates it has read, for its other jobs; none:
  // each is read from its file.
  TextStore* store = nullptr;
  // A job of a period: the fields its header and footer are copied with
  // (bulletin/period_fields.h); none: they are copied as they stand.
  const PeriodFields* fields = nullptr;
};

// Opens a template of `templates` as openText (`mustExist`) or
// openTextIfPresent does, through their store when they have one.
bool openTemplate(IoState& io, TextIn& in, const BulletinTemplates& templates,
                  std::string_view name, bool mustExist);

// Writes the whole bulletin into `out`: the templates, with one line per rank
// of the table rendered in `format`. `scratch` serves for reading the
// templates; what they cannot hold is noted in `warnings`.
void composeBulletin(IoState& io, TextIn& scratch, const BulletinTemplates& templates,
                     ValueFormat format, const RankTable& table, TextOut& out,
                     TemplateWarnings& warnings);
// Copies a template into the bulletin up to, not including, its first 0x1A
// byte (the DOS end-of-file mark), or to its end. Every other byte passes
// unchanged, but for the period's fields when the templates have them.
void copyTemplate(IoState& io, TextIn& in, const BulletinTemplates& templates,
                  std::string_view name, TextOut& out);

}  // namespace kiv
