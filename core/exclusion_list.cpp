/*
 * Reads the names to leave out of a ranking, one to a line, and tests users against them.
 * loadExclusions fills the list through a reader the caller lends, and isExcluded compares whole
 * names without regard to case or outer blanks.
 */
#include "core/exclusion_list.h"

#include "platform/letter_case.h"

namespace kiv {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

void loadExclusions(IoState& io, TextIn& scratch, std::string_view name, ExclusionList& list) {
  // Cleared before the file is opened, so a file that is not there leaves an empty list.
  list.count = 0;
  if (!openTextIfPresent(io, scratch, name)) return;
  // Must come before the first line is read, or the mark would become part of the first name.
  passOverByteOrderMark(io, scratch);
  for (int number = 1; !atEndOfText(io, scratch); ++number) {
    LongText line;
    const bool whole = readLine(io, scratch, line, LineEnds::CarriageReturnOrLineFeed);
    const std::string_view excluded = trimmed(view(line));
    // Tested before the length, so a comment may be longer than a line holds.
    if (!excluded.empty() && excluded.front() == ';') continue;
    // What lies past the line's first 255 characters is unknown: it may be a name.
    // A check reports each such line and reads on.
    if (!whole) {
      noteFailure(io, name, kLineTooLong, number);
      if (goOnPastFailure(io)) continue;
      break;
    }
    if (excluded.empty()) continue;
    if (excluded.size() > static_cast<std::size_t>(kNameCapacity)) {
      noteFailure(io, name, kNameTooLongToExclude, number);
      if (goOnPastFailure(io)) continue;
      break;
    }
    if (list.count == kMaxExcluded) {
      // Ends the reading even in a check, as no later name could be stored. A name listed twice
      // takes two places.
      noteFailure(io, name, kTooManyExcluded, number);
      break;
    }
    assign(list.names[list.count++], excluded);
  }
  closeText(io, scratch);
}

bool isExcluded(const ExclusionList& list, const ShortText<kNameCapacity>& name) {
  // Blanks inside a name still count. A name of blanks alone matches nothing, since loading stores
  // no empty entry.
  const std::string_view n = trimmed(view(name));
  for (int i = 0; i < list.count; ++i) {
    if (sameIgnoringCase(n, view(list.names[i]))) return true;
  }
  return false;
}

}  // namespace kiv
