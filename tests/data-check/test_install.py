"""What an installation brings besides the program: the menu entry, the
AppStream entry and the icons of data/desktop and the manual page of
data/man are valid and agree with each other, with the project's version
and with the README; and `cmake --install` puts every file of data/ (and
those) where the program and the desktop look for them."""

import configparser
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

ROOT = os.environ.get("CALVERO_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BUILD = os.environ.get("CALVERO_BINARY_DIR") or os.path.join(ROOT, "build")
STAGE = os.environ.get("CALVERO_STAGE") or os.path.join(BUILD, "stage")
DATA = os.path.join(ROOT, "data")
DESKTOP = os.path.join(DATA, "desktop")
PAGE = os.path.join(STAGE, "share", "man", "man1", "printer-manager.1")
LOCATIONS = ("CALVERO_DATADIR", "CALVERO_DOCROOT", "CALVERO_LOCALEDIR", "CALVERO_SERVERROOT")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def tool(name):
    return shutil.which(name) is not None


def files(folder, suffix):
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(suffix))


def project_version():
    text = read(os.path.join(ROOT, "CMakeLists.txt"))
    return re.search(r"project\(calvero VERSION ([0-9.]+)", text).group(1)


def desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


def cache_locations():
    """The data locations this build was configured with."""
    text = read(os.path.join(BUILD, "CMakeCache.txt"))
    return {name: re.search(r"^%s:PATH=(.*)$" % name, text, re.M).group(1) for name in LOCATIONS}


def readme_table(after):
    """The rows of the first README table after the text `after`, as lists
    of cells, without the header."""
    text = read(os.path.join(ROOT, "README.md"))
    rows = []
    for line in text.split(after, 1)[1].splitlines()[1:]:
        if line.startswith("|"):
            if not line.startswith("|---"):
                rows.append([c.strip() for c in line.strip("|").split("|")])
        elif rows:
            break
    return rows[1:]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


class DesktopFiles(unittest.TestCase):

    def test_validators_accept_every_entry(self):
        entries = files(DESKTOP, ".desktop")
        metainfo = files(DESKTOP, ".metainfo.xml")
        self.assertTrue(entries and metainfo)
        if not tool("desktop-file-validate") or not tool("appstreamcli"):
            self.skipTest("desktop-file-utils or appstream is missing (scripts/test installs them)")
        for path in entries:
            result = subprocess.run(["desktop-file-validate", path], stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, text=True)
            self.assertEqual((0, ""), (result.returncode, result.stdout), path)
        for path in metainfo:
            result = subprocess.run(["appstreamcli", "validate", "--no-net", path], stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, text=True)
            self.assertEqual(0, result.returncode, result.stdout)

    def test_entries_name_each_other_the_program_and_this_version(self):
        for path in files(DESKTOP, ".metainfo.xml"):
            component = ET.parse(path).getroot()
            ident = component.findtext("id")
            self.assertEqual(os.path.basename(path), ident + ".metainfo.xml")
            launchable = component.findtext("launchable[@type='desktop-id']")
            entry = desktop_entry(os.path.join(DESKTOP, launchable))
            self.assertEqual("printer-manager", entry["Exec"].split()[0])
            self.assertEqual(ident, entry["Icon"])
            self.assertTrue(os.path.exists(os.path.join(DESKTOP, entry["Icon"] + ".svg")))
            self.assertEqual(["printer-manager"], [b.text for b in component.findall("provides/binary")])
            releases = [r.get("version") for r in component.findall("releases/release")]
            self.assertEqual(project_version(), releases[0], "add a release entry for the new version")
        changelog = read(os.path.join(ROOT, "debian", "changelog")).splitlines()[0]
        self.assertEqual(project_version(), re.match(r"\S+ \(([^)-]+)", changelog).group(1),
                         "add a debian/changelog entry for the new version")

    def test_translated_names_follow_the_catalogs(self):
        """The menu shows the window's own title in each language."""
        for path in files(DESKTOP, ".desktop"):
            entry = desktop_entry(path)
            self.assertEqual("Printer Manager", entry["Name"])
            for po in files(os.path.join(DATA, "locale"), ".po"):
                lang = os.path.basename(po)[:-3]
                text = read(po)
                title = re.search(r'^msgid "Printer Manager"\nmsgstr "(.*)"$', text, re.M).group(1)
                self.assertEqual(title, entry.get("Name[%s]" % lang), lang)
                self.assertTrue(entry.get("Comment[%s]" % lang), lang)


def deb822(path):
    """The paragraphs of a Debian control-style file, as dicts of field to
    value (continuation lines joined with newlines, their leading blank cut)."""
    paragraphs, current, name = [], {}, None
    for line in read(path).splitlines():
        if not line.strip():
            if current:
                paragraphs.append(current)
            current, name = {}, None
        elif line[0] in " \t" and name:
            current[name] += "\n" + line[1:]
        else:
            name, value = line.split(":", 1)
            current[name] = value.strip()
    if current:
        paragraphs.append(current)
    return paragraphs


