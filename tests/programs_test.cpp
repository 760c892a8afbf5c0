// The real programs, end to end: console bytes, standard output, standard
// error and the exit status of whole runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "bulletin/bulletin.h"
#include "core/user_record.h"
#include "run/metric_catalogue.h"
#include "tests/end_to_end.h"
#include "tools/user_file_builder.h"

namespace kiv::test {
namespace {

// The 15 blanks that begin each line of the listing.
const std::string kPad(15, ' ');

// The dots of the listing, as a console outside a UTF-8 locale shows them.
std::string filler(int n) { return std::string(static_cast<std::size_t>(n), '.'); }

// The name and its dots take 25 columns, so "CY" gets 23 dots before its value. A name of 25 bytes
// or more still gets one dot. The value comes in already padded, as in " 99", since nothing here
// aligns it.
std::string listingLine(int position, const std::string& name, const std::string& value) {
  const int fill = name.size() < 25 ? 25 - static_cast<int>(name.size()) : 1;
  return kPad + std::to_string(position) + "] " + name + filler(fill) + value + "\r\n";
}

// The progress dots after CALCULATING, one for each user read. The two records that a user file
// starts with give none.
std::string dots(std::size_t n) { return std::string(n, '.'); }

// The console with each run of dots made one dot, short enough for a regular
// expression, whose matcher recurses once per character.
std::string squeezedDots(const std::string& console) {
  // A dot is dropped only when the last character kept is a dot too, so "CALCULATING....^C"
  // becomes "CALCULATING.^C". The test for an empty string comes before back(), which needs at
  // least one character.
  std::string s;
  for (const char c : console) {
    if (c != '.' || s.empty() || s.back() != '.') s += c;
  }
  return s;
}

// Gives each test a board of its own in a fresh directory: KIV.CFG and 21 empty templates, three
// for each of the seven programs. A test adds the USERS.DAT it needs. Tests that count the
// directory's files rely on these numbers, so a file added in SetUp changes their sums.
class Programs : public ::testing::Test {
 protected:
  // A board with templates for every program, so that only the console is at stake.
  void SetUp() override {
    // An empty first line makes the programs look for USERS.DAT in the board's own directory; a
    // test that needs another place overwrites this file.
    writeFile(dir.file("KIV.CFG"), "\r\n");
    for (const MetricSpec* spec : kCatalogue) {
      for (const char* part : {"1", "2", "3"})
        writeFile(dir.file(std::string(spec->stem) + part + ".ANS"), "");
    }
  }
  RunResult run(const std::string& program, std::vector<std::string> args = {"BULL.ANS"},
                RunOptions options = {}) {
    // The argument list replaces whatever options.args held, so callers set only the other
    // options.
    options.args = std::move(args);
    return runProgram(program, dir.path, options);
  }
  TempDir dir;
};

// The users stand in the file in another order than their downloads, so the listing shows the
// sorting. Rank 4 has no user left and shows an empty name with the value 0.
TEST_F(Programs, ShowTheProgressAndTheRankingOnTheConsole) {
  writeFile(dir.file("USERS.DAT"),
            userFile({{"ANN LEE", 10, 1234, 3, 7}, {"BO", 20, 99, 2, 9}, {"CY", 30, 5000, 1, 0}}));
  const RunResult r = run("kivdlk", {"BULL.ANS", "4"});
  // Three users give three dots. Values are padded to three columns, hence " 99" and "  0", while
  // longer ones such as 5000 take the room they need.
  EXPECT_EQ(r.console, "CALCULATING...\r\n\r\n" + listingLine(1, "CY", "5000") +
                           listingLine(2, "ANN LEE", "1234") + listingLine(3, "BO", " 99") +
                           listingLine(4, "", "  0"));
  EXPECT_EQ(r.out, "");
}

TEST_F(Programs, EveryProgramListsByItsStatistic) {
  // The numbers are uploads, downloads, calls and posts. A has 40000 posts in 4 calls, which
  // kivpcr shows as 1000000 percent, and 300 up to 100 down, which kivrat shows as 3. B's 1 post
  // in 60000 calls and 50 to 100 both come to 0 in whole numbers, so the second rank stays empty.
  // Equal downloads keep A before B, and counts above 32767 must not turn negative.
  writeFile(dir.file("USERS.DAT"), userFile({{"A", 300, 100, 4, 40000}, {"B", 50, 100, 60000, 1}}));
  struct Case {
    const char* program;
    std::string listing;
  } cases[] = {
      {"kivdlk", listingLine(1, "A", "100") + listingLine(2, "B", "100")},
      {"kivulk", listingLine(1, "A", "300") + listingLine(2, "B", " 50")},
      {"kivpst", listingLine(1, "A", "40000") + listingLine(2, "B", "  1")},
      {"kivcal", listingLine(1, "B", "60000") + listingLine(2, "A", "  4")},
      {"kivcall", listingLine(1, "B", "60000") + listingLine(2, "A", "  4")},
      {"kivpcr", listingLine(1, "A", "1000000") + listingLine(2, "", "  0")},
      {"kivrat", listingLine(1, "A", "  3") + listingLine(2, "", "  0")},
  };
  for (const Case& k : cases) {
    const RunResult r = run(k.program, {"BULL.ANS", "2"});
    EXPECT_EQ(r.console, "CALCULATING..\r\n\r\n" + k.listing) << k.program;
  }
}

// Two whole records are the least a user file may hold, and those two are never ranked: two copies
// of U list nobody, and only the third copy appears.
TEST_F(Programs, UserFilesOfFewRecords) {
  // A bare record, so that the cases can build files of an exact length. The last case uses
  // userFile instead, where all ten users count and give ten dots.
  const std::string user = userRecord({"U", 0, 1});
  struct Case {
    std::string bytes;
    std::string console;
    int status;
  } cases[] = {
      {"", "CALCULATING", 1},
      {user, "CALCULATING", 1},
      {user + user.substr(0, 100), "CALCULATING", 1},
      {user + user, "CALCULATING\r\n\r\n" + listingLine(1, "", "  0"), 0},
      // A partial record at the end is never read.
      {user + user + std::string(1000, 'x'), "CALCULATING\r\n\r\n" + listingLine(1, "", "  0"), 0},
      {user + user + user, "CALCULATING.\r\n\r\n" + listingLine(1, "U", "  1"), 0},
      {userFile(std::vector<FixtureUser>(10, {"U", 0, 1})),
       "CALCULATING" + dots(10) + "\r\n\r\n" + listingLine(1, "U", "  1"), 0},
  };
  for (const Case& k : cases) {
    writeFile(dir.file("USERS.DAT"), k.bytes);
    const RunResult r = run("kivdlk", {"BULL.ANS", "1"});
    EXPECT_EQ(r.console, k.console) << k.bytes.size();
    EXPECT_EQ(r.status, k.status);
    // The failing cases also end the console at the bare word CALCULATING, with neither dots nor a
    // line end, because the file is refused before a user is read.
    if (k.status == 1) {
      EXPECT_EQ(r.err, "kivdlk: USERS.DAT: holds fewer than 2 records\n");
    }
  }
}

// The config is read before anything is shown, so a failure there leaves no CALCULATING behind,
// unlike a missing user file.
TEST_F(Programs, AMissingConfigLeavesTheConsoleBlank) {
  std::remove(dir.file("KIV.CFG").c_str());
  writeFile(dir.file("USERS.DAT"), userFile({{"U", 0, 1}}));
  const RunResult r = run("kivdlk");
  EXPECT_EQ(r.console, "");
  EXPECT_EQ(r.err, "kivdlk: KIV.CFG: No such file or directory" + kBoardHint + "\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Programs, AMissingUserFileShowsOnlyCalculating) {
  // The first line of the config is put before USERS.DAT as it stands, slash included, which is
  // why the error names nowhere/USERS.DAT.
  writeFile(dir.file("KIV.CFG"), "nowhere/\r\n");
  const RunResult r = run("kivpst");
  EXPECT_EQ(r.console, "CALCULATING");
  EXPECT_EQ(r.err, "kivpst: nowhere/USERS.DAT: No such file or directory\n");
  EXPECT_EQ(r.status, 1);
}

// Without a count there are 10 ranks, and an argument after the count is ignored. Negative counts
// give none, $64 is hexadecimal for 6 * 16 + 4 = 100, and 40000 is held to 100.
TEST_F(Programs, RankCountArguments) {
  writeFile(dir.file("USERS.DAT"), userFile({{"U", 0, 1}}));
  struct Case {
    std::vector<std::string> args;
    int lines;
  } cases[] = {
      {{"BULL.ANS"}, 10},      {{"BULL.ANS", "3", "ignored"}, 3}, {{"BULL.ANS", "-0"}, 0},
      {{"BULL.ANS", "-5"}, 0}, {{"BULL.ANS", "$64"}, 100},        {{"BULL.ANS", "40000"}, 100},
  };
  for (const Case& k : cases) {
    const RunResult r = run("kivdlk", k.args);
    std::string expected = "CALCULATING.\r\n\r\n" + listingLine(1, "U", "  1");
    // With no ranks even the one user goes unlisted, but the scan still runs and shows its dot and
    // the blank line.
    if (k.lines == 0) expected = "CALCULATING.\r\n\r\n";
    // Only rank 1 has a user, so the empty ranks start at 2; for a count of 0 or 1 the loop adds
    // nothing.
    for (int p = 2; p <= k.lines; ++p) expected += listingLine(p, "", "  0");
    EXPECT_EQ(r.console, expected) << k.args.size() << " " << k.args.back();
  }
}

TEST_F(Programs, NameBytesCannotDriveTheOperatorsTerminal) {
  // The literal is split after \x9b because a hexadecimal escape takes every hex digit that
  // follows, and the 1 of "1m" would become part of it.
  writeFile(dir.file("USERS.DAT"), userFile({{"\x1b[2J\x9b"
                                              "1m\xfa"
                                              "X",
                                              0, 5}}));
  // The same name is shown under two locales. ESC is '?' in both. Byte 0x9B, which a terminal may
  // take as the start of a control sequence, is '?' in the plain one and a cent sign in UTF-8.
  RunOptions utf8;
  utf8.locale = "C.UTF-8";
  const RunResult plain = run("kivdlk", {"BULL.ANS", "1"});
  const RunResult glyphs = run("kivdlk", {"BULL.ANS", "1"}, utf8);
  // The name is 9 bytes long, so 25 - 9 = 16 filler dots follow. In UTF-8 the fill is counted in
  // glyphs shown, again 16, though each takes two bytes.
  EXPECT_EQ(plain.console, "CALCULATING.\r\n\r\n" + kPad + "1] ?[2J?1m.X" + filler(16) + "  5\r\n");
  EXPECT_EQ(glyphs.console, "CALCULATING.\r\n\r\n" + kPad + "1] ?[2J\u00A21m\u00B7X" +
                                "\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7"
                                "\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7  5\r\n");
}

// As under cron: standard error is a log, whose lines end in LF alone, the
// break's echo too.
TEST_F(Programs, WithoutATerminalTheConsoleIsStandardErrorInPlainLines) {
  writeFile(dir.file("USERS.DAT"), userFile({{"U", 0, 1}}));
  RunOptions options;
  options.console = ConsoleKind::None;
  const RunResult r = run("kivdlk", {"BULL.ANS", "1"}, options);
  EXPECT_EQ(r.console, "");
  // The same progress and listing as on a terminal, but with each CR LF now a single LF.
  EXPECT_EQ(r.err, "CALCULATING.\n\n" + kPad + "1] U" + filler(24) + "  1\n");
  EXPECT_EQ(r.out, "");
  // The options are used again, so this run has no terminal either. The break is already waiting
  // when the run starts, which is why not even CALCULATING reaches the log.
  options.breakAt = BreakMoment::BeforeStart;
  const RunResult broken = run("kivdlk", {"BULL.ANS", "1"}, options);
  EXPECT_EQ(broken.status, 255);
  EXPECT_EQ(broken.err, "^C\n");
}

TEST_F(Programs, ABreakDuringTheScanEndsTheRunAndKeepsTheBulletin) {
  // Far more dots than a pseudo-terminal holds, so the run blocks in the scan;
  // read on one thread, and in eight parts, one thread each.
  writeFile(dir.file("USERS.DAT"), userFile(std::vector<FixtureUser>(80000, {"U", 0, 1})));
  // The old contents must survive the break, which shows that the bulletin is not touched before
  // the scan is complete.
  writeFile(dir.file("BULL.ANS"), "earlier bulletin");
  for (const char* threads : {"1", "8"}) {
    RunOptions options;
    options.breakAt = BreakMoment::WhenBlocked;
    options.environment = {std::string("KIV_THREADS=") + threads};
    const RunResult r = run("kivdlk", {"BULL.ANS"}, options);
    EXPECT_EQ(r.status, 255) << threads;
    // How many dots get out before the break varies from run to run, so they are squeezed to one.
    // Nothing may follow the echo but the line end.
    EXPECT_EQ(squeezedDots(r.console), "CALCULATING.^C\r\n") << r.console.size();
    // A full scan would show the 11 letters of CALCULATING and 80000 dots, and the echo with its
    // line end adds 4 bytes. Fewer bytes prove that the scan was cut short.
    EXPECT_LT(r.console.size(), 11 + 80000 + 4u);
    EXPECT_EQ(readFile(dir.file("BULL.ANS")), "earlier bulletin");
    EXPECT_EQ(dir.names().size(), 2u + 21u + 1u);  // nothing but the board and the bulletin
  }
}

TEST_F(Programs, OneCaretCOnATerminalThatEchoesControls) {
  // As many users as in the test above, so that the run is again stuck in its dots when the break
  // comes.
  writeFile(dir.file("USERS.DAT"), userFile(std::vector<FixtureUser>(80000, {"U", 0, 1})));
  // The terminal echoes its own Ctrl-C; a SIGINT that a process sends is echoed by the run.
  for (BreakMoment moment : {BreakMoment::KeyWhenBlocked, BreakMoment::WhenBlocked}) {
    RunOptions options;
    options.terminalSignals = true;
    options.breakAt = moment;
    const RunResult r = run("kivdlk", {"BULL.ANS"}, options);
    EXPECT_EQ(r.status, 255);
    // The terminal's echo is not in step with the run's own output, so ^C may land before or after
    // dots still on their way. The pattern therefore allows a run of dots on either side, or none.
    EXPECT_TRUE(
        std::regex_match(squeezedDots(r.console), std::regex("CALCULATING\\.?\\^C\\.?\r\n")))
        << r.console.substr(r.console.size() > 40 ? r.console.size() - 40 : 0);
    // The first and the last ^C are the same one, so the break was echoed once and not by both the
    // terminal and the run.
    EXPECT_EQ(r.console.find("^C"), r.console.rfind("^C"));
  }
}

TEST_F(Programs, ABreakBeforeStartEndsTheRunAtItsFirstFileRead) {
  writeFile(dir.file("USERS.DAT"), userFile({{"U", 0, 1}}));
  RunOptions options;
  // The signal is pending from the start, so the run stops before CALCULATING is shown, although
  // the board and its user file are in order.
  options.breakAt = BreakMoment::BeforeStart;
  const RunResult r = run("kivdlk", {"BULL.ANS"}, options);
  EXPECT_EQ(r.console, "^C\r\n");
  EXPECT_EQ(r.status, 255);
}

// With no config to open, the run fails before it reaches the read at which a pending break would
// end it. It still reports the error, and the break then turns the status from 1 into 255.
TEST_F(Programs, ABreakAfterAFailureLetsTheRunEndThenGives255) {
  std::remove(dir.file("KIV.CFG").c_str());
  RunOptions options;
  options.breakAt = BreakMoment::BeforeStart;
  const RunResult r = run("kivdlk", {"BULL.ANS"}, options);
  EXPECT_EQ(r.console, "^C\r\n");
  EXPECT_EQ(r.err, "kivdlk: KIV.CFG: No such file or directory" + kBoardHint + "\n");
  EXPECT_EQ(r.status, 255);
}

TEST_F(Programs, ABreakEndsARunBlockedOnItsBulletin) {
  writeFile(dir.file("USERS.DAT"), userFile({{"U", 0, 1}}));
  // Far more than a pipe holds, so the run blocks on a standard output nobody reads.
  writeFile(dir.file("KIVDLK1.ANS"), std::string(1 << 20, 'h'));
  // Opening a FIFO to write waits until someone opens it to read, and nobody does, so this run
  // blocks in the open itself and not in a write.
  ASSERT_EQ(mkfifo(dir.file("FIFO.ANS").c_str(), 0644), 0);
  const std::string listing = "CALCULATING.\r\n\r\n" + listingLine(1, "U", "  1");
  // The empty name sends the bulletin to standard output.
  for (const char* bulletin : {"", "FIFO.ANS"}) {
    // Where a break cannot cut short a waiting open, the FIFO case would not end as expected, so
    // only the standard output case runs.
    if (*bulletin != '\0' && kBreakIsDeferredInOpen) continue;
    RunOptions options;
    options.breakAt = BreakMoment::WhenBlocked;
    const RunResult r = run("kivdlk", {bulletin, "1"}, options);
    EXPECT_EQ(r.status, 255) << bulletin;
    // The whole listing stands before the echo, so the console is finished before the bulletin is
    // delivered.
    EXPECT_EQ(r.console, listing + "^C\r\n") << bulletin;
    EXPECT_EQ(r.err, "") << bulletin;
  }
  // KIV.CFG and USERS.DAT, the 21 templates and the FIFO.
  EXPECT_EQ(dir.names().size(), 2u + 21u + 1u);  // no temporary file
}

// This board has no USERS.DAT, so a status of 0 also shows that both options answer without
// reading the users. The stray argument 7 does no harm.
TEST_F(Programs, HelpAndVersionGoToStandardOutput) {
  const RunResult help = run("kivrat", {"--help", "7"});
  EXPECT_EQ(help.status, 0);
  // The usage line is 45 bytes long with its LF; comparing just those leaves the rest of the help
  // free to change.
  EXPECT_EQ(help.out.substr(0, 45), "Usage: kivrat [OPTION]... [BULLETIN [COUNT]]\n");
  EXPECT_NE(help.out.find("  -C, --directory=DIR"), std::string::npos);
  EXPECT_EQ(help.out.back(), '\n');
  EXPECT_NE(help.out.find("KIVRAT2.ANS"), std::string::npos);
  EXPECT_EQ(help.console, "");
  const RunResult version = run("kivcall", {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "kivcall (kiv) 1.0.0\n");
  // The config and the 21 templates.
  EXPECT_EQ(dir.names().size(), 1u + 21u);  // no bulletin was written
}

// Builds its board by hand, as the fixture's upper-case names would be found without any search.
// It needs a file system that tells case apart, since it later puts KIV.cfg beside kiv.cfg.
TEST(LowerCaseBoard, FilesAreFoundWhateverTheCaseOfTheirNames) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("data").c_str(), 0755), 0);
  writeFile(dir.file("kiv.cfg"), "data/\r\n");
  writeFile(dir.file("data/users.dat"), userFile({{"ANN", 0, 5}}));
  // Excludes a name that no user has, so ANN must still be ranked.
  writeFile(dir.file("kivexcl.txt"), "nobody\r\n");
  writeFile(dir.file("kivdlk1.ans"), "head\r\n");
  writeFile(dir.file("Kivdlk2.Ans"), "! @  \r\n");
  writeFile(dir.file("kivdlk3.ans"), "foot\r\n");
  // The fourth template is the line for a rank without a user; with one user and two ranks it
  // supplies "2 free".
  writeFile(dir.file("kivDLK4.ans"), "! free\r\n");
  RunOptions options;
  options.args = {"BULL.ANS", "2"};
  const RunResult r = runProgram("kivdlk", dir.path, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir.file("BULL.ANS")), "head\r\n1 ANN\r\n2 free\r\nfoot\r\n" + kSignature);

