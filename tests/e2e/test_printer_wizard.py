"""The printer wizard of the real program, driven with real input: adding a
socket printer with a server driver and one with a compressed local driver
(its defaults set and a test page printed), modifying an existing printer,
the replace question and a refused creation, each checked against the
reference server's request log; and every pane shown and saved, in
English and in German.

The stand-ins of the USB backend and of smbclient (tests/data/standins)
are put where the program looks for them.  Clicks go to the places the
wizard's layout gives its widgets with the fonts of Debian 12; the
screenshots in build/test-output/ show what was clicked.
"""

import glob
import gzip
import hashlib
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2elib  # noqa: E402
from e2elib import attr  # noqa: E402

STANDINS = os.path.join(e2elib.SOURCE, "tests", "data", "standins")
CORPUS = os.environ.get("CALVERO_PPD_CORPUS") or os.path.join(e2elib.SOURCE, "..", "shared", "ppd")
LOCAL_DRIVER = "openprinting-ppds/Epson/epal2600.ppd.gz"

# Window-relative places of the wizard's widgets that differ by language
# (the rest stand where the layout puts them in every language).
PLACES = {
    "C": {"title": "Printer Wizard", "another10": (100, 213), "another11": (100, 235),
          "groups": 127, "options": "Printer Manager", "job": "Job", "ocr": "eng"},
    "de_DE.UTF-8": {"title": "Druckerassistent", "another10": (100, 230), "another11": (100, 252),
                    "groups": 142, "options": "Druckerverwaltung", "job": "Auftrag", "ocr": "deu"},
}
RADIO = {"serial": (40, 142), "parallel": (40, 167), "network": (40, 192),
         "lpd": (260, 142), "smb": (260, 167), "ipp": (260, 192)}
BACK, NEXT, CANCEL = (330, 302), (410, 302), (510, 302)
MAKERS, MODELS = (60, 112), (230, 112)      # first line of each list on the driver pane
HAVE_DISK, CONFIGURE, TEST_PAGE = (420, 262), (60, 136), (385, 136)
IPP_URI = (250, 102)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


