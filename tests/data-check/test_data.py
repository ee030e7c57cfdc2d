#!/usr/bin/env python3
"""Checks of the installed artwork: the test page, the list icons and the pixmaps.

The test page is rendered by Ghostscript for A4 and US Letter (and, for the
code paths that turn or shrink the page, landscape A4 and A5) and the result is
inspected pixel by pixel.  The list icons are read with a strict grammar of the
toolkit's vector icon format and then loaded by the toolkit itself; the pixmap
headers are parsed and loaded by the toolkit as well.

Run: python3 tests/data-check/test_data.py   (from anywhere)
Needs: Ghostscript for the test page; fltk-config and a C++ compiler for the
checks with the toolkit's own loaders.  A missing tool skips its checks.
"""
import glob
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib

ROOT = os.environ.get("CALVERO_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TESTPAGE = os.path.join(ROOT, "data", "testprint.ps")
ICON_DIR = os.path.join(ROOT, "data", "icons")
IMAGE_DIR = os.path.join(ROOT, "gui", "images")

# The icons the program loads by name.
ICONS = ["printer-idle", "printer-processing", "printer-stopped", "class", "plain", "image", "hpgl"]
TOOLBAR = ["back", "back_inactive", "forward", "forward_inactive", "reload", "stop", "printers",
           "classes", "jobs", "server"]
SIDE = "wizard"
TOOLBAR_MAX_COLOURS = 64
SIDE_MAX_COLOURS = 32

GS_TIMEOUT = 60
BUILD_TIMEOUT = 120


# ---------------------------------------------------------------- helpers

def read_png(data):
    """Decodes an 8-bit RGB or RGBA PNG; returns (width, height, channels, bytes)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, width = 8, b"", None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or ctype not in (2, 6) or interlace:
                raise ValueError("unsupported PNG layout")
            channels = 3 if ctype == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    if width is None:
        raise ValueError("PNG without a header")
    raw = zlib.decompress(idat)
    stride = width * channels
    out = bytearray(height * stride)
    prev = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = prev[i]
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 255
            elif kind == 4:
                corner = prev[i - channels] if i >= channels else 0
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        out[y * stride:(y + 1) * stride] = line
        prev = line
    return width, height, channels, bytes(out)


class Page:
    """A rendered page at 72 dpi: one pixel per point, origin top left."""

    def __init__(self, png):
        self.width, self.height, self.channels, self.pixels = read_png(png)

    def at(self, x, y):
        i = (int(y) * self.width + int(x)) * self.channels
        return tuple(self.pixels[i:i + 3])

    def dark_near(self, x, y, reach=2):
        """Whether a dark pixel lies within reach pixels of (x, y)."""
        for dy in range(-reach, reach + 1):
            for dx in range(-reach, reach + 1):
                if max(self.at(x + dx, y + dy)) < 96:
                    return True
        return False


def ghostscript(args, timeout=GS_TIMEOUT):
    """Runs Ghostscript on the test page; returns the finished process."""
    cmd = ["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"] + args + [TESTPAGE]
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)


def have(tool):
    return shutil.which(tool) is not None


# Paper set-ups: Ghostscript arguments, the paper in points (width, height) and
# the size line the page must print.
PAPERS = {
    "A4": (["-sPAPERSIZE=a4"], (595, 842), r"595 x 842 points = 8\.26 x 11\.69 in = 210 x 297 mm\s+\(A4\)"),
    "Letter": (["-sPAPERSIZE=letter"], (612, 792), r"612 x 792 points = 8\.5 x 11 in = 216 x 279 mm\s+\(US Letter\)"),
    # turned sideways, so its text cannot be read back line by line
    "A4 landscape": (["-dDEVICEWIDTHPOINTS=842", "-dDEVICEHEIGHTPOINTS=595"], (842, 595), None),
    "A5": (["-sPAPERSIZE=a5"], (420, 595), r"148 x 210 mm\s+\(A5\)"),
}
FRAME_INSET = 36

# The colour chart, laid out from the middle of the paper (dx) and from its
# top edge (dy), in points: each entry is a swatch and a test its colour passes.
SWATCHES = [
    ("red", -216, 209, lambda r, g, b: r > 200 and g < 60 and b < 60),
    ("green", -144, 209, lambda r, g, b: g > 200 and r < 60 and b < 60),
    ("blue", -72, 209, lambda r, g, b: b > 200 and r < 60 and g < 60),
    ("cyan", 0, 209, lambda r, g, b: r < 90 and g > 120 and b > 180),
    ("magenta", 72, 209, lambda r, g, b: r > 170 and g < 80 and b > 70),
    ("yellow", 144, 209, lambda r, g, b: r > 200 and g > 200 and b < 90),
    ("black", 216, 209, lambda r, g, b: max(r, g, b) < 70),
]
GREY_STEP_DY = 275


# ---------------------------------------------------------------- test page

@unittest.skipUnless(have("gs"), "Ghostscript (gs) is not installed: test page not checked")
class TestPageRendering(unittest.TestCase):
    """The test page as a PostScript printer sees it."""

    rendered = {}

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="testpage-")
        for name, (args, _, _) in PAPERS.items():
            base = os.path.join(cls.tmp, re.sub(r"\W", "_", name))
            done = ghostscript(["-sDEVICE=png16m", "-r72", "-dFIXEDMEDIA"] + args +
                               ["-sOutputFile=" + base + "-%d.png"])
            pages = sorted(glob.glob(base + "-*.png"))
            text = ghostscript(["-sDEVICE=txtwrite", "-dFIXEDMEDIA"] + args + ["-sOutputFile=-"])
            cls.rendered[name] = (done, pages, text)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_renders_one_page_without_messages(self):
        for name, (done, pages, _) in self.rendered.items():
            with self.subTest(paper=name):
                self.assertEqual(done.returncode, 0, done.stdout.decode(errors="replace"))
                self.assertEqual(done.stdout + done.stderr, b"", "Ghostscript printed messages")
                self.assertEqual(len(pages), 1, "expected exactly one page")

    def page(self, name):
        done, pages, _ = self.rendered[name]
        if done.returncode != 0 or len(pages) != 1:
            self.fail("%s did not render to one page" % name)
        with open(pages[0], "rb") as f:
            return Page(f.read())

    def test_page_has_the_paper_size_and_is_not_blank(self):
        for name, (_, size, _) in PAPERS.items():
            with self.subTest(paper=name):
                page = self.page(name)
                self.assertEqual((page.width, page.height), size)
                marked = sum(1 for i in range(0, len(page.pixels), page.channels * 7)
                             if max(page.pixels[i:i + 3]) < 200)
                self.assertGreater(marked / (len(page.pixels) / (page.channels * 7)), 0.03)

    def test_frame_follows_the_paper_edges(self):
        # Along every side, the frame line lies 1/2 inch inside the edge, and the
        # strip between the frame and the edge stays white away from the marks.
        for name, (_, (w, h), _) in PAPERS.items():
            with self.subTest(paper=name):
                page = self.page(name)
                for t in (0.3, 0.7):
                    x, y = w * t, h * t
                    for point in ((x, FRAME_INSET), (x, h - FRAME_INSET),
                                  (FRAME_INSET, y), (w - FRAME_INSET, y)):
                        self.assertTrue(page.dark_near(*point), "no frame at %r" % (point,))
                    for point in ((x, FRAME_INSET / 2), (x, h - FRAME_INSET / 2),
                                  (FRAME_INSET / 2, y), (w - FRAME_INSET / 2, y)):
                        self.assertFalse(page.dark_near(*point, reach=4), "ink outside the frame at %r" % (point,))

    def test_colour_chart_has_its_colours_in_place(self):
        for name in ("A4", "Letter"):
            page = self.page(name)
            middle = page.width / 2
            for colour, dx, dy, ok in SWATCHES:
                with self.subTest(paper=name, swatch=colour):
                    rgb = page.at(middle + dx, dy)
                    self.assertTrue(ok(*rgb), "%s swatch is %r" % (colour, rgb))

    def test_grey_ramp_runs_evenly_from_white_to_black(self):
        for name in ("A4", "Letter"):
            page = self.page(name)
            steps = [page.at(page.width / 2 - 250 + (i + 0.5) * 500 / 11, GREY_STEP_DY) for i in range(11)]
            with self.subTest(paper=name):
                for i, (r, g, b) in enumerate(steps):
                    self.assertLessEqual(max(r, g, b) - min(r, g, b), 6, "step %d not neutral" % i)
                    self.assertAlmostEqual(g, 255 * (1 - i / 10), delta=20, msg="step %d" % i)
                greens = [g for _, g, _ in steps]
                self.assertEqual(greens, sorted(greens, reverse=True))

    def test_text_names_the_page_and_what_it_measured(self):
        for name, (_, _, size_line) in PAPERS.items():
            if size_line is None:
                continue
            _, _, text = self.rendered[name]
            words = text.stdout.decode("latin-1")
            with self.subTest(paper=name):
                self.assertEqual(text.returncode, 0)
                self.assertIn("Calvero Printer Manager test page", words)
                self.assertRegex(words, size_line)
                self.assertRegex(words, r"Resolution: 72 x 72 dpi")
                self.assertRegex(words, r"Printed: (\d{4}-\d\d-\d\d at \d\d:\d\d|the printer does not report the date)")


# Operators that a level 2 interpreter lacks.
LEVEL3_OPERATORS = {
    "addglyph", "beginbfchar", "beginbfrange", "begincidchar", "begincidrange", "begincmap",
    "begincodespacerange", "beginnotdefchar", "beginnotdefrange", "beginrearrangedfont",
    "beginusematrix", "cliprestore", "clipsave", "composefont", "currentsmoothness",
    "currenttrapparams", "endbfchar", "endbfrange", "endcidchar", "endcidrange", "endcmap",
    "endcodespacerange", "endnotdefchar", "endnotdefrange", "endrearrangedfont", "endusematrix",
    "findcolorrendering", "gethalftonename", "getpagedevicename", "getsubstitutecrd",
    "removeall", "removeglyphs", "setsmoothness", "settrapparams", "settrapzone", "shfill",
    "startdata", "usecmap", "usefont",
}
STANDARD_FONTS = {
    "AvantGarde-Book", "AvantGarde-BookOblique", "AvantGarde-Demi", "AvantGarde-DemiOblique",
    "Bookman-Demi", "Bookman-DemiItalic", "Bookman-Light", "Bookman-LightItalic",
    "Courier", "Courier-Bold", "Courier-BoldOblique", "Courier-Oblique",
    "Helvetica", "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Narrow",
    "Helvetica-Narrow-Bold", "Helvetica-Narrow-BoldOblique", "Helvetica-Narrow-Oblique",
    "Helvetica-Oblique", "NewCenturySchlbk-Bold", "NewCenturySchlbk-BoldItalic",
    "NewCenturySchlbk-Italic", "NewCenturySchlbk-Roman", "Palatino-Bold", "Palatino-BoldItalic",
    "Palatino-Italic", "Palatino-Roman", "Symbol", "Times-Bold", "Times-BoldItalic",
    "Times-Italic", "Times-Roman", "ZapfChancery-MediumItalic", "ZapfDingbats",
}


def ps_tokens(text):
    """The executable names and literal names of PostScript source, without
    comments and strings (balanced parentheses and backslash escapes)."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if c == "%":
            while i < n and text[i] not in "\r\n":
                i += 1
        elif c == "(":
            depth = 0
            while i < n:
                if text[i] == "\\":
                    i += 2
                    continue
                depth += {"(": 1, ")": -1}.get(text[i], 0)
                i += 1
                if depth == 0:
                    break
        elif c in " \t\r\n[]{}<>":
            i += 1
        else:
            j = i
            while j < n and text[j] not in " \t\r\n[]{}()<>%":
                j += 1
            out.append(text[i:j])
            i = j
    return out


class TestPageSource(unittest.TestCase):
    """The test page file as a spooler and a level 2 printer read it."""

    @classmethod
    def setUpClass(cls):
        with open(TESTPAGE, "rb") as f:
            cls.raw = f.read()
        cls.text = cls.raw.decode("ascii")
        cls.lines = cls.text.splitlines()

    def test_structure_comments(self):
        self.assertEqual(self.lines[0], "%!PS-Adobe-3.0")
        header = self.lines[:self.lines.index("%%EndComments")]
        for needed in ("%%Pages: 1", "%%LanguageLevel: 2"):
            self.assertIn(needed, header)
        self.assertEqual([l for l in self.lines if l.startswith("%%Page:")], ["%%Page: 1 1"])
        order = [self.lines.index(l) for l in ("%%EndComments", "%%BeginProlog", "%%EndProlog",
                                               "%%Page: 1 1", "%%Trailer", "%%EOF")]
        self.assertEqual(order, sorted(order))
        self.assertEqual(self.lines[-1], "%%EOF")

    def test_clean_seven_bit_text(self):
        self.assertTrue(all(b in (9, 10) or 32 <= b < 127 for b in self.raw))
        self.assertTrue(all(len(l) <= 255 for l in self.lines))

    def test_one_showpage_level_2_operators_and_standard_fonts(self):
        tokens = ps_tokens(self.text)
        self.assertEqual(tokens.count("showpage"), 1)
        self.assertEqual(sorted(LEVEL3_OPERATORS & set(tokens)), [])
        # fonts are chosen as "/Name findfont" or through the page's own "/Name size font"
        fonts = {t[1:] for i, t in enumerate(tokens[:-2]) if t.startswith("/") and
                 (tokens[i + 1] == "findfont" or
                  (tokens[i + 2] == "font" and re.fullmatch(r"[\d.]+", tokens[i + 1])))}
        self.assertTrue(fonts)
        self.assertLessEqual(fonts, STANDARD_FONTS)
        needed = " ".join(l.split(":", 1)[1] for l in self.lines
                          if l.startswith(("%%DocumentNeededResources:", "%%+")))
        for font in fonts:
            self.assertIn(font, needed.split())

    def test_tokenizer_skips_strings_and_comments(self):
        self.assertEqual(ps_tokens("(a (showpage) \\) x) show % showpage\n/F findfont"),
                         ["show", "/F", "findfont"])


# ---------------------------------------------------------------- FTI icons

FTI_COLOUR_WORDS = {"iconcolor", "outlinecolor", "shadowcolor"}
FTI_OPEN = {"bgnpolygon": ("endpolygon", 3), "bgnoutlinepolygon": ("endoutlinepolygon", 3),
            "bgnline": ("endline", 2), "bgnclosedline": ("endclosedline", 3)}
FTI_CLOSE = {end: start for start, (end, _) in FTI_OPEN.items()}
FTI_STATEMENT = re.compile(r"([a-z]+)\(([^()\s]*)\);")
FTI_NUMBER = re.compile(r"-?(\d+(\.\d*)?|\.\d+)$")


def fti_colour_ok(arg):
    """A colour is a word of the format or a colour index: 0..255, or -1..-255 for the
    blend of the two base colours given by its two hexadecimal digits."""
    if arg in FTI_COLOUR_WORDS:
        return True
    return re.fullmatch(r"-?\d+", arg) is not None and -255 <= int(arg) <= 255


def parse_fti(text):
    """Reads an icon strictly; returns (number of data words the toolkit's loader
    stores, number of primitives), or raises ValueError naming the fault."""
    words, primitives, open_cmd, vertices = 0, 0, None, 0
    for lineno, line in enumerate(text.split("\n"), 1):
        body = line.strip()
        if body.startswith("#") or not body:
            continue
        pos = 0
        while pos < len(body):
            m = FTI_STATEMENT.match(body, pos)
            if not m:
                raise ValueError("line %d: not a command: %r" % (lineno, body[pos:]))
            cmd, arg = m.groups()
            pos = m.end()
            while pos < len(body) and body[pos] in " \t":
                pos += 1
            if pos < len(body) and body[pos] == "#":
                pos = len(body)
            if cmd == "color":
                if not fti_colour_ok(arg):
                    raise ValueError("line %d: bad colour %r" % (lineno, arg))
                words += 3
            elif cmd in FTI_OPEN:
                if open_cmd:
                    raise ValueError("line %d: %s inside %s" % (lineno, cmd, open_cmd))
                if arg:
                    raise ValueError("line %d: %s takes no argument" % (lineno, cmd))
                open_cmd, vertices = cmd, 0
                words += 3 if cmd == "bgnoutlinepolygon" else 1
            elif cmd in FTI_CLOSE:
                if open_cmd != FTI_CLOSE[cmd]:
                    raise ValueError("line %d: %s does not close %s" % (lineno, cmd, open_cmd))
                if cmd == "endoutlinepolygon" and not fti_colour_ok(arg):
                    raise ValueError("line %d: bad outline colour %r" % (lineno, arg))
                if cmd != "endoutlinepolygon" and arg:
                    raise ValueError("line %d: %s takes no argument" % (lineno, cmd))
                if vertices < FTI_OPEN[open_cmd][1]:
                    raise ValueError("line %d: %s with %d vertices" % (lineno, open_cmd, vertices))
                open_cmd = None
                primitives += 1
                words += 1
            elif cmd == "vertex":
                if not open_cmd:
                    raise ValueError("line %d: vertex outside a primitive" % lineno)
                xy = arg.split(",")
                if len(xy) != 2 or not all(FTI_NUMBER.match(v) for v in xy):
                    raise ValueError("line %d: bad vertex %r" % (lineno, arg))
                if not all(0 <= float(v) <= 100 for v in xy):
                    raise ValueError("line %d: vertex %r outside 0..100" % (lineno, arg))
                vertices += 1
                words += 3
            else:
                raise ValueError("line %d: unknown command %r" % (lineno, cmd))
    if open_cmd:
        raise ValueError("%s is never closed" % open_cmd)
    if not primitives:
        raise ValueError("no primitives")
    return words, primitives


class TestIconFiles(unittest.TestCase):
    """The list icons in the toolkit's vector format."""

    def read(self, name):
        with open(os.path.join(ICON_DIR, name + ".fti"), "rb") as f:
            raw = f.read()
        self.assertTrue(all(b in (9, 10) or 32 <= b < 127 for b in raw), "not plain ASCII")
        return raw.decode("ascii")

    def test_every_icon_parses(self):
        for name in ICONS:
            with self.subTest(icon=name):
                words, primitives = parse_fti(self.read(name))
                self.assertGreaterEqual(primitives, 3)

    def test_no_icon_files_beyond_the_known_ones(self):
        found = sorted(os.path.basename(p)[:-4] for p in glob.glob(os.path.join(ICON_DIR, "*.fti")))
        self.assertEqual(found, sorted(ICONS))

    def test_parser_rejects_faults(self):
        good = "color(1);\nbgnpolygon();\nvertex(0,0);\nvertex(100,0);\nvertex(50,99.5);\nendpolygon();\n"
        self.assertEqual(parse_fti(good), (3 + 1 + 9 + 1, 1))
        self.assertEqual(parse_fti("# c\n" + good.replace("\n", " # note\n", 1)), (14, 1))
        bad = {
            "blank in the arguments": good.replace("vertex(0,0)", "vertex(0, 0)"),
            "missing semicolon": good.replace("endpolygon();", "endpolygon()"),
            "unknown command": good + "colour(1);\n",
            "vertex outside a primitive": "vertex(1,1);\n" + good,
            "nested primitives": good.replace("vertex(0,0);", "bgnline();"),
            "end of another primitive": good.replace("endpolygon", "endline"),
            "never closed": good.replace("endpolygon();\n", ""),
            "too few vertices": good.replace("vertex(0,0);\n", ""),
            "coordinate above 100": good.replace("vertex(100,0)", "vertex(100.5,0)"),
            "negative coordinate": good.replace("vertex(0,0)", "vertex(-1,0)"),
            "three coordinates": good.replace("vertex(0,0)", "vertex(0,0,0)"),
            "colour index too large": good.replace("color(1)", "color(256)"),
            "colour word misspelt": good.replace("color(1)", "color(iconcolour)"),
            "outline without its colour": good.replace("bgnpolygon", "bgnoutlinepolygon")
                                              .replace("endpolygon()", "endoutlinepolygon()"),
            "empty file": "# nothing\n",
        }
        for why, text in bad.items():
            with self.subTest(fault=why):
                with self.assertRaises(ValueError):
                    parse_fti(text)


# ---------------------------------------------------------------- XPM pixmaps

XPM_COLOUR = re.compile(r"(.+) c (None|#[0-9A-Fa-f]{6})")


def parse_xpm_header(text, name):
    """Reads a C++ XPM header holding the array NAME_xpm; returns (width, height,
    {key: colour or None}, rows), or raises ValueError naming the fault."""
    m = re.search(r"static const char \*(\w+)\[\] = \{(.*)\};\s*$", text, re.S)
    if not m:
        raise ValueError("no array of the expected form")
    if m.group(1) != name + "_xpm":
        raise ValueError("array is named %s" % m.group(1))
    body = re.sub(r"/\*.*?\*/", "", m.group(2), flags=re.S)
    strings = re.findall(r'"((?:[^"\\]|\\.)*)"\s*(,|$)', body.strip())
    if re.sub(r'"((?:[^"\\]|\\.)*)"\s*(,|$)', "", body).strip():
        raise ValueError("something other than strings in the array")
    strings = [s for s, _ in strings]
    if not strings:
        raise ValueError("empty array")
    head = strings[0].split()
    if len(head) != 4 or not all(h.isdigit() for h in head):
        raise ValueError("bad values line %r" % strings[0])
    width, height, ncolours, cpp = map(int, head)
    if cpp < 1 or len(strings) != 1 + ncolours + height:
        raise ValueError("%d strings for %d colours and %d rows" % (len(strings), ncolours, height))
    colours = {}
    for line in strings[1:1 + ncolours]:
        cm = XPM_COLOUR.fullmatch(line)
        if not cm or len(line) < cpp or line[cpp] != " " or cm.group(1) != line[:cpp]:
            raise ValueError("bad colour line %r" % line)
        key = line[:cpp]
        if key in colours:
            raise ValueError("colour %r declared twice" % key)
        colours[key] = None if cm.group(2) == "None" else tuple(int(cm.group(2)[i:i + 2], 16) for i in (1, 3, 5))
    rows = []
    for y, line in enumerate(strings[1 + ncolours:]):
        if len(line) != width * cpp:
            raise ValueError("row %d has %d characters" % (y, len(line)))
        row = [line[i:i + cpp] for i in range(0, len(line), cpp)]
        for key in row:
            if key not in colours:
                raise ValueError("row %d uses undeclared colour %r" % (y, key))
        rows.append([colours[k] for k in row])
    return width, height, colours, rows


class TestPixmapHeaders(unittest.TestCase):
    """The compiled-in pixmaps of the toolbar, the help viewer and the wizards."""

    def load(self, name):
        with open(os.path.join(IMAGE_DIR, name + ".xpm")) as f:
            return parse_xpm_header(f.read(), name)

    def test_toolbar_pixmaps(self):
        for name in TOOLBAR:
            with self.subTest(pixmap=name):
                width, height, colours, rows = self.load(name)
                self.assertEqual((width, height), (32, 32))
                self.assertLessEqual(len([c for c in colours.values() if c is not None]), TOOLBAR_MAX_COLOURS)
                for corner in (rows[0][0], rows[0][-1], rows[-1][0], rows[-1][-1]):
                    self.assertIsNone(corner, "background is not transparent")
                opaque = sum(px is not None for row in rows for px in row)
                self.assertGreater(opaque, 150, "hardly anything drawn")

    def test_inactive_pixmaps_are_grey_copies_of_the_active_ones(self):
        for name in ("back", "forward"):
            with self.subTest(pixmap=name):
                _, _, _, active = self.load(name)
                _, _, colours, inactive = self.load(name + "_inactive")
                self.assertTrue(all(c is None or c[0] == c[1] == c[2] for c in colours.values()))
                self.assertEqual([[px is None for px in row] for row in active],
                                 [[px is None for px in row] for row in inactive])

    def test_side_picture(self):
        width, height, colours, rows = self.load(SIDE)
        self.assertEqual((width, height), (78, 246))
        self.assertLessEqual(len(colours), SIDE_MAX_COLOURS)
        self.assertNotIn(None, colours.values(), "the side picture is a full banner")

    def test_every_pixmap_is_checked(self):
        found = sorted(os.path.basename(p)[:-4] for p in glob.glob(os.path.join(IMAGE_DIR, "*.xpm")))
        self.assertEqual(found, sorted(TOOLBAR + [SIDE]))

    def test_parser_rejects_faults(self):
        good = ('static const char *t_xpm[] = {\n"2 2 2 1",\n"  c None",\n". c #FF0000",\n'
                '" .",\n". "\n};\n')
        self.assertEqual(parse_xpm_header(good, "t")[:2], (2, 2))
        bad = {
            "other array name": good.replace("t_xpm", "u_xpm"),
            "undeclared pixel": good.replace('". "', '".x"'),
            "short row": good.replace('". "', '"."'),
            "missing row": good.replace(',\n". "', ""),
            "colour count off": good.replace('"2 2 2 1"', '"2 2 3 1"'),
            "bad colour value": good.replace("#FF0000", "red"),
            "colour declared twice": good.replace('"  c None"', '". c None"'),
            "stray text between strings": good.replace('" .",', '" ." x,'),
        }
        for why, text in bad.items():
            with self.subTest(fault=why):
                with self.assertRaises(ValueError):
                    parse_xpm_header(text, "t")


# ---------------------------------------------------------------- the toolkit's own loaders

LOADER = r"""
#include <FL/Fl_File_Icon.H>
#include <FL/Fl_Pixmap.H>
#include <stdio.h>
%(includes)s
int main(int argc, char **argv)
{
  for (int i = 1; i < argc; i++) {
    Fl_File_Icon icon(argv[i], Fl_File_Icon::PLAIN);
    icon.load(argv[i]);
    printf("icon %%s %%d\n", argv[i], icon.size());
  }
  struct { const char *name; const char * const *data; } pixmaps[] = { %(table)s };
  for (const auto &p : pixmaps) {
    Fl_Pixmap pm(p.data);
    printf("pixmap %%s %%d %%d\n", p.name, pm.w(), pm.h());
  }
  return 0;
}
"""


@unittest.skipUnless(have("fltk-config"), "fltk-config is not installed: toolkit loaders not tried")
class TestToolkitLoaders(unittest.TestCase):
    """The icons and pixmaps as the toolkit itself reads them."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="loaders-")
        names = TOOLBAR + [SIDE]
        source = LOADER % {
            "includes": "\n".join('#include "%s.xpm"' % n for n in names),
            "table": ", ".join('{ "%s", %s_xpm }' % (n, n) for n in names)}
        src = os.path.join(cls.tmp, "loaders.cxx")
        with open(src, "w") as f:
            f.write(source)
        flags = subprocess.run(["fltk-config", "--use-images", "--cxxflags"], stdout=subprocess.PIPE,
                               universal_newlines=True, timeout=BUILD_TIMEOUT).stdout.split()
        libs = subprocess.run(["fltk-config", "--use-images", "--ldflags"], stdout=subprocess.PIPE,
                              universal_newlines=True, timeout=BUILD_TIMEOUT).stdout.split()
        cxx = subprocess.run(["fltk-config", "--cxx"], stdout=subprocess.PIPE,
                             universal_newlines=True, timeout=BUILD_TIMEOUT).stdout.strip() or "c++"
        if not have(cxx.split()[0]):
            shutil.rmtree(cls.tmp, ignore_errors=True)
            raise unittest.SkipTest("no C++ compiler (%s): toolkit loaders not tried" % cxx)
        exe = os.path.join(cls.tmp, "loaders")
        cls.build = subprocess.run([cxx, "-std=c++17", "-Wall", "-Wextra", "-Werror"] + flags +
                                   ["-I" + IMAGE_DIR, src, "-o", exe] + libs,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   universal_newlines=True, timeout=BUILD_TIMEOUT)
        cls.report = {}
        if cls.build.returncode == 0:
            done = subprocess.run([exe] + [n + ".fti" for n in ICONS], cwd=ICON_DIR,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  universal_newlines=True, timeout=BUILD_TIMEOUT)
            cls.loader_errors = done.stderr
            for line in done.stdout.splitlines():
                kind, name, *values = line.split()
                cls.report[(kind, name.replace(".fti", ""))] = list(map(int, values))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.build.returncode, 0, "headers do not compile cleanly:\n" + self.build.stdout)

    def test_toolkit_reads_every_icon_completely(self):
        # The toolkit's loader stops quietly at some faults; the number of data
        # words it keeps must be what the whole file describes.
        self.assertEqual(self.loader_errors, "")
        for name in ICONS:
            with self.subTest(icon=name):
                with open(os.path.join(ICON_DIR, name + ".fti")) as f:
                    words, _ = parse_fti(f.read())
                self.assertEqual(self.report[("icon", name)], [words])

    def test_toolkit_reads_every_pixmap_at_its_size(self):
        for name in TOOLBAR + [SIDE]:
            with self.subTest(pixmap=name):
                expected = [78, 246] if name == SIDE else [32, 32]
                self.assertEqual(self.report[("pixmap", name)], expected)


if __name__ == "__main__":
    unittest.main(verbosity=2)
