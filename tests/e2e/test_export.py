"""Export to SAMBA with real input, in English and in German: two printers
selected with the mouse, Export... from the Action menu, the question
answered, the SAMBA password typed into the password dialog, and the
success message read off the screen.  The SAMBA server is Debian's smbd
(tests/tools/samba_server.py) sharing both printers, and the programs the
printer manager runs are Debian's smbclient and rpcclient; the test checks
afterwards that SAMBA holds both drivers."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import e2elib  # noqa: E402
import samba_server  # noqa: E402

LIST = (0, 155, 420, 225)       # the list, in window coordinates
PRINTER_LINE = 72               # height of a printer line with the default labels
TEXTS = {
    "C": {"lang": "eng", "yes": "Yes", "close": "Close", "password": "Password Required",
          "question": "export the selected", "prompt": "via SAMBA",
          "success": "successfully exported to SAMBA"},
    "de_DE.UTF-8": {"lang": "deu", "yes": "Ja", "close": "Schließen",
                    "password": "Passwort erforderlich", "question": "wirklich",
                    "prompt": "über SAMBA", "success": "erfolgreich nach SAMBA exportiert"},
}


class Export(e2elib.E2ETest):

    def setUp(self):
        super().setUp()
        try:
            self.samba = samba_server.SambaServer(os.path.join(self.work, "samba"), password="E2e-pw7",
                                                  printers=["LaserJet", "ColorJet"]).start()
        except samba_server.Unavailable as e:
            super().tearDown()
            self.skipTest(str(e))
        # A data folder of the test's own: the staged data, and stand-ins of
        # the Windows driver files, which SAMBA accepts.
        data = os.path.join(self.work, "datadir")
        os.makedirs(data)
        os.symlink(os.path.join(e2elib.STAGE, "share", "vorn", "data"), os.path.join(data, "data"))
        samba_server.write_driver_files(os.path.join(data, "drivers"))
        self.env["VORN_DATADIR"] = data
        self.env["PATH"] = self.samba.bin + ":/usr/bin:/bin"

    def tearDown(self):
        self.samba.stop()
        super().tearDown()

    def operations(self):
        return [r["ipp"]["operation"] for r in self.server.ipp()]

    def click_line(self, wid, text, line, ctrl=False, lang="eng"):
        """Click (with Ctrl held: add to the selection) the list line showing
        text, found by its text when tesseract is there, else by its place."""
        where = self.find_text(wid, text, LIST, lang=lang, name="find-" + text.lower())
        if not where:
            x, y, _, _ = self.window_geometry(wid)
            where = (x + 150, y + LIST[1] + (line - 1) * PRINTER_LINE + 12)
        if ctrl:
            self.xdo("keydown", "ctrl")
        self.click_screen(*where)
        if ctrl:
            self.xdo("keyup", "ctrl")

    def press_button(self, wid, label, key, lang):
        where = self.find_text(wid, label, lang=lang, name="box-" + key.lower())
        if where:
            self.click_screen(*where)
        else:
            self.key(key)

    def box_text(self, name, lang):
        """The text of the message box, which comes up under the mouse
        pointer, read from a fresh screenshot; None without tesseract."""
        out = self.xdo("getmouselocation", "--shell")
        window = dict(line.split("=", 1) for line in out.splitlines() if "=" in line).get("WINDOW")
        shot = self.screenshot(name)
        if not window:
            return self.read_text(shot, lang)
        text = self.read_text(shot, lang, self.window_geometry(window))
        return None if text is None else " ".join(text.split())

    def drivers(self):
        """The drivers SAMBA knows, as its own client lists them."""
        out = subprocess.run([os.path.join(self.samba.bin, "rpcclient"), "127.0.0.1", "-U",
                              self.samba.user, "-c", "enumdrivers 3"], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True, timeout=60,
                             env=dict(os.environ, PASSWD=self.samba.password))
        return out.stdout

    def export(self, lang):
        t = TEXTS[lang]
        app = self.start(env={"LANG": lang})
        wid = app.wait_window("Calvero")
        self.wait_for(lambda: "VORN-Get-Printers" in self.operations(), what="the listing")
        time.sleep(1)
        self.focus(wid)
        # The list is sorted: ColorJet is line 1, LaserJet line 3.
        self.click_line(wid, "ColorJet", 1, lang=t["lang"])
        self.click_line(wid, "LaserJet", 3, ctrl=True, lang=t["lang"])
        self.screenshot("selected")

        self.key("alt+a")
        self.screenshot("action-menu")
        self.key("e")  # "&Export...", "&Exportieren..."
        time.sleep(0.8)
        text = self.box_text("question", t["lang"])
        if text is not None:
            self.assertIn(t["question"], text)
        self.press_button(wid, t["yes"], "Return", t["lang"])

        dialog = app.wait_window(t["password"], timeout=30)
        time.sleep(0.5)
        shot = self.screenshot("password")
        text = self.read_text(shot, t["lang"], self.window_geometry(dialog))
        if text is not None:
            self.assertIn(t["prompt"], " ".join(text.split()))
        self.focus(dialog)
        # The user name field proposes the login name; Enter moves to the
        # password field, Enter there is OK.
        self.key("ctrl+a")
        self.type(self.samba.user)
        self.key("Return")
        self.type(self.samba.password)
        self.screenshot("password-typed")
        self.key("Return")

        # The success message once the ten SAMBA commands are through.
        def success():
            text = self.box_text("progress", t["lang"])
            if text is None:
                return "Windows NT x86" in self.drivers() and "[ColorJet]" in self.drivers()
            return t["success"] in text
        self.wait_for(success, timeout=90, what="the success message")
        self.screenshot("success")
        listing = self.drivers()
        for name in ("[LaserJet]", "[ColorJet]"):
            self.assertIn(name, listing)
        self.assertIn("Windows NT x86", listing)
        self.assertIn("Windows 4.0", listing)
        for name in ("LaserJet.PPD", "ColorJet.PPD"):
            self.assertTrue(os.path.exists(os.path.join(self.samba.share, "W32X86", "3", name)), name)
            self.assertTrue(os.path.exists(os.path.join(self.samba.share, "WIN40", "0", name)), name)
        self.press_button(wid, t["close"], "Return", t["lang"])
        time.sleep(0.5)
        self.screenshot("after")
        self.assertEqual(2, self.operations().count("Get-Printer-Attributes"))

    def test_export_two_printers_in_english(self):
        self.export("C")

    def test_export_two_printers_in_german(self):
        self.export("de_DE.UTF-8")


if __name__ == "__main__":
    unittest.main()
