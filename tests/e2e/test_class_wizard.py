"""The class wizard with real input: a class of two printers created from
the classes list, then modified (one member out, another in), each checked
in the request log and on the server; and the wizard in German."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2elib  # noqa: E402
from e2elib import attr  # noqa: E402

# Places in the wizard's window (English layout).
NAME = (175, 102)
DESCRIPTION = (250, 132)
LOCATION = (250, 162)
AVAILABLE = (20, 200, 170, 120)   # the list of available printers
IN_CLASS = (235, 200, 170, 120)   # the list of the class's printers
LINE = 23                         # height of a line in both lists
OUT_ARROW = (212, 237)            # "@<": selected members out
IN_ARROW = (212, 277)             # "@>": selected printers in
OK = (352, 357)
LIST = (0, 125, 420, 255)         # the main window's list
RELOAD = (150, 52)                # its Reload button


class ClassWizard(e2elib.E2ETest):

    def location(self, path):
        return "ipp://127.0.0.1:%d%s" % (self.server.port, path)

    def wait_operation(self, operation, after=0):
        def found():
            hits = [r for r in self.server.ipp()[after:] if r["ipp"]["operation"] == operation]
            return hits[0] if hits else None
        return self.wait_for(found, what=operation)

    def click_line(self, wid, region, text, line, ctrl=False):
        """Click the line showing text in a list of the wizard (by its text
        when tesseract reads it, else by its place)."""
        where = self.find_text(wid, text, region, name="find-" + text.lower())
        if ctrl:
            self.xdo("keydown", "ctrl")
        if where:
            self.click_screen(*where)
        else:
            self.click(wid, region[0] + 60, region[1] + (line - 1) * LINE + 11)
        if ctrl:
            self.xdo("keyup", "ctrl")
            time.sleep(0.2)

    def open_wizard(self, app, wid, key):
        """Open the wizard from the Action menu's keyboard shortcut or item."""
        self.focus(wid)
        self.key(key)
        wizard = app.wait_window("Class Wizard")
        self.focus(wizard)
        return wizard

    def test_create_a_class_of_two_printers_then_modify_it(self):
        app = self.start(self.location("/classes/"))
        wid = app.wait_window()
        self.wait_operation("VORN-Get-Classes")
        time.sleep(1)

        # Add (Ctrl+N) on the classes list.
        wizard = self.open_wizard(app, wid, "ctrl+n")
        self.assertEqual("Class Wizard - Calvero v4.4.1", self.window_name(wizard))
        self.wait_operation("VORN-Get-Printers")
        time.sleep(0.5)
        self.screenshot("wizard-new", wizard)
        self.click(wizard, *NAME)
        self.type("Lab")
        self.click(wizard, *DESCRIPTION)
        self.type("Lab printers")
        self.click(wizard, *LOCATION)
        self.type("Room 7")
        # ColorJet (line 1) and LaserJet (line 3), then the arrow into the class.
        self.click_line(wizard, AVAILABLE, "ColorJet", 1)
        self.click_line(wizard, AVAILABLE, "LaserJet", 3, ctrl=True)
        self.click(wizard, *IN_ARROW)
        shot = self.screenshot("wizard-two-members", wizard)
        members = self.read_text(shot, crop=IN_CLASS)
        if members is not None:
            self.assertIn("colorjet", members.lower())
            self.assertIn("laserjet", members.lower())
        before = len(self.server.ipp())
        self.click(wizard, *OK)

        request = self.wait_operation("VORN-Add-Class", before)
        self.assertEqual("/admin/", request["path"])
        self.assertEqual(["ipp://127.0.0.1/classes/Lab"], attr(request, "printer-uri")["values"])
        self.assertEqual(["ipp://127.0.0.1/printers/ColorJet", "ipp://127.0.0.1/printers/LaserJet"],
                         attr(request, "member-uris")["values"])
        self.assertEqual(["Lab printers"], attr(request, "printer-info")["values"])
        self.assertEqual(["Room 7"], attr(request, "printer-location")["values"])
        self.wait_for(lambda: not self.xdo("search", "--onlyvisible", "--name", "Class Wizard"),
                      what="the wizard to close")
        lab = [c for c in self.server.state()["classes"] if c["name"] == "Lab"]
        self.assertEqual(1, len(lab))
        self.assertEqual(["ColorJet", "LaserJet"], lab[0]["members"])

        # Reload shows the new class.
        after_add = len(self.server.ipp())
        self.focus(wid)
        self.click(wid, *RELOAD)
        self.wait_operation("VORN-Get-Classes", after_add)
        time.sleep(1)
        self.screenshot("classes-with-lab", wid)

        # Modify: select the Lab line (second: Colour, Lab, Office) and choose
        # Modify... in the Action menu (Alt+A, then the "m" of "&Modify...").
        self.focus(wid)
        where = self.find_text(wid, "Lab", LIST, name="find-lab-line")
        if where:
            self.click_screen(*where)
        else:
            self.click(wid, 150, LIST[1] + 1 * 69 + 12)
        self.key("alt+a")
        self.key("m")
        wizard = app.wait_window("Class Wizard")
        self.focus(wizard)
        get = self.wait_operation("Get-Printer-Attributes", after_add)
        self.assertEqual(["ipp://127.0.0.1/classes/Lab"], attr(get, "printer-uri")["values"])
        time.sleep(0.5)
        shot = self.screenshot("wizard-modify", wizard)
        members = self.read_text(shot, crop=IN_CLASS)
        if members is not None:
            self.assertIn("colorjet", members.lower())
        # ColorJet out, Photo in.
        self.click_line(wizard, IN_CLASS, "ColorJet", 1)
        self.click(wizard, *OUT_ARROW)
        self.click_line(wizard, AVAILABLE, "Photo", 4)
        self.click(wizard, *IN_ARROW)
        self.screenshot("wizard-modified", wizard)
        before = len(self.server.ipp())
        self.click(wizard, *OK)

        request = self.wait_operation("VORN-Add-Class", before)
        self.assertEqual(["ipp://127.0.0.1/printers/LaserJet", "ipp://127.0.0.1/printers/Photo"],
                         attr(request, "member-uris")["values"])
        self.assertEqual(["Lab printers"], attr(request, "printer-info")["values"],
                         "the loaded description is sent back")
        lab = [c for c in self.server.state()["classes"] if c["name"] == "Lab"]
        self.assertEqual(["LaserJet", "Photo"], lab[0]["members"])
        self.assertEqual("Room 7", lab[0]["location"])

    def test_german_wizard(self):
        app = self.start(self.location("/classes/"), env={"LANG": "de_DE.UTF-8"})
        wid = app.wait_window("Calvero v4.4.1")
        self.wait_operation("VORN-Get-Classes")
        time.sleep(1)
        self.focus(wid)
        self.key("ctrl+n")
        wizard = app.wait_window("Klassenassistent")
        self.assertEqual("Klassenassistent - Calvero v4.4.1", self.window_name(wizard))
        self.wait_operation("VORN-Get-Printers")
        time.sleep(0.5)
        shot = self.screenshot("wizard-de", wizard)
        text = self.read_text(shot, lang="deu")
        if text is not None:
            # OCR misses a word now and then; most of them must be there.
            german = ("Willkommen", "Klassenname", "Beschreibung", "Standort", "Verfügbare", "Klasse:",
                      "Hilfe", "Abbrechen")
            self.assertGreaterEqual(sum(word in text for word in german), 5, text)
            for word in ("Welcome", "Class Name", "Description", "Available", "Printers In", "Cancel",
                         "Help"):
                self.assertNotIn(word, text)


if __name__ == "__main__":
    unittest.main()
