"""The class wizard with real input: a class of two printers created from
the classes list and listed at once, then modified (one member out,
another in, only the members sent), each checked in the request log and
on the server; a new class on an existing class's name asks first, No
sends nothing (in English, German and French); and the wizard in
German."""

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
LIST = (0, 155, 420, 225)         # the main window's list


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
        self.assertEqual([self.location("/classes/Lab")], attr(request, "printer-uri")["values"])
        self.assertEqual([self.location("/printers/ColorJet"), self.location("/printers/LaserJet")],
                         attr(request, "member-uris")["values"])
        self.assertEqual(["Lab printers"], attr(request, "printer-info")["values"])
        self.assertEqual(["Room 7"], attr(request, "printer-location")["values"])
        self.wait_for(lambda: not self.xdo("search", "--onlyvisible", "--name", "Class Wizard"),
                      what="the wizard to close")
        lab = [c for c in self.server.state()["classes"] if c["name"] == "Lab"]
        self.assertEqual(1, len(lab))
        self.assertEqual(["ColorJet", "LaserJet"], lab[0]["members"])

        # The list shows the new class at once (the next refresh is 30
        # seconds away), its line selected.
        added = [i for i, r in enumerate(self.server.ipp()) if r["ipp"]["operation"] == "VORN-Add-Class"][-1]
        listing = self.wait_operation("VORN-Get-Classes", added + 1)
        self.assertLess(listing["time"] - self.server.ipp()[added]["time"], 3.0, "listed at once")
        time.sleep(1)
        shot = self.screenshot("classes-with-lab", wid)
        status = self.read_window_text(wid, self.screenshot("classes-with-lab-screen"),
                                      self.status_region(wid))
        if status is not None:
            self.assertIn("3 class", status)
        after_add = len(self.server.ipp())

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
        self.assertEqual([self.location("/classes/Lab")], attr(get, "printer-uri")["values"])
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
        self.assertEqual([self.location("/printers/LaserJet"), self.location("/printers/Photo")],
                         attr(request, "member-uris")["values"])
        self.assertIsNone(attr(request, "printer-info"), "the description did not change")
        self.assertIsNone(attr(request, "printer-state"), "its state stays the server's")
        lab = [c for c in self.server.state()["classes"] if c["name"] == "Lab"]
        self.assertEqual(["LaserJet", "Photo"], lab[0]["members"])
        self.assertEqual("Room 7", lab[0]["location"])
        self.assertEqual("Lab printers", lab[0]["info"])

    def test_an_existing_name_asks_and_no_sends_nothing(self):
        """Add on the classes list with the name "Office" and one printer:
        the question names Office's members, No (its default) sends
        nothing and leaves the wizard as it was; in three languages."""
        titles = {"C": "Class Wizard", "de_DE.UTF-8": "Klassenassistent", "fr_FR.UTF-8": "Assistant de classes"}
        ocr = {"C": "eng", "de_DE.UTF-8": "deu", "fr_FR.UTF-8": "fra"}
        for lang in ("C", "de_DE.UTF-8", "fr_FR.UTF-8"):
            app = self.start(self.location("/classes/"), env={"LANG": lang})
            wid = app.wait_window("Calvero v4.4.1")
            self.wait_operation("VORN-Get-Classes")
            time.sleep(1)
            self.focus(wid)
            self.key("ctrl+n")
            wizard = app.wait_window(titles[lang])
            self.focus(wizard)
            self.wait_operation("VORN-Get-Printers")
            time.sleep(0.5)
            self.click(wizard, *NAME)
            self.type("Office")
            self.click_line(wizard, AVAILABLE, "Photo", 5)
            self.click(wizard, *IN_ARROW)
            before = set(self.xdo("search", "--onlyvisible", "--class", ".").split())
            self.click(wizard, *OK)
            box = self.wait_for(lambda: sorted(set(self.xdo("search", "--onlyvisible", "--class", ".").split())
                                               - before)[-1:] or None, what="the question")[0]
            time.sleep(0.5)
            shot = self.screenshot("replace-question-" + lang[:2].lower(), box)
            text = self.read_text(shot, ocr[lang])
            if text is not None:
                flat = " ".join(text.split())
                self.assertIn("laserjet, colorjet", flat.lower())
                if lang != "C":
                    for word in ("Replace", "Members", "Location", "become", "state", "Yes"):
                        self.assertNotIn(word, flat, "%s: English %r" % (lang, word))
            self.focus(box)
            self.key("Escape")
            time.sleep(0.5)
            self.assertTrue(self.xdo("search", "--onlyvisible", "--name", titles[lang]), "the wizard stays")
            self.screenshot("replace-declined-" + lang[:2].lower(), wizard)
            self.assertEqual([], self.server.ipp("VORN-Add-Class"), "No sends nothing")
            office = [c for c in self.server.state()["classes"] if c["name"] == "Office"][0]
            self.assertEqual(["LaserJet", "ColorJet"], office["members"])
            app.close()
            self.apps.remove(app)
            self.server.control({"reset_log": True})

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
