#!/usr/bin/env python3
"""Checks of the HTML manuals under data/doc/.

The manuals are shown by FLTK's help view, which knows only a small set of
HTML: these checks make sure every page stays inside that set, that its tags
are balanced, that every link lands on an anchor of the manuals, that every
anchor the program's Help buttons open exists in the right file and language,
and that every label and message a page quotes is the program's own text in
the page's language, as the message catalogs of data/locale/ give it.  The
last test renders the pages with FLTK itself under Xvfb (helpview.cxx) and
asks the view to scroll to every anchor; set CALVERO_MANUAL_SHOTS to a
directory to also get screenshots of the first page and of a middle anchor.

Run: python3 -m unittest tests/data-check/test_manuals.py
"""

import html
import html.parser
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
DOC = HERE.parent.parent / "data" / "doc"
LANGUAGES = ("en", "de", "fr")
TRANSLATIONS = LANGUAGES[1:]
LOCALE = HERE.parent.parent / "data" / "locale"
MANUALS = ("calvero-sam.html", "calvero-sum.html")

# The anchors the program's windows open (help menu, Help buttons, wizards).
REQUIRED_ANCHORS = {
    "calvero-sam.html": """CONTENTS CLASS_GUI ADD_GUI GUI_MANAGE STARTSTOP GUI_WELCOME
        GUI_NAME GUI_CONNECTION GUI_SERIAL GUI_PARALLEL GUI_NETWORK GUI_LPD GUI_SMB
        GUI_IPP GUI_PRINTER GUI_FINAL GUI_ERROR COMMON_NETWORK GUI_CONFIG
        BROWSING_TAB DIRECTORY_TAB FILTER_TAB JOBS_TAB LOGFILES_TAB NETWORK_TAB
        SECURITY_TAB SERVER_TAB LISTEN_TO BROWSE_ADDRESSES LOCATIONS
        ACL_ADDRESSES""".split(),
    "calvero-sum.html": """CONTENTS STANDARD_OPTIONS MANAGING_JOBS SETTINGS_DIALOG
        JOB_TAB DOCUMENT_TAB HPGL_TAB IMAGE_TAB TEXT_TAB GENERAL_TAB PRINTER_DETAILS""".split(),
}

# Tags FLTK's help view renders, with the attributes it reads.
ALLOWED = {
    "html": set(), "head": set(), "title": set(), "body": {"bgcolor", "text", "link"},
    "h1": set(), "h2": set(), "h3": set(), "h4": set(), "h5": set(), "h6": set(),
    "p": {"align"}, "br": set(), "hr": set(), "center": set(),
    # no "ol": the view draws bullets for it, so numbered steps are tables
    "ul": set(), "li": set(), "dl": set(), "dt": set(), "dd": set(),
    "table": {"border", "cellpadding", "width", "bgcolor"}, "tr": {"bgcolor"},
    "td": {"width", "bgcolor", "colspan", "align"}, "th": {"width", "bgcolor", "colspan", "align"},
    "b": set(), "i": set(), "u": set(), "em": set(), "tt": set(), "code": set(),
    "kbd": set(), "pre": set(), "a": {"name", "href"}, "font": {"face", "size", "color"},
    "img": {"src", "width", "height", "alt"},
}
VOID = {"br", "hr", "img"}

# Character names the help view decodes; any other "&name;" shows as typed.
ENTITIES = set("""Aacute aacute Acirc acirc acute AElig aelig Agrave agrave amp Aring
    aring Atilde atilde Auml auml brvbar bull Ccedil ccedil cedil cent copy curren deg
    divide Eacute eacute Ecirc ecirc Egrave egrave ETH eth Euml euml euro frac12 frac14
    frac34 gt Iacute iacute Icirc icirc iexcl Igrave igrave iquest Iuml iuml laquo lt macr
    micro middot nbsp not Ntilde ntilde Oacute oacute Ocirc ocirc Ograve ograve ordf ordm
    Oslash oslash Otilde otilde Ouml ouml para permil plusmn pound quot raquo reg sect shy
    sup1 sup2 sup3 szlig THORN thorn times trade Uacute uacute Ucirc ucirc Ugrave ugrave uml
    Uuml uuml Yacute yacute yen Yuml yuml""".split())

