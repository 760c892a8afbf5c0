// The command line: the parser, and the real programs given good and bad lines.
#include "run/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/end_to_end.h"
#include "tests/small_board.h"
#include "tools/user_file_builder.h"

namespace kiv::test {
namespace {

// Puts a program name in front, because parseCommandLine takes a whole argument vector whose first
// entry is not an argument to parse. The list is taken by value, so the insertion leaves a
// caller's table untouched. In the rule, the number is how many operands are kept, the first flag
// lets further ones pass, and a third flag, left out here, admits the job options such as --period
// and --format.
ParsedCommandLine parse(std::vector<const char*> args, OperandRule rule = {2, true}) {
  args.insert(args.begin(), "kivdlk");
  return parseCommandLine(static_cast<int>(args.size()), args.data(), rule);
}

// Gives "ok" for a line that parses, so that one table can hold accepted and refused lines side by
// side.
std::string reason(const ParsedCommandLine& p) { return p.ok ? "ok" : std::string(view(p.error)); }

TEST(CommandLine, OptionsBeforeTheFirstOperand) {
  // Options end at the first operand. "-5" is therefore an operand here, though it is an unknown
  // option when it comes first, and the second "-q" is a third operand: the rule tolerates it, but
  // operandCount stays at 2.
  const ParsedCommandLine p = parse({"-q", "--directory=/srv/bbs", "B.ANS", "-5", "-q"});
  ASSERT_TRUE(p.ok);
  EXPECT_TRUE(p.line.quiet);
  EXPECT_TRUE(p.line.directoryGiven);
  EXPECT_EQ(p.line.directory, "/srv/bbs");
  ASSERT_EQ(p.line.operandCount, 2);
  EXPECT_EQ(p.line.operands[0], "B.ANS");
  EXPECT_EQ(p.line.operands[1], "-5");
  // A value may follow as the next argument, or be joined to its letter. In "-qCd" the q takes no
  // value, so parsing goes on to C, which takes the rest, "d".
  for (std::vector<const char*> args : std::vector<std::vector<const char*>>{
           {"-C", "d"}, {"-Cd"}, {"--directory", "d"}, {"-qC", "d"}, {"-qCd"}}) {
    const ParsedCommandLine q = parse(args);
    ASSERT_TRUE(q.ok) << args[0];
    EXPECT_EQ(q.line.directory, "d") << args[0];
  }
  EXPECT_FALSE(p.line.check);
  EXPECT_TRUE(parse({"--check", "-q", "B.ANS"}).line.check);
  EXPECT_FALSE(parse({"B.ANS", "--check"}).line.check);
  // "--" ends the options without being an operand itself, so the "-q" after it is kept as text
  // and quiet stays false. A lone "-" is an operand too.
  const ParsedCommandLine operands = parse({"--", "-q", "-"});
  EXPECT_FALSE(operands.line.quiet);
  EXPECT_EQ(operands.line.operands[0], "-q");
  EXPECT_EQ(operands.line.operands[1], "-");
}

TEST(CommandLine, TheDateAndTheJobsOptions) {
  // The closing "--date=x" is no valid date, but it stands after B.ANS, so it is kept as the
  // second operand and never checked.
  const ParsedCommandLine p = parse(
      {"--period", "LastWeek", "--templates=ulm2", "--date", "2024-12-30", "B.ANS", "--date=x"},
      {2, true, true});
  ASSERT_TRUE(p.ok) << reason(p);
  // "LastWeek" matches regardless of case and splits into two parts: the kind Week and the flag
  // last.
  EXPECT_EQ(p.line.jobOptions.period.kind, PeriodKind::Week);
  EXPECT_TRUE(p.line.jobOptions.period.last);
  EXPECT_EQ(view(p.line.jobOptions.templates), "ulm2");
  EXPECT_EQ(p.line.jobOptions.format, BulletinFormat::Ans);
  EXPECT_EQ(parse({"--format=html", "B.HTM"}, {2, true, true}).line.jobOptions.format,
            BulletinFormat::Html);
  EXPECT_EQ(parse({"--format", "HTML", "B.HTM"}, {2, true, true}).line.jobOptions.format,
            BulletinFormat::Html);
  // The title is accepted although it comes before --format=html, so whether it fits the format
  // can only be judged once the options have all been read.
  EXPECT_EQ(view(parse({"--title", "Top ten", "--format=html", "B.HTM"}, {2, true, true})
                     .line.jobOptions.title),
            "Top ten");
  EXPECT_EQ(view(p.line.jobOptions.title), "");
  ASSERT_TRUE(p.line.dateGiven);
  // The key holds the date as decimal digits, year first: 2024 * 10000 + 12 * 100 + 30 = 20241230.
  EXPECT_EQ(dateKey(p.line.date), 20241230u);
  EXPECT_EQ(p.line.operands[1], "--date=x");
  EXPECT_FALSE(parse({"B.ANS"}).line.dateGiven);
}

TEST(CommandLine, HelpAndVersionTakeEffectWhereTheyStand) {
  // Parsing stops at --help, so the unknown option behind it is never reached. An error that
  // stands before it is still reported, as the "--bogus", "--help" line below shows.
  EXPECT_TRUE(parse({"-q", "--help", "--bogus"}).line.help);
  EXPECT_TRUE(parse({"--version", "-x"}).line.version);
  // The first of the two wins: --version ends the parse before --help is read.
  EXPECT_FALSE(parse({"--version", "--help"}).line.help);
  EXPECT_EQ(reason(parse({"--bogus", "--help"})), "unknown option '--bogus'");
  // The short forms, alone or joined.
  EXPECT_TRUE(parse({"-h", "--bogus"}).line.help);
  EXPECT_TRUE(parse({"-qh"}).line.help);
  EXPECT_TRUE(parse({"-V", "-x"}).line.version);
  EXPECT_FALSE(parse({"-V"}).line.help);
  EXPECT_EQ(reason(parse({"-x", "-h"})), "unknown option '-x'");
}

TEST(CommandLine, UsageErrors) {
  // One byte over the longest title allowed, 255. It must be declared before the table and outlive
  // it, since the table keeps only the pointer from c_str().
  const std::string kLongTitle(256, 'x');
  struct Case {
    std::vector<const char*> args;
    // The rule decides which options exist as well as how many operands may follow: "--title=Top"
    // is a misuse under {2, true, true} but an unknown option under {0, false}.
    OperandRule rule;
    const char* reason;
  } cases[] = {
      {{"-y"}, {2, true}, "unknown option '-y'"},
      {{"-qx"}, {2, true}, "unknown option '-x'"},
      {{"-5"}, {2, true}, "unknown option '-5'"},
      {{"--quiet=yes"}, {2, true}, "unknown option '--quiet=yes'"},
      {{"--dir=x"}, {2, true}, "unknown option '--dir=x'"},
      {{"-C"}, {2, true}, "missing value for option '-C'"},
      {{"-q", "--directory"}, {2, true}, "missing value for option '--directory'"},
      {{"x"}, {0, false}, "unexpected argument 'x'"},
      {{"-q", "--", "-"}, {0, false}, "unexpected argument '-'"},
      {{"a", "b", "c"}, {2, false}, "unexpected argument 'c'"},
      {{"a", "b", "c"}, {2, true}, "ok"},
      {{"-q", "-C", "d"}, {0, false}, "ok"},
      {{"--date=2025-02-30"}, {2, true}, "invalid date '2025-02-30'"},
      {{"--date", "1.1.2025"}, {0, false}, "invalid date '1.1.2025'"},
      {{"--date"}, {2, true}, "missing value for option '--date'"},
      {{"--period=fortnight"}, {2, true, true}, "unknown period 'fortnight'"},
      {{"--period=day", "--period", "month"},
       {2, true, true},
       "the option 'period' is given twice"},
      {{"--templates=TOOLONGX"},
       {2, true, true},
       "invalid template stem 'TOOLONGX': 1 to 7 letters and digits"},
      {{"--templates=UL-M"},
       {2, true, true},
       "invalid template stem 'UL-M': 1 to 7 letters and digits"},
      {{"--templates"}, {2, true, true}, "missing value for option '--templates'"},
      {{"--format=pdf"}, {2, true, true}, "unknown format 'pdf': ans, html, txt or json"},
      {{"--format="}, {2, true, true}, "unknown format '': ans, html, txt or json"},
      {{"--format=html", "--format", "ans"}, {2, true, true}, "the option 'format' is given twice"},
      {{"--format"}, {2, true, true}, "missing value for option '--format'"},
      {{"--title=Top"}, {2, true, true}, "the option 'title' needs format=html"},
      {{"--title=Top", "--format=ans", "B.ANS"},
       {2, true, true},
       "the option 'title' needs format=html"},
      {{"--format=html", "--title="}, {2, true, true}, "invalid title '': 1 to 255 bytes"},
      {{"--format=html", "--title", kLongTitle.c_str()},
       {2, true, true},
       "invalid title 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx': 1 to 255 bytes"},
      {{"--title=a", "--format=html", "--title=b"},
       {2, true, true},
       "the option 'title' is given twice"},
      {{"--format=html", "--title"}, {2, true, true}, "missing value for option '--title'"},
      {{"--title=Top"}, {0, false}, "unknown option '--title=Top'"},
      {{"--period=month"}, {0, false}, "unknown option '--period=month'"},
      {{"--format=html"}, {0, false}, "unknown option '--format=html'"},
      {{"--Period=month"}, {2, true, true}, "unknown option '--Period=month'"},
  };
  // parse works on its own copy, so k.args[0] still names the first argument of the case in a
  // failure message, not the program.
  for (const Case& k : cases) EXPECT_EQ(reason(parse(k.args, k.rule)), k.reason) << k.args[0];
  const std::string longArgument(500, 'z');
  // An argument of 500 bytes can't fit in the reason. The text is cut inside the quotes, so the
  // result fills kUsageReasonSize exactly and still ends in the closing quote.
  const std::string cut = reason(parse({longArgument.c_str()}, {0, false}));
  EXPECT_EQ(cut.size(), kUsageReasonSize);
  EXPECT_EQ(cut.back(), '\'');
}

// --- End to end -------------------------------------------------------------

class Programs : public SmallBoard {
 protected:
  Programs() : SmallBoard("! @          .......... #\r\n") {}
  // Any args already in options are replaced. The program starts in the board's directory, so
  // plain file names in the tests below refer to the board.
  RunResult run(std::vector<std::string> args, RunOptions options = {}) {
    options.args = std::move(args);
    return runProgram("kivdlk", dir.path, options);
  }
};

// The bad rank count behind "-C nowhere" is reported in place of the missing directory, so the
// operands are checked before the directory is entered.
TEST_F(Programs, AUsageErrorChangesNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{"-y"}, "unknown option '-y'"},
      {{"--bogus", "BULL.ANS"}, "unknown option '--bogus'"},
      {{"-q", "-x", "BULL.ANS"}, "unknown option '-x'"},
      {{"-C"}, "missing value for option '-C'"},
      {{"--directory"}, "missing value for option '--directory'"},
      {{"BULL.ANS", "15x"}, "invalid rank count '15x'"},
      {{"BULL.ANS", ""}, "invalid rank count ''"},
      {{"BULL.ANS", "$100000000"}, "invalid rank count '$100000000'"},
      {{"-C", "nowhere", "BULL.ANS", "1e3"}, "invalid rank count '1e3'"},
      {{"--period=week2", "BULL.ANS"}, "unknown period 'week2'"},
      {{"--templates=", "BULL.ANS"}, "invalid template stem '': 1 to 7 letters and digits"},
      {{"--format=htm", "BULL.ANS"}, "unknown format 'htm': ans, html, txt or json"},
      {{"--encoding=utf-8", "BULL.ANS"}, "the option 'encoding' needs format=txt"},
      {{"--title=Top", "BULL.ANS"}, "the option 'title' needs format=html"},
      {{"--date=2025-1-1", "BULL.ANS"}, "invalid date '2025-1-1'"},
  };
  for (const Case& k : cases) {
    // Written afresh for each case, so that a run which emptied or replaced the bulletin would
    // show in the comparison below.
    writeFile(dir.file("BULL.ANS"), kEarlier);
    const RunResult r = run(k.args);
    // Status 2 marks a bad command line. A run that starts and then fails, for example on a
    // missing directory, ends with 1.
    EXPECT_EQ(r.status, 2) << k.reason;
    EXPECT_EQ(r.err, "kivdlk: " + std::string(k.reason) + "\nTry 'kivdlk --help'.\n");
    EXPECT_EQ(r.console, "") << k.reason;
    EXPECT_EQ(r.out, "") << k.reason;
    EXPECT_EQ(readFile(dir.file("BULL.ANS")), kEarlier) << k.reason;
    // A seventh name would be a file the refused run had left behind.
    EXPECT_EQ(dir.names().size(), 6u) << k.reason;  // the board and the bulletin
  }
}