  // A bulletin name is checked against the templates without regard to case too, otherwise the run
  // would overwrite its own header.
  options.args = {"kivdlk1.ans"};
  EXPECT_EQ(runProgram("kivdlk", dir.path, options).err,
            "kivdlk: kivdlk1.ans: names one of the board's templates; refused\n");

  // Two names that differ only in case leave the file unknown, and say so.
  writeFile(dir.file("KIV.cfg"), "data/\r\n");
  // All three clashes exist at once from here on. Each run stops at the first it meets, and
  // removing that one uncovers the next: the config, then the user file, then the templates.
  writeFile(dir.file("data/Users.Dat"), "");
  writeFile(dir.file("kivdlk3.ANS"), "");
  options.args = {"BULL.ANS"};
  const RunResult twice = runProgram("kivdlk", dir.path, options);
  EXPECT_EQ(twice.status, 1);
  // The message gives the name the program looked for, then the matches with capitals first.
  EXPECT_EQ(twice.err,
            "kivdlk: KIV.CFG: several files match it when case is ignored: KIV.cfg, kiv.cfg\n");
  std::remove(dir.file("KIV.cfg").c_str());
  EXPECT_EQ(runProgram("kivdlk", dir.path, options).err,
            "kivdlk: data/USERS.DAT: several files match it when case is ignored: "
            "data/Users.Dat, data/users.dat\n");
  std::remove(dir.file("data/Users.Dat").c_str());
  EXPECT_EQ(runProgram("kivdlk", dir.path, options).err,
            "kivdlk: KIVDLK3.ANS: several files match it when case is ignored: "
            "kivdlk3.ANS, kivdlk3.ans\n");
}

