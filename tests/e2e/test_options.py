"""Set Options with real input: the options dialog of a printer with a real
driver file, one option changed and saved to the option file; closed
without a change, nothing is written."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2elib  # noqa: E402


class SetOptions(e2elib.E2ETest):
    scenario = "demo"

    def setUp(self):
        super().setUp()
        if not e2elib.have("tesseract"):
            self.skipTest("tesseract is missing: the test finds the controls by their text")

    def options_file(self):
        # The superuser keeps the system's option file; others their own.
        if os.getuid() == 0:
            return os.path.join(self.server.root, "lpoptions")
        return os.path.join(self.home, ".lpoptions")

    def open_dialog(self, wid):
        """Select the OfficeLaser line and choose Set Options...; the dialog's window."""
        where = self.wait_for(lambda: self.find_text(wid, "OfficeLaser", (0, 125, 420, 255)),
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


if __name__ == "__main__":
    unittest.main()
