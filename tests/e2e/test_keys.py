"""The list with real keys and clicks: Up/Down then Return opens a printer's
jobs, F5 and Ctrl+R reload, a right-click opens the Action menu for the line
under the pointer, and Delete answered with Return keeps the printer.  The
Delete key asks the same question and deletes or cancels what is selected,
Alt+Left and Alt+Right go back and forward (also from the location field),
and Return on a radio button of the printer wizard presses Next.  The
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


    def request_after(self, operation, before):
        """The first request of operation after the first `before` ones."""
        self.wait_count(operation, 1, before)
        return [r for r in self.server.ipp()[before:] if r["ipp"]["operation"] == operation][0]

    def answer_yes(self, wid, name):
        """Press Yes in the question that defaults to No: clicked where
        tesseract finds it, else reached with Tab and the space bar."""
        where = self.find_text(wid, "Yes", name=name)
        if where:
            self.click_screen(*where)
        else:
            self.key("Tab", "space")

    def test_delete_key_asks_then_deletes_or_cancels_the_selection(self):
        app, wid = self.ready()
        self.click(wid, 150, line_y(3))          # LaserJet
        windows = self.visible_windows()
        self.key("Delete")
        self.wait_for(lambda: self.visible_windows() - windows, what="the question")
        time.sleep(0.4)
        self.screenshot("delete-key-question")
        before = len(self.server.ipp())
        self.key("Return")                        # No
        time.sleep(1)
        self.assertNotIn("VORN-Delete-Printer", self.ops(before))
        self.assertIn("LaserJet", [p["name"] for p in self.server.state()["printers"]])

        self.focus(wid)
        self.click(wid, 150, line_y(3))
        self.key("Delete")
        self.wait_for(lambda: self.visible_windows() - windows, what="the question again")
        time.sleep(0.4)
        before = len(self.server.ipp())
        self.answer_yes(wid, "delete-yes")
        request = self.request_after("VORN-Delete-Printer", before)
        self.assertTrue(attr(request, "printer-uri")["values"][0].endswith("/printers/LaserJet"))
        self.assertNotIn("LaserJet", [p["name"] for p in self.server.state()["printers"]])

        # In the jobs list it cancels the selected job.
        self.focus(wid)
        before = len(self.server.ipp())
        self.key("alt+g", "j")
        self.wait_count("Get-Jobs", 1, before)
        time.sleep(1)
        self.click(wid, 150, LIST_Y + 12)
        self.key("Delete")
        self.wait_for(lambda: self.visible_windows() - windows, what="the cancel question")
        time.sleep(0.4)
        self.screenshot("delete-key-job-question")
        before = len(self.server.ipp())
        self.answer_yes(wid, "cancel-yes")
        request = self.request_after("Cancel-Job", before)
        self.assertIn("/jobs/", attr(request, "job-uri")["values"][0])

    def test_alt_left_and_alt_right_go_back_and_forward(self):
        app, wid = self.ready()
        before = len(self.server.ipp())
        self.key("alt+g", "c")                   # Go > Classes
        self.wait_count("VORN-Get-Classes", 1, before)
        time.sleep(0.8)
        # From the list (clicked: it has the keyboard), from the field.
        for keys, field in ((("alt+Left", "alt+Right"), None),
                            (("alt+Left", "alt+Right"), (250, 102)),   # the Location: field
                            (("ctrl+Left", "ctrl+Right"), None)):
            with self.subTest(keys=keys, field=field):
                if field:
                    self.click(wid, *field)
                else:
                    self.click(wid, 150, line_y(1))
                before = len(self.server.ipp())
                self.key(keys[0])
                self.wait_count("VORN-Get-Printers", 1, before)
                time.sleep(0.8)
                self.screenshot("back-%s-%s" % (keys[0], "field" if field else "list"))
                before = len(self.server.ipp())
                self.key(keys[1])
                self.wait_count("VORN-Get-Classes", 1, before)
                time.sleep(0.8)

    def test_return_on_a_radio_button_of_the_printer_wizard_presses_next(self):
        app, wid = self.ready()
        self.key("ctrl+n")
        self.wait_count("VORN-Get-Devices", 1)
        wizard = app.wait_window("Printer Wizard")
        time.sleep(0.5)
        self.focus(wizard)
        self.key("Return")                       # Welcome: Next
        self.type("KeyLaser")
        self.key("Return", "Return", "Return")   # name, description, location: Next
        self.wait_count("Get-Printer-Attributes", 1)
        time.sleep(0.5)
        self.click(wizard, *WIZARD_LPD)          # the pointer stays over the radio button
        self.screenshot("connection-lpd-chosen", wizard)
        self.key("Return")                       # Next, not the next radio button
        time.sleep(0.5)
        self.screenshot("lpd-pane", wizard)
        # The LPD pane's first field has the keyboard; Enter moves on and
        # the last one is Next again.
        before = len(self.server.ipp())
        self.type("printhost.example")
        self.key("Return")
        self.type("raw")
        self.key("Return")
        self.wait_count("VORN-Get-PPDs", 1, before)
        time.sleep(1)
        self.screenshot("driver-pane", wizard)
        self.key("Escape")


WIZARD_LPD = (260, 142)      # the LPD radio button of the wizard's connection pane


if __name__ == "__main__":
    unittest.main()
