#include "core/exclusion_list.h"

#include "core/run_state.h"

namespace kiv {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

}  // namespace

void loadExclusions(Run& run) {
  IoState& io = run.io;
  ExclusionList& list = run.exclusions;
  list.count = 0;
  if (!openTextIfPresent(io, run.text, kExclusionName)) return;
  run.exclusionId = run.text.id;
  for (int number = 1; !atEndOfText(io, run.text); ++number) {
    LongText line;
    const bool whole = readLine(io, run.text, line, LineEnds::CarriageReturnOrLineFeed);
    const std::string_view name = trimmed(view(line));
    if (name.empty() || name.front() == ';') continue;
    if (!whole || name.size() > static_cast<std::size_t>(kNameCapacity)) {
      noteFailure(io, kExclusionName, kFailExcludedNameTooLong, number);
      break;
    }
    if (list.count == kMaxExcluded) {
      noteFailure(io, kExclusionName, kFailTooManyExcluded, number);
      break;
    }
    assign(list.names[list.count++], name);
  }
  closeText(io, run.text);
}

bool isExcluded(const ExclusionList& list, const ShortText<kNameCapacity>& name) {
  std::string_view n = view(name);
  while (!n.empty() && isBlank(n.back())) n.remove_suffix(1);
  for (int i = 0; i < list.count; ++i) {
    if (sameName(n, view(list.names[i]))) return true;
  }
  return false;
}

}  // namespace kiv
