// A job line of KIV.CFG against a second reading of its rules: words split at
// blanks, a word in double quotes holding blanks, a comment or blank line
// giving no job, the count and the options key=value after it, no option of
// the command line, and the reasons a line is an error.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/job_list.h"
#include "run/metric_catalogue.h"
#include "run/rank_count.h"

namespace {

struct Model {
  bool good = true;
  bool isJob = false;
  std::vector<std::string> words;
  std::string period;  // in lower case, as written; empty: none
  std::string stem;
  std::string format = "ans";  // in lower case
  bool utf8 = false;
  std::string title;  // empty: none
  bool hasCount = false;
};

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The words after the bulletin path: an optional count, then key=value.
bool modelOptions(Model& m) {
  bool period = false, templates = false, format = false, title = false, encoding = false;
  for (std::size_t w = 2; w < m.words.size(); ++w) {
    const std::string& word = m.words[w];
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos) {
      if (w != 2) return false;
      m.hasCount = true;
      continue;
    }
    const std::string key = lower(word.substr(0, equals));
    const std::string value = word.substr(equals + 1);
    if (key == "period" && !period) {
      period = true;
      const std::string v = lower(value);
      const std::string kinds[] = {"day", "week", "month", "year"};
      bool known = false;
      for (const std::string& kind : kinds) known = known || v == kind || v == "last" + kind;
      if (!known) return false;
      m.period = v;
    } else if (key == "templates" && !templates) {
      templates = true;
      if (value.empty() || value.size() > 7) return false;
      for (char c : value) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
      }
      m.stem = value;
    } else if (key == "format" && !format) {
      format = true;
      const std::string v = lower(value);
      if (v != "ans" && v != "html" && v != "txt" && v != "json") return false;
      m.format = v;
    } else if (key == "encoding" && !encoding) {
      encoding = true;
      const std::string v = lower(value);
      if (v != "cp437" && v != "utf-8" && v != "utf8") return false;
      m.utf8 = v != "cp437";
    } else if (key == "title" && !title) {
      title = true;
      // A line of 255 characters holds no longer title.
      if (value.empty()) return false;
      m.title = value;
    } else {
      return false;
    }
  }
  // Only a page takes a title, only text an encoding.
  return (!title || m.format == "html") && (!encoding || m.format == "txt");
}

Model modelLine(const std::string& line) {
  Model m;
  std::size_t i = 0;
  while (i < line.size() && blank(line[i])) ++i;
  if (i == line.size() || line[i] == ';') return m;
  m.isJob = true;
  while (i < line.size()) {
    if (blank(line[i])) {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') word += line[i++];
      // No closing quote, or text glued to it.
      if (i == line.size() || (i + 1 < line.size() && !blank(line[i + 1]))) {
        m.good = false;
        return m;
      }
      ++i;
    } else {
      while (i < line.size() && !blank(line[i])) word += line[i++];
    }
    m.words.push_back(word);
  }
  if (m.words.size() < 2 || m.words[1].empty() || kiv::findProgram(m.words[0]) == nullptr ||
      !modelOptions(m)) {
    m.good = false;
  }
  // A count's own rules are checked against their own model in rank_count_fuzz.
  std::int32_t count = 0;
  if (m.good && m.hasCount && !kiv::parseRankCount(m.words[2], count)) m.good = false;
  // No option of the command line, whatever its place: only "-" and a count
  // may begin with '-'.
  for (std::size_t w = 0; w < m.words.size(); ++w) {
    const std::string& word = m.words[w];
    if (word.size() > 1 && word[0] == '-' && !(w == 2 && kiv::parseRankCount(word, count))) {
      m.good = false;
    }
  }
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Program names are rarely hit by chance: a first byte picks one to start with.
  if (size < 1) return 0;
  std::string line;
  if (data[0] < 2 * kiv::kCatalogueSize) {
    line = std::string(kiv::kCatalogue[data[0] % kiv::kCatalogueSize]->program);
    if (data[0] >= kiv::kCatalogueSize) line += ' ';
  }
  line.append(reinterpret_cast<const char*>(data + 1), size - 1);
  if (line.size() > kiv::kLongTextCapacity) return 0;
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';  // a line holds no line end
  }
  kiv::Job job;
  bool isJob = false;
  kiv::LongText reason;
  const bool good = kiv::parseJobLine(line, job, isJob, reason);
  const Model m = modelLine(line);
  if (good != m.good || isJob != m.isJob) std::abort();
  if (good != (reason.length == 0)) std::abort();
  if (good && isJob) {
    if (job.spec != kiv::findProgram(m.words[0])) std::abort();
    if (std::string(kiv::view(job.bulletinPath)) != m.words[1].substr(0, 255)) std::abort();
    if (job.rankCount > 100) std::abort();
    const kiv::PeriodChoice period = job.options.period;
    const std::string named =
        (period.last ? "last" : "") + std::string(kiv::periodName(period.kind));
    if (named != m.period) std::abort();
    if (std::string(kiv::view(job.options.templates)) != m.stem) std::abort();
    const char* const formats[] = {"ans", "html", "txt", "json"};
    if (formats[static_cast<int>(job.options.format)] != m.format) std::abort();
    if ((job.options.encoding == kiv::TextEncoding::Utf8) != m.utf8) std::abort();
    if (std::string(kiv::view(job.options.title)) != m.title) std::abort();
  }
  return 0;
}
