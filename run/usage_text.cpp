/*
 * Builds the help and version texts in the fixed buffer of a UsageText, which is returned by
 * value, so the caller has nothing to free. Each text grows from its front: a piece is appended at
 * u.length, either copied by add or formatted by formatText, so the order of the calls is the
 * order on the screen. Both help texts take the job options from kJobOptions, one program's help
 * as a column list and kiv's as a wrapped sentence, so a change to that table shows in both.
 * Writing the text out is left to the caller.
 */
#include "run/usage_text.h"

#include "core/diagnostic.h"
#include "run/job_options.h"

namespace kiv {

namespace {

// Where an option's words begin in the lists of options.
constexpr std::size_t kHelpColumn = 23;
// The widest line of a paragraph that is wrapped.
constexpr std::size_t kLineWidth = 79;

// Appends as much of `text` as fits and drops the rest silently. The buffer ends in '\0' after
// each call, though u.length does not count it.
void add(UsageText& u, std::string_view text) {
  // One byte stays reserved for the '\0': at length 3070 of 3072 there is room for one more
  // character.
  const std::size_t room = sizeof u.text - 1 - u.length;
  const std::size_t n = text.size() < room ? text.size() : room;
  text.copy(u.text + u.length, n);
  u.length += n;
  u.text[u.length] = '\0';
}

// Each job option as the seven programs take it, "--key=VALUE" and what it
// does, in the table's order.
void addJobOptions(UsageText& u) {
  for (const JobOption& option : kJobOptions) {
    // The width of the label is measured from here, since u.length counts the whole text and not
    // the current line.
    const std::size_t start = u.length;
    add(u, "      --");
    add(u, option.key);
    add(u, "=");
    add(u, option.value);
    // At least one space always parts the label from its help: a label of 20 characters gets
    // three, one of 23 or more gets a single space and its help starts further right.
    do add(u, " ");
    while (u.length - start < kHelpColumn);
    // A '\n' in the help starts a continuation line, indented to the same column. The last piece
    // needs no '\n' of its own, as each piece is given one here.
    for (std::string_view rest = option.help;;) {
      const std::size_t end = rest.find('\n');
      add(u, rest.substr(0, end));
      add(u, "\n");
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
      for (std::size_t i = 0; i < kHelpColumn; ++i) add(u, " ");
    }
  }
}

// The words of `text` in lines of at most kLineWidth characters, each ended
// by '\n'.
void addWrapped(UsageText& u, std::string_view text) {
  std::size_t column = 0;
  while (!text.empty()) {
    // At the last word find gives npos, which substr takes as "to the end"; the removal below must
    // test for it, because npos + 1 would wrap to 0 and the loop would never end.
    const std::size_t end = text.find(' ');
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // The 1 is the space before the word: at column 70 a word of 8 characters still fits, making
    // 79, and one of 9 moves to the next line. A word wider than a whole line is not split.
    if (column > 0 && column + 1 + word.size() > kLineWidth) {
      add(u, "\n");
      column = 0;
    } else if (column > 0) {
      add(u, " ");
      ++column;
    }
    add(u, word);
    column += word.size();
  }
  add(u, "\n");
}

}  // namespace

UsageText usageText(const MetricSpec& spec) {
  // The "%.*s" conversions take an int precision before each pointer, because a string_view need
  // not end in '\0'.
  const int p = static_cast<int>(spec.program.size());
  const int s = static_cast<int>(spec.stem.size());
  UsageText u;
  u.length += formatText(
      u.text + u.length, sizeof u.text - u.length,
      "Usage: %.*s [OPTION]... [BULLETIN [COUNT]]\n"
      "Ranks the board's users by %.*s\nand writes the ranking as a bulletin.\n"
      "\n"
      "  BULLETIN  the file to write; absent, empty or -: standard output\n"
      "  COUNT     the number of ranks, at most 100 (default 10)\n"
      "\n"
      "Options, before BULLETIN:\n"
      "  -q, --quiet          no console output; diagnostics still go to standard error\n"
      "      --check          check the board and the bulletin, writing nothing: every\n"
      "                       fault on standard error; exit 0 when the run would succeed\n"
      "  -C, --directory=DIR  work in DIR: the board's files and relative paths\n"
      "                       are taken from there\n",
      p, spec.program.data(), static_cast<int>(spec.title.size()), spec.title.data());
  // These lines fall between two fixed pieces whose columns are typed by hand, so kHelpColumn has
  // to agree with the spacing in those literals.
  addJobOptions(u);
  // The stem is passed four times, once for each template name: KIVDLK gives KIVDLK1.ANS to
  // KIVDLK4.ANS. As this is a format string, a literal percent sign would have to be doubled.
  u.length += formatText(
      u.text + u.length, sizeof u.text - u.length,
      "      --date=YYYY-MM-DD\n"
      "                       run as on that date, not today\n"
      "      --drive=L:DIR    the DOS drive L: of KIV.CFG's paths is the directory DIR\n"
      "  -h, --help           show this help and exit\n"
      "  -V, --version        show the version and exit\n"
      "  --                   end of the options\n"
      "\n"
      "Reads KIV.CFG, whose first line is put in front of USERS.DAT, the optional\n"
      "KIVEXCL.TXT, and the templates %.*s1.ANS (header), %.*s2.ANS (line),\n"
      "%.*s3.ANS (footer) and the optional %.*s4.ANS (ranks no user fills), all\n"
      "from the current directory.\n"
      "Exit status: 0 done, 1 a file or console operation failed, 2 the command\n"
      "line was not understood, 255 broken off.\n",
      s, spec.stem.data(), s, spec.stem.data(), s, spec.stem.data(), s, spec.stem.data());
  return u;
}

UsageText versionText(const MetricSpec& spec) {
  UsageText u;
  u.length += formatText(u.text + u.length, sizeof u.text - u.length, "%.*s (kiv) %s\n",
                         static_cast<int>(spec.program.size()), spec.program.data(), KIV_VERSION);
  return u;
}

UsageText jobsUsageText() {
  UsageText u;
  add(u,
      "Usage: kiv [OPTION]...\n"
      "Writes all of the board's bulletins in one scan of its user file.\n"
      "\n");
  // The job options as a job line writes them, and as the programs take them.
  char words[kUsageTextSize];
  // The paragraph is gathered in `words` first, because its line breaks depend on the lengths of
  // the table's entries and can only be set once it is whole.
  std::size_t n = formatText(words, sizeof words, "%s",
                             "Reads KIV.CFG from the current directory: its first line is put in "
                             "front of USERS.DAT, every later line is a job: a program, a "
                             "bulletin, a count and options (");
  for (int i = 0; i < kJobOptionCount; ++i) {
    const JobOption& option = kJobOptions[i];
    n += formatText(words + n, sizeof words - n, "%s%.*s=%.*s", i > 0 ? ", " : "",
                    static_cast<int>(option.key.size()), option.key.data(),
                    static_cast<int>(option.value.size()), option.value.data());
  }
  n += formatText(words + n, sizeof words - n, "%s", ", as the programs'");
  for (int i = 0; i < kJobOptionCount; ++i) {
    const std::string_view key = kJobOptions[i].key;
    // Keys a, b and c come out as " --a, --b and --c"; a single key gets only the space, since the
    // first position is tested before the last.
    const char* before = i == 0 ? " " : i + 1 < kJobOptionCount ? ", " : " and ";
    n += formatText(words + n, sizeof words - n, "%s--%.*s", before, static_cast<int>(key.size()),
                    key.data());
  }
  n += formatText(words + n, sizeof words - n, "%s", "),");
  addWrapped(u, std::string_view(words, n));
  // The wrapped paragraph has already ended its last line, so this first '\n' makes a blank one.
  // The sentence runs on past the sample job lines into the parenthesis below them.
  add(u,
      "\n"
      "  kivdlk bull/topdl.ans 15\n"
      "  kivpst \"bull/top posters.ans\"\n"
      "  kivulk bull/ulmonth.ans 10 period=month templates=ULMONTH\n"
      "  kivdlk /var/www/bbs/topdl.html 15 format=html\n"
      "\n"
      "(blank lines and lines starting with ';' are passed over). Each bulletin is\n"
      "byte for byte the one its program writes; the optional KIVEXCL.TXT applies\n"
      "to all. A job that fails keeps its old bulletin; the others are written.\n"
      "\n"
      "  -q, --quiet          no console output; diagnostics still go to standard error\n"
      "      --check          check the board and every job, writing nothing: every\n"
      "                       fault on standard error; exit 0 when all would be written\n"
      "  -C, --directory=DIR  work in DIR: the board's files and relative paths\n"
      "                       are taken from there\n"
      "      --date=YYYY-MM-DD\n"
      "                       run as on that date, not today\n"
      "      --drive=L:DIR    the DOS drive L: of KIV.CFG's paths is the directory DIR\n"
      "  -h, --help           show this help and exit\n"
      "  -V, --version        show the version and exit\n"
      "\n"
      "Exit status: 0 all written, 1 a job or the run failed, 2 the command line\n"
      "was not understood, 255 broken off.\n");
  return u;
}

UsageText jobsVersionText() {
  UsageText u;
  u.length +=
      formatText(u.text + u.length, sizeof u.text - u.length, "kiv (kiv) %s\n", KIV_VERSION);
  return u;
}

}  // namespace kiv