# Words the manuals must never use.  They are put together from pieces so
# that this file does not contain them either (a check below reads it).
_WORD = "s" "pec"
_CHAPTER = "Pa" "rt"
FORBIDDEN = re.compile(r"\b%s(ification)?s?\b|\b%s \d" % (_WORD, _CHAPTER), re.IGNORECASE)


# A printf conversion of a catalog text.
CONVERSION = r"%(?:\d+\$)?[-+ #0]*(?:\d+|\*)?(?:\.\d+)?(?:hh|h|ll|l|z|j|t|L)?[diouxXeEfgGcsp]"

# Texts the program shows as they are in every language (printf formats).
UNTRANSLATED = ["IPP Error %X - %s"]
# Catalog keys that English shows otherwise (PrinterOptions.cxx, hold_none).
SHOWN_IN_ENGLISH = {"none (no hold)": "none"}


def collapse(text):
    """Text with entities decoded and white space runs made single blanks."""
    return " ".join(html.unescape(text).split())


class Page(html.parser.HTMLParser):
    """One parsed manual: its faults, anchors, links, title and quoted texts.

    Labels are quoted in <B>, messages in <I>; `quotes` holds both."""

    def __init__(self, path):
        super().__init__(convert_charrefs=False)
        self.path = path
        self.faults = []
        self.stack = []
        self.names = []
        self.links = []
        self.title = None
        self.quotes = []
        self.capture = []  # [tag, text] while inside <title>, <b> or <i>
        self.contents_links = None  # hrefs between the CONTENTS anchor and the first <hr>
        self.contents_done = False
        source = path.read_text(encoding="utf-8")
        self.feed(source)
        self.close()
        for tag, line in self.stack:
            self.fault(f"<{tag}> opened on line {line} is never closed")
        for name in re.findall(r"&([A-Za-z0-9]+);", source):
            if name not in ENTITIES:
                self.fault(f"&{name}; is not a character name the help view knows")
        if re.search(r"&#", source):
            self.fault("numeric character references are not decoded by the help view")

    def fault(self, text):
        self.faults.append(f"{self.path.parent.name}/{self.path.name}:{self.getpos()[0]}: {text}")

    def handle_starttag(self, tag, attrs):
        if tag not in ALLOWED:
            self.fault(f"<{tag}> is not rendered by the help view")
        else:
            for name, _ in attrs:
                if name not in ALLOWED[tag]:
                    self.fault(f"<{tag} {name}=...> is not read by the help view")
        if tag == "table" and any(t == "li" for t, _ in self.stack):
            self.fault("a table inside a list item can make the help view loop forever")
        attr = dict(attrs)
        if tag == "a":
            if "name" in attr:
                self.names.append(attr["name"])
                if attr["name"] == "CONTENTS":
                    self.contents_links = []
            if "href" in attr:
                self.links.append((attr["href"], self.getpos()[0]))
                if self.contents_links is not None and not self.contents_done:
                    self.contents_links.append(attr["href"])
        if tag == "hr" and self.contents_links is not None:
            self.contents_done = True
        if tag in ("title", "b", "i"):
            if self.capture:
                self.fault(f"<{tag}> inside <{self.capture[-1][0]}>")
            self.capture.append([tag, ""])
        if tag not in VOID:
            self.stack.append((tag, self.getpos()[0]))

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID:
            self.stack.pop()

    def handle_endtag(self, tag):
        if tag in VOID:
            self.fault(f"</{tag}> closes a tag that has no end")
            return
        if not self.stack or self.stack[-1][0] != tag:
            top = f"<{self.stack[-1][0]}> of line {self.stack[-1][1]}" if self.stack else "nothing"
            self.fault(f"</{tag}> while {top} is open")
            if any(t == tag for t, _ in self.stack):
                while self.stack and self.stack[-1][0] != tag:
                    self.stack.pop()
                self.stack.pop()
            return
        self.stack.pop()
        if self.capture and self.capture[-1][0] == tag:
            _, text = self.capture.pop()
            if tag == "title":
                self.title = text.strip()
            else:
                self.quotes.append(collapse(text))

    def handle_data(self, data):
        if self.capture:
            self.capture[-1][1] += data

    def handle_entityref(self, name):
        if self.capture:
            self.capture[-1][1] += f"&{name};"

    def text(self):
        return collapse(re.sub(r"<[^>]*>", " ", self.path.read_text(encoding="utf-8")))


