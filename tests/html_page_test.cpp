// The web page of a bulletin: its exact bytes, its title, its table of the
// ranks, and nothing that a name, a title or a file name holds becoming
// markup.
#include "render/html_page.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/temp_dir.h"
#include "tools/user_file_builder.h"

namespace kiv {
namespace {

// The failure state outlives the helper that wrote the page, so a test can ask afterwards whether
// the run failed and why.
struct Written {
  std::string page;
  std::unique_ptr<IoState> io = std::make_unique<IoState>();
};

// Feeds the bulletin to a new terminal, has writePage turn its grid into a file in a temporary
// directory, and reads that file back while the directory object still lives.
Written writeBulletinPage(std::string_view bulletin, const PageText& text) {
  test::TempDir dir;
  auto terminal = std::make_unique<Terminal>();
  startTerminal(*terminal);
  feedTerminal(*terminal, bulletin);
  auto out = std::make_unique<TextOut>();
  const std::string path = dir.file("PAGE.HTM");
  // The last test looks for this name at the end of the file that a failure names.
  assign(out->name, path);
  Written written;
  // An ASSERT cannot stand here, because it returns without a value and this function returns one.
  EXPECT_TRUE(ok(createOrTruncate(path, out->file)));
  writePage(*written.io, *terminal, text, *out);
  // The output is closed before the file is read, so that the test sees the finished page. It
  // takes the same failure state as writePage.
  closeTextOut(*written.io, *out);
  written.page = test::readFile(path);
  return written;
}

// For tests that need no table rows: the caption stays empty and the row count zero.
Written writeBulletinPage(std::string_view bulletin, std::string_view title) {
  return writeBulletinPage(bulletin, PageText{.title = title});
}

// What lies between two texts of the page.
std::string between(const std::string& page, const std::string& from, const std::string& to) {
  const std::size_t start = page.find(from);
  if (start == std::string::npos) return "(no " + from + ")";
  // The search starts behind the first text, so an earlier copy of the second is not taken. In
  // "<b>x</b>" the start is 0 and the end 4, which leaves 4 - 0 - 3 = 1 character, "x". A missing
  // text comes back by name, so the failed comparison prints it.
  const std::size_t end = page.find(to, start + from.size());
  if (end == std::string::npos) return "(no " + to + ")";
  return page.substr(start + from.size(), end - start - from.size());
}

TEST(HtmlPage, IsThisPageForASmallGrid) {
  const PageRow rows[] = {{1, "BO", "20"}, {2, "ANN", "10"}};
  // Bold 33 becomes f11 (3 + 8), and the blank on blue stays because its background shows. The two
  // plain blanks at the end of the last row are dropped, while the empty row in the middle remains
  // as a bare line end.
  const Written w = writeBulletinPage(
      "\x1b[1;33mHi\x1b[0m <&>\"\r\n"
      "\r\n"
      "\x1b[44m \x1b[0m\xB0\xDB  \r\n",
      PageText{.title = "TOPDL.HTM",
               .caption = "Top users by download kilobytes",
               .rows = rows,
               .rowCount = 2});
  EXPECT_FALSE(failed(*w.io));
  // The whole page is compared, so a change to the style sheet or the markup has to be made here
  // too. HTML parsers skip the line end right after the pre tag, so it adds no row to the picture.
  EXPECT_EQ(w.page,
            "<!DOCTYPE html>\n"
            "<html lang=\"en\">\n"
            "<head>\n"
            "<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width\">\n"
            "<title>TOPDL.HTM</title>\n"
            "<style>\n"
            "body{margin:0;background:#000}\n"
            "pre{display:inline-block;width:80ch;margin:0;padding:1ch;background:#000;color:#aaa;"
            "font-family:\"DejaVu Sans Mono\",\"Liberation Mono\",\"Courier New\",monospace;"
            "font-size:16px;line-height:1}\n"
            ".f0{color:#000}.f1{color:#a00}.f2{color:#0a0}.f3{color:#a50}"
            ".f4{color:#00a}.f5{color:#a0a}.f6{color:#0aa}.f7{color:#aaa}\n"
            ".f8{color:#555}.f9{color:#f55}.f10{color:#5f5}.f11{color:#ff5}"
            ".f12{color:#55f}.f13{color:#f5f}.f14{color:#5ff}.f15{color:#fff}\n"
            ".b0{background:transparent}.b1{background:#a00}"
            ".b2{background:#0a0}.b3{background:#a50}"
            ".b4{background:#00a}.b5{background:#a0a}.b6{background:#0aa}.b7{background:#aaa}\n"
            ".b8{background:#555}.b9{background:#f55}.b10{background:#5f5}.b11{background:#ff5}"
            ".b12{background:#55f}.b13{background:#f5f}.b14{background:#5ff}.b15{background:#fff}\n"
            ".visually-hidden{position:absolute;width:1px;height:1px;margin:-1px;padding:0;"
            "border:0;overflow:hidden;clip:rect(0,0,0,0);clip-path:inset(50%);white-space:nowrap}\n"
            "</style>\n"
            "</head>\n"
            "<body>\n"
            "<table class=\"visually-hidden\">\n"
            "<caption>Top users by download kilobytes</caption>\n"
            "<thead><tr><th scope=\"col\">Rank</th><th scope=\"col\">Name</th>"
            "<th scope=\"col\">Value</th></tr></thead>\n"
            "<tbody>\n"
            "<tr><td>1</td><td>BO</td><td>20</td></tr>\n"
            "<tr><td>2</td><td>ANN</td><td>10</td></tr>\n"
            "</tbody>\n"
            "</table>\n"
            "<pre aria-hidden=\"true\">\n"
            "<span class=\"f11 b0\">Hi</span><span class=\"f7 b0\"> &lt;&amp;&gt;&quot;</span>\n"
            "\n"
            "<span class=\"f7 b4\"> </span><span class=\"f7 b0\">\u2591\u2588</span></pre>\n"
            "</body>\n"
            "</html>\n");
}

TEST(HtmlPage, ShowsEveryGlyphAsItsCharacter) {
  const Written w = writeBulletinPage(
      "\x01\x1b[1;37;41m\x7F\x80\x9A\xC9\xCD\xBB\xE1\xFB\xFE\xFF"
      "\x1b[5;7m~",
      "P");
  // Bold white on red is f15 b1. Blink and reverse then make the two colours, 7 and 1, change
  // places with both bright: f9 b15. Byte FF is a no-break space and is kept as a character.
  EXPECT_EQ(between(w.page, "<pre aria-hidden=\"true\">\n", "</pre>"),
            "<span class=\"f7 b0\">\u263A</span>"
            "<span class=\"f15 b1\">\u2302\u00C7\u00DC\u2554\u2550\u2557\u00DF\u221A\u25A0\u00A0"
            "</span><span class=\"f9 b15\">~</span>");
}

TEST(HtmlPage, EscapesWhatANameHolds) {
  const Written w = writeBulletinPage(
      "\x1b[1;37m<script>alert(1)</script>\x1b[0m \"&amp;\" <img src=x onerror=alert(2)>\r\n",
      "TOPDL.HTM");
  // An entity typed in the bulletin has its ampersand escaped again, so a browser shows the five
  // characters as they were typed.
  EXPECT_EQ(between(w.page, "<pre aria-hidden=\"true\">\n", "</pre>"),
            "<span class=\"f15 b0\">&lt;script&gt;alert(1)&lt;/script&gt;</span>"
            "<span class=\"f7 b0\"> &quot;&amp;amp;&quot; &lt;img src=x onerror=alert(2)&gt;"
            "</span>");
}

// The table holds each rank it is given, its name and value escaped and
// each byte of the board a character of code page 437, as on the grid.
TEST(HtmlPage, TheTableHoldsEachRankEscaped) {
  // The ranks skip from 2 to 4, which shows that the number comes from the row and is not counted
  // while writing.
  const PageRow rows[] = {
      {1, "<script>alert(1)</script>", "1k"},
      {2, "B&O \"Q\"", "20"},
      {4, "\x8E\xC9\xCD\xBB\xFA\xFF", "***"},
  };
  const Written w = writeBulletinPage(
      "x", PageText{.title = "T", .caption = "a <b> & c", .rows = rows, .rowCount = 3});
  EXPECT_EQ(between(w.page, "<caption>", "</caption>"), "a &lt;b&gt; &amp; c");
  EXPECT_EQ(between(w.page, "<tbody>\n", "</tbody>"),
            "<tr><td>1</td><td>&lt;script&gt;alert(1)&lt;/script&gt;</td><td>1k</td></tr>\n"
            "<tr><td>2</td><td>B&amp;O &quot;Q&quot;</td><td>20</td></tr>\n"
            "<tr><td>4</td><td>\u00C4\u2554\u2550\u2557\u00B7\u00A0</td><td>***</td></tr>\n");
  const Written none = writeBulletinPage("x", PageText{.title = "T", .caption = "c"});
  // An empty text here means that the table body is present without rows; a missing body would
  // give the "(no ...)" text.
  EXPECT_EQ(between(none.page, "<tbody>\n", "</tbody>"), "");
}

// A title of the system's text (a file's name, a command line's title) is
// UTF-8 where it is that; a title of the board's text, a job line's, is
// code page 437 throughout. Both are escaped.
TEST(HtmlPage, TitlesThePage) {
  // Literals are cut after \x9C because the b that follows would be read as another hex digit. The
  // nine bytes from C0 to 80 hold an overlong form, a surrogate and a value above 10FFFF, none
  // valid UTF-8, so each byte becomes its own code page 437 character, as do the two of the cut
  // sequence. The same C3 9C stays one letter as System text and becomes two characters as
  // CodePage437.
  struct Case {
    std::string title;
    std::string shown;
    TitleBytes bytes = TitleBytes::System;
  } cases[] = {
      {"topdl.html", "topdl.html"},
      {"<script>alert(1)</script>.html", "&lt;script&gt;alert(1)&lt;/script&gt;.html"},
      {"a&b\"c'd>.htm", "a&amp;b&quot;c'd&gt;.htm"},
      {"\xC3\x9C"
       "bersicht \xE2\x95\x90 \xF0\x9F\x98\x80.html",
       "\xC3\x9C"
       "bersicht \xE2\x95\x90 \xF0\x9F\x98\x80.html"},  // UTF-8 stays
      {"TOP\xB0\xDB.HTM", "TOP\u2591\u2588.HTM"},       // code page 437
      {"\xC0\x80\xED\xA0\x80\xF4\x90\x80\x80",
       "\u2514\u00C7\u03C6\u00E1\u00C7\u2320\u00C9\u00C7\u00C7"},
      {"cut \xE2\x95", "cut \u0393\u00F2"},
      {"tab\there\x7F\x01", "tab\u25CBhere\u2302\u263A"},
      {"", ""},
      {"<Top> & \"ten\" \x84", "&lt;Top&gt; &amp; &quot;ten&quot; \u00E4", TitleBytes::CodePage437},
      {"\xC3\x9C"
       "ber \xB0\xDB",
       "\u251C\u00A3ber \u2591\u2588", TitleBytes::CodePage437},
      {"tab\t\x01\x7F", "tab\u25CB\u263A\u2302", TitleBytes::CodePage437},
  };
  for (const Case& k : cases) {
    const Written w = writeBulletinPage("x", PageText{.title = k.title, .titleBytes = k.bytes});
    EXPECT_EQ(between(w.page, "<title>", "</title>"), k.shown) << k.title;
  }
}

TEST(HtmlPage, TitleIsTheLastComponentOfThePath) {
  EXPECT_EQ(pageTitle("/var/www/bbs/topdl.html"), "topdl.html");
  EXPECT_EQ(pageTitle("topdl.html"), "topdl.html");
  EXPECT_EQ(pageTitle("bull/"), "");
  EXPECT_EQ(pageTitle(""), "");
  // Whether a backslash separates depends on the platform, so the expected title asks the same
  // function.
  EXPECT_EQ(pageTitle("bull\\top.htm"), isPathSeparator('\\') ? "top.htm" : "bull\\top.htm");
}

TEST(HtmlPage, AnEmptyBulletinIsAnEmptyPre) {
  // The line end leaves only a blank row, the reset draws nothing, and byte 1A ends the bulletin
  // before " more".
  const Written w = writeBulletinPage("\r\n\x1b[0m\x1A more", "E");
  EXPECT_EQ(between(w.page, "</table>\n", "</html>"),
            "<pre aria-hidden=\"true\">\n</pre>\n</body>\n");
}

TEST(HtmlPage, ATerminalThatOverflowedFailsTheRunAndWritesNothing) {
  // The line feeds use up the rows of the grid, and the X then has none to go to.
  const Written w = writeBulletinPage(std::string(kPageRows, '\n') + "X", "LONG.HTM");
  // The helper creates the file before writePage runs, so it is there but empty.
  EXPECT_EQ(w.page, "");
  // An ASSERT, since the lines below read the first failure, which means something only once one
  // is noted.
  ASSERT_TRUE(failed(*w.io));
  EXPECT_EQ(view(w.io->first.reason), kPageTooLong);
  // Only the last eight characters are compared, as the path before them is that of the temporary
  // directory.
  EXPECT_EQ(view(w.io->first.file).substr(view(w.io->first.file).size() - 8), "PAGE.HTM");
}

}  // namespace
}  // namespace kiv
