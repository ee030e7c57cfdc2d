"""The list with real keys and clicks: Up/Down then Return opens a printer's
jobs, F5 and Ctrl+R reload, a right-click opens the Action menu for the line
under the pointer, and Delete answered with Return keeps the printer.  The
Delete question and the Start/Stop dialog are shot in English, German and
French."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2elib  # noqa: E402
from e2elib import attr  # noqa: E402

LIST_Y = 155            # top of the list, in window coordinates
PRINTER_LINE = 72       # height of a printer line with the default labels
LOCALE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "locale")


def line_y(line):
    return LIST_Y + (line - 1) * PRINTER_LINE + 12


def translate(lang, msgid):
    """A text of the program in a language (from its catalog)."""
    if lang != "C":
        with open(os.path.join(LOCALE, lang[:2] + ".po"), encoding="utf-8") as po:
            lines = po.read().split("\n")
        for i, line in enumerate(lines):
            if line == 'msgid "%s"' % msgid and lines[i + 1].startswith("msgstr "):
                return lines[i + 1][len('msgstr "'):-1]
    return msgid


def mnemonic(lang, msgid):
    """The underlined letter of a menu label in a language."""
    text = translate(lang, msgid)
    return text[text.index("&") + 1].lower()


class Keys(e2elib.E2ETest):

    def ops(self, after=0):
        return [r["ipp"]["operation"] for r in self.server.ipp()[after:]]

    def wait_count(self, operation, count, after=0):
        self.wait_for(lambda: self.ops(after).count(operation) >= count, what="%d x %s" % (count, operation))

    def ready(self, lang="C"):
        app = self.start(env={"LANG": lang})
        wid = app.wait_window(translate(lang, "Printer Manager"))
        self.wait_count("VORN-Get-Printers", 1)
        time.sleep(1)
        self.focus(wid)
        return app, wid

    def test_up_down_return_opens_jobs_and_f5_ctrl_r_reload(self):
        app, wid = self.ready()
        self.click(wid, 150, line_y(1))      # the first line, and the list has the focus
        self.key("Down", "Down", "Up", "Down")
        self.screenshot("third-line-selected")
        before = len(self.server.ipp())
        self.key("F5")
        self.wait_count("VORN-Get-Printers", 1, before)
        before = len(self.server.ipp())
        self.key("ctrl+r")
        self.wait_count("VORN-Get-Printers", 1, before)
        time.sleep(0.5)
        # The selection moved with the keys: Return opens the third line.
        before = len(self.server.ipp())
        self.key("Return")
        self.wait_count("Get-Jobs", 1, before)
        request = [r for r in self.server.ipp()[before:] if r["ipp"]["operation"] == "Get-Jobs"][0]
        uri = attr(request, "printer-uri")["values"][0]
        self.assertTrue(uri.endswith("/printers/LaserJet"), uri)
        time.sleep(0.5)
        self.screenshot("jobs-of-laserjet")

    def test_right_click_opens_the_action_menu_for_the_line(self):
        app, wid = self.ready()
        self.xdo("mousemove", "--window", wid, "150", str(line_y(2)))
        time.sleep(0.2)
        self.xdo("click", "3")
        time.sleep(0.6)
        self.screenshot("right-click-menu")
        # The menu's Stop acts on the line clicked: its dialog names it.
        # Details, Add, Modify, Delete, Start, Stop
        self.key("Down", "Down", "Down", "Down", "Down", "Down", "Return")
        dialog = app.wait_window("Start/Stop")
        time.sleep(0.5)
        self.screenshot("right-click-stop", dialog)   # "Printer: Draft", both boxes clear
        before = len(self.server.ipp())
        self.key("Escape")
        time.sleep(0.5)
        self.assertNotIn("VORN-Add-Printer", self.ops(before), "closed: nothing sent")

    def test_delete_answered_with_return_keeps_the_printer(self):
        for lang in ("C", "de_DE.UTF-8", "fr_FR.UTF-8"):
            with self.subTest(lang=lang):
                name = "en" if lang == "C" else lang[:2]
                app, wid = self.ready(lang)
                self.click(wid, 150, line_y(3))
                self.key("alt+" + mnemonic(lang, "&Action"), mnemonic(lang, "&Delete..."))
                time.sleep(0.6)
                self.screenshot("delete-question-" + name)
                before = len(self.server.ipp())
                self.key("Return")
                time.sleep(1)
                self.assertNotIn("VORN-Delete-Printer", self.ops(before))
                names = [p["name"] for p in self.server.state()["printers"]]
                self.assertIn("LaserJet", names)

                # Stop from the right-click menu: the dialog names the printer.
                self.focus(wid)
                self.xdo("mousemove", "--window", wid, "150", str(line_y(3)))
                self.xdo("click", "3")
                time.sleep(0.6)
                self.key("Down", "Down", "Down", "Down", "Down", "Down", "Return")
                # (xdotool matches titles by their ASCII part)
                title = translate(lang, "Start/Stop")
                dialog = app.wait_window(max(re.split(r"[^\x20-\x7e]", title), key=len))
                time.sleep(0.5)
                self.screenshot("startstop-" + name, dialog)
                self.key("Escape")
                time.sleep(0.3)
                app.close()


if __name__ == "__main__":
    unittest.main()
