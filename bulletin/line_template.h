// The ranked lines: one line per rank, made from the first line of the line
// template by replacing its placeholders '!' (the rank), '@' (the name) and
// '#' (the value field).
#pragma once

#include <cstdint>
#include <string_view>

#include "bulletin/bulletin.h"
#include "bulletin/template_warnings.h"
#include "bulletin/value_field.h"
#include "core/io_state.h"
#include "core/rank_table.h"
#include "core/short_text.h"
#include "core/text_input.h"
#include "core/text_output.h"

namespace kiv {

// Expands the template for one rank by the editing rules (positions from 1,
// in ascending order, each looked at as it stands after earlier edits, up to
// the template's own length):
//   '!'  writes the rank's two digits at the '!' and the next position (ranks
//        1 to 9 as a digit and a space, 100 as "00");
//   '@'  writes the up to 10 characters after it behind the name, then the
//        name from the '@' on; the line keeps its length;
//   '#'  is replaced by the value field, which lengthens the line.
// A write past the line's current length has no effect, and the line never
// exceeds 255 characters. Only characters that come from the template are
// placeholders: a rank, a name or a value field never is.
// REQUIRES: 1 <= rank <= 100.
LongText expandLineTemplate(const LongText& lineTemplate, int rank, const RankEntry& entry,
                            ValueFormat format);

// The room a line template leaves for a name: the longest name that fits.
// A name of n characters overwrites the n - 1 characters that follow the 10
// characters carried behind it. It fits when each of those lies within the
// line and is filler: none is one of the template's '!', '@' or '#', none is
// an ESC byte. So the room is 1 plus the number of characters after the 10
// carried ones up to the first '!', '@', '#' or ESC or the end of the line;
// with 10 or fewer characters after the '@' it is 1. Of several '@' the least
// room counts; an '@' right after a '!' is overwritten by the rank and needs
// none. Counted from the template alone: a value field in front of an '@'
// moves it together with what follows it. kAnyNameFits without an '@'.
inline constexpr int kAnyNameFits = kLongTextCapacity;
int nameRoom(const LongText& lineTemplate);

// Reads the first line of a template as the line template is read: up to, not
// including, the first CR or 0x1A or the end of the file; an LF is part of the
// line. Keeps its first 255 bytes and returns the whole line's length.
std::uint64_t readTemplateLine(IoState& io, TextIn& in, LongText& line);

// Reads the line template and the empty-rank template (of each its first
// line, read by readTemplateLine), then writes one line per rank 1..N of the
// table, each followed by CR LF. A rank that holds a user, or any rank when
// there is no empty-rank template, is made from the line template; a rank
// that holds no user is made from the empty-rank template's line, or left out
// when that file is empty or begins with 0x1A. A first line cut to 255 bytes,
// and the longest ranked name that exceeds the line template's room, are
// noted in `warnings`. `scratch` serves for reading the files.
void writeRankedLines(IoState& io, TextIn& scratch, const BulletinTemplates& templates,
                      const RankTable& table, ValueFormat format, TextOut& out,
                      TemplateWarnings& warnings);

}  // namespace kiv
