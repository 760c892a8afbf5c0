#include "run/job_list.h"

#include "core/diagnostic.h"

namespace kiv {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

constexpr std::string_view kOptionInJobLine = "options go on kiv's command line, not in a job line";

// An option copied from a command line; "-" alone is standard output.
bool isOption(std::string_view word) { return word.size() > 1 && word[0] == '-'; }

std::string_view cut(std::string_view word, int room) {
  return word.substr(0, word.size() < static_cast<std::size_t>(room)
                            ? word.size()
                            : static_cast<std::size_t>(room));
}

// The next word of the line from `pos` on; false at the end of the line, or
// with `reason` set for a quote that does not close.
bool nextWord(std::string_view line, std::size_t& pos, std::string_view& word, LongText& reason) {
  while (pos < line.size() && isBlank(line[pos])) ++pos;
  if (pos == line.size()) return false;
  if (line[pos] == '"') {
    const std::size_t close = line.find('"', pos + 1);
    if (close == std::string_view::npos) {
      assign(reason, "a quote that is not closed");
      return false;
    }
    if (close + 1 < line.size() && !isBlank(line[close + 1])) {
      assign(reason, "text right after a closing quote");
      return false;
    }
    word = line.substr(pos + 1, close - pos - 1);
    pos = close + 1;
    return true;
  }
  const std::size_t start = pos;
  while (pos < line.size() && !isBlank(line[pos])) ++pos;
  word = line.substr(start, pos - start);
  return true;
}

}  // namespace

bool parseJobLine(std::string_view line, Job& job, bool& isJob, LongText& reason) {
  isJob = false;
  reason.length = 0;
  std::size_t pos = 0;
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos || line[first] == ';') return true;
  isJob = true;
  std::string_view program, path;
  if (!nextWord(line, pos, program, reason)) return false;
  if (isOption(program)) {
    assign(reason, kOptionInJobLine);
    return false;
  }
  job.spec = findProgram(program);
  if (job.spec == nullptr) {
    const std::string_view shown = cut(program, 40);
    reason = formatReason("unknown program '%.*s'", static_cast<int>(shown.size()), shown.data());
    return false;
  }
  if (!nextWord(line, pos, path, reason) || path.empty()) {
    if (reason.length == 0)
      reason = formatReason("no bulletin path after '%.*s'", static_cast<int>(program.size()),
                            program.data());
    return false;
  }
  if (isOption(path)) {
    assign(reason, kOptionInJobLine);
    return false;
  }
  assign(job.bulletinPath, path);
  job.rankCount = kDefaultRankCount;
  job.options = JobOptions{};
  // The count, then the options; a word of an option holds '='.
  bool counted = false;
  std::string_view word;
  while (nextWord(line, pos, word, reason)) {
    const std::string_view shown = cut(word, 40);
    const int n = static_cast<int>(shown.size());
    std::int32_t count = kDefaultRankCount;
    const bool isCount = parseRankCount(word, count);
    // A negative count stays a count, as it does after the bulletin on a
    // command line; any other word that begins with '-' is an option.
    if (isOption(word) && !(isCount && !counted && job.options.given == 0)) {
      assign(reason, kOptionInJobLine);
      return false;
    }
    if (word.find('=') != std::string_view::npos) {
      if (!readJobOptionWord(word, job.options, reason)) return false;
    } else if (job.options.given != 0) {
      reason = formatReason("unexpected '%.*s' after the job options", n, shown.data());
      return false;
    } else if (counted) {
      reason = formatReason("unexpected '%.*s' after the rank count", n, shown.data());
      return false;
    } else if (!isCount) {
      reason = formatReason("invalid rank count '%.*s'", n, shown.data());
      return false;
    } else {
      job.rankCount = count;
      counted = true;
    }
  }
  return reason.length == 0 && checkJobOptions(job.options, reason);
}

}  // namespace kiv
