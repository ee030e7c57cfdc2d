"""The jobs views, the job actions, the search and the default mark with
real input: the mark moving at Set As Default, the Completed Jobs view and
its which-jobs request, Hold, Release and Print Again from the Action menu,
the search narrowing 1,000 printers key by key; and screenshots of the
main window and both job views in English, German and French."""

import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2elib  # noqa: E402
from e2elib import attr  # noqa: E402
from test_keys import mnemonic, translate  # noqa: E402

LIST = (0, 155, 420, 225)     # the list, in window coordinates
SEARCH = (230, 140)           # the search field
LOCATION = (300, 102)         # the location field
PRINTER_LINE = 72             # height of a printer line with the default labels
ICON = 70                     # and of its icon
MARK = (0x1E, 0x8C, 0x2E)     # the green of the default's mark


def pixels(png, crop):
    """The (r, g, b) pixels of the crop (x, y, w, h) of a screenshot."""
    out = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (crop[2], crop[3], crop[0], crop[1]),
                          "+repage", "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, timeout=60).stdout
    return [tuple(out[i:i + 3]) for i in range(0, len(out) - 2, 3)]


class Window(e2elib.E2ETest):
    """What the tests of this file do with the main window."""

    def ops(self, after=0):
        return [r["ipp"]["operation"] for r in self.server.ipp()[after:]]

    def wait_request(self, operation, after=0):
        """The first logged request of operation after the first `after` ones."""
        def found():
            for r in self.server.ipp()[after:]:
                if r["ipp"]["operation"] == operation:
                    return r
            return None
        return self.wait_for(found, what=operation)

    def ready(self, *args, lang="C"):
        app = self.start(*args, env={"LANG": lang})
        wid = app.wait_window(translate(lang, "Printer Manager"))
        self.wait_for(lambda: self.server.ipp(), what="the first listing")
        time.sleep(1.5)
        self.focus(wid)
        return app, wid

    def menu(self, lang, menu, item):
        """Choose a menu item from the keyboard: Alt and the menu's letter,
        then the item's."""
        self.key("alt+" + mnemonic(lang, menu))
        self.key(mnemonic(lang, item))

    def clear(self, wid):
        """Press the search row's Clear button (at the right end of the row)."""
        self.click(wid, self.window_geometry(wid)[2] - 45, SEARCH[1])
        time.sleep(0.3)

    def search(self, wid, text):
        """Type text into the emptied search field, key by key."""
        self.clear(wid)
        self.click(wid, *SEARCH)
        self.type(text)
        time.sleep(0.5)

    def status(self, wid, name):
        return self.read_window_text(wid, self.screenshot(name), self.status_region(wid))

    def job_state(self, job_id):
        return [j for j in self.server.state()["jobs"] if j["id"] == job_id][0]["state"]

    def marks(self, wid, png, line):
        """Pixels of the mark's green over the icon of list line `line`."""
        x, y, _, _ = self.window_geometry(wid)
        top = y + LIST[1] + 2 + (line - 1) * PRINTER_LINE
        found = pixels(png, (x + 3, top, ICON, ICON))
        return sum(1 for p in found if all(abs(a - b) <= 8 for a, b in zip(p, MARK)))


