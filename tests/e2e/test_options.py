"""Set Options with real input: the options dialog of a printer with a real
driver file, one option changed and saved to the option file; closed
without a change, nothing is written.  A printer without a driver file
(its server's queue describes it) in English, German and French: the
panes it describes, in the language shown, its choices saved under the
printer's own names and chosen again when the dialog reopens."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2elib  # noqa: E402

LOCALE = os.path.join(e2elib.SOURCE, "data", "locale")
LIST_Y = 155            # top of the list, in window coordinates
PRINTER_LINE = 72       # height of a printer line with the default labels


def translate(lang, msgid):
    """A text of the program in a language (from its catalog)."""
    if lang != "C":
        with open(os.path.join(LOCALE, lang[:2] + ".po"), encoding="utf-8") as po:
            lines = po.read().split("\n")
        for i, line in enumerate(lines):
            if line == 'msgid "%s"' % msgid and lines[i + 1].startswith("msgstr "):
                return lines[i + 1][len('msgstr "'):-1]
    return msgid


def options_file(test):
    """The option file Set Options writes: the superuser keeps the
    system's, others their own."""
    if os.getuid() == 0:
        return os.path.join(test.server.root, "lpoptions")
    return os.path.join(test.home, ".lpoptions")


class SetOptions(e2elib.E2ETest):
    scenario = "demo"

    def setUp(self):
        super().setUp()
        if not e2elib.have("tesseract"):
            self.skipTest("tesseract is missing: the test finds the controls by their text")

    def options_file(self):
        return options_file(self)

    def open_dialog(self, wid):
        """Select the OfficeLaser line and choose Set Options...; the dialog's window."""
        where = self.wait_for(lambda: self.find_text(wid, "OfficeLaser", (0, 155, 420, 225)),
                              what="the OfficeLaser line")
        self.click_screen(*where)
        self.click(wid, 30, 12)  # the Action menu
        item = self.wait_for(lambda: self.find_text(wid, "Set Options", (0, 25, 260, 300), name="menu"),
                             what="the Set Options item")
        self.click_screen(*item)
        return self.apps[-1].wait_window("OfficeLaser - Calvero")

    def test_changed_option_is_saved_and_unchanged_dialog_writes_nothing(self):
        app = self.start()
        wid = app.wait_window()
        self.focus(wid)
        dialog = self.open_dialog(wid)
        self.focus(dialog)
        # The driver's own panes are there.
        self.assertIsNotNone(self.wait_for(lambda: self.find_text(dialog, "General", (0, 0, 700, 45)),
                                           what="the General pane"))
        self.screenshot("dialog")

        job = self.find_text(dialog, "Job", (0, 0, 700, 45))
        self.assertIsNotNone(job, "the Job tab")
        self.click_screen(*job)
        label = self.wait_for(lambda: self.find_text(dialog, "Page Label", name="job"), what="Page Label")
        self.click_screen(label[0] + 170, label[1])
        self.type("Draft copy")
        self.screenshot("changed")
        ok = self.find_text(dialog, "OK", name="ok")
        self.assertIsNotNone(ok)
        self.click_screen(*ok)

        path = self.options_file()
        self.wait_for(lambda: os.path.exists(path), what="the option file")
        line = open(path).read()
        # OfficeLaser is the server's default, so its line is a Default line.
        self.assertRegex(line, r"^(Dest|Default) OfficeLaser ")
        self.assertIn(' page-label="Draft copy"', line)
        # The standard panes always give these three (they have no server default).
        self.assertIn(" mirror=no prettyprint=no wrap=yes", line)
        # Only what differs from the server: no job-sheets (the server's own
        # none,none), no options of other printers.
        self.assertNotIn("job-sheets", line)
        self.assertEqual(1, line.count("\n"))
        self.screenshot("saved-message")
        self.key("Return")  # the "Default options saved" message

        # Again, closed with Cancel: nothing changes, nothing is said.
        before = os.stat(path).st_mtime_ns
        dialog = self.open_dialog(wid)
        self.focus(dialog)
        cancel = self.wait_for(lambda: self.find_text(dialog, "Cancel", name="cancel"), what="Cancel")
        windows_before = set(self.xdo("search", "--onlyvisible", "--name", "").split())
        self.click_screen(*cancel)
        time.sleep(1)
        self.assertEqual(before, os.stat(path).st_mtime_ns)
        windows_after = set(self.xdo("search", "--onlyvisible", "--name", "").split())
        self.assertFalse(windows_after - windows_before, "no message box after Cancel")