def load_pages():
    """All manuals, parsed: {(language, file): Page}."""
    return {(lang, name): Page(DOC / lang / name) for lang in LANGUAGES for name in MANUALS}


def load_catalog(name):
    """{msgid: msgstr} of a file of data/locale/, PO escapes decoded."""
    text = (LOCALE / name).read_text(encoding="utf-8")
    found = {}
    string = r'"(?:[^"\\]|\\.)*"'
    for mid, mstr in re.findall(rf"^msgid ((?:{string}\s*)+)msgstr ((?:{string}\s*)+)", text, re.M):
        join = lambda s: "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', s))
        if join(mid):
            found[unescape(join(mid))] = unescape(join(mstr))
    return found


def unescape(text):
    """A PO string's escapes decoded."""
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), text)


def shown(text):
    """A label or message as the manuals quote it: without shortcut markers
    ("&&" is one "&"), line breaks and runs of blanks as one blank, no
    trailing blank."""
    text = re.sub(r"&(.)", lambda m: "& " if m.group(1) == " " else m.group(1), text)
    return " ".join(text.split())


def quote_pattern(text):
    """What quotes of a program text look like: each run of conversions is
    any text (the manuals write <name> or an example value), and a value
    that ends a message on a line of its own (a list) may be left out."""
    ending = re.search(rf"\n\s*(?:{CONVERSION})+\Z", text)
    if ending:
        text = text[:ending.start()]
    parts = re.split(rf"(?:{CONVERSION})+", shown(text))
    return re.compile(".+?".join(map(re.escape, parts)) + ("(?: .+)?" if ending else "") + r"\Z")


def program_texts(lang):
    """[(pattern of the English text, pattern of what LANG shows for it)]
    for every text of the program: the template's for English, the
    catalog's for the other languages."""
    english = lambda text: SHOWN_IN_ENGLISH.get(text, text)
    pairs = [(text, text) for text in UNTRANSLATED]
    pairs += [(english(mid), english(mid) if lang == "en" else text)
              for mid, text in load_catalog("calvero.pot" if lang == "en" else f"{lang}.po").items()]
    return [(quote_pattern(en), quote_pattern(text)) for en, text in pairs]


class ManualStructure(unittest.TestCase):
    """Markup, anchors, links and titles of both manuals in every language."""

    @classmethod
    def setUpClass(cls):
        cls.pages = load_pages()

    def test_markup_is_balanced_and_rendered_by_the_help_view(self):
        faults = [f for page in self.pages.values() for f in page.faults]
        self.assertEqual(faults, [])

    def test_every_page_has_a_title_the_window_can_show(self):
        for key, page in self.pages.items():
            with self.subTest(page=key):
                self.assertTrue(page.title, "no <TITLE>")
                # the help view copies the title as written, without decoding
                self.assertNotIn("&", page.title)
                self.assertIn("Calvero", page.title)

    def test_help_anchors_exist_once(self):
        for (lang, name), page in self.pages.items():
            with self.subTest(page=(lang, name)):
                missing = [a for a in REQUIRED_ANCHORS[name] if a not in page.names]
                self.assertEqual(missing, [])
                doubled = sorted({n for n in page.names if page.names.count(n) > 1})
                self.assertEqual(doubled, [])

    def test_languages_have_the_same_anchors(self):
        for lang in TRANSLATIONS:
            for name in MANUALS:
                with self.subTest(page=(lang, name)):
                    en = set(self.pages[("en", name)].names)
                    self.assertEqual(sorted(en ^ set(self.pages[(lang, name)].names)), [])

    def test_links_land_on_anchors_of_the_manuals(self):
        for (lang, name), page in self.pages.items():
            bad = []
            for href, line in page.links:
                target_file, _, anchor = href.partition("#")
                target = name if target_file == "" else target_file
                if target not in MANUALS or not anchor:
                    bad.append(f"line {line}: {href} leaves the manuals")
                elif anchor not in self.pages[(lang, target)].names:
                    bad.append(f"line {line}: {href} names no anchor")
            with self.subTest(page=(lang, name)):
                self.assertEqual(bad, [])

    def test_contents_link_every_section(self):
        for key, page in self.pages.items():
            with self.subTest(page=key):
                self.assertIsNotNone(page.contents_links, "no CONTENTS anchor")
                linked = {h[1:] for h in page.contents_links if h.startswith("#")}
                unlisted = [n for n in page.names if n != "CONTENTS" and n not in linked]
                self.assertEqual(unlisted, [])

    def test_text_stays_with_the_program(self):
        for key, page in self.pages.items():
            with self.subTest(page=key):
                self.assertEqual(FORBIDDEN.findall(page.text()), [])

    def test_word_guard_catches_its_words_and_spells_none_itself(self):
        caught = [_WORD, _WORD.upper() + "s", _WORD + "ification", _CHAPTER + " 5", _CHAPTER.lower() + " 12"]
        for text in caught:
            with self.subTest(text=text):
                self.assertTrue(FORBIDDEN.search("see the %s here" % text))
        for text in (_WORD + "ified", _WORD + "ial", "re" + _WORD + "t", "a part of it", "Parts"):
            with self.subTest(text=text):
                self.assertIsNone(FORBIDDEN.search(text))
        source = Path(__file__).read_text(encoding="utf-8")
        self.assertNotIn(_WORD, source.lower())
        self.assertNotIn(_CHAPTER + " \\d", source)

    def test_fallback_copies_at_the_document_root_are_english(self):
        # The help window falls back to the document root when no directory
        # is named like LANG (en_US.UTF-8, C.UTF-8, ...).
        for name in MANUALS:
            root = DOC / name
            with self.subTest(file=name):
                self.assertTrue(root.exists(), f"{root} is missing")
                self.assertEqual(root.read_bytes(), (DOC / "en" / name).read_bytes())


