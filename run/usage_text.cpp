#include "run/usage_text.h"

#include "core/diagnostic.h"

namespace kiv {

namespace {

template <typename... Args>
UsageText format(const char* pattern, Args... args) {
  UsageText u;
  u.length = formatText(u.text, sizeof u.text, pattern, args...);
  return u;
}

}  // namespace

UsageText usageText(const MetricSpec& spec) {
  const int p = static_cast<int>(spec.program.size());
  const int s = static_cast<int>(spec.stem.size());
  return format(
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
      "                       are taken from there\n"
      "      --period=P       rank the period so far: day, week, month or year;\n"
      "                       or the whole period before it: lastday, lastweek,\n"
      "                       lastmonth or lastyear (kept in KIVHIST.DAT)\n"
      "      --templates=STEM use the templates STEM1.ANS to STEM4.ANS instead\n"
      "      --format=F       what BULLETIN holds: ans, the bulletin (default), or\n"
      "                       html, a web page of what a caller's terminal shows\n"
      "      --date=YYYY-MM-DD\n"
      "                       run as on that date, not today\n"
      "      --help           show this help and exit\n"
      "      --version        show the version and exit\n"
      "  --                   end of the options\n"
      "\n"
      "Reads KIV.CFG, whose first line is put in front of USERS.DAT, the optional\n"
      "KIVEXCL.TXT, and the templates %.*s1.ANS (header), %.*s2.ANS (line),\n"
      "%.*s3.ANS (footer) and the optional %.*s4.ANS (ranks no user fills), all\n"
      "from the current directory.\n"
      "Exit status: 0 done, 1 a file or console operation failed, 2 the command\n"
      "line was not understood, 255 broken off.\n",
      p, spec.program.data(), static_cast<int>(spec.title.size()), spec.title.data(), s,
      spec.stem.data(), s, spec.stem.data(), s, spec.stem.data(), s, spec.stem.data());
}

UsageText versionText(const MetricSpec& spec) {
  return format("%.*s (kiv) %s\n", static_cast<int>(spec.program.size()), spec.program.data(),
                KIV_VERSION);
}

UsageText jobsUsageText() {
  return format("%s",
                "Usage: kiv [OPTION]...\n"
                "Writes all of the board's bulletins in one scan of its user file.\n"
                "\n"
                "Reads KIV.CFG from the current directory: its first line is put in front of\n"
                "USERS.DAT, every later line is a job: a program, a bulletin, a count and\n"
                "options (period=P, templates=STEM, format=F, as the programs' --period,\n"
                "--templates and --format),\n"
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
                "      --help           show this help and exit\n"
                "      --version        show the version and exit\n"
                "\n"
                "Exit status: 0 all written, 1 a job or the run failed, 2 the command line\n"
                "was not understood, 255 broken off.\n");
}

UsageText jobsVersionText() { return format("kiv (kiv) %s\n", KIV_VERSION); }

}  // namespace kiv
