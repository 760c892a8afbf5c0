// The ranked lines: one line per rank, made from the first line of the line
// template by replacing its placeholders '!' (the rank), '@' (the name) and
// '#' (the value field).
#pragma once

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

// Reads the line template (the file `name`: its first line, ended by CR, 0x1A
// or the end of the file) and writes one expanded line per rank 1..N of the
// table, each followed by CR LF. `scratch` serves for reading the file.
void writeRankedLines(IoState& io, TextIn& scratch, std::string_view name, const RankTable& table,
                      ValueFormat format, TextOut& out);

}  // namespace kiv