class QuotedTexts(unittest.TestCase):
    """Every page quotes the program's own texts in its language."""

    @classmethod
    def setUpClass(cls):
        cls.pages = load_pages()
        cls.texts = {lang: program_texts(lang) for lang in LANGUAGES}

    def test_quoted_labels_and_messages_are_the_programs(self):
        for (lang, name), page in self.pages.items():
            unknown = sorted({q for q in page.quotes
                              if not any(text.match(q) for _, text in self.texts[lang])})
            with self.subTest(page=(lang, name)):
                self.assertEqual(unknown, [])

    def test_translations_quote_what_the_english_pages_quote(self):
        for lang in TRANSLATIONS:
            for name in MANUALS:
                quotes = set(self.pages[(lang, name)].quotes)
                missing = []
                for quote in sorted(set(self.pages[("en", name)].quotes)):
                    # the translations of every program text the English quote can be
                    wanted = [text for en, text in self.texts[lang] if en.match(quote)]
                    if wanted and not any(p.match(q) for p in wanted for q in quotes):
                        missing.append(quote)
                with self.subTest(page=(lang, name)):
                    self.assertEqual(missing, [])

    def test_quotes_are_matched_as_the_program_shows_them(self):
        rows = [
            # catalog text, quote, matches
            ("Set &Options...", "Set Options...", True),
            ("Printer Make & Model", "Printer Make & Model", True),
            ("Location: ", "Location:", True),
            ("Location: ", "Location", False),
            ("Default destination set to %s.", "Default destination set to <name>.", True),
            ("Default destination set to %s.", "Default destination set to .", False),
            ("Test page sent - request ID is %s-%d.", "Test page sent - request ID is <printer>-<number>.",
             True),
            ("larger than the maximum allowed (%.1f%s) - do you", "larger than the maximum allowed (<limit>) - do you",
             True),
            ("Unable to set server default printer!\n\n%s", "Unable to set server default printer! <reason>",
             True),
            ("Unable to set server default printer!\n\n%s", "Unable to set server default printer!", True),
            ("could not be read; saving keeps them.\n\n%s", "could not be read; saving keeps them.", True),
            ("Default options saved for %s.", "Default options saved for", False),
            ("Erreur : impossible de se connecter au serveur :\n\n« %s »",
             "Erreur : impossible de se connecter au serveur : « <raison> »", True),
            ("Unable to cancel job - %s", "Unable to cancel job", False),
            ("OK", "OK.", False),
        ]
        for text, quote, matches in rows:
            with self.subTest(text=text, quote=quote):
                self.assertEqual(bool(quote_pattern(text).match(quote)), matches)