// The sample boards as shipped: every program runs on them without a word on
// standard error, and every ranked line keeps its value and its colour reset.
TEST(SampleBoards, EveryProgramRunsOnBothBoards) {
  const std::string longName = "LORD OF THE EIGHT BIT SCROLLING TEXT";
  // The offsets used for kivdlk further down count on these 36 bytes.
  ASSERT_EQ(longName.size(), 36u);
  // The ranks that a user fills in each program's bulletin; the rest show the filler.
  const std::map<std::string_view, int> filledRanks = {
      {"kivpcr", 8}, {"kivrat", 3},  {"kivdlk", 7},   {"kivulk", 10},
      {"kivpst", 8}, {"kivcal", 10}, {"kivcall", 10},
  };
  for (const char* board : {"board", "board-ascii"}) {
    TempDir dir;
    std::filesystem::copy(std::string(KIV_SOURCE_DIR) + "/examples/" + board, dir.path,
                          std::filesystem::copy_options::recursive);
    for (const MetricSpec* spec : kCatalogue) {
      const std::string program(spec->program);
      const std::string what = std::string(board) + " " + program;
      // Makes a program missing from the table fail here with its name, before at() would throw
      // below.
      ASSERT_EQ(filledRanks.count(spec->program), 1u) << what;
      RunOptions options;
      options.args = {"BULL.ANS"};
      const RunResult r = runProgram(program, dir.path, options);
      EXPECT_EQ(r.status, 0) << what;
      EXPECT_EQ(r.err, "") << what;
      const std::string bulletin = readFile(dir.file("BULL.ANS"));
      const std::string header = readFile(dir.file(std::string(spec->stem) + "1.ANS"));
      const std::string footer = readFile(dir.file(std::string(spec->stem) + "3.ANS")) + kSignature;
      // Keeps the subtractions below from wrapping round, as the sizes are unsigned, and demands
      // at least something between header and footer.
      ASSERT_GT(bulletin.size(), header.size() + footer.size()) << what;
      EXPECT_EQ(bulletin.substr(0, header.size()), header) << what;
      EXPECT_EQ(bulletin.substr(bulletin.size() - footer.size()), footer) << what;
      const std::string ranked =
          bulletin.substr(header.size(), bulletin.size() - header.size() - footer.size());
      int lines = 0;
      int filled = 0;
      // Each pass takes the text up to the next CR LF and goes on 2 bytes after it. Text without a
      // line end at the close would not be counted, and the check for 10 lines would show it.
      for (std::size_t at = 0, end; (end = ranked.find("\r\n", at)) != std::string::npos;
           at = end + 2) {
        const std::string line = ranked.substr(at, end - at);
        ++lines;
        // The sample boards' filler line holds the words "still free", so a line without them
        // belongs to a user.
        if (line.find("still free") == std::string::npos) ++filled;
        EXPECT_EQ(line.substr(line.size() - 4), "\x1b[0m") << what << ": " << line;
      }
      EXPECT_EQ(lines, 10) << what;
      EXPECT_EQ(filled, filledRanks.at(spec->program)) << what;
      if (program == "kivdlk") {
        // The name fills the room exactly: three carried dots, then the value.
        const std::size_t at = bulletin.find(longName + "\x1b[0;34m");
        ASSERT_NE(at, std::string::npos) << what;
        // Skips the 36 bytes of the name, the 7 of the colour sequence and the 3 dots. The 15
        // compared are a blank, another 7-byte colour sequence and the 7 bytes of " 150000".
        EXPECT_EQ(bulletin.substr(at + 36 + 7 + 3, 15), " \x1b[1;32m 150000") << what;
      }
    }
  }
}

