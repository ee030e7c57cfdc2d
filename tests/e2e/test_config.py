"""The server configuration dialog with real input: opened from the
toolbar's Server button, every pane and editor shown (screenshots in
English and German); OK without a change sends nothing and says so; the log
level changed, OK shows the review of exactly that line (screenshots in
English, German and French), Upload sends a file that differs from the
server's in that line only, byte for byte, and after the restart the
dialog says that the configuration was saved.  The same over TLS after a
426 with a Digest login, against a server that answers OPTIONS after the
upgrade's handshake and against a lenient one."""

import difflib
import json
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2elib  # noqa: E402

SERVER_BUTTON = (390, 50)   # the toolbar's Server button, in main window coordinates
FIRST_TAB = (45, 22)        # the Browsing tab
LOG_LEVEL = (362, 177)      # the Log Level choice (Log Files pane), in every language
BROWSE_ADD = (525, 172)     # Add... of the browse list (Browsing pane)
LISTEN_ADD = (525, 262)     # Add... of the listen list (Network pane)
LOCATION_ADD = (527, 177)   # Add... of the locations (Security pane)
ACL_ADD = (395, 242)        # Add... of the ACL list (location editor)
REVIEW_TEXT = (10, 60, 620, 320)   # the changes in the review window

LANGS = {"en": "C", "de": "de_DE.UTF-8", "fr": "fr_FR.UTF-8"}
PANES = {
    "en": ["Browsing", "Directories", "Filter", "Jobs", "Log Files", "Network", "Security", "Server"],
    "de": ["Browsing", "Verzeichnisse", "Filter", "Aufträge", "Protokolldateien", "Netzwerk",
           "Sicherheit", "Server"],
}
TITLES = {
    "en": ("Printer Manager", "Configuration Wizard", "Browse Addresses", "Listen To",
           "Location...", "ACL...", "Server Restarting", "Configuration Changes"),
    "de": ("Druckerverwaltung", "Konfigurationsassistent", "Browse-Adressen", "Empfangsadresse",
           "Standort...", "ACL...", "Server wird neu gestartet", "nderungen"),
    "fr": ("Gestionnaire d", "Assistant de configuration", None, None, None, None,
           "marrage du serveur", "Modifications de la configuration"),
}
# Words of the review's heading: each language's own, and English words
# that must not be in the others.
REVIEW_WORDS = {"en": ["lines", "configuration", "Upload"],
                "de": ["Zeilen", "Konfigurationsdatei", "Hochladen"],
                "fr": ["lignes", "configuration", "serveur"]}