class Licence(unittest.TestCase):
    """The project's licence, Apache-2.0, is stated alike in LICENSE, the
    AppStream entry, debian/copyright and the README."""

    SPDX = "Apache-2.0"
    COMMON = "/usr/share/common-licenses/Apache-2.0"

    def test_every_statement_names_the_same_licence(self):
        text = read(os.path.join(ROOT, "LICENSE"))
        self.assertIn("Apache License\n                           Version 2.0, January 2004", text)
        self.assertIn("END OF TERMS AND CONDITIONS", text, "the whole text")
        if os.path.exists(self.COMMON):
            self.assertEqual(read(self.COMMON), text, "LICENSE is the licence's own text")
        for path in files(DESKTOP, ".metainfo.xml"):
            component = ET.parse(path).getroot()
            self.assertEqual([self.SPDX], [e.text for e in component.findall("project_license")])
            self.assertEqual("CC0-1.0", component.findtext("metadata_license"))

        paragraphs = deb822(os.path.join(ROOT, "debian", "copyright"))
        header, stanzas = paragraphs[0], paragraphs[1:]
        self.assertTrue(header["Format"].endswith("/copyright-format/1.0/"))
        self.assertEqual(self.SPDX, header["License"])
        files_stanzas = [p for p in stanzas if "Files" in p]
        self.assertEqual([("*", self.SPDX)], [(p["Files"], p["License"]) for p in files_stanzas])
        holder = files_stanzas[0]["Copyright"]
        self.assertRegex(holder, r"^\d{4}(-\d{4})? \S")
        texts = [p["License"] for p in stanzas if "Files" not in p]
        self.assertEqual([self.SPDX], [t.split("\n", 1)[0] for t in texts])
        self.assertIn('"%s"' % self.COMMON, " ".join(texts[0].split()))

        readme = " ".join(read(os.path.join(ROOT, "README.md")).split())
        self.assertIn("Apache License, Version 2.0", readme)
        self.assertIn("`LICENSE`", readme)
        self.assertIn("copyright " + holder, readme, "the README names the same holder")


