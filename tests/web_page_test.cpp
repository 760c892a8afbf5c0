// The bulletins as web pages, end to end: --format=html and kiv's jobs of
// format=html write the page of the very bulletin the run composes, with a
// table of the ranks that the run's ranking fills and the title that
// title= gives, replace it as they replace a bulletin, and fail alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/text_output.h"
#include "core/user_record.h"
#include "render/html_page.h"
#include "render/terminal.h"
#include "tests/end_to_end.h"
#include "tests/io_fixture.h"
#include "tests/small_board.h"
#include "tools/user_file_builder.h"

namespace kiv::test {
namespace {

// The page that the terminal and the page writer make of `bulletin`.
std::string pageOf(const std::string& bulletin, const PageText& text) {
  Made<Terminal> terminal;
  startTerminal(*terminal);
  feedTerminal(*terminal, bulletin);
  return writtenText([&](IoState& io, TextOut& out) { writePage(io, *terminal, text, out); });
}

// The board's ranking of download kilobytes as a page's table holds it:
// the ranks that a user fills.
constexpr PageRow kRanks[] = {{1, "<B&O \"Q\">", "20"}, {2, "ANN", "10"}, {3, "\xc9\xcd\xbb", "5"}};
constexpr std::string_view kCaption = "Top users by download kilobytes";

// The text of a page of the board's all-time list of downloads.
PageText allTime(std::string_view title, TitleBytes bytes = TitleBytes::System) {
  return PageText{title, bytes, kCaption, kRanks, 3};
}

class WebPage : public SmallBoard {
 protected:
  WebPage()
      : SmallBoard("\x1b[1;37m! \x1b[0;36m@" + std::string(20, ' ') + "\x1b[1;32m #\x1b[0m\r\n") {}
  void SetUp() override {
    SmallBoard::SetUp();
    writeFile(dir.file("USERS.DAT"),
              userFile({{"ANN", 0, 10}, {"<B&O \"Q\">", 0, 20}, {"\xc9\xcd\xbb", 0, 5}}));
    writeFile(dir.file("KIVDLK1.ANS"), "\x1b[2J\x1b[1;33m  T O P\x1b[0m\r\n");
  }
  RunResult run(const std::string& program, std::vector<std::string> args,
                RunOptions options = {}) {
    options.args = std::move(args);
    return runProgram(program, dir.path, options);
  }
  std::string file(const std::string& name) { return readFile(dir.file(name)); }
};

TEST_F(WebPage, KivdlkWritesThePageOfItsBulletin) {
  const RunResult bulletin = run("kivdlk", {"BULL.ANS", "4"});
  ASSERT_EQ(bulletin.status, 0) << bulletin.err;
  const std::string ans = file("BULL.ANS");
  const RunResult r = run("kivdlk", {"--format=html", "TOP.HTML", "4"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.console, bulletin.console);
  EXPECT_EQ(r.out, "");
  const std::string page = file("TOP.HTML");
  EXPECT_EQ(page, pageOf(ans, allTime("TOP.HTML")));
  EXPECT_NE(page.find("<title>TOP.HTML</title>"), std::string::npos);
  EXPECT_NE(page.find("&lt;B&amp;O &quot;Q&quot;&gt;"), std::string::npos);
  EXPECT_NE(page.find("\u2554\u2550\u2557"), std::string::npos);
  // On standard output the page is titled with the program's name.
  for (const char* path : {"-", ""}) {
    const RunResult out = run("kivdlk", {"-q", "--format", "HTML", path, "4"});
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.out, pageOf(ans, allTime("kivdlk"))) << path;
  }
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{"BULL.ANS", "KIV.CFG", "KIVDLK1.ANS", "KIVDLK2.ANS",
                                      "KIVDLK3.ANS", "TOP.HTML", "USERS.DAT"}));
}

