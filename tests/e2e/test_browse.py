"""Browsing with real input: a typed location, a double click on a line,
the Back button, and the Help menu opening the manual of the language."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2elib  # noqa: E402
from e2elib import attr  # noqa: E402
from test_keys import mnemonic, translate  # noqa: E402

DOC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "doc")


class Browse(e2elib.E2ETest):

    def count(self, operation):
        return len(self.server.ipp(operation))

    def status_text(self, wid, name):
        shot = self.screenshot(name)
        return self.read_window_text(wid, shot, self.status_region(wid))

    def test_type_location_double_click_and_back(self):
        app = self.start()
        wid = app.wait_window()
        self.wait_for(lambda: self.count("VORN-Get-Printers"), what="the printers listing")
        self.focus(wid)

        # Type a location into the location bar and press Enter.
        self.click(wid, 300, 102)
        self.key("End", "shift+Home")
        self.type("ipp://127.0.0.1:%d/classes" % self.server.port)
        self.key("Return")
        request = self.wait_for(lambda: (self.server.ipp("VORN-Get-Classes") or [None])[-1], what="Get-Classes")
        self.assertEqual("ipp://127.0.0.1:%d/classes/" % self.server.port, attr(request, "printer-uri")["values"][0])
        time.sleep(0.5)
        status = self.status_text(wid, "classes")
        if status is not None:
            self.assertIn("2 class(es) found", status)

        # Double-click the first class: its jobs.
        self.click(wid, 150, 180, double=True)
        jobs = self.wait_for(lambda: [r for r in self.server.ipp("Get-Jobs")], what="Get-Jobs")
        target = attr(jobs[-1], "printer-uri")["values"][0]
        self.assertRegex(target, r"/classes/(Office|Colour)$")
        time.sleep(0.5)
        status = self.status_text(wid, "class-jobs")
        if status is not None:
            self.assertRegex(status, r"\d job\(s\) found")

        # Back returns to the classes.
        before = self.count("VORN-Get-Classes")
        self.click(wid, 30, 50)
        self.wait_for(lambda: self.count("VORN-Get-Classes") > before, what="Back to the classes")
        time.sleep(0.5)
        status = self.status_text(wid, "back")
        if status is not None:
            self.assertIn("2 class(es) found", status)

        # The Printers button, a double click on the first printer (ColorJet,
        # in name order) opens its jobs, Back returns to the printers.
        self.click(wid, 210, 50)
        self.wait_for(lambda: self.count("VORN-Get-Printers") > 1, what="the printers again")
        time.sleep(0.5)
        jobs_before = len(self.server.ipp("Get-Jobs"))
        self.click(wid, 150, 180, double=True)
        self.wait_for(lambda: len(self.server.ipp("Get-Jobs")) > jobs_before, what="the printer's jobs")
        target = attr(self.server.ipp("Get-Jobs")[-1], "printer-uri")["values"][0]
        self.assertTrue(target.endswith("/printers/ColorJet"), target)
        time.sleep(0.5)
        listing = self.read_window_text(wid, self.screenshot("printer-jobs"), (0, 155, 420, 225))
        if listing is not None:
            self.assertIn("colorjet-4,", listing.replace(" ", "").lower())
        printers_before = self.count("VORN-Get-Printers")
        self.click(wid, 30, 50)
        self.wait_for(lambda: self.count("VORN-Get-Printers") > printers_before, what="Back to the printers")

    def test_help_menu_opens_the_manual_of_the_language(self):
        # The help window is titled by the page it shows.
        for lang, folder, contents in (("C", "en", "Contents"), ("de_DE.UTF-8", "de", "Inhalt"),
                                       ("fr_FR.UTF-8", "fr", "Table des mati")):
            with self.subTest(lang=lang):
                page = open(os.path.join(DOC, folder, "calvero-sam.html"), encoding="utf-8").read()
                title = re.search(r"<TITLE>(.*)</TITLE>", page).group(1)
                app = self.start(env={"LANG": lang})
                wid = app.wait_window(translate(lang, "Printer Manager"))
                self.focus(wid)
                self.key("alt+" + mnemonic(lang, "&Help"))
                time.sleep(0.5)
                self.key("Down", "Return")  # Administrators Manual
                # (found by the part before the dash: xdotool's search may
                # miss the letters beyond ASCII that the rest can hold)
                help_window = app.wait_window("^" + title.split(" - ")[0])
                self.assertNotEqual(wid, help_window)
                time.sleep(1)
                shot = self.screenshot("help-" + folder)
                text = self.read_window_text(help_window, shot, (0, 125, 535, 305))
                if text is not None:
                    self.assertIn(contents, text)
                app.close()


if __name__ == "__main__":
    unittest.main()