@unittest.skipUnless(os.path.exists(PAGE), "the build has not staged the manual page: " + PAGE)
class ManualPage(unittest.TestCase):

    def page(self):
        return read(PAGE)

    def section(self, name):
        return re.search(r"^\.SH %s\n(.*?)(?=^\.SH )" % name, self.page(), re.S | re.M).group(1)

    def test_formats_without_warnings_and_is_filled_in(self):
        self.assertNotRegex(self.page(), r"@[A-Z_]+@")
        if not tool("groff"):
            self.skipTest("groff is missing")
        result = subprocess.run(["groff", "-man", "-ww", "-z", "-Tutf8", PAGE], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        self.assertEqual((0, ""), (result.returncode, result.stderr))

    def test_names_what_the_readme_lists(self):
        environment = self.section("ENVIRONMENT")
        variables = [v for row in readme_table("## Environment variables") for v in re.findall(r"`(\w+)`", row[0])]
        self.assertIn("VORN_DOCROOT", variables)
        for name in variables:
            self.assertRegex(environment, r"(?m)^\.BR? .*\b%s\b" % name)
        listed = re.sub(r"\\f[BIR]", "", self.section("FILES"))
        names = [f for row in readme_table("## Files") for f in re.findall(r"`([^`]+)`", row[0])]
        self.assertIn("~/.orvrc", names)
        for name in names:
            self.assertIn(name, listed)

    def test_gives_this_builds_locations(self):
        page = self.page()
        for name, value in cache_locations().items():
            self.assertIn(value, page, name)


class Defaults(unittest.TestCase):

    def test_readme_gives_the_cmake_defaults(self):
        text = read(os.path.join(ROOT, "CMakeLists.txt"))
        defaults = dict(re.findall(r'set\((CALVERO_\w+) "([^"]*)" CACHE PATH', text))
        rows = {row[0].strip("`"): row[1] for row in readme_table("variables of CMake:")}
        self.assertEqual(sorted(LOCATIONS), sorted(rows))
        for name in LOCATIONS:
            self.assertEqual(defaults[name], rows[name], name)

    def test_nothing_the_program_reads_is_under_usr_share_doc(self):
        # Systems may install packages without /usr/share/doc (Debian's
        # policy forbids a program to need it).
        text = read(os.path.join(ROOT, "CMakeLists.txt"))
        defaults = dict(re.findall(r'set\((CALVERO_\w+) "([^"]*)" CACHE PATH', text))
        self.assertEqual(sorted(LOCATIONS), sorted(defaults))
        for name, value in defaults.items():
            self.assertFalse((value + "/").startswith("/usr/share/doc/"), name)


@unittest.skipUnless(os.path.exists(os.path.join(BUILD, "printer-manager")), "the program is not built")
class Install(unittest.TestCase):
    """`cmake --install` of this build into a scratch root with the prefix /usr."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="calvero-install-")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr"], check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, DESTDIR=cls.root))
        cls.where = cache_locations()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def at(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def sources(self, folder):
        """Every file below data/<folder>, relative to it (links followed)."""
        top = os.path.join(DATA, folder)
        return sorted(os.path.relpath(os.path.join(d, f), top) for d, _, fs in os.walk(top) for f in fs)

    def test_the_program_and_all_of_its_data(self):
        self.assertTrue(os.access(self.at("/usr/bin/printer-manager"), os.X_OK))
        datadir, docroot = self.where["CALVERO_DATADIR"], self.where["CALVERO_DOCROOT"]
        expected = [datadir + "/data/icons/" + f for f in self.sources("icons")]
        expected += [datadir + "/model/" + f for f in self.sources("ppd")]
        expected += [docroot + "/" + f for f in self.sources("doc")]
        expected += [datadir + "/data/testprint.ps"]
        for po in files(os.path.join(DATA, "locale"), ".po"):
            lang = os.path.basename(po)[:-3]
            expected.append("%s/%s/calvero_%s" % (self.where["CALVERO_LOCALEDIR"], lang, lang))
        self.assertGreater(len(expected), 15)
        self.assertEqual([], [p for p in expected if not os.path.isfile(self.at(p))])
        self.assertTrue(os.path.isdir(self.at(self.where["CALVERO_SERVERROOT"])))

    def test_usual_locales_reach_their_manuals(self):
        # The help window opens the folder named by LANG as a whole; the
        # installation links the usual values to the language folders.
        docroot = self.at(self.where["CALVERO_DOCROOT"])
        languages = sorted(d for d in os.listdir(os.path.join(DATA, "doc"))
                           if os.path.isdir(os.path.join(DATA, "doc", d)))
        self.assertIn("fr", languages)
        rows = [("%s_%s.UTF-8" % (lang, lang.upper()) if lang != "en" else "en_US.UTF-8", lang)
                for lang in languages]
        rows += [("de_AT.UTF-8", "de"), ("fr_CA.UTF-8", "fr"), ("fr_BE.utf8", "fr"), ("C.UTF-8", "en")]
        for locale, lang in rows:
            for name in ("calvero-sam.html", "calvero-sum.html"):
                with self.subTest(locale=locale, page=name):
                    installed = os.path.join(docroot, locale, name)
                    self.assertTrue(os.path.isfile(installed), installed)
                    self.assertEqual(read(os.path.join(DATA, "doc", lang, name)), read(installed))

    def test_desktop_files_icons_and_manual_page(self):
        for path in files(DESKTOP, ".desktop"):
            self.assertTrue(os.path.isfile(self.at("/usr/share/applications/" + os.path.basename(path))))
        for path in files(DESKTOP, ".metainfo.xml"):
            self.assertTrue(os.path.isfile(self.at("/usr/share/metainfo/" + os.path.basename(path))))
        self.assertTrue(os.path.isfile(self.at("/usr/share/man/man1/printer-manager.1")))
        hicolor = self.at("/usr/share/icons/hicolor")
        for svg in files(DESKTOP, ".svg"):
            icon = os.path.basename(svg)[:-4]
            self.assertTrue(os.path.isfile(os.path.join(hicolor, "scalable", "apps", icon + ".svg")))
            sizes = sorted(int(d.split("x")[0]) for d in os.listdir(hicolor) if re.match(r"\d+x\d+$", d))
            self.assertTrue({16, 32, 48, 256} <= set(sizes), sizes)
            for size in sizes:
                png = os.path.join(hicolor, "%dx%d" % (size, size), "apps", icon + ".png")
                self.assertEqual((size, size), png_size(png))
                if tool("identify"):
                    colours, opaque = subprocess.run(["identify", "-format", "%k %[opaque]", png],
                                                     stdout=subprocess.PIPE, text=True).stdout.split()
                    self.assertGreater(int(colours), 4, png)   # drawn, not blank
                    self.assertEqual("false", opaque.lower(), png)     # on a clear background

    def test_appstream_accepts_the_installed_tree(self):
        if not tool("appstreamcli"):
            self.skipTest("appstream is missing")
        result = subprocess.run(["appstreamcli", "validate-tree", "--no-net", self.root], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        self.assertEqual(0, result.returncode, result.stdout)


if __name__ == "__main__":
    unittest.main()
