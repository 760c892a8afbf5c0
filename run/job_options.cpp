/*
 * Turns key=value words into fields of JobOptions. A word is split at its '=', its key is looked
 * up in kJobOptions, and that row's reader checks and stores the value. The row's number also
 * picks the bit of `given` that marks the key as seen. Rules between options wait for
 * checkJobOptions, which parseJobLine calls once the whole line is read, so the words may come in
 * any order.
 */
#include "run/job_options.h"

#include "core/diagnostic.h"
#include "platform/letter_case.h"

namespace kiv {

namespace {

// What a reason shows of the operator's words: enough to find them.
constexpr int kShownRoom = 40;

// `pattern` quotes the word with "%.*s".
void sayWithWord(LongText& reason, const char* pattern, std::string_view word) {
  // A string_view need not end in a null byte, so the precision passed to "%.*s" is what bounds
  // the read: a word of 60 bytes shows its first 40.
  const int n = word.size() < kShownRoom ? static_cast<int>(word.size()) : kShownRoom;
  reason = formatReason(pattern, n, word.data());
}

bool readPeriod(std::string_view value, JobOptions& options, LongText& reason) {
  if (parsePeriod(value, options.period)) return true;
  sayWithWord(reason, "unknown period '%.*s'", value);
  return false;
}

bool readTemplates(std::string_view value, JobOptions& options, LongText& reason) {
  // The length is tested apart from the letters because the loop passes an empty value. The
  // explicit ranges keep the test independent of the locale and refuse dots and path separators,
  // so a stem stays a bare name.
  bool good = !value.empty() && value.size() <= kTemplateStemCapacity;
  for (char c : value) {
    good = good && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
  }
  if (!good) {
    sayWithWord(reason, "invalid template stem '%.*s': 1 to 7 letters and digits", value);
    return false;
  }
  assign(options.templates, value);
  return true;
}

bool readFormat(std::string_view value, JobOptions& options, LongText& reason) {
  if (sameIgnoringCase(value, "ans")) {
    options.format = BulletinFormat::Ans;
  } else if (sameIgnoringCase(value, "html")) {
    options.format = BulletinFormat::Html;
  } else if (sameIgnoringCase(value, "txt")) {
    options.format = BulletinFormat::Text;
  } else if (sameIgnoringCase(value, "json")) {
    options.format = BulletinFormat::Json;
  } else {
    sayWithWord(reason, "unknown format '%.*s': ans, html, txt or json", value);
    return false;
  }
  return true;
}

bool readEncoding(std::string_view value, JobOptions& options, LongText& reason) {
  if (sameIgnoringCase(value, "cp437")) {
    options.encoding = TextEncoding::Cp437;
  } else if (sameIgnoringCase(value, "utf-8") || sameIgnoringCase(value, "utf8")) {
    options.encoding = TextEncoding::Utf8;
  } else {
    sayWithWord(reason, "unknown encoding '%.*s': cp437 or utf-8", value);
    return false;
  }
  return true;
}

bool readTitle(std::string_view value, JobOptions& options, LongText& reason) {
  // An empty title is refused here, which lets checkJobOptions take a length above 0 to mean that
  // a title was given.
  if (value.empty() || value.size() > kTitleCapacity) {
    sayWithWord(reason, "invalid title '%.*s': 1 to 255 bytes", value);
    return false;
  }
  assign(options.title, value);
  return true;
}

}  // namespace

// A row's position is its bit in `given`: period is bit 0, encoding bit 3. Rows may change places,
// since the bits are worked out from the row at run time, but a new row needs kJobOptionCount
// raised, and 32 bits limit the table to 32 rows.
const JobOption kJobOptions[kJobOptionCount] = {
    {"period", "P", readPeriod,
     "rank the period so far: day, week, month or year;\n"
     "or the whole period before it: lastday, lastweek,\n"
     "lastmonth or lastyear (kept in KIVHIST.DAT)"},
    {"templates", "STEM", readTemplates, "use the templates STEM1.ANS to STEM4.ANS instead"},
    {"format", "F", readFormat,
     "what BULLETIN holds: ans, the bulletin (default);\n"
     "html, a web page of what a caller's terminal shows;\n"
     "txt, its text without colours; json, the ranking\n"
     "as data"},
    {"encoding", "E", readEncoding,
     "format=txt's: cp437, the board's bytes and CR LF\n"
     "(default), or utf-8, with LF"},
    {"title", "TEXT", readTitle,
     "with format=html: the page's title, instead of\n"
     "BULLETIN's file name"},
};

int findJobOption(std::string_view key) {
  for (int row = 0; row < kJobOptionCount; ++row) {
    if (sameIgnoringCase(key, kJobOptions[row].key)) return row;
  }
  return -1;
}

// `row` must be a valid index, so a caller rules out findJobOption's -1 first. The bit is set
// after the reader succeeds; a refused value therefore does not count as given.
bool readJobOption(int row, std::string_view value, JobOptions& options, LongText& reason) {
  const std::uint32_t bit = std::uint32_t{1} << row;
  if ((options.given & bit) != 0) {
    reason =
        formatReason("the option '%.*s' is given twice",
                     static_cast<int>(kJobOptions[row].key.size()), kJobOptions[row].key.data());
    return false;
  }
  if (!kJobOptions[row].read(value, options, reason)) return false;
  options.given |= bit;
  return true;
}

bool readJobOptionWord(std::string_view word, JobOptions& options, LongText& reason) {
  // The first '=' divides the word, so title=a=b gives the key title and the value a=b.
  // parseJobLine passes on just those words that hold an '='.
  const std::size_t equals = word.find('=');
  const std::string_view key = word.substr(0, equals);
  const int row = findJobOption(key);
  if (row < 0) {
    sayWithWord(reason, "unknown job option '%.*s'", key);
    return false;
  }
  return readJobOption(row, word.substr(equals + 1), options, reason);
}

bool checkJobOptions(const JobOptions& options, LongText& reason) {
  // The bit is tested rather than the value, because encoding=cp437 equals the default and would
  // otherwise go unnoticed. The shift binds tighter than '&', so with encoding in row 3 the mask
  // is 8.
  if ((options.given & std::uint32_t{1} << findJobOption("encoding")) != 0 &&
      options.format != BulletinFormat::Text) {
    assign(reason, "the option 'encoding' needs format=txt");
    return false;
  }
  // Only a page has a title: one asked of a bulletin would be lost.
  if (options.title.length > 0 && options.format != BulletinFormat::Html) {
    assign(reason, "the option 'title' needs format=html");
    return false;
  }
  return true;
}

}  // namespace kiv
