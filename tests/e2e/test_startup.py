"""The real program started from its command line: the starting location,
"-E", the usage error, and the English and German windows."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2elib  # noqa: E402
from e2elib import attr  # noqa: E402


class CommandLine(e2elib.E2ETest):

    def first_request(self):
        return self.wait_for(lambda: (self.server.ipp() or [None])[0], what="the first request")

    def test_no_argument_lists_the_default_servers_printers(self):
        app = self.start()
        wid = app.wait_window()
        request = self.first_request()
        self.assertEqual("VORN-Get-Printers", request["ipp"]["operation"])
        self.assertEqual("ipp://127.0.0.1:%d/printers/" % self.server.port, attr(request, "printer-uri")["values"][0])
        self.assertEqual("Printer Manager - Calvero v4.4.1", self.window_name(wid))
        time.sleep(1)
        shot = self.screenshot("printers")
        status = self.read_window_text(wid, shot, self.status_region(wid))
        if status is not None:
            self.assertIn("7 printer(s) found", status)
            listing = self.read_window_text(wid, shot, (0, 155, 420, 225)).lower()
            self.assertIn("colorjet", listing)
            self.assertIn("processing, accepting jobs", listing)

    def test_printer_name_opens_its_jobs(self):
        app = self.start("LaserJet")
        app.wait_window()
        request = self.first_request()
        self.assertEqual("Get-Jobs", request["ipp"]["operation"])
        self.assertEqual("ipp://127.0.0.1:%d/printers/LaserJet" % self.server.port,
                         attr(request, "printer-uri")["values"][0])
        self.assertFalse(request["tls"])

    def test_usage_error_for_unknown_options(self):
        for args in (["-x"], ["LaserJet", "--help"], ["-"]):
            proc = subprocess.run([e2elib.PROGRAM] + args, env=dict(os.environ, **self.env),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
            self.assertEqual(1, proc.returncode, args)
            self.assertIn(b"Usage:", proc.stderr, args)
            self.assertIn(b"-E", proc.stderr)
            self.assertEqual(b"", proc.stdout)
        self.assertEqual([], self.server.requests(), "no window, no request")


class Keys(e2elib.E2ETest):
    """Escape never closes the main window; Ctrl+Q quits."""

    def test_escape_keeps_the_window_and_ctrl_q_quits(self):
        app = self.start()
        wid = app.wait_window()
        self.wait_for(lambda: self.server.ipp(), what="the first request")
        time.sleep(0.5)
        self.focus(wid)
        # A menu opened and closed with Escape, then a second Escape with
        # the pointer over the list.
        self.click(wid, 30, 12)
        self.key("Escape")
        self.xdo("mousemove", "--window", wid, "200", "250")
        self.key("Escape")
        time.sleep(1)
        self.assertIsNone(app.proc.poll(), "Escape ended the program")
        self.assertIn(wid, self.xdo("search", "--onlyvisible", "--name", "Printer Manager").split())
        self.screenshot("after-escape", wid)
        self.focus(wid)
        self.key("ctrl+q")
        self.assertEqual(0, app.proc.wait(timeout=15))


class WindowGeometry(e2elib.E2ETest):
    """The first window shows about ten printers; the size and place the
    user gives it come back at the next start, brought onto the screen when
    they no longer fit it; the main window in English, German and French,
    its toolbar labels apart."""

    SCREEN = (1280, 1024)        # the test's Xvfb
    PRINTER_LINE = 72            # a printer line with the default labels

    def prefs_file(self):
        # The superuser keeps the system's preferences file; others their own.
        if os.getuid() == 0:
            return os.path.join(self.server.root, "orvrc")
        return os.path.join(self.home, ".orvrc")

    def started(self, lang="C"):
        app = self.start(env={"LANG": lang})
        wid = app.wait_window("Calvero v4.4.1")
        self.wait_for(lambda: self.server.ipp("VORN-Get-Printers"), what="the first listing")
        time.sleep(1)
        return app, wid

    def quit(self, app, wid):
        self.focus(wid)
        self.key("ctrl+q")
        self.assertEqual(0, app.proc.wait(timeout=15))

    def test_the_size_and_place_are_kept_across_a_restart(self):
        app, wid = self.started()
        _, _, w, h = self.window_geometry(wid)
        self.assertEqual(600, w)
        self.assertGreaterEqual(h, 155 + 10 * self.PRINTER_LINE, "about ten printer lines")
        self.screenshot("first")
        self.xdo("windowsize", "--sync", wid, "720", "560")
        self.xdo("windowmove", "--sync", wid, "40", "30")
        time.sleep(0.5)
        self.assertEqual((40, 30, 720, 560), self.window_geometry(wid))
        shot = self.screenshot("resized")
        status = self.read_window_text(wid, shot, self.status_region(wid))
        if status is not None:
            self.assertIn("7 printer(s) found", status, "the status line at the new bottom")
        self.quit(app, wid)
        with open(self.prefs_file()) as f:
            self.assertIn("Geometry 720x560+40+30\n", f.read())

        app, wid = self.started()
        self.assertEqual((40, 30, 720, 560), self.window_geometry(wid))
        self.screenshot("restarted")
        self.quit(app, wid)

        # A place off the screen (a screen that went) comes back onto it.
        with open(self.prefs_file()) as f:
            text = f.read()
        with open(self.prefs_file(), "w") as f:
            f.write(text.replace("Geometry 720x560+40+30", "Geometry 720x560+3000+2500"))
        app, wid = self.started()
        x, y, w, h = self.window_geometry(wid)
        self.assertEqual((720, 560), (w, h))
        self.assertTrue(0 <= x and x + w <= self.SCREEN[0] and 0 <= y and y + h <= self.SCREEN[1],
                        "on the screen: %r" % ((x, y, w, h),))
        self.assertGreater(x + w, self.SCREEN[0] - 10, "at the right edge it went over")
        self.assertGreater(y + h, self.SCREEN[1] - 30, "and at the bottom")
        self.screenshot("brought-back")
        self.quit(app, wid)

    def test_main_window_in_three_languages(self):
        # (words of the toolbar that touched before: "Neu ladenDrucker")
        toolbar = {"C": ("eng", ["Reload", "Printers"]),
                   "de_DE.UTF-8": ("deu", ["Neu laden", "Drucker"]),
                   "fr_FR.UTF-8": ("fra", ["Actualiser", "Imprimantes"])}
        for lang, (ocr, words) in toolbar.items():
            with self.subTest(lang=lang):
                app, wid = self.started(lang)
                self.screenshot("main-" + lang[:2], wid)
                for word in words:
                    where = self.find_text(wid, word, region=(0, 25, 600, 55), lang=ocr,
                                           name="toolbar-" + lang[:2])
                    if where is None and not e2elib.have("tesseract"):
                        break
                    self.assertIsNotNone(where, "%r stands apart on the toolbar" % word)
                self.quit(app, wid)


LIST = (0, 155, 420, 225)       # the list, in window coordinates
PRINTER_LINE = 72               # height of a printer line with the default labels
REASON = (290, 117)             # the Reason input of the Start/Stop dialog


def line_y(line):
    """Where to click line `line` of a printer listing (window coordinates)."""
    return LIST[1] + (line - 1) * PRINTER_LINE + 12


class TlsServer(e2elib.E2ETest):
    """The reference server with TLS, answering the upgrade's OPTIONS
    request after the handshake as RFC 2817 says (upgrade_args makes it
    lenient), and what the tests over it check."""

    upgrade_args = ()
    scenario_args = ()

    def setUp(self):
        if not e2elib.have("openssl"):
            self.skipTest("openssl is missing")
        self.cert_dir = os.path.join(os.environ.get("TMPDIR", "/tmp"), "calvero-e2e-cert-%d" % os.getpid())
        os.makedirs(self.cert_dir, exist_ok=True)
        subprocess.run(["bash", os.path.join(e2elib.SOURCE, "tests", "refserver", "make-cert.sh"), self.cert_dir],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.server_args = ("--tls-mode", "auto", "--tls-cert", os.path.join(self.cert_dir, "server.crt"),
                            "--tls-key", os.path.join(self.cert_dir, "server.key")) + \
            self.scenario_args + self.upgrade_args
        super().setUp()
        self.windows_before = self.visible_windows()

    def wait_operation(self, operation, after=0):
        """The first logged request of operation after the first `after` IPP requests."""
        def found():
            return next((r for r in self.server.ipp()[after:] if r["ipp"]["operation"] == operation), None)
        return self.wait_for(found, what=operation)

    def stop_in_dialog(self, app):
        """Give the Start/Stop dialog a reason and press Return (OK)."""
        dialog = app.wait_window("Start/Stop")
        self.focus(dialog)
        self.click(dialog, *REASON)
        self.type("Toner")
        self.key("Return")

    def assert_no_alert(self, wid):
        """Only the main window is up."""
        self.assertEqual({wid}, self.visible_windows() - self.windows_before, "an alert came up")

    def assert_listing(self, wid, name, status_text):
        """A second after the listing came: no alert, and the status line
        (when tesseract can read it) says status_text; a screenshot name."""
        time.sleep(1)
        shot = self.screenshot(name)
        self.assert_no_alert(wid)
        status = self.read_window_text(wid, shot, self.status_region(wid))
        if status is not None:
            self.assertIn(status_text, status)

    def assert_upgrades(self):
        """Every upgrade got the answer the server's mode gives after the handshake."""
        answers = {r["upgrade_answer"] for r in self.server.requests() if r["method"] == "OPTIONS"}
        self.assertEqual({None if self.upgrade_args else 200}, answers)


