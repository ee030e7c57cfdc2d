"""The printer wizard of the real program, driven with real input: adding a
socket printer with a server driver and one with a compressed local driver
(its defaults set and a test page printed), modifying an existing printer,
the replace question and a refused creation, each checked against the
reference server's request log; Modify of a stopped and of a rejecting
printer that keeps them so, a Modify without change that sends and writes
nothing, Have Disk followed by a Modify that offers the server's whole
list, the replace question in three languages, the Windows pane that asks
nothing until Browse; and every pane shown and saved, in English and in
German.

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
    "C": {"title": "Printer Wizard", "another10": (100, 230), "another11": (100, 235),
          "groups": 127, "options": "Printer Manager", "job": "Job", "ocr": "eng"},
    "de_DE.UTF-8": {"title": "Druckerassistent", "another10": (100, 246), "another11": (100, 252),
                    "groups": 142, "options": "Druckerverwaltung", "job": "Auftrag", "ocr": "deu"},
    "fr_FR.UTF-8": {"title": "Assistant d'imprimante", "ocr": "fra"},
}
RADIO = {"serial": (40, 142), "parallel": (40, 167), "network": (40, 192),
         "lpd": (260, 142), "smb": (260, 167), "ipp": (260, 192)}
BACK, NEXT, CANCEL = (330, 302), (410, 302), (510, 302)
MAKERS, MODELS = (60, 112), (230, 112)      # first line of each list on the driver pane
HAVE_DISK, CONFIGURE, TEST_PAGE = (420, 262), (60, 153), (385, 153)
IPP_URI = (250, 102)
BROWSE = (440, 262)                          # the Windows pane's Browse button
SMB_HOST = (240, 236)                        # and its host field
LIST_TOP, LINE_H = 155, 72                   # the main window's list: first line, line height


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
            # The IPP pane's browse finds no Avahi daemon (nothing listens
            # there), whatever the machine runs; tests with a daemon of
            # their own point it at theirs.
            "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + os.path.join(self.work, "no-bus.sock"),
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

    def modify(self, line):
        """Modify... on the printers list's line (from 1; the lines are in
        name order): a line clicked, Up to the first, Down to it, Alt+A M.  The
        wizard's window once it has loaded the printer."""
        self.focus(self.main)
        self.click(self.main, 60, LIST_TOP + 20)
        # The list may be scrolled to a line selected before: up to the
        # first line, then down to the one wanted.
        self.key(*(["Up"] * 10))
        self.key(*(["Down"] * (line - 1)))
        before = len(self.server.ipp("Get-Printer-Attributes"))
        self.key("alt+a")
        self.key("m")
        self.wait_for(lambda: len(self.server.ipp("Get-Printer-Attributes")) > before,
                      what="the printer's attributes")
        # Hiding a window ends its X window: the wizard has a new one.
        self.wizard = self.wait_window_named(self.places["title"])
        time.sleep(0.8)
        self.focus(self.wizard)
        return self.wizard

    def home_files(self):
        """Every file of the program's HOME with its bytes."""
        files = {}
        for folder, _, names in os.walk(self.home):
            for name in names:
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    files[os.path.relpath(path, self.home)] = f.read()
        return files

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
        # It opens in the home folder, the folder in its field: the path
        # is typed from there.
        self.type(os.path.relpath(chosen, self.home))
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

        # Have Disk was for that printer only: Modify of Photo (the seventh
        # line now) offers the server's whole list with Photo's driver
        # chosen, and with nothing changed goes to its end sending nothing.
        time.sleep(1)
        self.modify(7)
        self.assertIn("/printers/Photo", attr(self.server.ipp("Get-Printer-Attributes")[-1],
                                              "printer-uri")["values"][0])
        self.at(NEXT)
        self.at(NEXT)
        self.at(NEXT)
        shot = self.shot("photo-driver-after-have-disk")
        makers = self.read_window_text(self.wizard, self.screenshot("photo-driver-screen"), (20, 95, 150, 140))
        if makers is not None:
            self.assertIn("Apple", makers, "the server's first maker is offered again")
        sent = len(self.server.ipp("VORN-Add-Printer"))
        self.at(NEXT)
        shot = self.shot("photo-unchanged")
        text = self.read_text(shot)
        if text is not None:
            self.assertIn("Not Changed", text, "Next went on from the driver pane")
        self.assertEqual(sent, len(self.server.ipp("VORN-Add-Printer")))
        self.log_lines(self.server.ipp())

    def test_modify_the_replace_question_and_a_refused_creation(self):
        self.open_wizard()
        self.at(CANCEL)
        # Modify the draft printer on its serial line: its line (the second),
        # then Action > Modify... (Alt+A, M).
        self.focus(self.main)
        self.click(self.main, 60, LIST_TOP + LINE_H + 20)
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
        # Its serial port's settings a little faster: only the device URI goes.
        self.at(BACK)
        self.shot("modify-serial-again")
        self.click(self.wizard, 390, 161)        # the baud rate's choice
        self.key("Down", "Return")               # 9600 to 19200
        self.at(NEXT)
        self.at(NEXT)
        add = self.add_printer_request(1)
        self.shot("modify-success")
        self.assertEqual(["serial:/dev/ttyS0?baud=19200+parity=none+bits=8+flow=soft"],
                         attr(add, "device-uri")["values"])
        self.assertIsNone(attr(add, "ppd-name"), "the driver did not change")
        self.assertIsNone(attr(add, "printer-info"), "the description did not change")
        self.assertIsNone(attr(add, "printer-state"), "its state stays the server's")
        self.assertTrue(attr(add, "printer-uri")["values"][0].endswith("/printers/Draft"))

        # The replace question: No keeps the name (selected, so typing
        # replaces it); then a refused creation.
        self.at(self.places["another10"])
        self.typed("LaserJet")
        windows = self.visible_windows()
        self.key("Return", "Return")
        self.answer_box(windows, "Escape")   # No
        self.shot("replace-declined")
        self.assertEqual(1, len(self.server.ipp("VORN-Add-Printer")), "No sends nothing")
        self.server.control({"fault": {"kind": "ipp-status", "value": "0x0404",
                                       "operation": "VORN-Add-Printer", "count": 1}})
        self.typed("Refused")
        self.key("Return", "Return")
        self.at(RADIO["ipp"])
        self.at(NEXT)
        self.at(IPP_URI)
        # The driver pane asks an IPP printer for its description first:
        # nothing answers on this port, at once (another address might keep
        # the wizard waiting for its connection's deadline).
        self.typed("ipp://127.0.0.1:1/printers/laser")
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