class Jobs(Window):

    def test_the_default_mark_moves_at_set_as_default(self):
        app, wid = self.ready()
        # The user names no default: the server's, LaserJet (third in name
        # order), carries the mark.
        self.assertEqual(1, len(self.server.ipp("VORN-Get-Default")))
        shot = self.screenshot("server-default")
        self.assertGreater(self.marks(wid, shot, 3), 100, "LaserJet's mark")
        self.assertEqual(0, self.marks(wid, shot, 1), "ColorJet has none")
        listing = self.read_window_text(wid, shot, LIST)
        if listing is not None:
            self.assertIn("default printer", listing)

        # Photo found with the search, clicked, made the default from the
        # keyboard: the mark moves before the message is answered.
        self.search(wid, "Photo")
        self.click(wid, 200, LIST[1] + 20)
        before = len(self.server.ipp())
        self.menu("C", "&Action", "&Set As Default")
        self.wait_request("VORN-Set-Default", before)
        time.sleep(1)
        shot = self.screenshot("message")
        text = self.read_text(shot)
        if text is not None:
            self.assertIn("Default destination set to Photo", text)
        self.key("Return")
        time.sleep(0.5)
        shot = self.screenshot("photo-default")
        self.assertGreater(self.marks(wid, shot, 1), 100, "Photo's mark")
        self.assertNotIn("/printers/", [r["path"] for r in self.server.ipp()[before:]],
                         "the mark moved without a poll")
        self.assertEqual("Photo", self.server.state()["default"])

        # Every line again: LaserJet has lost the mark.
        self.clear(wid)
        shot = self.screenshot("all-again")
        self.assertEqual(0, self.marks(wid, shot, 3), "LaserJet's mark has gone")

    def test_completed_jobs_view_and_the_job_actions(self):
        app, wid = self.ready("ipp://127.0.0.1:%d/jobs/" % self.server.port)
        # View > Completed Jobs: its own location, with which-jobs.
        before = len(self.server.ipp())
        self.menu("C", "&View", "C&ompleted Jobs")
        request = self.wait_request("Get-Jobs", before)
        self.assertEqual(["completed"], attr(request, "which-jobs")["values"])
        self.assertEqual("/jobs/", request["path"])
        time.sleep(1)
        shot = self.screenshot("completed")
        status = self.read_window_text(wid, shot, self.status_region(wid))
        if status is not None:
            self.assertIn("7 job(s) found", status)
        location = self.read_window_text(wid, shot, (95, 90, 320, 25))
        if location is not None:
            self.assertIn("which-jobs=completed", location.replace(" ", ""))

        # Print Again for budget.pdf (job 14), found with the search.
        self.search(wid, "budget")
        self.click(wid, 200, LIST[1] + 20)
        before = len(self.server.ipp())
        self.menu("C", "&Action", "Print A&gain")
        request = self.wait_request("Restart-Job", before)
        self.assertEqual("ipp://127.0.0.1:%d/jobs/14" % self.server.port, attr(request, "job-uri")["values"][0])
        self.assertEqual("/jobs/", request["path"])
        self.wait_for(lambda: self.job_state(14) == 3, what="job 14 pending again")
        self.wait_request("Get-Jobs", before)

        # Back (Ctrl+Left) to the active jobs, asked for without which-jobs.
        before = len(self.server.ipp())
        self.key("ctrl+Left")
        request = self.wait_request("Get-Jobs", before)
        self.assertIsNone(attr(request, "which-jobs"))
        time.sleep(1)

        # Hold memo.txt (job 2, pending), then Release portrait.png (job 6).
        for name, job, item, operation, state in (("memo", 2, "&Hold", "Hold-Job", 4),
                                                   ("portrait", 6, "R&elease", "Release-Job", 3)):
            self.search(wid, name)
            self.click(wid, 200, LIST[1] + 20)
            before = len(self.server.ipp())
            self.screenshot("before-" + operation)
            self.menu("C", "&Action", item)
            request = self.wait_request(operation, before)
            self.assertEqual("ipp://127.0.0.1:%d/jobs/%d" % (self.server.port, job),
                             attr(request, "job-uri")["values"][0])
            self.assertIn(attr(request, "requesting-user-name")["tag"], ("name", "nameWithLanguage"))
            self.wait_for(lambda: self.job_state(job) == state, what="job %d in state %d" % (job, state))
            self.wait_request("Get-Jobs", before)
            time.sleep(1)
            self.screenshot("after-" + operation)
        listing = self.read_window_text(wid, self.screenshot("released"), LIST)
        if listing is not None:
            self.assertIn("Pending", listing)

    def test_screenshots_in_three_languages(self):
        """The main window with the default's mark and a search, and both
        jobs views, in each language: their texts are the language's."""
        words = {"C": ("printer(s) found", "Cancelled, 1 page, submitted"),
                 "de_DE.UTF-8": ("Drucker gefunden", "Storniert, 1 Seite, eingereicht"),
                 "fr_FR.UTF-8": ("imprimante(s) trouvée(s)", "Annulé, 1 page, soumis")}
        tesseract = {"C": "eng", "de_DE.UTF-8": "deu", "fr_FR.UTF-8": "fra"}
        for lang, (found, cancelled) in words.items():
            with self.subTest(lang=lang):
                app, wid = self.ready(lang=lang)
                short = lang[:2].lower() if lang != "C" else "en"
                shot = self.screenshot(short + "-printers")
                self.assertGreater(self.marks(wid, shot, 3), 100, "the mark of the server's default")
                text = self.read_window_text(wid, shot, self.status_region(wid), tesseract[lang])
                if text is not None:
                    self.assertIn(found, text)
                self.search(wid, "a")
                self.screenshot(short + "-search")
                self.clear(wid)
                before = len(self.server.ipp())
                self.menu(lang, "&View", "&Active Jobs")
                self.wait_request("Get-Jobs", before)
                time.sleep(1)
                self.screenshot(short + "-active-jobs")
                before = len(self.server.ipp())
                self.menu(lang, "&View", "C&ompleted Jobs")
                self.wait_request("Get-Jobs", before)
                time.sleep(1)
                shot = self.screenshot(short + "-completed-jobs")
                text = self.read_window_text(wid, shot, LIST, tesseract[lang])
                if text is not None:
                    self.assertIn(cancelled, text)
                self.key("alt+" + mnemonic(lang, "&View"))
                time.sleep(0.3)
                self.screenshot(short + "-view-menu")
                self.key(mnemonic(lang, "Sort &By"))
                time.sleep(0.3)
                self.screenshot(short + "-sort-menu")
                self.key("Escape", "Escape")
                # The Action menu of a completed job.
                self.click(wid, 200, LIST[1] + 20)
                self.key("alt+" + mnemonic(lang, "&Action"))
                time.sleep(0.3)
                self.screenshot(short + "-action-menu")
                self.key("Escape")
                app.close()


