#!/usr/bin/python3
"""The bulletins' web pages, checked in a real browser (headless Chromium).

Usage: page_check.py [--screenshots DIR] PAIRS_DIR...

Each PAIRS_DIR holds pairs NAME.ans (a bulletin as a caller's terminal gets
it) and NAME.html (its web page), each with NAME.console, the console (in
UTF-8) of the run that wrote the page, under a heading "PROGRAM > PATH" as
kiv's console has, PATH's last component NAME.html; and it may hold
names.txt: the names of the users that its bulletins rank, in code page 437,
one a line; then each page must show one of them. Each page:
  - its <pre>'s visible text (innerText) equals, line by line, the grid that
    this script reads from the bulletin by its own reading of the terminal's
    rules (the class Grid);
  - the computed colours of the frame (the page's first visible cell), of the
    first character of the topmost name of names.txt and of the last cell of
    that name's row (the value) are the palette's colours of the SGR that set
    them;
  - the page loads nothing but itself, and runs no script: its elements and
    attributes are only those a page of text needs, and the browser parses no
    script of the page's own;
  - its table holds a caption, the header row Rank, Name and Value, and a row
    for each rank of the console's listing that a user fills (value above 0),
    in its order: the rank, the name that the listing's line shows, and the
    value as the bulletin shows it (kivcall's in three columns: 1k for 1500);
  - a screen reader reads the table and nothing of the art: in the browser's
    accessibility tree the table is there with the caption as its name and
    the rows of its cells, and no text outside it is;
  - the page looks as it did before it held a table: a screenshot of the
    window is, pixel for pixel, that of the same page with the table, its
    style, the viewport's <meta> and aria-hidden taken out;
  - a screenshot of its <pre> is written, as DIR/LABEL-NAME.png, LABEL being
    the last component of PAIRS_DIR (without --screenshots, into a temporary
    directory removed at the end).
First, pages made to fail (a script, a handler, an image, a wrong colour, a
wrong character, a wrong or an unfilled row, a table that shows or that no
screen reader reads, art that one does) must each be caught, so that no
check passes by accident.
Ends with the line "N passed, N failed" and exits 1 on any failure.
"""

import argparse
import json
import os
import re
import shutil
import struct
import sys
import tempfile
import time
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
WIDTH = 80

# The DOS screen's 16 colours, as SGR 30-37 (and 40-47) name them, then bright.
PALETTE = [
    (0, 0, 0), (170, 0, 0), (0, 170, 0), (170, 85, 0),
    (0, 0, 170), (170, 0, 170), (0, 170, 170), (170, 170, 170),
    (85, 85, 85), (255, 85, 85), (85, 255, 85), (255, 255, 85),
    (85, 85, 255), (255, 85, 255), (85, 255, 255), (255, 255, 255),
]

# What the DOS screen shows for the bytes below 0x20 and for 0x7F; the rest of
# code page 437 is Python's own codec.
LOW_GLYPHS = (" \u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640"
              "\u266a\u266b\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191"
              "\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc")


def glyph(byte):
    if byte < 0x20:
        return LOW_GLYPHS[byte]
    if byte == 0x7F:
        return "\u2302"
    return bytes([byte]).decode("cp437")


# ESC [ parameter and intermediate bytes, then a final byte (missing when the
# sequence was cut short); or ESC, intermediates and a final byte.
ESCAPE = re.compile(rb"\x1b(?:\[([\x20-\x3f]*)([\x40-\x7e])?|[\x20-\x2f]*[\x30-\x7e]?)")


