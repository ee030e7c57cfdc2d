"""The Settings dialog with real input: Cancel writes nothing, a new refresh
interval set with the slider is saved and the polling follows it at once;
and every pane in English and in German."""

import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2elib  # noqa: E402

FIRST_TAB = (35, 22)      # a point inside the first tab in every language
OK = (230, 307)           # the buttons of the English dialog
CANCEL = (332, 307)
SLIDER_Y = 57             # the refresh slider's row on the View pane
SLIDER_RIGHT = 365        # its right end
PANES = ("history", "jobs", "printers", "filter", "view")


def read(path):
    with open(path) as f:
        return f.read()


class Settings(e2elib.E2ETest):

    def prefs_file(self):
        # The superuser keeps the system's preferences file; others their own.
        if os.getuid() == 0:
            return os.path.join(self.server.root, "orvrc")
        return os.path.join(self.home, ".orvrc")

    def listings(self):
        return [r for r in self.server.ipp() if r["ipp"]["operation"] == "VORN-Get-Printers"]

    def open_settings(self, app, wid, keys=("alt+v", "s"), title="Settings"):
        """View > Settings... from the keyboard; the dialog's window."""
        self.focus(wid)
        for k in keys:
            self.key(k)
        dialog = app.wait_window(title)
        self.focus(dialog)
        return dialog

    def pane(self, dialog, index):
        """Show pane index (0 History ... 4 View): a click on the first tab,
        then the arrow keys, which move between the tabs of the focused tab
        row."""
        self.click(dialog, *FIRST_TAB)
        for _ in range(index):
            self.key("Right")

    def test_cancel_writes_nothing_and_the_polling_follows_a_new_interval(self):
        app = self.start()
        wid = app.wait_window()
        self.wait_for(self.listings, what="the first listing")
        time.sleep(1)
        path = self.prefs_file()
        self.assertFalse(os.path.exists(path))

        # Cancel after changes: no file, the interval stays.
        dialog = self.open_settings(app, wid)
        self.pane(dialog, 4)
        self.click(dialog, SLIDER_RIGHT, SLIDER_Y)
        self.screenshot("changed-then-cancel", dialog)
        self.click(dialog, *CANCEL)
        self.wait_for(lambda: not self.xdo("search", "--onlyvisible", "--name", "Settings"),
                      what="the dialog to close")
        time.sleep(1)
        self.assertFalse(os.path.exists(path), "Cancel writes no preferences file")

        # OK with the slider moved to its left end and three steps right: 3.
        dialog = self.open_settings(app, wid)
        self.pane(dialog, 4)
        self.xdo("mousemove", "--window", dialog, "130", str(SLIDER_Y))
        self.xdo("mousedown", "1")
        self.xdo("mousemove", "--window", dialog, "60", str(SLIDER_Y))
        self.xdo("mouseup", "1")
        time.sleep(0.3)
        for _ in range(3):
            self.key("Right")
        self.screenshot("interval-3", dialog)
        self.click(dialog, *OK)
        self.wait_for(lambda: os.path.exists(path), what="the preferences file")
        self.assertIn("Interval 3\n", read(path))

        # The polling follows: a listing about every three seconds.
        start = len(self.listings())
        time.sleep(10)
        times = [r["time"] for r in self.listings()[start:]]
        self.assertGreaterEqual(len(times), 3, times)
        gaps = [b - a for a, b in zip(times, times[1:])]
        for gap in gaps:
            self.assertGreater(gap, 2.0, gaps)
            self.assertLess(gap, 4.5, gaps)

        # Cancel again: the file is not touched.
        before = os.stat(path).st_mtime_ns
        content = read(path)
        dialog = self.open_settings(app, wid)
        self.pane(dialog, 4)
        self.click(dialog, SLIDER_RIGHT, SLIDER_Y)
        self.click(dialog, *CANCEL)
        time.sleep(1.5)
        self.assertEqual(before, os.stat(path).st_mtime_ns)
        self.assertEqual(content, read(path))

    def find_word(self, wid, word, region, lang):
        """Screen coordinates of a word in region of window wid whose letters
        end with word's (OCR reads a radio button's circle into its label:
        "O©Filter"); None when not found or without tesseract."""
        if not e2elib.have("tesseract"):
            return None
        x0, y0, _, _ = self.window_geometry(wid)
        shot = self.screenshot("find-" + word.lower())
        big = shot[:-4] + "-x3.png"
        subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (region[2], region[3], x0 + region[0],
                        y0 + region[1]), "+repage", "-resize", "300%", "-colorspace", "Gray", big],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        out = subprocess.run(["tesseract", big, "-", "-l", lang, "tsv"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, timeout=120).stdout.decode(errors="replace")
        for row in (line.split("\t") for line in out.splitlines()[1:]):
            if len(row) == 12 and re.sub(r"[^0-9a-z]", "", row[11].lower()).endswith(word.lower()):
                left, top, width, height = (int(v) / 3 for v in row[6:10])
                return int(x0 + region[0] + left + width * 0.75), int(y0 + region[1] + top + height / 2)
        return None

    def shoot_panes(self, app, wid, keys, title, lang, prefix):
        dialog = self.open_settings(app, wid, keys, title)
        shots = []
        for i, name in enumerate(PANES):
            self.pane(dialog, i)
            if name == "printers":
                # "Filter" under "Show:", so that the Filter pane is shown in use.
                where = self.find_word(dialog, "filter", (0, 170, 390, 60), lang)
                if where:
                    self.click_screen(*where)
            shots.append(self.screenshot("%s-%s" % (prefix, name), dialog))
        return dialog, shots

    def test_every_pane_in_english(self):
        app = self.start()
        wid = app.wait_window()
        self.wait_for(self.listings, what="the first listing")
        dialog, shots = self.shoot_panes(app, wid, ("alt+v", "s"), "Settings", "eng", "en")
        self.assertEqual("Settings - Calvero v4.4.1", self.window_name(dialog))
        _, _, w, h = self.window_geometry(dialog)
        self.assertEqual((390, 330), (w, h))
        text = self.read_text(shots[4])
        if text is not None:
            self.assertIn("Tool Bar", text)
            self.assertIn("Modern Skin", text)

    def test_every_pane_in_german(self):
        app = self.start(env={"LANG": "de_DE.UTF-8"})
        wid = app.wait_window("Calvero v4.4.1")
        self.wait_for(self.listings, what="the first listing")
        # "A&nsicht" and "&Einstellungen...".
        dialog, shots = self.shoot_panes(app, wid, ("alt+n", "e"), "Einstellungen", "deu", "de")
        self.assertEqual("Einstellungen - Calvero v4.4.1", self.window_name(dialog))
        english = ("History", "Hosts", "Clear Host", "Labeling", "Owner", "Show", "All Jobs", "Make and",
                   "Description", "Either", "Remote", "Small", "Staple", "Refresh", "Tool Bar",
                   "Modern Skin", "Help", "Cancel")
        found = []
        for shot in shots:
            text = self.read_text(shot, lang="deu")
            if text is None:
                return
            found += [word for word in english if word in text]
        self.assertEqual([], found, "English words in the German dialog")
        view = self.read_text(shots[4], lang="deu")
        self.assertIn("Werkzeugleiste", view)


if __name__ == "__main__":
    unittest.main()