def free_display():
    """A display number no X server uses."""
    for number in range(140, 240):
        if not os.path.exists(f"/tmp/.X{number}-lock") and \
                not os.path.exists(f"/tmp/.X11-unix/X{number}"):
            return number
    return None


class Rendering(unittest.TestCase):
    """The pages as FLTK's help view shows them."""

    @classmethod
    def setUpClass(cls):
        for tool in ("fltk-config", "Xvfb", "c++"):
            if not shutil.which(tool):
                raise unittest.SkipTest(f"{tool} is not installed")
        cls.tmp = tempfile.TemporaryDirectory(prefix="calvero-manuals-")
        cls.viewer = os.path.join(cls.tmp.name, "helpview")
        flags = subprocess.run(["fltk-config", "--cxxflags", "--ldflags"], check=True,
                               capture_output=True, text=True).stdout.split()
        subprocess.run(["c++", "-o", cls.viewer, str(HERE / "helpview.cxx")] + flags,
                       check=True)
        number = free_display()
        if number is None:
            raise unittest.SkipTest("no free X display number")
        cls.display = f":{number}"
        cls.xvfb = subprocess.Popen(["Xvfb", cls.display, "-screen", "0", "800x600x24",
                                     "-nolisten", "tcp", "-noreset"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not os.path.exists(f"/tmp/.X11-unix/X{number}"):
            if time.monotonic() > deadline or cls.xvfb.poll() is not None:
                cls.tearDownClass()
                raise unittest.SkipTest("Xvfb did not start")
            time.sleep(0.1)
        cls.env = dict(os.environ, DISPLAY=cls.display)

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "xvfb", None):
            cls.xvfb.terminate()
            cls.xvfb.wait(timeout=10)
        if getattr(cls, "tmp", None):
            cls.tmp.cleanup()

    def run_viewer(self, page, anchors=()):
        result = subprocess.run([self.viewer, str(page)] + list(anchors), env=self.env,
                                capture_output=True, text=True, timeout=60)
        # helpview kills itself with an alarm when the view never finishes
        # laying the page out, as it does for some nestings (a table in a
        # list item)
        self.assertNotEqual(result.returncode, -signal.SIGALRM,
                            f"the help view loops forever on {page}")
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.splitlines()

    def test_the_help_view_finds_every_anchor(self):
        for lang in LANGUAGES:
            for name in MANUALS:
                page = Page(DOC / lang / name)
                lines = self.run_viewer(DOC / lang / name, page.names)
                with self.subTest(page=(lang, name)):
                    self.assertIn(f"title {page.title}", lines)
                    self.assertEqual([l for l in lines if l.endswith(" missing")], [])

    def test_screenshots_when_asked(self):
        out = os.environ.get("CALVERO_MANUAL_SHOTS")
        if not out:
            self.skipTest("set CALVERO_MANUAL_SHOTS=DIR for screenshots")
        for tool in ("xwd", "convert"):
            if not shutil.which(tool):
                self.skipTest(f"{tool} is not installed")
        os.makedirs(out, exist_ok=True)
        for lang in LANGUAGES:
            for name in MANUALS:
                names = Page(DOC / lang / name).names
                for anchor in ("CONTENTS", names[len(names) // 2]):
                    png = os.path.join(out, f"{lang}-{name[:-5]}-{anchor}.png")
                    self.screenshot(f"{DOC / lang / name}#{anchor}", png)
                    self.assertTrue(os.path.getsize(png) > 0)

    def screenshot(self, target, png):
        viewer = subprocess.Popen([self.viewer, "--shot", target], env=self.env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            xid = None
            for line in viewer.stdout:
                if line.startswith("xid "):
                    xid = line.split()[1]
                    break
            self.assertIsNotNone(xid, f"{target} was not shown")
            dump = subprocess.run(["xwd", "-silent", "-id", xid], env=self.env,
                                  capture_output=True, timeout=30, check=True).stdout
            subprocess.run(["convert", "xwd:-", png], input=dump, check=True, timeout=30)
        finally:
            viewer.stdin.close()
            viewer.wait(timeout=30)


if __name__ == "__main__":
    unittest.main()