class WizardTest(e2elib.E2ETest):
    lang = "C"

    def setUp(self):
        super().setUp()
        self.env.update({
            "VORN_SERVERBIN": os.path.join(STANDINS, "serverbin"),
            "PATH": os.path.join(STANDINS, "samba") + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": self.lang,
        })
        self.places = PLACES[self.lang]
        self.shots = 0

    # ---------------------------------------------------------------- steps

    def open_wizard(self):
        """Start the program, open the wizard with Ctrl+N; the wizard's window."""
        app = self.start()
        main = app.wait_window("Calvero v4.4.1")
        self.wait_for(lambda: self.server.ipp("VORN-Get-Printers"), what="the first listing")
        time.sleep(0.5)
        self.focus(main)
        self.key("ctrl+n")
        # The wizard is made when first opened: its device inventory comes then.
        self.wait_for(lambda: self.server.ipp("VORN-Get-Devices"), what="the device inventory")
        self.wizard = self.wait_window_named(self.places["title"])
        self.main = main
        time.sleep(0.5)
        self.focus(self.wizard)
        return self.wizard

    def wait_window_named(self, name, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = self.xdo("search", "--onlyvisible", "--name", name)
            if found:
                return found.split()[-1]
            time.sleep(0.1)
        self.fail("no window named %r" % name)

    def window_gone(self, wid):
        return wid not in self.xdo("search", "--onlyvisible", "--name", ".").split()

    def at(self, place, double=False):
        self.click(self.wizard, place[0], place[1], double=double)

    def shot(self, name, wid=None):
        """A screenshot of the wizard (or of window wid), numbered in order."""
        time.sleep(0.4)
        self.shots += 1
        return self.screenshot("%02d-%s" % (self.shots, name), wid or self.wizard)

    def typed(self, text, enter=True):
        self.type(text)
        if enter:
            self.key("Return")

    def choose_model(self, maker_line, model_line):
        """Pick the maker and model lines (from 1) with the mouse and the
        arrow keys, the way a user walks down a list."""
        self.at(MAKERS)
        self.key(*(["Down"] * (maker_line - 1)))
        self.at(MODELS)
        self.key(*(["Down"] * (model_line - 1)))

    def add_printer_request(self, count):
        return self.wait_for(lambda: len(self.server.ipp("VORN-Add-Printer")) >= count and
                             self.server.ipp("VORN-Add-Printer")[count - 1], what="VORN-Add-Printer")

    def visible_windows(self):
        return set(self.xdo("search", "--onlyvisible", "--class", ".").split())

    def answer_box(self, before, key="Return"):
        """Wait for a window that was not there before (a message box of the
        program), screenshot it and answer it with key."""
        def box():
            fresh = self.visible_windows() - before
            return sorted(fresh)[-1] if fresh else None
        wid = self.wait_for(box, what="a message box")
        self.shot("box", wid)
        self.focus(wid)
        self.key(key)
        time.sleep(0.5)
        self.focus(self.wizard)
        return wid

    def log_lines(self, requests):
        """Keep the request log lines a person checks in the test output."""
        with open(os.path.join(self.out, "requests.log"), "a") as f:
            for r in requests:
                ipp = r.get("ipp") or {}
                attrs = {a["name"]: a["values"] for a in ipp.get("attributes", [])
                         if a["name"] not in ("attributes-charset", "attributes-natural-language")}
                f.write("%s %s %s %s document=%s\n" % (r["method"], r["path"], ipp.get("operation"),
                                                       attrs, ipp.get("document_length")))


class AddModifyReplace(WizardTest):

    def test_add_with_a_server_driver_then_a_local_one_with_defaults_and_test_page(self):
        self.open_wizard()
        self.shot("welcome")
        self.key("Return")
        self.shot("name")
        self.typed("NewLaser")
        self.typed("Laser on the network")
        self.typed("Room 7")
        self.wait_for(lambda: self.server.ipp("Get-Printer-Attributes"), what="the name check")
        self.shot("connection")
        self.at(RADIO["network"])
        self.at(NEXT)
        self.shot("network")
        self.typed("10.0.0.9")
        self.key("Return")          # the port keeps 9100; Enter there is Next
        self.wait_for(lambda: self.server.ipp("VORN-Get-PPDs"), what="the driver list")
        self.shot("driver-list")
        # HP is the sixth maker of the server's list, its LaserJet 4000 the fourth model.
        self.choose_model(6, 4)
        self.shot("driver-chosen")
        self.at(NEXT)
        add = self.add_printer_request(1)
        self.shot("success")
        self.assertEqual("/admin/", add["path"])
        self.assertEqual(1, [a["name"] for a in add["ipp"]["attributes"]].count("device-uri"))
        self.assertEqual(["socket://10.0.0.9:9100"], attr(add, "device-uri")["values"])
        self.assertEqual(["hp/laserjet4000.ppd"], attr(add, "ppd-name")["values"])
        self.assertEqual(["Laser on the network"], attr(add, "printer-info")["values"])
        self.assertEqual(0, add["ipp"]["document_length"])

        # A second printer with a compressed driver of the corpus, through
        # Have Disk... and the file chooser.
        source = os.path.join(CORPUS, LOCAL_DRIVER)
        if not os.path.exists(source):
            self.skipTest("no driver corpus at %s" % CORPUS)
        disk = os.path.join(self.work, "disk")
        os.makedirs(disk)
        chosen = os.path.join(disk, os.path.basename(LOCAL_DRIVER))
        shutil.copy(source, chosen)
        shutil.copy(os.path.join(e2elib.SOURCE, "tests", "data", "ppd", "generic-ps.ppd"), disk)
        with gzip.open(source, "rb") as f:
            decompressed = f.read()

        self.at(self.places["another10"])
        self.shot("name-again")
        self.typed("LocalEpson")
        self.key("Return", "Return")
        self.wait_for(lambda: len(self.server.ipp("Get-Printer-Attributes")) >= 2, what="the name check")
        self.at(RADIO["lpd"])
        self.at(NEXT)
        self.shot("lpd")
        self.typed("printhost.example")
        self.typed("raw")
        self.at(HAVE_DISK)
        chooser = self.wait_window_named("PPD")
        self.shot("chooser", chooser)
        self.focus(chooser)
        self.type(chosen)
        self.key("Return")
        self.wait_for(lambda: self.window_gone(chooser), what="the chooser to close")
        self.focus(self.wizard)
        self.shot("local-driver")
        self.at(NEXT)
        add = self.add_printer_request(2)
        self.shot("success-local")
        self.assertIsNone(attr(add, "ppd-name"), "a local driver is sent, not named")
        self.assertEqual(["lpd://printhost.example/raw"], attr(add, "device-uri")["values"])
        self.assertEqual(len(decompressed), add["ipp"]["document_length"])
        self.assertEqual(sha256(decompressed), add["ipp"]["document_sha256"], "the decompressed driver")

        # Its defaults: both banners "standard" on the Job pane.
        self.at(CONFIGURE)
        options = self.wait_window_named("LocalEpson - Calvero")
        self.shot("options", options)
        self.focus(options)
        job = self.find_text(options, self.places["job"], region=(0, 0, 700, 40), lang=self.places["ocr"],
                             name="find-job")
        if not job:
            self.skipTest("the Job tab was not found on the screen (tesseract?)")
        self.click_screen(*job)
        self.shot("options-job", options)
        for y in (57, 87):           # Start Banner, End Banner: "standard" is the fifth entry
            self.click(options, 300, y)
            self.key("Down", "Down", "Down", "Down", "Return")
        self.shot("options-banners", options)
        windows = self.visible_windows()
        _, _, width, height = self.window_geometry(options)
        self.click(options, width - 140, height - 23)    # OK, 80 wide, 160 and 35 from the corner
        defaults = self.add_printer_request(3)
        self.answer_box(windows)     # "Default options set for LocalEpson."
        sheets = attr(defaults, "job-sheets-default")
        self.assertEqual(["standard", "standard"], sheets["values"])
        self.assertEqual("name", sheets["tag"])
        self.assertGreater(defaults["ipp"]["document_length"], 0, "the rewritten driver goes along")

        # The test page.
        windows = self.visible_windows()
        self.at(TEST_PAGE)
        job = self.wait_for(lambda: self.server.ipp("Print-Job"), what="the test page")[0]
        self.assertTrue(attr(job, "printer-uri")["values"][0].endswith("/printers/LocalEpson"))
        self.answer_box(windows)     # "Test page sent - request ID is LocalEpson-N."

        # Closing the wizard: the main window lists the new printers soon.
        listed = len(self.server.ipp("VORN-Get-Printers"))
        self.at(CANCEL)
        self.wait_for(lambda: len(self.server.ipp("VORN-Get-Printers")) > listed, timeout=10,
                      what="a listing after the wizard closed")
        self.log_lines(self.server.ipp())

    def test_modify_the_replace_question_and_a_refused_creation(self):
        self.open_wizard()
        self.at(CANCEL)
        # Modify the draft printer on its serial line: its line (the second),
        # then Action > Modify... (Alt+A, M).
        self.focus(self.main)
        self.click(self.main, 60, 125 + 72 + 20)
        self.key("alt+a")
        self.key("m")
        self.wait_for(lambda: any(attr(r, "printer-uri")["values"][0].endswith("/printers/Draft")
                                  for r in self.server.ipp("Get-Printer-Attributes")),
                      what="the printer's attributes")
        # Hiding a window ends its X window: the wizard has a new one.
        self.wizard = self.wait_window_named(self.places["title"])
        time.sleep(0.8)
        self.focus(self.wizard)
        self.shot("modify-name")
        self.key("Return", "Return")     # Description, then Location: Enter is Next
        self.shot("modify-connection")
        self.at(NEXT)
        self.shot("modify-serial")
        self.at(NEXT)
        self.shot("modify-driver")
        self.at(NEXT)
        add = self.add_printer_request(1)
        self.shot("modify-success")
        self.assertEqual(["serial:/dev/ttyS0?baud=9600+parity=none+bits=8+flow=soft"],
                         attr(add, "device-uri")["values"])
        self.assertEqual(["generic/postscript.ppd"], attr(add, "ppd-name")["values"])
        self.assertEqual(["Draft printer on a serial line"], attr(add, "printer-info")["values"])
        self.assertTrue(attr(add, "printer-uri")["values"][0].endswith("/printers/Draft"))

        # The replace question: No empties the name; then a refused creation.
        self.at(self.places["another10"])
        self.typed("LaserJet")
        windows = self.visible_windows()
        self.key("Return", "Return")
        self.answer_box(windows, "Escape")   # No
        self.shot("replace-declined")
        self.server.control({"fault": {"kind": "ipp-status", "value": "0x0404",
                                       "operation": "VORN-Add-Printer", "count": 1}})
        self.typed("Refused")
        self.key("Return", "Return")
        self.at(RADIO["ipp"])
        self.at(NEXT)
        self.at(IPP_URI)
        self.typed("ipp://10.0.0.5/printers/laser")
        self.choose_model(1, 1)
        self.at(NEXT)
        self.add_printer_request(2)
        self.shot("failure")
        shot = os.path.join(self.out, "%02d-failure.png" % self.shots)
        text = self.read_text(shot)
        if text is not None:
            self.assertIn("client-error-not-possible", text.replace("\n", " "))
        self.assertNotIn("Refused", [p["name"] for p in self.server.state()["printers"]])
        self.log_lines(self.server.ipp())


class EveryPane(WizardTest):
    """Every pane, in order, with the lists the stand-ins fill."""

    def walk(self):
        self.open_wizard()
        self.shot("pane00-welcome")
        self.key("Return")
        self.shot("pane01-name")
        self.typed("Pane" + self.lang[:1])
        self.key("Return", "Return")
        for kind, pane in (("serial", "pane03-serial"), ("parallel", "pane04-parallel"),
                           ("smb", "pane07-smb"), ("ipp", "pane08-ipp"), ("lpd", "pane06-lpd")):
            self.at(RADIO[kind])
            if kind == "serial":
                self.shot("pane02-connection")
            self.at(NEXT)
            if kind == "smb":
                # Workgroup, host, then a double click on a printer.
                self.at((60, self.places["groups"]))
                self.at((210, self.places["groups"]))
                self.shot(pane)
                self.at(BACK)
                continue
            if kind == "lpd":
                break
            self.shot(pane)
            self.at(BACK)
        self.shot("pane06-lpd")
        self.at(BACK)
        self.at(RADIO["network"])
        self.at(NEXT)
        self.shot("pane05-network")
        self.typed("10.0.0.9")
        self.key("Return")
        self.wait_for(lambda: self.server.ipp("VORN-Get-PPDs"), what="the driver list")
        self.choose_model(6, 4)
        self.shot("pane09-driver")
        self.at(NEXT)
        self.add_printer_request(1)
        self.shot("pane10-success")
        self.server.control({"fault": {"kind": "ipp-status", "value": "0x0404",
                                       "operation": "VORN-Add-Printer", "count": 1}})
        self.at(self.places["another10"])
        self.typed("Pane" + self.lang[:1] + "2")
        self.key("Return", "Return")
        self.at(RADIO["network"])
        self.at(NEXT)
        self.typed("10.0.0.10")
        self.key("Return")
        self.choose_model(6, 4)
        self.at(NEXT)
        self.add_printer_request(2)
        self.shot("pane11-failure")
        self.log_lines(self.server.ipp())

    def test_every_pane_in_english(self):
        self.walk()

    def test_every_pane_in_german(self):
        self.lang = "de_DE.UTF-8"
        self.env["LANG"] = self.lang
        self.places = PLACES[self.lang]
        self.walk()
        self.assertEqual("Druckerassistent - Calvero v4.4.1", self.window_name(self.wizard))
        if not e2elib.have("tesseract"):
            return
        # The German panes show German texts, not the English ones (the
        # lists hold the server's own English names, "Serial Port #1").
        english = ("Next", "Back", "Cancel", "Help", "Printer Name", "Manufacturer", "Serial Port:",
                   "Settings", "Windows Printer", "Installation", "Workgroups", "Examples",
                   "Welcome", "Thank you")
        german = {"pane01-name": "Druckername", "pane02-connection": "angeschlossen",
                  "pane03-serial": "Einstellungen", "pane09-driver": "Hersteller",
                  "pane10-success": "erfolgreich"}
        for shot in sorted(glob.glob(os.path.join(self.out, "*-pane*.png"))):
            text = self.read_text(shot, "deu") or ""
            flat = " ".join(text.split())
            for word in english:
                self.assertNotIn(word, flat, "%s shows %r" % (os.path.basename(shot), word))
            for key, word in german.items():
                if key in shot:
                    self.assertIn(word, flat, os.path.basename(shot))


if __name__ == "__main__":
    unittest.main()