class Encryption(TlsServer):
    """-E: every request goes over TLS, upgraded in place (EncryptionLenient:
    against a server that sends no answer after the handshake).  No alert
    comes, the listing is the server's, and an action works."""

    def test_dash_E_encrypts_every_request(self):
        app = self.start("-E", "LaserJet")
        wid = app.wait_window()
        request = self.wait_operation("Get-Jobs")
        self.assertTrue(request["tls"])
        self.assertTrue(os.path.exists(os.path.join(self.home, ".vorn", "known_certs")),
                        "the self-signed certificate is remembered")
        self.assert_listing(wid, "jobs", "job(s) found")
        self.assert_upgrades()

    def test_dash_E_lists_and_stops_a_printer(self):
        app = self.start("-E")
        wid = app.wait_window()
        self.wait_operation("VORN-Get-Printers")
        self.assert_listing(wid, "printers", "7 printer(s) found")
        self.focus(wid)
        self.click(wid, 150, line_y(3))  # LaserJet
        self.key("alt+a")
        self.key("o")  # "St&op"
        self.stop_in_dialog(app)
        before = len(self.server.ipp())
        request = self.wait_operation("VORN-Add-Printer")
        self.assertTrue(request["tls"])
        time.sleep(0.5)
        shot = self.screenshot("message")
        text = self.read_window_text(wid, shot, (0, 0, 450, 150))
        if text is not None:
            self.assertIn("has been stopped", text)
        self.key("Return")
        self.wait_operation("VORN-Get-Printers", before)
        laser = [p for p in self.server.state()["printers"] if p["name"] == "LaserJet"][0]
        self.assertEqual(5, laser["state"])
        time.sleep(1)
        self.screenshot("refreshed")
        self.assert_no_alert(wid)
        self.assertEqual([], [r["method"] for r in self.server.requests() if r["method"] != "OPTIONS" and not r["tls"]])
        self.assert_upgrades()


