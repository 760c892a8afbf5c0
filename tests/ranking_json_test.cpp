// The ranking as data: its bytes written out in full for a small table, and
// end to end for every program, each output read by a JSON parser of its own
// (Python's) and compared with the console listing of the same run.
#include "bulletin/ranking_json.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/end_to_end.h"
#include "tests/io_fixture.h"
#include "tests/small_board.h"
#include "tools/user_file_builder.h"

namespace kiv::test {
namespace {

// Returns the text that writeRankingJson puts out for these facts and this table without running a
// program, so that the test can compare it byte for byte.
std::string jsonOf(const RankingFacts& facts, const RankTable& table) {
  return writtenText([&](IoState& io, TextOut& out) { writeRankingJson(io, facts, table, out); });
}

TEST(RankingJson, HasItsBytes) {
  auto table = std::make_unique<RankTable>();
  table->rankCount = 4;
  clear(*table);
  offer(*table, RankEntry{makeText<kNameCapacity>("ANN \"A\" \\ LEE"), 1500, 0});
  // The length is given because the name ends in a NUL byte, which a plain C string would lose;
  // all 8 bytes have to come out, the last as an escape. Its value 7 ties with the next entry's,
  // so ranks 2 and 3 also show that ties keep the order of offering.
  offer(*table,
        RankEntry{makeText<kNameCapacity>(std::string_view("\x01\x1b<b>&\x7f\0", 8)), 7, 1});
  // Bytes above 0x7F are code page 437 and come out as unescaped UTF-8: 0x80 as U+00C7, 0xC9 as
  // the box-drawing U+2554.
  offer(*table, RankEntry{makeText<kNameCapacity>("\x80\x9a\xe1\xc9"), 7, 2});
  CalendarDate date;
  // This day is a Sunday, the last of week 53 of 2026, so the week before it is week 52 and lies
  // wholly in the old year.
  ASSERT_TRUE(parseDate("2027-01-03", date));
  // The value stays exact while the shown text follows the format: 1500 becomes "1k", cut and not
  // rounded. Three entries in a table of four ranks give three objects, though rankCount still
  // says 4.
  EXPECT_EQ(jsonOf(RankingFacts{"kivcall", "calls", ValueFormat::ThreeDigit,
                                PeriodChoice{PeriodKind::Week, true}, date},
                   *table),
            "{\n"
            "  \"program\": \"kivcall\",\n"
            "  \"statistic\": \"calls\",\n"
            "  \"period\": {\n"
            "    \"kind\": \"lastweek\",\n"
            "    \"name\": \"week 52 of 2026\",\n"
            "    \"first\": \"2026-12-21\",\n"
            "    \"last\": \"2026-12-27\"\n"
            "  },\n"
            "  \"date\": \"2027-01-03\",\n"
            "  \"rankCount\": 4,\n"
            "  \"ranks\": [\n"
            "    {\"rank\": 1, \"name\": \"ANN \\\"A\\\" \\\\ LEE\", \"value\": 1500, \"shown\": "
            "\"1k\"},\n"
            "    {\"rank\": 2, \"name\": \"\\u0001\\u001b\\u003cb\\u003e\\u0026\\u007f\\u0000\", "
            "\"value\": 7, \"shown\": \"7\"},\n"
            "    {\"rank\": 3, \"name\": \"\u00c7\u00dc\u00df\u2554\", \"value\": 7, \"shown\": "
            "\"7\"}\n"
            "  ]\n"
            "}\n");
  // An all-time list has no period; one that ranks nobody, no ranks.
  clear(*table);
  // Without a period the key is left out altogether, not written as null.
  EXPECT_EQ(
      jsonOf(RankingFacts{"kivdlk", "download kilobytes", ValueFormat::Wide, PeriodChoice{}, date},
             *table),
      "{\n"
      "  \"program\": \"kivdlk\",\n"
      "  \"statistic\": \"download kilobytes\",\n"
      "  \"date\": \"2027-01-03\",\n"
      "  \"rankCount\": 4,\n"
      "  \"ranks\": []\n"
      "}\n");
}

// The common form that parsed() and listed() both reduce their input to, so that the defaulted
// comparison sets number, name and exact value of the two outputs side by side.
struct Rank {
  int rank;
  std::string name;  // UTF-8
  long value;
  bool operator==(const Rank&) const = default;
};

// GoogleTest finds this overload through the argument's namespace and uses it in failure messages,
// where it would otherwise print raw bytes.
void PrintTo(const Rank& rank, std::ostream* os) {
  *os << rank.rank << ". " << rank.name << " " << rank.value;
}

// The entries of shown and ranks run in step: parsed() adds one to each for every rank it reads,
// so an index serves both.
struct Ranking {
  std::string head;  // program, statistic, period, date, rank count
  std::vector<Rank> ranks;
  std::vector<std::string> shown;
};

// The data as Python's JSON parser reads it, strictly UTF-8.
Ranking parsed(const std::string& json) {
  // The script prints one head line and then a line for each rank. Names travel as hex, since
  // their blanks would break the split into fields below. Sorted keys give the period one fixed
  // spelling, and a missing period prints as null. A rank with a key too many or too few fails the
  // assert. The shell gets the script in single quotes, so it must not contain one itself.
  const std::string output = filterThrough(
      "python3 -c '"
      "import json, sys\n"
      "d = json.loads(sys.stdin.buffer.read().decode(\"utf-8\"))\n"
      "p = d.get(\"period\")\n"
      "print(d[\"program\"], \"|\", d[\"statistic\"], \"|\", json.dumps(p, sort_keys=True), \"|\","
      " d[\"date\"], \"|\", d[\"rankCount\"])\n"
      "for r in d[\"ranks\"]:\n"
      "  assert sorted(r) == [\"name\", \"rank\", \"shown\", \"value\"]\n"
      "  print(r[\"rank\"], r[\"name\"].encode(\"utf-8\").hex(), r[\"value\"], r[\"shown\"])\n"
      "'",
      json);
  Ranking ranking;
  std::istringstream lines(output);
  std::getline(lines, ranking.head);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    Rank rank;
    std::string hex;
    std::string shown;
    fields >> rank.rank >> hex >> rank.value >> shown;
    // Two hex digits make one byte: "c387" becomes 0xC3 0x87, the UTF-8 form of U+00C7.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      rank.name += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    ranking.ranks.push_back(rank);
    ranking.shown.push_back(shown);
  }
  return ranking;
}

// The filled ranks of a console listing under a UTF-8 locale, "   3] NAME
// ·····  42" lines, from `from` on, up to the first line that is none.
std::vector<Rank> listed(const std::string& console, std::size_t from = 0) {
  const std::string filler = "\u00b7";
  std::vector<Rank> ranks;
  // The search finds the line of rank 1 and the loop then steps from line to line. If there is no
  // such line the loop does not run and the result is empty.
  for (std::size_t at = console.find("               1] ", from); at != std::string::npos;) {
    const std::size_t end = console.find("\r\n", at);
    const std::string line = console.substr(at, end - at);
    const std::size_t bracket = line.find("] ");
    const std::size_t dots = line.find(filler, bracket);
    // Whatever follows the ranks lacks the margin, the bracket or the dots, and so ends the list.
    if (line.compare(0, 15, std::string(15, ' ')) != 0 || bracket == std::string::npos ||
        dots == std::string::npos) {
      break;
    }
    // A filler dot is two bytes in UTF-8, so the walk goes by its size to reach the first byte
    // behind the last dot, where the number is read.
    std::size_t value = dots;
    while (line.compare(value, filler.size(), filler) == 0) value += filler.size();
    const Rank rank{std::stoi(line.substr(15, bracket - 15)),
                    line.substr(bracket + 2, dots - bracket - 2), std::stol(line.substr(value))};
    // Unfilled ranks are listed with the value 0, while the data leaves them out; dropping them
    // here makes the two comparable.
    if (rank.value > 0) ranks.push_back(rank);
    at = end + 2;
  }
  return ranks;
}

class RankingData : public SmallBoard {
 protected:
  void SetUp() override {
    SmallBoard::SetUp();
    // Ties, a user who is excluded, names with quotes, backslashes and code
    // page 437 letters; calls of four digits for kivcall's "k".
    writeFile(dir.file("USERS.DAT"), userFile({{"ANN \"THE\" LEE", 300, 100, 1200, 30},
                                               {"BO\\BO", 50, 100, 40, 80},
                                               {"SYSOP", 9000, 9000, 9000, 9000},
                                               {"\x80\x81\x82\xe1", 100, 25, 40, 1},
                                               {"NOBODY", 0, 0, 0, 0}}));
    // With 9000 in each field SYSOP would lead the plain counts, so a lost exclusion shows at rank
    // 1. NOBODY has only zeros and gets no rank.
    writeFile(dir.file("KIVEXCL.TXT"), "SYSOP\r\n");
    for (const std::string& program : statisticPrograms()) {
      // The templates are named after the program in capitals: kivdlk gets KIVDLK1.ANS to
      // KIVDLK3.ANS. The first and third are empty, the second holds the line for a rank.
      std::string stem = program;
      for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      writeFile(dir.file(stem + "1.ANS"), "");
      writeFile(dir.file(stem + "2.ANS"), "! @ #\r\n");
      writeFile(dir.file(stem + "3.ANS"), "");
    }
  }
  // The program runs on the board's directory, so a relative bulletin name in args or KIV.CFG
  // lands beside the user file.
  RunResult run(const std::string& program, std::vector<std::string> args) {
    RunOptions options;
    options.args = std::move(args);
    options.locale = "C.UTF-8";  // the console shows the names' letters
    return runProgram(program, dir.path, options);
  }
};

const std::string kAnn = "ANN \"THE\" LEE";
const std::string kBo = "BO\\BO";
const std::string kCe = "\u00c7\u00fc\u00e9\u00df";  // 0x80 0x81 0x82 0xE1

TEST_F(RankingData, EveryProgramsDataIsItsListing) {
  // The lookup with at() throws for a program that has no entry here, so a new statistic program
  // needs its line in this map.
  const std::map<std::string, std::string> statistics = {
      {"kivpcr", "posts per 100 calls"},
      {"kivrat", "upload/download kilobyte ratio"},
      {"kivdlk", "download kilobytes"},
      {"kivulk", "upload kilobytes"},
      {"kivpst", "message posts"},
      {"kivcal", "calls"},
      {"kivcall", "calls"}};
  for (const std::string& program : statisticPrograms()) {
    // Six ranks for four users who count: the unfilled ones are left out.
    const RunResult r = run(program, {"--date=2027-01-03", "--format=json", "-", "6"});
    ASSERT_EQ(r.status, 0) << program << ": " << r.err;
    const Ranking data = parsed(r.out);
    EXPECT_EQ(data.head, program + " | " + statistics.at(program) + " | null | 2027-01-03 | 6");
    // The target "-" sends the data to standard output while the listing goes to the console, so
    // both sides come from one run.
    const std::vector<Rank> ranks = listed(r.console);
    EXPECT_EQ(data.ranks, ranks) << program << "\n" << r.console;
    // Two empty lists would compare equal, so the comparison above counts only if something was
    // ranked.
    EXPECT_FALSE(ranks.empty()) << program;
    for (const Rank& rank : ranks) EXPECT_NE(rank.name, "SYSOP") << program;
    // ANN's 1200 calls are shown as "1k" by kivcall, by whole division, and as "1200" by kivcal.
    // The value itself is exact in both.
    for (std::size_t i = 0; i < data.shown.size(); ++i) {
      const long value = data.ranks[i].value;
      EXPECT_EQ(data.shown[i], program == "kivcall" && value >= 1000
                                   ? std::to_string(value / 1000) + "k"
                                   : std::to_string(value))
          << program;
    }
  }
  // The ties keep the file's order; the ratio is a whole number.
  EXPECT_EQ(parsed(run("kivdlk", {"-q", "--format=json", "-", "6"}).out).ranks,
            (std::vector<Rank>{{1, kAnn, 100}, {2, kBo, 100}, {3, kCe, 25}}));
  // 100/25 gives 4 and 300/100 gives 3; BO's 50/100 is cut to 0, which earns no rank.
  EXPECT_EQ(parsed(run("kivrat", {"-q", "--format=json", "-", "6"}).out).ranks,
            (std::vector<Rank>{{1, kCe, 4}, {2, kAnn, 3}}));
}

// kiv's jobs of a period across a month's roll-over: each list's data names
// its period and is the listing under its job's heading.
TEST_F(RankingData, APeriodsDataAcrossTheMonthsRollOver) {
  writeFile(dir.file("KIV.CFG"),
            "\r\n"
            "kivulk month.json 5 period=month format=json\r\n"
            "kivulk last.json 5 period=lastmonth format=json\r\n"
            "kivulk all.json 5 format=json\r\n");
  // This run on the first of January sets the totals that the month is counted from: 300 for ANN
  // and 50 for BO. It has to come before the user file is replaced, or there would be no gain to
  // rank.
  ASSERT_EQ(run("kiv", {"-q", "--date=2025-01-01"}).status, 0);
  // The new totals of 350 and 250 make gains of 50 and 200. The fourth user stays at 100 and so
  // has no gain, and SYSOP's 900 must stay excluded.
  writeFile(dir.file("USERS.DAT"), userFile({{"ANN \"THE\" LEE", 350, 100, 1200, 30},
                                             {"BO\\BO", 250, 100, 40, 80},
                                             {"SYSOP", 9900, 9000, 9000, 9000},
                                             {"\x80\x81\x82\xe1", 100, 25, 40, 1},
                                             {"NOBODY", 0, 0, 0, 0}}));
  // The user file is the same on both dates, so the date alone moves the gains from the month's
  // list to last month's.
  for (const char* date : {"2025-01-31", "2025-02-01"}) {
    const RunResult r = run("kiv", {std::string("--date=") + date});
    ASSERT_EQ(r.status, 0) << date << ": " << r.err;
    const bool january = std::string(date) == "2025-01-31";
    // The keys stand in the alphabetical order that parsed() prints, not in the order in which the
    // program writes them.
    const std::string month =
        january
            ? R"({"first": "2025-01-01", "kind": "month", "last": "2025-01-31", "name": "January 2025"})"
            : R"({"first": "2025-02-01", "kind": "month", "last": "2025-02-28", "name": "February 2025"})";
    const std::string last =
        january
            ? R"({"first": "2024-12-01", "kind": "lastmonth", "last": "2024-12-31", "name": "December 2024"})"
            : R"({"first": "2025-01-01", "kind": "lastmonth", "last": "2025-01-31", "name": "January 2025"})";
    const std::map<std::string, std::string> heads = {
        {"month.json", "kivulk | upload kilobytes | " + month + " | " + date + " | 5"},
        {"last.json", "kivulk | upload kilobytes | " + last + " | " + date + " | 5"},
        {"all.json", std::string("kivulk | upload kilobytes | null | ") + date + " | 5"}};
    for (const auto& [name, head] : heads) {
      const Ranking data = parsed(readFile(dir.file(name)));
      EXPECT_EQ(data.head, head) << date;
      // One console holds the listings of all three jobs. Starting at the job's own heading keeps
      // listed() from returning the first job's ranks each time.
      const std::size_t heading = r.console.find("kivulk > " + name + "\r\n");
      ASSERT_NE(heading, std::string::npos) << r.console;
      EXPECT_EQ(data.ranks, listed(r.console, heading)) << date << " " << name;
    }
    // January's uploads: BO's 200, ANN's 50; counted this month until
    // February, then as last month's.
    const std::vector<Rank> uploads = {{1, kBo, 200}, {2, kAnn, 50}};
    EXPECT_EQ(parsed(readFile(dir.file("month.json"))).ranks,
              january ? uploads : std::vector<Rank>{})
        << date;
    EXPECT_EQ(parsed(readFile(dir.file("last.json"))).ranks,
              january ? std::vector<Rank>{} : uploads)
        << date;
  }
}

// Text and data are written as a bulletin is: one that comes out as it
// stands is left alone, with its time; a path of the board's files is
// refused; two jobs never write one file; a check writes nothing.
TEST_F(RankingData, TextAndDataAreWrittenAsABulletinIs) {
  writeFile(dir.file("KIV.CFG"),
            "\r\nkivdlk top.json 5 format=json\r\nkivdlk top.txt 5 format=txt encoding=utf-8\r\n");
  ASSERT_EQ(run("kiv", {"-q", "--date=2027-01-03"}).status, 0);
  // A time far in the past, so that a rewrite shows even when both runs fall within one second.
  // The first element is the time of access, the second that of modification.
  const struct timespec past[2] = {{978307200, 0}, {978307200, 0}};
  struct stat before[2];
  const char* const names[] = {"top.json", "top.txt"};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(utimensat(AT_FDCWD, dir.file(names[i]).c_str(), past, 0), 0);
    ASSERT_EQ(stat(dir.file(names[i]).c_str(), &before[i]), 0);
  }
  // The date is pinned to that of the first run because the data carries it; another day would
  // change the bytes.
  ASSERT_EQ(run("kiv", {"-q", "--date=2027-01-03"}).status, 0);
  for (int i = 0; i < 2; ++i) {
    struct stat after;
    ASSERT_EQ(stat(dir.file(names[i]).c_str(), &after), 0);
    // A file made anew and renamed into place would have another inode, even if its time were set
    // back.
    EXPECT_EQ(after.st_ino, before[i].st_ino) << names[i];
    EXPECT_EQ(after.st_mtim.tv_sec, past[1].tv_sec) << names[i];
  }
  // The next day's data differs in its date alone, and is written again.
  ASSERT_EQ(run("kiv", {"-q", "--date=2027-01-04"}).status, 0);
  EXPECT_NE(readFile(dir.file("top.json")).find("\"date\": \"2027-01-04\""), std::string::npos);
  const std::string template2 = readFile(dir.file("KIVDLK2.ANS"));
  for (const char* format : {"--format=txt", "--format=json"}) {
    // The name is typed in small letters while the template's is in capitals, so the refusal has
    // to match without regard to case.
    const RunResult r = run("kivdlk", {"-q", format, "kivdlk2.ans", "5"});
    EXPECT_EQ(r.status, 1) << format;
    EXPECT_EQ(r.err, "kivdlk: kivdlk2.ans: names one of the board's templates; refused\n")
        << format;
    EXPECT_EQ(readFile(dir.file("KIVDLK2.ANS")), template2);
  }
  writeFile(dir.file("KIV.CFG"),
            "\r\nkivdlk top.json 5 format=json\r\nkivulk top.json 5 format=json\r\n");
  EXPECT_EQ(run("kiv", {"-q"}).err,
            "kiv: KIV.CFG: line 3: the bulletin 'top.json' is written by line 2 already\n");
  writeFile(dir.file("KIV.CFG"),
            "\r\nkivdlk new.json 5 format=json\r\nkivdlk new.txt 5 format=txt\r\n");
  const RunResult check = run("kiv", {"--check"});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_NE(check.console.find("a run would write 0 bulletins, 1 text file and 1 data file"),
            std::string::npos)
      << check.console;
  EXPECT_EQ(access(dir.file("new.json").c_str(), F_OK), -1);
  EXPECT_EQ(access(dir.file("new.txt").c_str(), F_OK), -1);
}

}  // namespace
}  // namespace kiv::test