TEST_F(Programs, EveryValidFormWritesTheSameBulletin) {
  // The plainest form of the command sets the reference that the other forms must match byte for
  // byte.
  ASSERT_EQ(run({"REF.ANS", "3"}).status, 0);
  const std::string bulletin = readFile(dir.file("REF.ANS"));
  // Makes sure the reference has real content, since two empty bulletins would also compare equal.
  // The 12 bytes are the header line with its CR LF, 8, and the first 4 of the ranking.
  ASSERT_EQ(bulletin.substr(0, 12), "header\r\n1 BO");
  struct Case {
    std::vector<std::string> args;
    const char* file;  // nullptr: standard output
  } cases[] = {
      {{"-q", "BULL.ANS", "3"}, "BULL.ANS"},
      {{"--quiet", "BULL.ANS", "3"}, "BULL.ANS"},
      {{"--", "-B.ANS", "3"}, "-B.ANS"},
      {{"-C", ".", "BULL.ANS", "3"}, "BULL.ANS"},
      {{"-C.", "BULL.ANS", "+3"}, "BULL.ANS"},
      {{"--directory=.", "BULL.ANS", "3"}, "BULL.ANS"},
      {{"--directory", ".", "-q", "BULL.ANS", "$3"}, "BULL.ANS"},
      {{"-qC", ".", "BULL.ANS", "  3"}, "BULL.ANS"},
      {{"BULL.ANS", "3", "-q"}, "BULL.ANS"},
      // A date without a period, and the program's own templates named.
      {{"--date=2025-01-01", "BULL.ANS", "3"}, "BULL.ANS"},
      {{"--templates", "kivdlk", "BULL.ANS", "3"}, "BULL.ANS"},
      {{"--format=ans", "BULL.ANS", "3"}, "BULL.ANS"},
      {{"--format", "Ans", "-", "3"}, nullptr},
      {{"-", "3"}, nullptr},
      {{"", "3"}, nullptr},
      {{"-q", "--", "-", "3"}, nullptr},
  };
  for (const Case& k : cases) {
    const RunResult r = run(k.args);
    EXPECT_EQ(r.status, 0) << k.args[0] << r.err;
    EXPECT_EQ(r.err, "");
    if (k.file) {
      EXPECT_EQ(readFile(dir.file(k.file)), bulletin) << k.args[0];
      // Removes the result so that the next case can't pass on a bulletin left by this one.
      std::remove(dir.file(k.file).c_str());
    } else {
      EXPECT_EQ(r.out, bulletin) << k.args[0];
    }
  }
}