class EncryptionLenient(Encryption):
    upgrade_args = ("--no-upgrade-answer",)


class EncryptedLogin(TlsServer):
    """A password typed for an encrypted connection stays encrypted: the
    server wants TLS for /admin only, so stopping a printer gets 426, the
    connection is upgraded, the login goes over TLS; the plain listings
    after it carry no Authorization."""

    scenario = "auth"
    scenario_args = ("--require-tls", "/admin")

    def test_login_over_tls_then_plain_listings_carry_none(self):
        # Without the server's root the local certificate is not at hand:
        # the user logs in.
        root = os.path.join(self.work, "no-serverroot")
        os.makedirs(root)
        app = self.start(env={"VORN_SERVERROOT": root})
        wid = app.wait_window()
        self.wait_operation("VORN-Get-Printers")
        time.sleep(1)
        self.focus(wid)
        self.click(wid, 150, line_y(1))  # LaserJet
        self.key("alt+a")
        self.key("o")
        self.stop_in_dialog(app)
        login = app.wait_window("Password Required")
        time.sleep(0.5)
        self.screenshot("password")
        self.focus(login)
        self.key("ctrl+a")
        self.type("admin")
        self.key("Return")
        self.type("secret")
        self.key("Return")
        stopped = self.wait_for(lambda: next((r for r in self.server.ipp("VORN-Add-Printer")
                                              if r["http_status"] == 200), None), what="the stop")
        time.sleep(0.5)
        self.screenshot("message")
        self.key("Return")
        after = self.server.ipp().index(stopped) + 1
        self.wait_operation("VORN-Get-Printers", after)
        self.key("F5")
        self.wait_for(lambda: len([r for r in self.server.ipp()[after:]
                                   if r["ipp"]["operation"] == "VORN-Get-Printers"]) >= 2, what="a reload")
        self.screenshot("listing-after-login")
        self.assertTrue(stopped["tls"])
        self.assertEqual("Basic admin", stopped["headers"].get("authorization"))
        requests = self.server.requests()
        plain = [(r["method"], r["path"], r["headers"].get("authorization")) for r in requests if not r["tls"]]
        self.assertEqual([], [p for p in plain if p[2]], "a plain request carried a login")
        self.assertIn(("POST", "/admin/", 426), [(r["method"], r["path"], r["http_status"])
                                                 for r in requests if not r["tls"]])
        self.assertGreaterEqual(len([r for r in requests[requests.index(stopped):]
                                     if not r["tls"] and r.get("ipp")]), 2, "plain listings after the login")
        self.assert_upgrades()


