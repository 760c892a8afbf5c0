// The exclusion list (KIVEXCL.TXT): users who are never ranked, one name per
// line. Optional: with no such file nobody is excluded.
#pragma once

#include <string_view>

#include "core/io_state.h"
#include "core/rank_table.h"
#include "core/short_text.h"
#include "core/text_input.h"
#include "platform/files.h"

namespace kiv {

inline constexpr int kMaxExcluded = 100;

// The errors of the file, each at its line.
inline constexpr std::string_view kLineTooLong = "line longer than 255 characters";
inline constexpr std::string_view kNameTooLongToExclude = "name longer than 36 characters";
inline constexpr std::string_view kTooManyExcluded = "more than 100 names";

struct ExclusionList {
  ShortText<kNameCapacity> names[kMaxExcluded];
  int count = 0;
};

// Reads the exclusion list `name` when it exists. Lines end at CR LF, LF or CR; 0x1A ends
// the file. Blanks around a name are not part of it; an empty line and one
// whose first non-blank character is ';' are passed over. A line of more than
// 255 characters (other than such a comment), a name of more than 36
// characters, or a 101st name, is an error of the file at that line.
// `scratch` serves for reading the file.
void loadExclusions(IoState& io, TextIn& scratch, std::string_view name, ExclusionList& list);

// Whether the name, the blanks around it removed, is listed: the letters A to
// Z compare regardless of case, every other byte exactly.
bool isExcluded(const ExclusionList& list, const ShortText<kNameCapacity>& name);

}  // namespace kiv