// The sample boards' lists of this month and last month, kept by kiv over a
// month's roll-over, each with templates of its own.
TEST(SampleBoards, TheMonthlyListsOfBothBoards) {
  // Both arrays share one index, in which even places are this month's lists and odd places last
  // month's. The checks below use that parity, so a new list must keep the order.
  const char* const lists[] = {"ulmonth", "ullast", "dlmonth", "dllast", "clmonth", "cllast"};
  const char* const stems[] = {"ULMONTH", "ULLAST", "DLMONTH", "DLLAST", "CLMONTH", "CLLAST"};
  for (const char* board : {"board", "board-ascii"}) {
    TempDir dir;
    std::filesystem::copy(std::string(KIV_SOURCE_DIR) + "/examples/" + board, dir.path,
                          std::filesystem::copy_options::recursive);
    // The jobs write into bull/, so it has to exist before the first run.
    std::filesystem::create_directory(dir.file("bull"));
    RunOptions options;
    // The first run records where each count stands on January 1; later growth is measured against
    // it. It must come before the users' counts are raised, or the increase would be part of the
    // starting point.
    options.args = {"-q", "--date=2025-01-01"};
    RunResult r = runProgram("kiv", dir.path, options);
    ASSERT_EQ(r.status, 0) << board << ": " << r.err;
    EXPECT_EQ(r.err,
              "kiv: KIVHIST.DAT: the month's history starts today; this month counts from now\n");
    // Every user uploads, downloads and calls during January.
    std::string users = readFile(dir.file("USERS.DAT"));
    // Starts after the two records that are not ranked, and the bound stops it before a partial
    // record at the end.
    for (std::size_t at = 2 * kRecordSize; at + kRecordSize <= users.size(); at += kRecordSize) {
      for (std::size_t field : {kUploadKbOffset, kDownloadKbOffset, kCallsOffset}) {
        // The second byte of a count is worth 256. Nothing is carried into the next byte, so the
        // sample counts must not have 0xFF there.
        users[at + field + 1] = static_cast<char>(users[at + field + 1] + 1);  // 256 more
      }
    }
    writeFile(dir.file("USERS.DAT"), users);
    // The counts rise only once, before January 20. That run shows the growth under this month; by
    // February 1 it has moved to last month and the new month is still empty.
    for (const char* date : {"--date=2025-01-20", "--date=2025-02-01"}) {
      options.args = {"-q", date};
      r = runProgram("kiv", dir.path, options);
      ASSERT_EQ(r.status, 0) << board << " " << date << ": " << r.err;
      EXPECT_EQ(r.err, "") << board << " " << date;
      const bool january = std::string(date).ends_with("01-20");
      for (int l = 0; l < 6; ++l) {
        const std::string what = std::string(board) + " " + date + " " + lists[l];
        const std::string bulletin = readFile(dir.file(std::string("bull/") + lists[l] + ".ans"));
        // The board's month templates name the month their list counts.
        std::string header = readFile(dir.file(std::string(stems[l]) + "1.ANS"));
        const bool thisMonth = l % 2 == 0;
        // Each text is padded to 14 columns, the width the placeholder asks for: "January 2025"
        // has 12 characters and gets two blanks, "December 2024" has 13 and gets one.
        const std::string shownMonth = january ? (thisMonth ? "January 2025  " : "December 2024 ")
                                               : (thisMonth ? "February 2025 " : "January 2025  ");
        if (const std::size_t at = header.find("{PERIOD,14}"); at != std::string::npos) {
          // The 11 bytes of the placeholder give way to 14, so the expected header grows by 3.
          header.replace(at, 11, shownMonth);
        } else {
          // Only board-ascii may have headers without the placeholder; on the other board a
          // missing one fails.
          EXPECT_EQ(std::string(board), "board-ascii") << what;
        }
        EXPECT_EQ(bulletin.substr(0, header.size()), header) << what;
        EXPECT_NE(header.find(l % 2 == 0 ? "T H I S   M O N T H" : "L A S T   M O N T H"),
                  std::string::npos)
            << what;
        // This month ranks January's users until February; last month from then on.
        const bool ranked = january == (l % 2 == 0);
        // A ranked list must have a user on every line, since a single "still free" counts as
        // unranked. An unranked list needs just one such line to pass.
        EXPECT_EQ(bulletin.find("still free") == std::string::npos, ranked) << what;
      }
    }
  }
}

}  // namespace
}  // namespace kiv::test
