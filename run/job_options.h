// A job's options: the words key=value after a job line's rank count, and the
// seven programs' options --key=value. Each key is given at most once; on a
// job line its letters are compared regardless of case.
//
//   period=P        what the job ranks (core/period.h): day, week, month or
//                   year (the period so far), lastday, lastweek, lastmonth or
//                   lastyear (the whole period before it); without it, the
//                   users' all-time totals
//   templates=STEM  the job's templates are STEM1.ANS to STEM4.ANS instead
//                   of its program's; STEM is 1 to 7 letters and digits, so
//                   that every name keeps to the DOS 8.3 form
//   format=F        what the bulletin file holds: ans, the bulletin itself
//                   (the default); html, the web page that shows it as a
//                   caller's terminal does (render/html_page.h); txt, the
//                   text a caller's terminal shows, without colours
//                   (render/plain_text.h); or json, the ranking as data
//                   (bulletin/ranking_json.h), no template read
//   encoding=E      format=txt's alone: cp437, the board's own bytes with
//                   CR LF (the default), or utf-8, with LF
//   title=TEXT      a web page's title instead of its file's name: 1 to 255
//                   bytes, of code page 437 in a job line, the system's text
//                   on a command line; only with format=html
//
// An option is a row of kJobOptions and a field of JobOptions.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/period.h"
#include "core/short_text.h"
#include "render/plain_text.h"

namespace kiv {

inline constexpr int kTemplateStemCapacity = 7;
inline constexpr int kTitleCapacity = kLongTextCapacity;

enum class BulletinFormat : std::uint8_t { Ans, Html, Text, Json };

struct JobOptions {
  PeriodChoice period;
  ShortText<kTemplateStemCapacity> templates;  // empty: the program's own
  BulletinFormat format = BulletinFormat::Ans;
  TextEncoding encoding = TextEncoding::Cp437;
  std::uint32_t given = 0;          // one bit per row of kJobOptions
  ShortText<kTitleCapacity> title;  // empty: the page's own
};

struct JobOption {
  std::string_view key;    // in lower case
  std::string_view value;  // what its value is called in the help, in upper case
  // Takes the option's value, or gives the reason it cannot.
  bool (*read)(std::string_view value, JobOptions& options, LongText& reason);
  // What it does, for the programs' --help: lines of at most 55 characters,
  // each but the last ended by '\n'.
  std::string_view help;
};

inline constexpr int kJobOptionCount = 5;
extern const JobOption kJobOptions[kJobOptionCount];

// The row whose key is `key`, letters compared regardless of case; -1 when
// there is none.
int findJobOption(std::string_view key);
// Takes the value of row `row` into `options`: false, with the reason, for a
// value it does not take or a key given before.
bool readJobOption(int row, std::string_view value, JobOptions& options, LongText& reason);
// Takes the word key=value: as readJobOption, and false for an unknown key.
bool readJobOptionWord(std::string_view word, JobOptions& options, LongText& reason);
// Once every option is read: false, with the reason, for an option that
// its format does not take.
bool checkJobOptions(const JobOptions& options, LongText& reason);

}  // namespace kiv