TEST_F(Programs, QuietMeansNoConsoleAtAllButDiagnosticsStay) {
  // The first line of KIV.CFG is put straight in front of USERS.DAT, so this board looks for its
  // users in a directory that does not exist.
  writeFile(dir.file("KIV.CFG"), "nowhere/\r\n");
  for (ConsoleKind kind : {ConsoleKind::Terminal, ConsoleKind::None}) {
    RunOptions options;
    options.console = kind;
    options.standardErrorOnTerminal = kind == ConsoleKind::Terminal;
    const RunResult r = run({"-q", "BULL.ANS"}, options);
    EXPECT_EQ(r.status, 1);
    const std::string diagnostic = "kivdlk: nowhere/USERS.DAT: No such file or directory\n";
    // With standard error on the terminal, the diagnostic arrives among the console's bytes;
    // without a console it is captured in err. Comparing the whole text also proves that no
    // progress message came before it.
    EXPECT_EQ(kind == ConsoleKind::Terminal ? r.console : r.err, diagnostic);
  }
  writeFile(dir.file("KIV.CFG"), "\r\n");
  const RunResult done = run({"-q", "BULL.ANS"});
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.console, "");
}

TEST_F(Programs, ABoardRunFromElsewhere) {
  // The programs start here, while the board lies in another directory that only -C names.
  TempDir elsewhere;
  const std::string board = dir.file("board");
  ASSERT_EQ(mkdir(board.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((board + "/bull").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((board + "/data").c_str(), 0755), 0);
  for (const char* name : {"KIVDLK1.ANS", "KIVDLK2.ANS", "KIVDLK3.ANS"}) {
    writeFile(board + "/" + name, readFile(dir.file(name)));
  }
  writeFile(board + "/KIV.CFG", "data/\r\n");
  writeFile(board + "/data/USERS.DAT", readFile(dir.file("USERS.DAT")));
  // The same users and templates, run in the fixture's own directory, give the bulletin to compare
  // with.
  ASSERT_EQ(run({"REF.ANS", "15"}).status, 0);

  RunOptions options;
  // The relative paths, both the bulletin's and the data directory in KIV.CFG, must resolve
  // against the directory given with -C, not the one the program starts in.
  options.args = {"-q", "-C", board, "bull/top.ans", "15"};
  const RunResult r = runProgram("kivdlk", elsewhere.path, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.console, "");
  EXPECT_EQ(readFile(board + "/bull/top.ans"), readFile(dir.file("REF.ANS")));
  EXPECT_TRUE(elsewhere.names().empty());

  options.args = {"-C", dir.file("missing"), "BULL.ANS"};
  const RunResult missing = runProgram("kivdlk", elsewhere.path, options);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "kivdlk: " + dir.file("missing") + ": No such file or directory\n");
  // There is no -q this time, so an empty console shows that the directory is entered before any
  // progress is printed.
  EXPECT_EQ(missing.console, "");
  EXPECT_TRUE(elsewhere.names().empty());
}

TEST_F(Programs, AFailedWriteOfTheUsageIsAFailure) {
  for (const char* option : {"--help", "--version"}) {
    RunOptions options;
    // On Linux every write to /dev/full fails with "No space left on device", so the program must
    // check its output to notice.
    options.standardOutputPath = "/dev/full";
    const RunResult r = run({"-q", option}, options);
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_EQ(r.err, "kivdlk: standard output: No space left on device\n") << option;
  }
  // The help is the output asked for, so -q does not silence it.
  const RunResult help = run({"-q", "--help", "--bogus"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.substr(0, 7), "Usage: ");
}

TEST_F(Programs, TheJobListProgramTakesTheOptionsAndNoOperand) {
  RunOptions options;
  options.args = {"-q", "BULL.ANS"};
  const RunResult operand = runProgram("kiv", dir.path, options);
  EXPECT_EQ(operand.status, 2);
  EXPECT_EQ(operand.err, "kiv: unexpected argument 'BULL.ANS'\nTry 'kiv --help'.\n");
  EXPECT_EQ(operand.console, "");
  // The first line is the data directory, here left empty, and the job lines start on the second.
  writeFile(dir.file("KIV.CFG"), "\r\nkivdlk bull/top.ans 3\r\n");
  ASSERT_EQ(mkdir(dir.file("bull").c_str(), 0755), 0);
  TempDir elsewhere;
  // Replaces the arguments of the refused run above. The job's bulletin path is relative and must
  // land under the board, although kiv starts elsewhere.
  options.args = {"-q", "-C", dir.path};
  const RunResult r = runProgram("kiv", elsewhere.path, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.console, "");
  EXPECT_EQ(readFile(dir.file("bull/top.ans")).substr(0, 12), "header\r\n1 BO");
}

}  // namespace
}  // namespace kiv::test