class EncryptedLoginLenient(EncryptedLogin):
    upgrade_args = ("--no-upgrade-answer",)


class Languages(e2elib.E2ETest):

    def action_menu_text(self, wid, lang, width):
        """Open the Action menu with the mouse and read its items (the menu
        of fifteen items is width pixels wide: tesseract reads only the
        menu's own rectangle)."""
        self.focus(wid)
        self.click(wid, 30, 12)
        time.sleep(0.7)
        shot = self.screenshot("action-menu")
        return self.read_window_text(wid, shot, (0, 25, width, 350), lang)

    def test_german_window(self):
        app = self.start(env={"LANG": "de_DE.UTF-8"})
        wid = app.wait_window("Calvero v4.4.1")
        self.assertEqual("Druckerverwaltung - Calvero v4.4.1", self.window_name(wid))
        self.wait_for(lambda: self.server.ipp(), what="the first request")
        time.sleep(1)
        self.screenshot("window", wid)
        text = self.action_menu_text(wid, "deu", 300)
        if text is not None:
            for label in ("Hinzufügen", "Löschen", "Testseite senden"):
                self.assertIn(label, text)
        self.key("Escape")
        request = self.server.ipp()[0]
        self.assertEqual("de-de", attr(request, "attributes-natural-language")["values"][0])

    def test_english_window(self):
        app = self.start(env={"LANG": "C"})
        wid = app.wait_window()
        self.assertEqual("Printer Manager - Calvero v4.4.1", self.window_name(wid))
        self.wait_for(lambda: self.server.ipp(), what="the first request")
        time.sleep(1)
        text = self.action_menu_text(wid, "eng", 232)
        if text is not None:
            for label in ("Add", "Delete", "Set As Default", "Send Test Page"):
                self.assertIn(label, text)
        self.key("Escape")


if __name__ == "__main__":
    unittest.main()
