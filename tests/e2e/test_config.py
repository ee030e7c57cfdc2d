"""The server configuration dialog with real input: opened from the
toolbar's Server button, every pane and editor shown (screenshots in
English and German), the log level and the browse interval changed, OK
pressed, and the server seen receiving the new file and restarting.  The
same over TLS after a 426 with a Digest login, against a server that
answers OPTIONS after the upgrade's handshake and against a lenient one."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2elib  # noqa: E402

SERVER_BUTTON = (390, 50)   # the toolbar's Server button, in main window coordinates
FIRST_TAB = (45, 22)        # the Browsing tab
LOG_LEVEL = (362, 177)      # the Log Level choice (Log Files pane)
BROWSE_INTERVAL = (290, 112)
BROWSE_ADD = (525, 172)     # Add... of the browse list (Browsing pane)
LISTEN_ADD = (525, 262)     # Add... of the listen list (Network pane)
LOCATION_ADD = (527, 177)   # Add... of the locations (Security pane)
ACL_ADD = (395, 242)        # Add... of the ACL list (location editor)

PANES = {
    "en": ["Browsing", "Directories", "Filter", "Jobs", "Log Files", "Network", "Security", "Server"],
    "de": ["Browsing", "Verzeichnisse", "Filter", "Aufträge", "Protokolldateien", "Netzwerk",
           "Sicherheit", "Server"],
}
TITLES = {
    "en": ("Printer Manager", "Configuration Wizard", "Browse Addresses", "Listen To",
           "Location...", "ACL...", "Server Restarting"),
    "de": ("Druckerverwaltung", "Konfigurationsassistent", "Browse-Adressen", "Empfangsadresse",
           "Standort...", "ACL...", "Server wird neu gestartet"),
}


class ConfigDialog(e2elib.E2ETest):
    server_args = ("--restart-pause", "3")
    login = None   # the user name and password the dialog asks for, if any


    def state(self):
        """The server's state, or None while it restarts (no listener)."""
        try:
            return self.server.state()
        except OSError:
            return None

    def visible(self, name):
        return self.xdo("search", "--onlyvisible", "--name", name)

    def open_dialog(self, lang):
        app = self.start(env={"LANG": "de_DE.UTF-8" if lang == "de" else "C"})
        main = app.wait_window(TITLES[lang][0])
        self.focus(main)
        time.sleep(1)
        self.windows_before = set(self.visible("").split())
        self.click(main, *SERVER_BUTTON)
        if self.login:
            self.log_in(app)
        dialog = app.wait_window(TITLES[lang][1])
        self.focus(dialog)
        time.sleep(0.5)
        return app, dialog

    def log_in(self, app):
        """Answer the password dialog with self.login."""
        wid = app.wait_window("Password Required")
        time.sleep(0.5)
        self.screenshot("password", wid)
        self.focus(wid)
        self.key("ctrl+a")
        self.type(self.login[0])
        self.key("Return")
        self.type(self.login[1])
        self.key("Return")

    def show_pane(self, lang, dialog, index):
        """Show pane index and take its screenshot: a click on the first
        tab gives the tabs the keyboard focus, Right goes to the next pane."""
        self.click(dialog, *FIRST_TAB)
        if index:
            self.key(*(["Right"] * index))
        time.sleep(0.3)
        label = PANES[lang][index]
        self.screenshot("%s-%d-%s" % (lang, index + 1, label.lower().replace(" ", "-")), dialog)

    def editor(self, app, dialog, lang, where, title, name):
        """Open an editor with its Add... button, take its screenshot, close it."""
        self.click(dialog, *where)
        wid = app.wait_window(title)
        time.sleep(0.3)
        self.screenshot("%s-editor-%s" % (lang, name), wid)
        return wid

    def walk_every_pane_and_editor(self, app, dialog, lang):
        self.screenshot("%s-0-opened" % lang, dialog)
        for index in range(len(PANES[lang])):
            self.show_pane(lang, dialog, index)
        self.show_pane(lang, dialog, 0)
        self.editor(app, dialog, lang, BROWSE_ADD, TITLES[lang][2], "browse")
        self.key("Escape")
        self.show_pane(lang, dialog, 5)
        self.editor(app, dialog, lang, LISTEN_ADD, TITLES[lang][3], "listen")
        self.key("Escape")
        self.show_pane(lang, dialog, 6)
        location = self.editor(app, dialog, lang, LOCATION_ADD, TITLES[lang][4], "location")
        self.editor(app, location, lang, ACL_ADD, TITLES[lang][5], "acl")
        self.key("Escape")
        self.focus(location)
        self.key("Escape")
        self.focus(dialog)

    def test_change_log_level_and_browse_interval(self):
        config_before = self.server.state()["config"]
        self.assertIn("LogLevel info", config_before)
        restarts_before = len(self.server.state()["restarts"])
        app, dialog = self.open_dialog("en")
        gets = [r for r in self.server.requests() if r["method"] == "GET" and r["http_status"] == 200]
        self.assertEqual(["/admin/conf/vornd.conf"], [r["path"] for r in gets])
        self.walk_every_pane_and_editor(app, dialog, "en")

        # Log Files: Log Level from General Information two entries down.
        self.show_pane("en", dialog, 4)
        self.click(dialog, *LOG_LEVEL)
        self.key("Down", "Down", "Return")
        self.screenshot("en-changed-log-level", dialog)
        # Browsing: Browse Interval typed anew.
        self.show_pane("en", dialog, 0)
        self.click(dialog, *BROWSE_INTERVAL)
        self.key("ctrl+a")
        self.type("120")
        self.screenshot("en-changed-browse-interval", dialog)

        x, y, w, h = self.window_geometry(dialog)
        self.click(dialog, 437 + (w - 600), 382)  # OK
        restart = app.wait_window(TITLES["en"][6])
        self.screenshot("en-restarting", restart)

        def stored():
            state = self.state()
            return state["config"] if state and "\nLogLevel debug2\n" in state["config"] else None
        config = self.wait_for(stored, what="the new configuration file")
        self.assertIn("\nBrowseInterval 120\n", config)
        # What the dialog does not change is still there.
        self.assertIn("\nBrowseAllow 192.168.1.0/24\n", config)
        self.assertIn("\nListen /var/run/vorn/vorn.sock\n", config)
        self.assertIn("\nRequire user @SYSTEM\n", config)
        self.assertIn("\n# Print server configuration\n", config)
        puts = [r for r in self.server.requests() if r["method"] == "PUT" and r["http_status"] != 426]
        self.assertEqual(1, len(puts))
        self.assertEqual(201, puts[0]["http_status"])
        self.assertEqual("chunked", puts[0]["headers"]["transfer-encoding"])
        self.check_transport(gets[0], puts[0])
        # The server restarts; the dialog waits for it and closes.
        self.wait_for(lambda: self.state() and len(self.state()["restarts"]) > restarts_before,
                      what="the restart")
        self.wait_for(lambda: not self.visible(TITLES["en"][6]), timeout=30,
                      what="the end of the restart wait")
        self.assertFalse(self.visible(TITLES["en"][1]))
        self.screenshot("en-after-restart")
        # No alert came up while the server was away: only the main window is left.
        time.sleep(1)
        self.assertEqual(set(), set(self.visible("").split()) - self.windows_before)

    def check_transport(self, get, put):
        """The download and the upload went plain, without a login."""
        self.assertEqual((False, False), (get["tls"], put["tls"]))

    def test_german_panes(self):
        app, dialog = self.open_dialog("de")
        self.walk_every_pane_and_editor(app, dialog, "de")
        x, y, w, h = self.window_geometry(dialog)
        self.click(dialog, 542 + (w - 600), 382)  # Abbrechen
        self.wait_for(lambda: not self.visible(TITLES["de"][1]), what="the dialog to close")
        self.assertEqual([], [r for r in self.server.requests() if r["method"] == "PUT"])


