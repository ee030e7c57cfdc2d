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
        status = self.read_window_text(wid, shot, (0, 378, 450, 27))
        if status is not None:
            self.assertIn("7 printer(s) found", status)
            listing = self.read_window_text(wid, shot, (0, 125, 420, 255)).lower()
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


class Encryption(e2elib.E2ETest):
    """-E before the printer name: every request goes over TLS."""

    def setUp(self):
        if not e2elib.have("openssl"):
            self.skipTest("openssl is missing")
        self.cert_dir = os.path.join(os.environ.get("TMPDIR", "/tmp"), "calvero-e2e-cert-%d" % os.getpid())
        os.makedirs(self.cert_dir, exist_ok=True)
        subprocess.run(["bash", os.path.join(e2elib.SOURCE, "tests", "refserver", "make-cert.sh"), self.cert_dir],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.server_args = ("--tls-mode", "auto", "--tls-cert", os.path.join(self.cert_dir, "server.crt"),
                            "--tls-key", os.path.join(self.cert_dir, "server.key"))
        super().setUp()

    def test_dash_E_encrypts_every_request(self):
        app = self.start("-E", "LaserJet")
        app.wait_window()
        request = self.wait_for(lambda: (self.server.ipp("Get-Jobs") or [None])[0], what="Get-Jobs")
        self.assertTrue(request["tls"])
        self.assertTrue(os.path.exists(os.path.join(self.home, ".vorn", "known_certs")),
                        "the self-signed certificate is remembered")


class Languages(e2elib.E2ETest):

    def action_menu_text(self, wid, lang):
        """Open the Action menu with the mouse and read its items."""
        self.focus(wid)
        self.click(wid, 30, 12)
        time.sleep(0.7)
        shot = self.screenshot("action-menu")
        return self.read_window_text(wid, shot, (0, 25, 260, 300), lang)

    def test_german_window(self):
        app = self.start(env={"LANG": "de_DE.UTF-8"})
        wid = app.wait_window("Calvero v4.4.1")
        self.assertEqual("Druckerverwaltung - Calvero v4.4.1", self.window_name(wid))
        self.wait_for(lambda: self.server.ipp(), what="the first request")
        time.sleep(1)
        self.screenshot("window", wid)
        text = self.action_menu_text(wid, "deu")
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
        text = self.action_menu_text(wid, "eng")
        if text is not None:
            for label in ("Add", "Delete", "Set As Default", "Send Test Page"):
                self.assertIn(label, text)
        self.key("Escape")


if __name__ == "__main__":
    unittest.main()
