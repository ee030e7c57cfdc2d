"""Actions with real input: a printer stopped through the Action menu and the
Start/Stop dialog, and a job deleted from the jobs list; each is checked on
the server and in the refreshed list."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2elib  # noqa: E402
from e2elib import attr  # noqa: E402

LIST = (0, 155, 420, 225)       # the list, in window coordinates
PRINTER_LINE = 72               # height of a printer line with the default labels
JOB_LINE = 58                   # and of a job line
REASON = (290, 117)             # the Reason input of the Start/Stop dialog


class Actions(e2elib.E2ETest):

    def operations(self):
        return [r["ipp"]["operation"] for r in self.server.ipp()]

    def wait_operation(self, operation, after=0):
        """The first logged request of operation after the first `after` requests."""
        def found():
            for r in self.server.ipp()[after:]:
                if r["ipp"]["operation"] == operation:
                    return r
            return None
        return self.wait_for(found, what=operation)

    def click_line(self, wid, text, line, height):
        """Click the list line showing text (found by its text when tesseract
        is there, else by its place: line number `line` of that height)."""
        where = self.find_text(wid, text, LIST, name="find-" + text.split()[0].lower())
        if where:
            self.click_screen(*where)
        else:
            self.click(wid, 150, LIST[1] + (line - 1) * height + 12)

    def press_button(self, wid, label, key):
        """Press a button of a message box over window wid: a click on its
        label when it can be read, else its key."""
        where = self.find_text(wid, label, name="box-" + label.lower())
        if where:
            self.click_screen(*where)
        else:
            self.key(key)

    def test_stop_a_printer_with_a_reason(self):
        app = self.start()
        wid = app.wait_window()
        self.wait_operation("VORN-Get-Printers")
        time.sleep(1)
        self.focus(wid)
        self.click_line(wid, "LaserJet", 3, PRINTER_LINE)
        self.screenshot("selected")

        # Action menu from the keyboard: Alt+A, then the "o" of "St&op".
        self.key("alt+a")
        self.screenshot("action-menu")
        self.key("o")
        dialog = app.wait_window("Start/Stop")
        self.focus(dialog)
        self.click(dialog, *REASON)
        self.type("Paper jam")
        self.screenshot("dialog")
        self.key("Return")

        before = len(self.server.ipp())
        request = self.wait_operation("VORN-Add-Printer")
        self.assertEqual("/admin/", request["path"])
        self.assertEqual("ipp://127.0.0.1:%d/printers/LaserJet" % self.server.port,
                         attr(request, "printer-uri")["values"][0])
        self.assertEqual([False], attr(request, "printer-is-accepting-jobs")["values"])
        self.assertEqual([5], attr(request, "printer-state")["values"])
        self.assertEqual(["Paper jam"], attr(request, "printer-state-message")["values"])

        # The message box; the list is refreshed once it is answered.
        time.sleep(0.5)
        shot = self.screenshot("message")
        text = self.read_window_text(wid, shot, (0, 0, 450, 150))
        if text is not None:
            self.assertIn("has been stopped", text)
        self.press_button(wid, "Close", "Return")
        self.wait_operation("VORN-Get-Printers", before)

        laser = [p for p in self.server.state()["printers"] if p["name"] == "LaserJet"][0]
        self.assertEqual(5, laser["state"])
        self.assertFalse(laser["accepting"])
        self.assertEqual("Paper jam", laser["state_message"])
        time.sleep(1)
        shot = self.screenshot("refreshed")
        listing = self.read_window_text(wid, shot, LIST)
        if listing is not None:
            self.assertIn("Stopped", listing)
            self.assertIn("Paper jam", listing)
            status = self.read_window_text(wid, shot, self.status_region(wid))
            self.assertIn("7 printer(s) found", status)

    def test_delete_a_job(self):
        app = self.start()
        wid = app.wait_window()
        self.wait_operation("VORN-Get-Printers")
        time.sleep(0.5)
        self.focus(wid)
        self.click(wid, 330, 52)  # the Jobs button
        self.wait_operation("Get-Jobs")
        time.sleep(1)
        shot = self.screenshot("jobs")
        status = self.read_window_text(wid, shot, self.status_region(wid))
        if status is not None:
            self.assertIn("10 job(s) found", status)
        self.click_line(wid, "memo.txt", 1, JOB_LINE)

        self.key("alt+a")
        self.key("d")  # "&Delete..."
        time.sleep(0.5)
        shot = self.screenshot("question")
        text = self.read_window_text(wid, shot, (0, 0, 450, 150))
        if text is not None:
            self.assertIn("Cancel the job 2", text)
        before = len(self.server.ipp())
        # No is the default (Return keeps the job): Yes is clicked, or
        # reached with Tab and pressed with the space bar.
        where = self.find_text(wid, "Yes", name="box-yes")
        if where:
            self.click_screen(*where)
        else:
            self.key("Tab", "space")

        request = self.wait_operation("Cancel-Job", before)
        self.assertEqual("/jobs/", request["path"])
        self.assertEqual("ipp://127.0.0.1:%d/jobs/2" % self.server.port, attr(request, "job-uri")["values"][0])
        self.assertIn(attr(request, "requesting-user-name")["tag"], ("name", "nameWithLanguage"))
        job = [j for j in self.server.state()["jobs"] if j["id"] == 2][0]
        self.assertEqual(7, job["state"], "cancelled")
        self.wait_operation("Get-Jobs", before)
        time.sleep(1)
        shot = self.screenshot("after-delete")
        status = self.read_window_text(wid, shot, self.status_region(wid))
        if status is not None:
            self.assertIn("9 job(s) found", status)


if __name__ == "__main__":
    unittest.main()