class DriverlessOptions(e2elib.E2ETest):
    """Kitchen has no driver file on the server; its queue answers the
    printer's job-template attributes (tests/data/scenarios/driverless.json)."""
    scenario = "driverless"

    # Languages: the OCR language, words the panes must show, and the
    # English words of the made driver file that must not show.
    LANGUAGES = {
        "C": ("eng", ["General", "Media", "2-Sided", "Color", "Mode", "Print", "Quality", "Output"], []),
        "de_DE.UTF-8": ("deu", ["Allgemein", "Medienformat", "Beidseitiger", "Farbmodus", "Druckqualität",
                                "Ausgabefach"], []),
        "fr_FR.UTF-8": ("fra", ["Général", "Format", "support", "Recto", "verso", "couleur", "Qualité",
                                "sortie"], []),
    }
    # (as phrases: French shares words such as Source, Type and Mode)
    ENGLISH = ["General", "Media Size", "Media Source", "Media Type", "2-Sided Printing", "Color Mode",
               "Print Quality", "Output Bin", "Automatic", "Plain Paper", "Off", "Face Down", "Help", "Cancel",
               "Job"]

    def setUp(self):
        super().setUp()
        if not e2elib.have("tesseract"):
            self.skipTest("tesseract is missing: the test reads the panes and finds the entries by their text")

    def open_kitchen(self, app, wid, lang):
        """Select Kitchen (the second line, by name) and Set Options from the
        Action menu; the dialog's window."""
        ocr = self.LANGUAGES[lang][0]
        self.focus(wid)
        self.click(wid, 150, LIST_Y + PRINTER_LINE + 12)
        self.click(wid, 30, 12)  # the Action menu
        label = translate(lang, "Set &Options...").replace("&", "")
        item = self.wait_for(lambda: self.find_text(wid, label, (0, 25, 300, 300), lang=ocr, name="menu"),
                             what="the Set Options item")
        self.click_screen(*item)
        dialog = app.wait_window("Kitchen - Calvero")
        self.focus(dialog)
        time.sleep(1)
        return dialog

    def pick(self, dialog, ocr, label, entry):
        """Open the choice right of label and click its entry, both found by
        their text."""
        where = self.wait_for(lambda: self.find_text(dialog, label, lang=ocr, name="label"), what=label)
        # The choice starts 20 pixels right of the label column's end.
        x0, y0, w, h = self.window_geometry(dialog)
        self.click_screen(where[0] + len(label) * 4 + 60, where[1])
        time.sleep(0.5)
        item = self.wait_for(lambda: self.find_text(dialog, entry, (0, 0, w, h), lang=ocr, name="entry"),
                             what=entry)
        self.click_screen(*item)
        time.sleep(0.3)

    def look(self, dialog, lang, name):
        """Screenshot the dialog; the words of its language are read in it
        and, but for English, none of the made file's English words."""
        ocr, words, _ = self.LANGUAGES[lang]
        shot = self.screenshot(name)
        x, y, w, h = self.window_geometry(dialog)
        text = self.read_text(shot, ocr, (x, y, w, h))
        found = set(re.findall(r"[\w-]+", text))
        for word in words:
            self.assertIn(word, found, "%s: %s is not shown; read:\n%s" % (name, word, text))
        if lang != "C":
            flat = " ".join(re.findall(r"[\w-]+", text))
            english = [phrase for phrase in self.ENGLISH if re.search(r"\b%s\b" % re.escape(phrase), flat)]
            self.assertEqual([], english, "%s: English words in the window; read:\n%s" % (name, text))
        return text

    def test_options_of_a_printer_without_a_driver_file_in_three_languages(self):
        path = options_file(self)
        for lang in ("C", "de_DE.UTF-8", "fr_FR.UTF-8"):
            with self.subTest(lang=lang):
                app = self.start(env={"LANG": lang})
                wid = app.wait_window(translate(lang, "Printer Manager"))
                self.wait_for(lambda: self.server.ipp("VORN-Get-Printers"), what="the printers")
                time.sleep(1)
                self.focus(wid)
                dialog = self.open_kitchen(app, wid, lang)
                self.look(dialog, lang, "kitchen-" + lang[:2])
                cancel = self.find_text(dialog, translate(lang, "Cancel"), lang=self.LANGUAGES[lang][0],
                                        name="cancel")
                self.assertIsNotNone(cancel)
                self.click_screen(*cancel)
                self.wait_for(lambda: not self.xdo("search", "--onlyvisible", "--name", "Kitchen - Calvero"),
                              what="the dialog to close")
                self.assertFalse(os.path.exists(path), "Cancel writes nothing")
                app.close()

        # In German with real clicks: two choices, OK, the option file.
        lang, ocr = "de_DE.UTF-8", "deu"
        app = self.start(env={"LANG": lang})
        wid = app.wait_window(translate(lang, "Printer Manager"))
        self.wait_for(lambda: len(self.server.ipp("VORN-Get-Printers")) > 3, what="the printers")
        time.sleep(1)
        self.focus(wid)
        dialog = self.open_kitchen(app, wid, lang)
        self.pick(dialog, ocr, "Beidseitiger Druck:", "Lange Kante")
        self.pick(dialog, ocr, "Farbmodus:", "Graustufen")
        self.screenshot("kitchen-de-changed")
        ok = self.find_text(dialog, "OK", lang=ocr, name="ok")
        self.assertIsNotNone(ok)
        self.click_screen(*ok)
        self.wait_for(lambda: os.path.exists(path), what="the option file")
        line = open(path).read()
        self.assertEqual("Dest Kitchen sides=two-sided-long-edge print-color-mode=monochrome "
                         "mirror=no prettyprint=no wrap=yes\n", line)
        self.screenshot("kitchen-de-saved-message")
        self.key("Return")  # "Standardoptionen für Kitchen gespeichert."

        # Reopened: the saved choices are shown; OK with no change writes
        # nothing and says nothing.
        before = os.stat(path).st_mtime_ns
        dialog = self.open_kitchen(app, wid, lang)
        text = self.look(dialog, lang, "kitchen-de-reopened")
        self.assertIn("Lange Kante", text)
        self.assertIn("Graustufen", text)
        windows_before = set(self.xdo("search", "--onlyvisible", "--name", "").split())
        ok = self.find_text(dialog, "OK", lang=ocr, name="ok")
        self.click_screen(*ok)
        time.sleep(1)
        self.assertEqual(before, os.stat(path).st_mtime_ns)
        self.assertEqual(line, open(path).read())
        windows_after = set(self.xdo("search", "--onlyvisible", "--name", "").split())
        self.assertFalse(windows_after - windows_before, "no message box after OK without a change")


if __name__ == "__main__":
    unittest.main()
