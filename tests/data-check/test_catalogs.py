"""The shipped message catalogs: every text the program passes through
guiString has a translation in each PO file, the files are valid for
gettext's own checker, the template is current, and the catalogs the build
made hold every translation."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.environ.get("CALVERO_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BUILD = os.environ.get("CALVERO_BINARY_DIR") or os.path.join(ROOT, "build")
LOCALE = os.path.join(ROOT, "data", "locale")
LANGUAGES = ("de", "fr")

# Where "location" means the address typed in the main window: its field,
# its menu item and every text about the location bar.
ADDRESS = r"(?i)^(&location|location:)$|\blocation bar\b"

# Synonyms that crept into the catalogs before, for ideas of
# data/locale/GLOSSARY.md: a translation of an English text that matches
# `english` (and not `unless`) must not match `wrong`.  Each row carries
# the fault it was written for, which it must catch.
WRONG_WORDS = [
    # language, english, unless, wrong, (English, wrong translation)
    ("fr", r"(?i)\blocation", ADDRESS, r"(?i)\badresse", ("Location: ", "Adresse : ")),
    ("fr", ADDRESS, None, r"(?i)emplacement", ("Location Bar", "Barre d'emplacement")),
    ("de", r"(?i)\blocation", ADDRESS, r"(?i)adress", ("Location: ", "Adresse: ")),
    ("de", ADDRESS, None, r"(?i)standort", ("&Location", "&Standortleiste")),
    ("fr", r"(?i)\bdriver files?\b", None, r"(?i)\bfichiers? pilotes?\b",
     ("driver file", "fichier pilote")),
    ("fr", r"(?i)\bsettings?\b", None, r"(?i)\bréglages?\b", ("Settings:", "Réglages :")),
    ("fr", r"(?i)\bqueue\b", None, r"(?i)\bfiles?\b(?! d'attente)",
     ("Queue or Printer Name:", "File ou nom d'imprimante :")),
    ("de", r"(?i)\b(hold|held)\b", None, r"(?i)anhalt|angehalt", ("Held", "Angehalten")),
    ("de", r"(?i)\bcancel.*\bjobs?\b|\bjobs?\b.*\bcancel", None, r"(?i)abbrech|abgebroch",
     ("Cancel the job %s?", "Den Auftrag %s abbrechen?")),
    ("de", r"(?i)\bstate\b", None, r"(?i)zustand",
     ("The job %s cannot be changed in its present state.",
      "Der Auftrag %s kann in seinem jetzigen Zustand nicht geändert werden.")),
    # French quotes are guillemets
    ("fr", r"", None, r'\\"|\'%s\'', ('Delete the class \\"%s\\"?', 'Supprimer la classe \\"%s\\" ?')),
]


def wrong_words(lang, catalog):
    """The entries of a catalog that use a wrong word: [(msgid, msgstr)]."""
    found = []
    for mid, mstr in catalog.items():
        for rule_lang, english, unless, wrong, _ in WRONG_WORDS:
            if rule_lang == lang and re.search(english, mid) and not (unless and re.search(unless, mid)) \
                    and re.search(wrong, mstr):
                found.append((mid, mstr))
    return found


def entries(path):
    """msgid -> msgstr of a PO file (the header left out)."""
    text = open(path, encoding="utf-8").read()
    found = {}
    for mid, mstr in re.findall(r'msgid ((?:"(?:[^"\\]|\\.)*"\s*)+)msgstr ((?:"(?:[^"\\]|\\.)*"\s*)+)', text):
        join = lambda s: "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', s))
        if join(mid):
            found[join(mid)] = join(mstr)
    return found


def program_texts():
    """Every guiString text of the sources, through xgettext."""
    sources = [os.path.join(ROOT, "gui", f) for f in sorted(os.listdir(os.path.join(ROOT, "gui")))
               if f.endswith((".cxx", ".h"))]
    # The client library's sentences reach the user through the catalog too.
    sources += [os.path.join(ROOT, "vorn", f) for f in sorted(os.listdir(os.path.join(ROOT, "vorn")))
                if f.endswith(".cxx")]
    out = tempfile.NamedTemporaryFile(suffix=".pot", delete=False)
    out.close()
    subprocess.run(["xgettext", "--language=C++", "--keyword=guiString", "--keyword=GUI_TEXT", "--keyword=VORN_TEXT",
                    "--from-code=UTF-8",
                    "-o", out.name] + sources, check=True)
    found = entries(out.name)
    os.unlink(out.name)
    return found


@unittest.skipUnless(shutil.which("xgettext") and shutil.which("msgfmt"), "gettext's tools are missing")
class Catalogs(unittest.TestCase):

    def test_every_text_is_translated_in_every_language(self):
        texts = program_texts()
        self.assertGreater(len(texts), 100)
        for lang in LANGUAGES:
            po = entries(os.path.join(LOCALE, lang + ".po"))
            missing = [t for t in texts if not po.get(t)]
            self.assertEqual([], missing, "%s.po lacks translations" % lang)
            stale = [t for t in po if t not in texts]
            self.assertEqual([], stale, "%s.po has texts the program no longer uses" % lang)

    def test_template_is_current(self):
        texts = program_texts()
        template = entries(os.path.join(LOCALE, "calvero.pot"))
        self.assertEqual(sorted(texts), sorted(template),
                         "refresh it with: cmake --build build --target pot")

    def test_translations_use_the_glossary_words(self):
        for rule in WRONG_WORDS:
            lang, example = rule[0], rule[4]
            with self.subTest(rule=rule[:4]):
                self.assertEqual([example], wrong_words(lang, dict([example])))
        for lang in LANGUAGES:
            with self.subTest(lang=lang):
                self.assertEqual([], wrong_words(lang, entries(os.path.join(LOCALE, lang + ".po"))))

    def test_gettext_accepts_the_files(self):
        for lang in LANGUAGES:
            result = subprocess.run(["msgfmt", "--check", "--statistics", "-o", os.devnull,
                                     os.path.join(LOCALE, lang + ".po")],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            self.assertEqual(0, result.returncode, result.stdout)
            self.assertNotIn("fuzzy", result.stdout)
            self.assertNotIn("untranslated", result.stdout)

    def test_built_catalogs_hold_every_translation(self):
        orvmsg = os.path.join(BUILD, "gui", "orvmsg")
        if not os.path.exists(orvmsg):
            self.skipTest("the build has no orvmsg: " + orvmsg)
        for lang in LANGUAGES:
            catalog = os.path.join(BUILD, "stage", "locale", lang, "calvero_" + lang)
            po = os.path.join(LOCALE, lang + ".po")
            listing = subprocess.run([orvmsg, "list", catalog, po], stdout=subprocess.PIPE, text=True,
                                     check=True).stdout.splitlines()
            self.assertEqual(len(entries(po)), len(listing))
            # Every record is found again by its English text.
            self.assertFalse([line for line in listing if re.match(r"^[0-9a-f]{32}\t", line)])


if __name__ == "__main__":
    unittest.main()