class ConfigDialogAfter426(ConfigDialog):
    """The server wants TLS (426) and a Digest login for its configuration
    file: the dialog reads and saves it over upgraded connections."""

    login = ("admin", "secret")
    upgrade_args = ()

    def setUp(self):
        if not e2elib.have("openssl"):
            self.skipTest("openssl is missing")
        certs = os.path.join(os.environ.get("TMPDIR", "/tmp"), "calvero-e2e-cert-%d" % os.getpid())
        subprocess.run(["bash", os.path.join(e2elib.SOURCE, "tests", "refserver", "make-cert.sh"), certs],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.server_args = ConfigDialog.server_args + (
            "--tls-mode", "require", "--auth", "/admin/conf=digest",
            "--tls-cert", os.path.join(certs, "server.crt"),
            "--tls-key", os.path.join(certs, "server.key")) + self.upgrade_args
        super().setUp()
        # Without the server's root the local certificate is not at hand:
        # the user logs in.
        self.env["VORN_SERVERROOT"] = os.path.join(self.work, "no-serverroot")
        os.makedirs(self.env["VORN_SERVERROOT"])

    def check_transport(self, get, put):
        """Both went over TLS with the login, which no plain request carried."""
        self.assertEqual((True, True), (get["tls"], put["tls"]))
        self.assertEqual(("Digest admin", "Digest admin"),
                         (get["headers"].get("authorization"), put["headers"].get("authorization")))
        requests = self.server.requests()
        self.assertEqual([], [r["path"] for r in requests if not r["tls"] and "authorization" in r["headers"]])
        answers = {r["upgrade_answer"] for r in requests if r["method"] == "OPTIONS"}
        self.assertEqual({None if self.upgrade_args else 200}, answers)

    # the panes in German are the same over TLS
    test_german_panes = None


class ConfigDialogAfter426Lenient(ConfigDialogAfter426):
    upgrade_args = ("--no-upgrade-answer",)


if __name__ == "__main__":
    unittest.main()