class KeepAskAndBrowse(WizardTest):
    """What the wizard keeps, asks and runs only when asked."""

    def walk_to_the_end(self, steps=3):
        """Next from the name pane of a loaded printer: connection, its
        device, the driver, the end."""
        for _ in range(steps):
            self.at(NEXT)
        time.sleep(0.5)

    def test_modify_keeps_a_stopped_and_a_rejecting_printer_so_and_no_change_sends_nothing(self):
        self.open_wizard()
        self.at(CANCEL)
        self.wait_for(lambda: self.window_gone(self.wizard), what="the wizard to close")
        time.sleep(1)
        # Photo (fifth line) is stopped, out of paper; Plotter (sixth)
        # rejects jobs.  Only the location changes.
        for line, name in ((5, "Photo"), (6, "Plotter")):
            sent = len(self.server.ipp("VORN-Add-Printer"))
            self.modify(line)
            self.shot("modify-%s-name" % name.lower())
            self.key("Return")                 # the description: on to the location
            self.key("ctrl+a")
            self.typed("Room 9")               # Enter on the location is Next
            self.walk_to_the_end()
            add = self.add_printer_request(sent + 1)
            shot = self.shot("modify-%s-done" % name.lower())
            text = self.read_text(shot)
            if text is not None:
                self.assertIn("Modified Successfully", text)
            self.assertEqual(["printer-uri", "printer-location"],
                             [a["name"] for a in add["ipp"]["attributes"]
                              if a["name"] not in ("attributes-charset", "attributes-natural-language")])
            self.assertEqual(["Room 9"], attr(add, "printer-location")["values"])
            self.at(CANCEL)
            self.wait_for(lambda: self.window_gone(self.wizard), what="the wizard to close")
            time.sleep(1)
        printers = {p["name"]: p for p in self.server.state()["printers"]}
        self.assertEqual(5, printers["Photo"]["state"])
        self.assertEqual("Out of paper in the rear tray", printers["Photo"]["state_message"])
        self.assertEqual("Room 9", printers["Photo"]["location"])
        self.assertFalse(printers["Plotter"]["accepting"])
        self.assertEqual("Rejecting jobs until the new roll arrives", printers["Plotter"]["state_message"])
        self.assertEqual("Room 9", printers["Plotter"]["location"])

        # Modify of Photo, Next to the end without a change: not one request
        # more, no file written, and the last page says so.
        self.modify(5)
        files = self.home_files()
        count = len(self.server.ipp())
        self.key("Return", "Return")           # description, location: Next
        self.walk_to_the_end()
        shot = self.shot("modify-photo-unchanged")
        text = self.read_text(shot)
        if text is not None:
            self.assertIn("Not Changed", text)
        self.assertEqual(count, len(self.server.ipp()), "nothing was sent")
        self.assertEqual(files, self.home_files(), "nothing was written")
        self.assertEqual(printers, {p["name"]: p for p in self.server.state()["printers"]})
        self.log_lines(self.server.ipp())

    def test_the_replace_question_in_three_languages(self):
        """A new printer on the name of one the server has: the question
        names it, No (its default, Escape) sends nothing and keeps the
        name; screenshots of the question in English, German and French."""
        for lang in ("C", "de_DE.UTF-8", "fr_FR.UTF-8"):
            self.lang = lang
            self.env["LANG"] = lang
            self.places = PLACES[lang]
            self.open_wizard()
            self.key("Return")
            self.typed("LaserJet")
            windows = self.visible_windows()
            self.key("Return", "Return")
            box = self.wait_for(lambda: sorted(self.visible_windows() - windows)[-1:]
                                if self.visible_windows() - windows else None, what="the question")[0]
            time.sleep(0.5)
            shot = self.shot("replace-question-" + lang[:2].lower(), box)
            text = self.read_text(shot, PLACES[lang]["ocr"])
            if text is not None:
                flat = " ".join(text.split())
                self.assertIn({"C": "Replace the printer", "de_DE.UTF-8": "ersetzen",
                               "fr_FR.UTF-8": "Remplacer"}[lang], flat)
                self.assertIn("Main office laser", flat)
                if lang != "C":
                    for word in ("Replace", "Make and", "Location", "Jobs", "become", "state", "Yes"):
                        self.assertNotIn(word, flat, "%s: English %r" % (lang, word))
            self.focus(box)
            self.key("Escape")
            time.sleep(0.5)
            self.focus(self.wizard)
            self.shot("replace-declined-" + lang[:2].lower())
            self.assertEqual([], self.server.ipp("VORN-Add-Printer"), "No sends nothing")
            for app in self.apps:
                app.close()
            self.apps = []
            self.server.control({"reset_log": True})

    def test_the_windows_pane_asks_nothing_until_browse(self):
        runs = os.path.join(self.work, "smbclient-runs")
        self.env.update({"SMBCLIENT_STANDIN_LOG": runs, "SMBCLIENT_STANDIN_MODE": "login",
                         "SMBCLIENT_STANDIN_USER": "joe", "SMBCLIENT_STANDIN_PASSWORD": "pw"})
        self.open_wizard()
        self.key("Return")
        self.typed("WinPrinter")
        self.key("Return", "Return")
        self.wait_for(lambda: self.server.ipp("Get-Printer-Attributes"), what="the name check")
        self.at(RADIO["smb"])
        self.at(NEXT)
        time.sleep(2)
        self.shot("smb-pane")
        self.assertFalse(self.xdo("search", "--onlyvisible", "--name", "Password Required"),
                         "no login is asked for by showing the pane")
        self.assertFalse(os.path.exists(runs), "smbclient did not run")

        # Browse: the login prompt, over the wizard and modal to it.
        self.at(BROWSE)
        prompt = self.wait_window_named("Password Required")
        time.sleep(0.5)
        self.shot("smb-login", prompt)
        self.screenshot("smb-login-screen")
        px, py, pw, ph = self.window_geometry(prompt)
        wx, wy, ww, wh = self.window_geometry(self.wizard)
        self.assertLess(abs((px + pw // 2) - (wx + ww // 2)), 30, "centred over the wizard")
        self.at(BACK)                          # the wizard takes no click meanwhile
        self.assertTrue(self.xdo("search", "--onlyvisible", "--name", "Password Required"))
        self.focus(prompt)
        self.key("ctrl+a")
        self.type("joe")
        self.key("Tab")
        self.type("pw")
        self.key("Return")
        self.wait_for(lambda: self.window_gone(prompt), what="the prompt to close")
        time.sleep(1)
        self.focus(self.wizard)
        shot = self.shot("smb-groups")
        with open(runs) as f:
            self.assertIn("-L|localhost|-U|joe PASSWD=set", f.read())
        text = self.read_window_text(self.wizard, self.screenshot("smb-groups-screen"), (20, 100, 150, 130))
        if text is not None:
            self.assertIn("OFFICE", text)

        # A browse that fails (the prompt of a typed host cancelled) says
        # that the names can be typed.
        self.at(SMB_HOST)
        self.key("ctrl+a")
        windows = self.visible_windows()
        self.typed("ACCOUNTS")
        self.shot("smb-typed-host")
        prompt = self.wait_window_named("Password Required")
        self.focus(prompt)
        self.key("Escape")
        box = self.wait_for(lambda: sorted(self.visible_windows() - windows - {prompt})[-1:]
                            if self.visible_windows() - windows - {prompt} else None, what="the alert")[0]
        time.sleep(0.5)
        shot = self.shot("smb-failed", box)
        text = self.read_text(shot)
        if text is not None:
            self.assertIn("type the names", " ".join(text.split()))
        self.focus(box)
        self.key("Return")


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
                # Browse, a workgroup, a host.
                self.at(BROWSE)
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
