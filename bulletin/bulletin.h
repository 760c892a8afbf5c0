// The bulletin: the header template, one line per rank, the footer template
// and the signature line, in that order and with nothing between them.
#pragma once

#include <string_view>

#include "bulletin/template_warnings.h"
#include "bulletin/value_field.h"
#include "core/io_state.h"
#include "core/rank_table.h"
#include "core/short_text.h"
#include "core/text_input.h"
#include "core/text_output.h"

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

// A template's name: the stem, the digit ('1' header, '2' line template, '3'
// footer, '4' empty-rank template) and ".ANS".
LongText templateName(std::string_view stem, char digit);

// Writes the whole bulletin into `out`: the templates named by `stem`, with
// one line per rank of the table rendered in `format`. `scratch` serves for
// reading the templates; what they cannot hold is noted in `warnings`.
// With `emptyRanksMissing` the caller knows that the stem has no template of
// empty ranks, which is then not looked for.
void composeBulletin(IoState& io, TextIn& scratch, std::string_view stem, ValueFormat format,
                     const RankTable& table, TextOut& out, TemplateWarnings& warnings,
                     bool emptyRanksMissing = false);
// Copies a template into the bulletin up to, not including, its first 0x1A
// byte (the DOS end-of-file mark), or to its end. Every other byte passes
// unchanged.
void copyTemplate(IoState& io, TextIn& in, std::string_view name, TextOut& out);

}  // namespace kiv