ENGLISH_WORDS = ["lines", "change", "removed", "added", "Upload", "Back"]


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

    def scenario_config(self):
        """The configuration file the server starts with, as bytes."""
        with open(os.path.join(e2elib.SCENARIOS, self.scenario + ".json"), encoding="utf-8") as f:
            return json.load(f)["config"].encode("utf-8")

    def upload(self, number):
        """The bytes of the server's upload number (from 1), or None."""
        path = os.path.join(self.server.dir, "state", "uploads", "%d.conf" % number)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def puts(self):
        return [r for r in self.server.requests() if r["method"] == "PUT" and r["http_status"] != 426]

    def gets(self):
        return [r for r in self.server.requests() if r["method"] == "GET" and r["http_status"] == 200]

    def open_dialog(self, lang):
        app = self.start(env={"LANG": LANGS[lang]})
        main = app.wait_window(TITLES[lang][0])
        self.focus(main)
        time.sleep(1)
        self.windows_before = set(self.visible("").split())
        if lang != "en":
            # The German and French toolbars are wider: the Server button
            # is found by its label, else the Go menu opens it ("&Gehe zu",
            # "&Server"; "A&ller", "Ser&veur").
            where = self.find_text(main, {"de": "Server", "fr": "Serveur"}[lang], (0, 25, 600, 55),
                                   lang={"de": "deu", "fr": "fra"}[lang], name="find-server")
            if where:
                self.click_screen(*where)
            else:
                self.key(*{"de": ("alt+g", "s"), "fr": ("alt+l", "v")}[lang])
        else:
            self.click(main, *SERVER_BUTTON)
        if self.login:
            self.log_in(app)
        dialog = app.wait_window(TITLES[lang][1])
        self.focus(dialog)
        time.sleep(0.5)
        self.windows_before.add(dialog)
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

    def check_transport(self, get, put):
        """The download and the upload went plain, without a login."""
        self.assertEqual((False, False), (get["tls"], put["tls"]))

    def new_window(self, what, timeout=30):
        """The one visible window that was not there when the dialog opened
        (a message box has no title to look for)."""
        def found():
            fresh = set(self.visible("").split()) - self.windows_before
            return fresh.pop() if len(fresh) == 1 else None
        return self.wait_for(found, timeout=timeout, what=what)

    def show_pane(self, lang, dialog, index, label=None):
        """Show pane index and take its screenshot: a click on the first
        tab gives the tabs the keyboard focus, Right goes to the next pane."""
        self.click(dialog, *FIRST_TAB)
        if index:
            self.key(*(["Right"] * index))
        time.sleep(0.3)
        label = label or PANES[lang][index]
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

    def press_ok(self, dialog):
        x, y, w, h = self.window_geometry(dialog)
        self.click(dialog, 437 + (w - 600), 382)

    def change_log_level(self, lang, dialog):
        """Log Files: Log Level from General Information two entries down
        (Detailed Debugging, "debug2")."""
        self.show_pane(lang, dialog, 4, "log-files")
        self.click(dialog, *LOG_LEVEL)
        self.key("Down", "Down", "Return")
        self.screenshot("%s-changed-log-level" % lang, dialog)

    def review(self, app, lang):
        """Wait for the review window; its screenshot and its text as read."""
        review = app.wait_window(TITLES[lang][7])
        time.sleep(0.5)
        shot = self.screenshot("%s-review" % lang, review)
        changes = self.read_text(shot, crop=REVIEW_TEXT)
        heading = self.read_text(shot, "deu" if lang == "de" else "eng", crop=(0, 0, 640, 60))
        return review, changes, heading

    def assert_review_lists_the_log_level(self, changes):
        """The review lists exactly the changed line: one removed, one added."""
        if changes is None:
            return  # no tesseract: the screenshot is there to be looked at
        marked = [line.strip() for line in changes.splitlines()
                  if line.strip().startswith(("-", "+")) and not line.strip().startswith("@@")]
        self.assertEqual(["-LogLevel info", "+LogLevel debug2"], marked, changes)
        # (OCR reads the hunk marks "@@" as it likes; the line ranges stay)
        self.assertTrue(re.search(r"-\d+,\d+ \+\d+,\d+", changes), changes)

    def test_ok_without_a_change_uploads_nothing(self):
        app, dialog = self.open_dialog("en")
        self.press_ok(dialog)
        box = self.new_window("the message that nothing changed")
        time.sleep(0.5)
        shot = self.screenshot("unchanged-message", box)
        text = self.read_text(shot)
        if text is not None:
            self.assertIn("not changed", " ".join(text.split()))
            self.assertIn("nothing was uploaded", " ".join(text.split()))
        self.key("Return")
        self.wait_for(lambda: not self.visible(TITLES["en"][1]), what="the dialog to close")
        self.assertFalse(self.visible(TITLES["en"][7]))
        self.assertEqual([], self.puts())
        self.assertEqual([], self.server.state()["restarts"])
        self.assertEqual(0, self.server.state()["uploads"])
        self.assertEqual(["/admin/conf/vornd.conf"], [r["path"] for r in self.gets()])

    def test_one_change_is_reviewed_uploaded_and_saved(self):
        original = self.scenario_config()
        self.assertIn(b"\nLogLevel info\n", original)
        app, dialog = self.open_dialog("en")
        self.walk_every_pane_and_editor(app, dialog, "en")
        self.change_log_level("en", dialog)
        self.press_ok(dialog)
        review, changes, heading = self.review(app, "en")
        self.assert_review_lists_the_log_level(changes)
        if heading is not None:
            self.assertIn("127.0.0.1", heading)
        self.assertEqual([], self.puts(), "nothing is sent before Upload")
        self.key("Return")   # Upload

        uploaded = self.wait_for(lambda: self.upload(1), what="the uploaded file")
        self.assertEqual(original.replace(b"\nLogLevel info\n", b"\nLogLevel debug2\n", 1), uploaded)
        changed = [line for line in difflib.unified_diff(original.decode().splitlines(),
                                                         uploaded.decode().splitlines(), n=0, lineterm="")
                   if line[:1] in "+-" and not line.startswith(("+++", "---"))]
        self.assertEqual(["-LogLevel info", "+LogLevel debug2"], changed)
        puts = self.puts()
        self.assertEqual(1, len(puts))
        self.assertEqual(201, puts[0]["http_status"])
        self.assertEqual("chunked", puts[0]["headers"]["transfer-encoding"])
        self.check_transport(self.gets()[0], puts[0])

        restart = app.wait_window(TITLES["en"][6])
        self.screenshot("en-restarting", restart)
        self.wait_for(lambda: not self.visible(TITLES["en"][6]), timeout=40,
                      what="the end of the restart wait")
        self.assertTrue(self.state() and self.state()["restarts"], "the server restarted")
        box = self.new_window("the message that the configuration was saved")
        time.sleep(0.5)
        shot = self.screenshot("en-saved-message", box)
        text = self.read_text(shot)
        if text is not None:
            self.assertIn("The configuration was saved and the server 127.0.0.1 answers again.",
                          " ".join(text.split()))
        self.key("Return")
        self.wait_for(lambda: not self.visible(TITLES["en"][1]), what="the dialog to close")
        time.sleep(1)
        self.assertEqual(set(), set(self.visible("").split()) - self.windows_before)
        self.assertEqual(1, len(self.puts()))

    def review_in(self, lang):
        """The review of the log level's change in a language: its words
        and no English ones; Back keeps the dialog and sends nothing."""
        app, dialog = self.open_dialog(lang)
        if lang == "de":
            self.walk_every_pane_and_editor(app, dialog, lang)
        self.change_log_level(lang, dialog)
        self.press_ok(dialog)
        review, changes, heading = self.review(app, lang)
        self.assert_review_lists_the_log_level(changes)
        if heading is not None:
            words = heading.split()
            for word in REVIEW_WORDS[lang]:
                self.assertTrue(any(word.lower() in w.lower() for w in words), (word, heading))
            for word in ENGLISH_WORDS:
                self.assertNotIn(word, words, heading)
        self.key("Escape")   # Back
        self.wait_for(lambda: not self.visible(TITLES[lang][7]), what="the review to close")
        self.assertTrue(self.visible(TITLES[lang][1]), "Back returns to the dialog")
        self.screenshot("%s-back-in-the-dialog" % lang, dialog)
        self.press_ok(dialog)   # the change is still there: the review again
        self.review(app, lang)
        self.key("Escape")
        self.wait_for(lambda: not self.visible(TITLES[lang][7]), what="the review to close")
        x, y, w, h = self.window_geometry(dialog)
        self.click(dialog, 542 + (w - 600), 382)  # Cancel
        self.wait_for(lambda: not self.visible(TITLES[lang][1]), what="the dialog to close")
        self.assertEqual([], self.puts())

    def test_german_panes_and_review(self):
        self.review_in("de")

    def test_french_review(self):
        self.review_in("fr")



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

    # the panes and the review in other languages are the same over TLS
    test_german_panes_and_review = None
    test_french_review = None


class ConfigDialogAfter426Lenient(ConfigDialogAfter426):
    upgrade_args = ("--no-upgrade-answer",)


if __name__ == "__main__":
    unittest.main()