class Search(Window):
    """A server with the basic office and 1,000 generated printers."""

    server_args = ("--generate-printers", "1000")

    def test_search_narrows_a_thousand_printers_as_one_types(self):
        app, wid = self.ready()
        status = self.status(wid, "all")
        if status is not None:
            self.assertIn("1007 printer(s) found", status)
        self.click(wid, *SEARCH)
        before = len(self.server.ipp())
        shown = []
        for typed in ("g", "ge", "gen", "gen0", "gen00", "gen000", "gen0007", "gen00077"):
            self.type(typed[-1])
            time.sleep(0.3)
            shown.append(self.status(wid, "typed-" + typed))
        self.assertEqual([], self.server.ipp()[before:], "typing asks the server nothing")
        if shown[-1] is not None:
            self.assertIn("1 of 1007 printer(s) shown", shown[-1])
            # "gen": the generated ones, and Payroll and Draft by their "Generic" model
            self.assertIn("1002 of 1007 printer(s) shown", shown[2])
            self.assertIn("99 of 1007 printer(s) shown", shown[5])        # gen00001 to gen00099
        listing = self.read_window_text(wid, self.screenshot("gen00077"), LIST)
        if listing is not None:
            # (the reader takes a zero for an o at times)
            self.assertIn("gen00077", listing.replace("o", "0"))
            self.assertIn("Kyocera FS-1030D", listing)
        self.key("BackSpace")
        status = self.status(wid, "gen0007")
        if status is not None:
            self.assertIn("10 of 1007 printer(s) shown", status)
        self.clear(wid)
        status = self.status(wid, "cleared")
        if status is not None:
            self.assertIn("1007 printer(s) found", status)


if __name__ == "__main__":
    unittest.main()