class Grid:
    """The page a caller's 80-column terminal shows for a bulletin."""

    def __init__(self, data):
        self.cells = {}  # (row, column): (character, foreground, background)
        self.reached = 0  # rows that hold cells
        self.row = self.column = 0
        self.saved = (0, 0)
        self.fg, self.bg = 7, 0
        self.bright = self.blink = self.reverse = False
        self.read(data.split(b"\x1a", 1)[0])

    def colours(self):
        front, back = (self.bg, self.fg) if self.reverse else (self.fg, self.bg)
        return front + (8 if self.bright else 0), back + (8 if self.blink else 0)

    def put(self, row, column, character):
        self.cells[(row, column)] = (character,) + self.colours()
        self.reached = max(self.reached, row + 1)

    def read(self, data):
        at = 0
        while at < len(data):
            match = ESCAPE.match(data, at)
            if match:
                at = match.end()
                body, final = match.group(1), match.group(2)
                if body is not None and final is not None and re.fullmatch(rb"[0-9;]*", body):
                    numbers = [min(int(p), 65535) if p else 0 for p in body.split(b";")][:16]
                    self.sequence(numbers, chr(final[0]))
                continue
            byte = data[at]
            at += 1
            if byte == 0x0D:
                self.column = 0
            elif byte == 0x0A:
                self.row += 1
            elif byte == 0x09:
                if self.column < WIDTH - 1:
                    self.column = min((self.column // 8 + 1) * 8, WIDTH - 1)
            elif byte == 0x08:
                self.column = max(self.column - 1, 0)
            else:
                if self.column == WIDTH:
                    self.row, self.column = self.row + 1, 0
                self.put(self.row, self.column, glyph(byte))
                self.column += 1

    def sequence(self, numbers, final):
        first = numbers[0]
        steps = max(first, 1)
        if final == "m":
            for n in numbers:
                self.sgr(n)
        elif final == "A":
            self.row = max(self.row - steps, 0)
        elif final == "B":
            self.row += steps
        elif final == "C":
            if self.column < WIDTH - 1:
                self.column = min(self.column + steps, WIDTH - 1)
        elif final == "D":
            self.column = max(self.column - steps, 0)
        elif final in "Hf":
            second = numbers[1] if len(numbers) > 1 else 0
            self.row = max(first, 1) - 1
            self.column = min(max(second, 1), WIDTH) - 1
        elif final == "J" and first == 2:
            for r in range(self.reached):
                for c in range(WIDTH):
                    self.put(r, c, " ")
            self.row = self.column = 0
        elif final == "K":
            span = {0: range(self.column, WIDTH), 1: range(0, min(self.column, WIDTH - 1) + 1),
                    2: range(0, WIDTH)}.get(first, range(0))
            for c in span:
                self.put(self.row, c, " ")
        elif final == "s":
            self.saved = (self.row, self.column)
        elif final == "u":
            self.row, self.column = self.saved

    def sgr(self, n):
        if n == 0:
            self.fg, self.bg = 7, 0
            self.bright = self.blink = self.reverse = False
        elif n in (1, 22):
            self.bright = n == 1
        elif n in (5, 25):
            self.blink = n == 5
        elif n in (7, 27):
            self.reverse = n == 7
        elif 30 <= n <= 37:
            self.fg = n - 30
        elif n == 39:
            self.fg = 7
        elif 40 <= n <= 47:
            self.bg = n - 40
        elif n == 49:
            self.bg = 0

    def cell(self, row, column):
        return self.cells.get((row, column), (" ", 7, 0))

    def shown(self, row):
        """How many cells of the row the page shows: up to its last visible one."""
        for c in range(WIDTH, 0, -1):
            character, _, background = self.cell(row, c - 1)
            if character != " " or background != 0:
                return c
        return 0

    def lines(self):
        rows = [r for r in range(self.reached) if self.shown(r) > 0]
        height = rows[-1] + 1 if rows else 0
        return ["".join(self.cell(r, c)[0] for c in range(self.shown(r))) for r in range(height)]


def chosen_cells(grid, names):
    """(what, row, column) of the frame, and of a name and its value."""
    lines = grid.lines()
    chosen = []
    for r, line in enumerate(lines):
        if line.strip():
            chosen.append(("frame", r, len(line) - len(line.lstrip())))
            break
    found = None
    for r, line in enumerate(lines):
        for name in names:
            c = line.find(name)
            if c >= 0 and (found is None or (r, c) < found[:2]):
                found = (r, c, name)
        if found:
            break
    if names and not found:
        raise CheckFailed("no name of names.txt is on the page")
    if found:
        r, c, _ = found
        chosen.append(("name", r, c))
        chosen.append(("value", r, grid.shown(r) - 1))
    return chosen


class CheckFailed(Exception):
    pass


# The text and colours of cell (row, column) of the <pre>, counted as the
# page's rows and columns.
CELL_STYLE = """
const [row, column] = arguments;
const walker = document.createTreeWalker(document.querySelector("pre"), NodeFilter.SHOW_TEXT);
let r = 0, c = 0;
while (walker.nextNode()) {
  for (const ch of walker.currentNode.data) {
    if (ch === "\\n") { r++; c = 0; continue; }
    if (r === row && c === column) {
      // The background that shows: the nearest one painted.
      let e = walker.currentNode.parentElement;
      const color = getComputedStyle(e).color;
      while (e && getComputedStyle(e).backgroundColor === "rgba(0, 0, 0, 0)") e = e.parentElement;
      return [ch, color, e ? getComputedStyle(e).backgroundColor : "none"];
    }
    c++;
  }
}
return null;
"""

# Every element with its attributes, and the scripts the document holds.
DOCUMENT_PARTS = """
return {
  elements: Array.from(document.querySelectorAll("*"),
                       e => [e.localName, Array.from(e.attributes, a => a.name)]),
  scripts: document.scripts.length,
};
"""

# What a page of text needs, and nothing that can run or fetch.
ALLOWED = {"html": {"lang"}, "head": set(), "meta": {"charset", "name", "content"},
           "title": set(), "style": set(), "body": set(), "pre": {"aria-hidden"},
           "span": {"class"}, "table": {"class"}, "caption": set(), "thead": set(),
           "tbody": set(), "tr": set(), "th": {"scope"}, "td": set()}

# The table as the document holds it: its caption, and each row's cells.
TABLE_TEXT = """
const table = document.querySelector("table");
if (!table) return null;
return {
  caption: table.caption ? table.caption.textContent : null,
  rows: Array.from(table.rows, row => Array.from(row.cells, cell => cell.textContent)),
};
"""

# A listing line of the console: 15 spaces, the rank, "] ", then the name,
# the filler dots and the value.
LISTING_LINE = re.compile(r"^ {15}(\d+)\] (.*?)(\d+)$")
HEADING = re.compile(r"^(\w+) > (.+)$")
FILLER = "\u00b7"  # 0xFA of code page 437, as a console in UTF-8 shows it


def listing(console, page):
    """The program and the lines (rank, text after "] ", value) of the
    ranking under the heading whose path is the page's."""
    program, lines, wanted = None, [], None
    for line in console.split("\n"):
        line = line.rstrip("\r")
        heading = HEADING.match(line)
        if heading:
            wanted = os.path.basename(heading.group(2)) == page
            if wanted:
                program, lines = heading.group(1), []
            continue
        match = LISTING_LINE.match(line)
        if wanted and match:
            lines.append((int(match.group(1)), match.group(2) + match.group(3),
                          int(match.group(3))))
    if program is None:
        raise CheckFailed("the console has no ranking of %s" % page)
    return program, lines


def shown_value(value, program):
    """The value as the bulletin shows it, without its blanks."""
    if program != "kivcall" or value < 1000:
        return str(value)
    return "%dk" % (value // 1000) if value < 100000 else "***"


def table_problems(table, console, page):
    """What the document's table holds that the console's listing does not."""
    if table is None:
        return ["holds no table"]
    problems = []
    if not table["caption"]:
        problems.append("the table has no caption")
    rows = table["rows"]
    if not rows or rows[0] != ["Rank", "Name", "Value"]:
        problems.append("the table's header row is %r" % (rows[:1],))
    body = rows[1:]
    program, lines = listing(console, page)
    filled = [line for line in lines if line[2] > 0]
    ranks = [cells[0] if cells else None for cells in body]
    if ranks != [str(line[0]) for line in filled]:
        problems.append("the table's ranks are %s, the listing's filled ones %s" %
                        (ranks, [line[0] for line in filled]))
        return problems
    for (rank, text, value), cells in zip(filled, body):
        name = cells[1] if len(cells) == 3 else ""
        fill = 25 - len(name) if len(name) < 25 else 1
        line = name + FILLER * fill + str(value).rjust(3)
        if len(cells) != 3 or line != text or cells[2] != shown_value(value, program):
            problems.append("row %d is %r, the listing's %r" % (rank, cells, text))
            break
    return problems


def normal(text):
    """Text as an accessibility tree names it: blanks collapsed and trimmed."""
    return re.sub(r"[ \t\n\r\f]+", " ", text).strip(" ")


def accessibility_problems(tree, table):
    """What a screen reader is not given of the table, or is given besides."""
    nodes = {n["nodeId"]: n for n in tree["nodes"]}
    root = tree["nodes"][0]["nodeId"]
    role = lambda n: n.get("role", {}).get("value")
    name = lambda n: n.get("name", {}).get("value", "")
    tables, outside, rows = [], [], []

    def walk(node_id, in_table):
        node = nodes[node_id]
        shown = not node.get("ignored")
        if shown and role(node) == "table":
            tables.append(name(node))
            in_table = True
        elif shown and role(node) == "row":
            rows.append([])
        elif shown and role(node) in ("cell", "columnheader", "rowheader", "gridcell"):
            rows[-1].append(name(node))
        elif shown and role(node) == "StaticText" and not in_table:
            outside.append(name(node))
        for child in node.get("childIds", []):
            walk(child, in_table)

    walk(root, False)
    problems = []
    if len(tables) != 1:
        return ["a screen reader reads %d tables" % len(tables)]
    if outside:
        problems.append("a screen reader reads %r outside the table" % outside[0][:40])
    want = [[normal(cell) for cell in row] for row in table["rows"]]
    if tables[0] != normal(table["caption"] or "") or rows != want:
        problems.append("a screen reader reads the table %r %r" % (tables[0], rows[:3]))
    return problems


def png_pixels(data):
    """The width, height and unfiltered scanlines of an 8-bit RGB(A) PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise CheckFailed("a screenshot is no PNG")
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    if depth != 8 or colour not in (2, 6):
        raise CheckFailed("a screenshot of depth %d, colour type %d" % (depth, colour))
    step = 3 if colour == 2 else 4
    stride = width * step
    raw = zlib.decompress(idat)
    lines, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride if kind else 0):
            a = line[x - step] if x >= step else 0
            b = previous[x]
            c = previous[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                near = min((abs(p - a), 0, a), (abs(p - b), 1, b), (abs(p - c), 2, c))[2]
                line[x] = (line[x] + near) & 0xFF
        lines.append(bytes(line))
        previous = line
    return width, height, lines


def looks_problems(with_table, without_table):
    """How a screenshot differs from the one of the page without its table."""
    if with_table == without_table:
        return []
    (w1, h1, a), (w2, h2, b) = png_pixels(with_table), png_pixels(without_table)
    if (w1, h1) != (w2, h2):
        return ["a screenshot of %dx%d pixels, %dx%d without the table" % (w1, h1, w2, h2)]
    differing = [y for y in range(h1) if a[y] != b[y]]
    if differing:
        return ["looks other than without its table, from pixel row %d on (%d rows)" %
                (differing[0], len(differing))]
    return []


def rgb(index):
    return "rgb(%d, %d, %d)" % PALETTE[index]


class Browser:
    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="page-check-profile-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        flags = ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + self.profile, "--window-size=1000,1400"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        for flag in flags:
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"performance": "ALL", "devtools": "ALL"})
        options.add_experimental_option("perfLoggingPrefs",
                                        {"enableNetwork": True, "enablePage": False})
        options.add_experimental_option("devToolsEventsToLog", ["Debugger.scriptParsed"])
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        self.driver.set_page_load_timeout(60)
        self.driver.execute_cdp_cmd("Debugger.enable", {})

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)

    def check(self, ans, html, console, names, screenshot, work):
        """Checks one pair; returns the page's row count, raises CheckFailed."""
        with open(ans, "rb") as f:
            grid = Grid(f.read())
        chosen = chosen_cells(grid, names)
        driver = self.driver
        url = "file://" + os.path.abspath(html)
        driver.get_log("performance")
        driver.get_log("devtools")
        driver.get(url)
        problems = []

        requests = []
        for entry in driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                requests.append(message["params"]["request"]["url"])
        fetched = [u for u in requests if u != url]
        if fetched:
            problems.append("requests " + ", ".join(fetched))
        if url not in requests:
            problems.append("the page's own load was not seen")

        # Scripts the driver runs have no URL, the browser's own a chrome: one.
        page_scripts = []
        for entry in driver.get_log("devtools"):
            message = json.loads(entry["message"])
            source = message["params"].get("url") or message["params"].get("embedderName", "")
            if source and not source.startswith(("chrome:", "chrome-untrusted:", "devtools:")):
                page_scripts.append(source)
        if page_scripts:
            problems.append("runs %d script(s) of %s" % (len(page_scripts), page_scripts[0]))
        parts = driver.execute_script(DOCUMENT_PARTS)
        if parts["scripts"]:
            problems.append("holds %d script element(s)" % parts["scripts"])
        for name, attributes in parts["elements"]:
            extra = set(attributes) - ALLOWED.get(name, set())
            if name not in ALLOWED or extra:
                problems.append("holds <%s %s>" % (name, " ".join(sorted(extra))))

        shown = driver.find_element(By.TAG_NAME, "pre").get_attribute("innerText").split("\n")
        expected = grid.lines()
        if shown == [""] and not expected:
            shown = []
        for r in range(max(len(shown), len(expected))):
            a = shown[r] if r < len(shown) else "(no line)"
            b = expected[r] if r < len(expected) else "(no line)"
            if a != b:
                problems.append("line %d shows %r, the terminal %r" % (r + 1, a, b))
                break

        for what, r, c in chosen:
            character, fg, bg = grid.cell(r, c)
            got = driver.execute_script(CELL_STYLE, r, c)
            want = [character, rgb(fg), rgb(bg)]
            if got != want:
                problems.append("the %s at line %d column %d is %s, not %s" %
                                (what, r + 1, c + 1, got, want))

        table = driver.execute_script(TABLE_TEXT)
        problems += table_problems(table, console, os.path.basename(html))
        if table is not None:
            tree = driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})
            problems += accessibility_problems(tree, table)

        pre = driver.find_element(By.TAG_NAME, "pre")
        size = pre.size
        driver.set_window_size(max(1000, int(size["width"]) + 100),
                               max(600, int(size["height"]) + 200))
        pre.screenshot(screenshot)
        width, height = png_size(screenshot)
        if width < WIDTH * 8 or height < len(expected) * 8:
            problems.append("screenshot of %dx%d pixels" % (width, height))
        # The window beside that of the page as it was before its table, all
        # else byte for byte the same.
        window = driver.get_screenshot_as_png()
        with open(html, "rb") as f:
            page = f.read()
        page = re.sub(rb"<table[ >].*?</table>\n?", b"", page, flags=re.S)
        page = re.sub(rb'<meta name="viewport"[^>]*>\n|\.visually-hidden\{[^}]*\}\n', b"", page)
        bare = os.path.join(work, "without-table.html")
        with open(bare, "wb") as f:
            f.write(page.replace(b' aria-hidden="true"', b""))
        driver.get("file://" + bare)
        problems += looks_problems(window, driver.get_screenshot_as_png())
        if problems:
            raise CheckFailed("; ".join(problems))
        return len(expected)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise CheckFailed(path + " is no PNG")
    return struct.unpack(">II", head[16:24])


def controls(browser, work):
    """Pages that must fail, each for its own reason; the messages that are missing."""
    bulletin = b"\x1b[1;33m  T O P\x1b[0m\r\n\x1b[1;37mANNIE\x1b[0m  \x1b[1;32m42\x1b[0m\r\n"
    console = ("CALCULATING..\n\n\nkivcall > bull/control.html\n"
               "               1] ANNIE" + FILLER * 20 + " 42\n"
               "               2] " + FILLER * 25 + "  0\n")
    row = "<tr><td>1</td><td>ANNIE</td><td>42</td></tr>\n"
    good = ('<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
            '<meta name="viewport" content="width=device-width">\n'
            "<title>c</title>\n<style>.f11{color:#ff5}.f15{color:#fff}.f10{color:#5f5}"
            ".f7{color:#aaa}.b0{background:#000}\n"
            ".hide{position:absolute;width:1px;height:1px;margin:-1px;padding:0;border:0;"
            "overflow:hidden;clip:rect(0,0,0,0);white-space:nowrap}</style>\n</head>\n<body>\n"
            '<table class="hide">\n<caption>Top users by calls</caption>\n'
            '<thead><tr><th scope="col">Rank</th><th scope="col">Name</th>'
            '<th scope="col">Value</th></tr></thead>\n<tbody>\n' + row + "</tbody>\n</table>\n"
            '<pre aria-hidden="true">\n'
            '<span class="f7 b0">  </span><span class="f11 b0">T O P</span>\n'
            '<span class="f15 b0">ANNIE</span><span class="f7 b0">  </span>'
            '<span class="f10 b0">42</span>%s</pre>\n</body>\n</html>\n')
    cases = {
        "good": (good % "", None),
        "script": (good % "<script>document.title='x'</script>", "runs 1 script"),
        "handler": (good % '<img src="none.png" onerror="0">', "runs 1 script"),
        "image": (good % '<img src="none.png">', "requests file://"),
        "colour": (good.replace(".f10{color:#5f5}", ".f10{color:#0a0}") % "", "the value at"),
        "character": (good.replace("ANNIE", "ANNlE") % "", "line 2 shows"),
        "wrong row": (good.replace(row, row.replace("42", "43")) % "", "row 1 is"),
        "unfilled row": (good.replace(row, row + "<tr><td>2</td><td></td><td>0</td></tr>\n") % "",
                         "the table's ranks are"),
        "table shown": (good.replace('<table class="hide">', "<table>") % "",
                        "looks other than without its table"),
        "table unread": (good.replace(".b0{", "table{display:none}.b0{") % "",
                         "a screen reader reads 0 tables"),
        "art read": (good.replace('<pre aria-hidden="true">', "<pre>") % "",
                     "outside the table"),
    }
    missing = []
    with open(os.path.join(work, "control.ans"), "wb") as f:
        f.write(bulletin)
    for name, (page, expected) in cases.items():
        html = os.path.join(work, "control.html")
        with open(html, "w") as f:
            f.write(page)
        try:
            browser.check(os.path.join(work, "control.ans"), html, console, ["ANNIE"],
                          os.path.join(work, "control-%s.png" % name), work)
            message = None
        except CheckFailed as failure:
            message = str(failure)
        if expected is None and message is not None:
            missing.append("control page %s failed: %s" % (name, message))
        elif expected is not None and (message is None or expected not in message):
            missing.append("control page %s: expected %r, got %r" % (name, expected, message))
    return missing


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--screenshots", help="where the screenshots go")
    parser.add_argument("directories", nargs="+", metavar="PAIRS_DIR")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="page-check-")
    screenshots = args.screenshots or os.path.join(work, "screenshots")
    os.makedirs(screenshots, exist_ok=True)
    started = time.monotonic()
    browser = Browser()
    passed = failed = 0
    try:
        missing = controls(browser, work)
        for line in missing:
            print("page_check: " + line)
        if not missing:
            print("page_check: the pages made to fail each fail as they should")
        failed += len(missing)
        for directory in args.directories:
            names = []
            names_file = os.path.join(directory, "names.txt")
            if os.path.exists(names_file):
                with open(names_file, "rb") as f:
                    names = [glyph_line(line) for line in f.read().split(b"\n") if line]
            label = os.path.basename(os.path.normpath(directory))
            pages = sorted(n[:-5] for n in os.listdir(directory) if n.endswith(".html"))
            if not pages:
                print("page_check: %s: no pages" % directory)
                failed += 1
            for page in pages:
                ans = os.path.join(directory, page + ".ans")
                html = os.path.join(directory, page + ".html")
                shot = os.path.join(screenshots, "%s-%s.png" % (label, page))
                try:
                    with open(os.path.join(directory, page + ".console"), encoding="utf-8") as f:
                        console = f.read()
                    rows = browser.check(ans, html, console, names, shot, work)
                    print("page_check: %s/%s: %d lines as the terminal shows them" %
                          (label, page, rows))
                    passed += 1
                except (CheckFailed, OSError) as failure:
                    print("page_check: %s/%s: %s" % (label, page, failure))
                    failed += 1
    finally:
        browser.close()
        shutil.rmtree(work, ignore_errors=True)
    print("page_check: %.1f s in the browser" % (time.monotonic() - started))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


def glyph_line(raw):
    return "".join(glyph(b) for b in raw.rstrip(b"\r"))


if __name__ == "__main__":
    sys.exit(main())