// title= names the page, the file keeps its name. A command line's title is
// the system's text, UTF-8 where it is that; a job line's is the board's,
// code page 437 throughout, as all of KIV.CFG is.
TEST_F(WebPage, TheTitleIsTheJobsOption) {
  ASSERT_EQ(run("kivdlk", {"-q", "BULL.ANS", "4"}).status, 0);
  const std::string ans = file("BULL.ANS");
  const std::string title = "<Top> & \"ten\" Caf\x82 \xC3\x9C";
  RunResult r = run("kivdlk", {"-q", "--title", title, "--format=html", "TOP.HTML", "4"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string page = file("TOP.HTML");
  EXPECT_EQ(page, pageOf(ans, allTime(title)));
  EXPECT_NE(page.find("<title>&lt;Top&gt; &amp; &quot;ten&quot; Caf\u00E9 \u00DC</title>"),
            std::string::npos);

  // A quoted word holds blanks, an unquoted one quotes.
  const std::string board = "<Top> & Caf\x82 \xC3\x9C";
  writeFile(dir.file("KIV.CFG"), "\r\nkivdlk cfg.html 4 format=html \"title=" + board +
                                     "\"\r\nkivdlk cfg.htm 4 title=<Top>&\"ten\" format=html\r\n");
  r = run("kiv", {"-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(file("cfg.html"), pageOf(ans, allTime(board, TitleBytes::CodePage437)));
  EXPECT_NE(file("cfg.html").find("<title>&lt;Top&gt; &amp; Caf\u00E9 \u251C\u00A3</title>"),
            std::string::npos);
  EXPECT_NE(file("cfg.htm").find("<title>&lt;Top&gt;&amp;&quot;ten&quot;</title>"),
            std::string::npos);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"BULL.ANS", "KIV.CFG", "KIVDLK1.ANS",
                                                   "KIVDLK2.ANS", "KIVDLK3.ANS", "TOP.HTML",
                                                   "USERS.DAT", "cfg.htm", "cfg.html"}));
}

// The table's values are those the bulletin shows: kivcall's in three
// columns, named after what they count.
TEST_F(WebPage, TheTablesValuesAreTheBulletins) {
  writeFile(dir.file("USERS.DAT"), userFile({{"ANN", 0, 0, 1500}, {"BO", 0, 0, 7}}));
  writeFile(dir.file("KIVCALL1.ANS"), "calls\r\n");
  writeFile(dir.file("KIVCALL2.ANS"), "@                    #\r\n");
  writeFile(dir.file("KIVCALL3.ANS"), "");
  const RunResult r = run("kivcall", {"-q", "--format=html", "CALLS.HTML", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = file("CALLS.HTML");
  EXPECT_NE(page.find(">ANN                   1k</span>"), std::string::npos);
  EXPECT_NE(page.find("<caption>Top users by calls</caption>"), std::string::npos);
  EXPECT_NE(page.find("<tbody>\n"
                      "<tr><td>1</td><td>ANN</td><td>1k</td></tr>\n"
                      "<tr><td>2</td><td>BO</td><td>7</td></tr>\n"
                      "</tbody>"),
            std::string::npos);
}

TEST_F(WebPage, AFailedRunKeepsTheOldPage) {
  const std::vector<std::string> board = dir.names();
  writeFile(dir.file("TOP.HTML"), kEarlier);
  struct Case {
    const char* missing;
    std::vector<std::string> args;
    std::string diagnostic;
  } cases[] = {
      {"KIVDLK3.ANS",
       {"--format=html", "TOP.HTML"},
       "kivdlk: KIVDLK3.ANS: No such file or directory"},
      {"USERS.DAT", {"--format=html", "TOP.HTML"}, "kivdlk: USERS.DAT: No such file or directory"},
  };
  for (const Case& k : cases) {
    const std::string kept = file(k.missing);
    std::remove(dir.file(k.missing).c_str());
    const RunResult r = run("kivdlk", k.args);
    EXPECT_EQ(r.status, 1) << k.missing;
    EXPECT_EQ(r.err, k.diagnostic + "\n");
    EXPECT_EQ(file("TOP.HTML"), kEarlier) << k.missing;
    writeFile(dir.file(k.missing), kept);
    EXPECT_EQ(dir.names().size(), board.size() + 1) << k.missing;
  }
}

TEST_F(WebPage, APageThatNamesABoardFileIsRefused) {
  const struct {
    const char* path;
    const char* reason;
  } cases[] = {
      {"KIVDLK1.ANS", "names one of the board's templates"},
      {"kivdlk4.ans", "names one of the board's templates"},
      {"users.dat", "names the board's user file"},
      {"./KIV.CFG", "names the board's KIV.CFG"},
  };
  for (const auto& k : cases) {
    const std::vector<std::string> before = dir.names();
    const std::string config = file("KIV.CFG");
    const std::string header = file("KIVDLK1.ANS");
    const RunResult r = run("kivdlk", {"--format=html", k.path});
    EXPECT_EQ(r.status, 1) << k.path;
    EXPECT_EQ(r.err, "kivdlk: " + std::string(k.path) + ": " + k.reason + "; refused\n");
    EXPECT_EQ(dir.names(), before) << k.path;
    EXPECT_EQ(file("KIV.CFG"), config);
    EXPECT_EQ(file("KIVDLK1.ANS"), header);
  }
}

// A page holds 4000 rows: a bulletin that needs more is refused whole, and
// its old page stays, written in place or not; the diagnostic names the
// page, never the directory it was composed in.
// A page in a file named as a bulletin, or a bulletin named as a page, is
// written as its format says, with one line that says the two disagree; a
// check says so too.
TEST_F(WebPage, ANameThatSaysTheOtherFormatIsWarnedOf) {
  const RunResult page = run("kivdlk", {"-q", "--format=html", "TOP.ANS", "2"});
  EXPECT_EQ(page.status, 0);
  EXPECT_EQ(page.err,
            "kivdlk: TOP.ANS: warning: a web page (format=html) in a file named as a bulletin\n");
  EXPECT_EQ(readFile(dir.file("TOP.ANS")).substr(0, 15), "<!DOCTYPE html>");
  writeFile(dir.file("KIV.CFG"), "\r\nkivdlk top.html 2\r\nkivdlk top.htm 2 format=html\r\n");
  const std::string warned =
      "kiv: KIV.CFG: line 2: top.html: warning: a bulletin (format=ans) in a file named as a web "
      "page\n";
  for (const char* option : {"-q", "--check"}) {
    const RunResult listed = run("kiv", {"-q", option});
    EXPECT_EQ(listed.status, 0) << option;
    EXPECT_EQ(listed.err, warned) << option;
  }
}

// Each format's names: a bulletin may be named as text, as boards have long
// named them; any other name of another format's is warned of.
TEST_F(WebPage, EachFormatsNamesAreItsOwn) {
  struct Case {
    const char* format;
    const char* path;
    const char* warning;  // empty: none
  } cases[] = {
      {"ans", "top.txt", ""},
      {"ans", "top.asc", ""},
      {"ans", "top.json", "a bulletin (format=ans) in a file named as JSON data"},
      {"html", "top.txt", "a web page (format=html) in a file named as plain text"},
      {"txt", "TOP.TXT", ""},
      {"txt", "top.html", "plain text (format=txt) in a file named as a web page"},
      {"txt", "top.ans", "plain text (format=txt) in a file named as a bulletin"},
      {"json", "top.JSON", ""},
      {"json", "top.asc", "JSON data (format=json) in a file named as a bulletin"},
      {"json", "top.txt", "JSON data (format=json) in a file named as plain text"},
  };
  for (const Case& k : cases) {
    const RunResult r = run("kivdlk", {"-q", std::string("--format=") + k.format, k.path, "2"});
    EXPECT_EQ(r.status, 0) << k.format << " " << k.path;
    EXPECT_EQ(r.err, *k.warning == '\0'
                         ? std::string()
                         : "kivdlk: " + std::string(k.path) + ": warning: " + k.warning + "\n")
        << k.format << " " << k.path;
    std::remove(dir.file(k.path).c_str());
  }
}

TEST_F(WebPage, APageTooLongIsRefused) {
  // The header's last row, the footer's and the signature's: the last three rows.
  writeFile(dir.file("KIVDLK1.ANS"), std::string(kPageRows - 3, '\n') + "last row\r\n");
  ASSERT_EQ(run("kivdlk", {"--format=html", "FULL.HTML", "0"}).status, 0);
  const std::string full = file("FULL.HTML");
  EXPECT_NE(full.find(">last row</span>"), std::string::npos);
  writeFile(dir.file("KIVDLK1.ANS"), std::string(kPageRows - 2, '\n') + "one row more\r\n");
  writeFile(dir.file("TOP.HTML"), kEarlier);
  ASSERT_EQ(link(dir.file("TOP.HTML").c_str(), dir.file("LINKED.HTML").c_str()), 0);
  for (const char* path : {"FULL.HTML", "TOP.HTML"}) {
    const std::string before = file(path);
    const RunResult r = run("kivdlk", {"--format=html", path, "0"});
    EXPECT_EQ(r.status, 1) << path;
    EXPECT_EQ(r.err,
              "kivdlk: " + std::string(path) + ": too long for a page (more than 4000 rows)\n");
    EXPECT_EQ(file(path), before);
  }
  EXPECT_EQ(file("LINKED.HTML"), kEarlier);
  // As a bulletin it is no page, and has no such limit.
  EXPECT_EQ(run("kivdlk", {"-q", "TOP.HTML", "0"}).status, 0);
  EXPECT_EQ(file("LINKED.HTML").substr(kPageRows - 2), "one row more\r\nfooter\r\n" + kSignature);
}

// kiv: a job of format=html beside a plain one, all-time and for a month,
// each page the page of the bulletin its plain twin writes; a page too long
// fails its job alone.
TEST_F(WebPage, KivWritesPagesBesideBulletins) {
  ASSERT_EQ(mkdir(dir.file("bull").c_str(), 0755), 0);
  writeFile(dir.file("KIV.CFG"),
            "\r\n"
            "kivdlk bull/dl.ans 4\r\n"
            "kivdlk bull/dl.html 4 format=html\r\n"
            "kivdlk bull/month.ans period=month\r\n"
            "kivdlk bull/month.html FORMAT=Html period=month\r\n");
  RunResult r = run("kiv", {"-q", "--date=2025-01-01"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string users = file("USERS.DAT");
  users[2 * kRecordSize + kDownloadKbOffset] = 99;
  writeFile(dir.file("USERS.DAT"), users);
  r = run("kiv", {"--date=2025-01-20"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.console.find("\r\nkivdlk > bull/dl.html\r\n"), std::string::npos);
  const PageRow allRanks[] = {{1, "ANN", "99"}, {2, "<B&O \"Q\">", "20"}, {3, "\xc9\xcd\xbb", "5"}};
  EXPECT_EQ(
      file("bull/dl.html"),
      pageOf(file("bull/dl.ans"), PageText{"dl.html", TitleBytes::System, kCaption, allRanks, 3}));
  const std::string month = file("bull/month.ans");
  EXPECT_NE(month.find("ANN"), std::string::npos);
  EXPECT_EQ(month.find("<B&O"), std::string::npos);
  const PageRow monthRanks[] = {{1, "ANN", "89"}};
  EXPECT_EQ(file("bull/month.html"),
            pageOf(month, PageText{"month.html", TitleBytes::System,
                                   "Top users by download kilobytes, this month", monthRanks, 1}));

  writeFile(dir.file("KIVDLK1.ANS"), std::string(kPageRows, '\n'));
  writeFile(dir.file("bull/dl.html"), kEarlier);
  r = run("kiv", {"-q", "--date=2025-01-21"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kiv: KIV.CFG: line 3: bull/dl.html: too long for a page (more than 4000 rows)\n"
            "kiv: KIV.CFG: line 5: bull/month.html: too long for a page (more than 4000 rows)\n");
  EXPECT_EQ(file("bull/dl.html"), kEarlier);
  EXPECT_EQ(file("bull/dl.ans").substr(0, kPageRows), std::string(kPageRows, '\n'));
  EXPECT_EQ(TempDir::namesIn(dir.file("bull")),
            (std::vector<std::string>{"dl.ans", "dl.html", "month.ans", "month.html"}));
}

}  // namespace
}  // namespace kiv::test
