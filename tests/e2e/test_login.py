"""Logging in as another user with real input, in English, German and
French: Action > Log in as another user... as bob (who may log in but not
administer), a stop of LaserJet that the server refuses for bob, the
refusal box with its offer, the login dialog over the main window answered
with the operator's name and password, and the stop sent again once as
the operator; each step is shot and checked on the server's log."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2elib  # noqa: E402
from e2elib import attr  # noqa: E402
from test_details import ascii_part  # noqa: E402
from test_keys import line_y, mnemonic, translate  # noqa: E402

LANGUAGES = (("C", "en", "eng"), ("de_DE.UTF-8", "de", "deu"), ("fr_FR.UTF-8", "fr", "fra"))
MARK = 70                       # the width of an alert's "i" or "!" mark with its margins
REASON = (290, 117)             # the Reason input of the Start/Stop dialog (Return presses OK there)


def centre(geometry):
    x, y, w, h = geometry
    return x + w / 2, y + h / 2


class Login(e2elib.E2ETest):

    scenario = "auth"

    def setUp(self):
        super().setUp()
        # A server root of the program's own: without the server's local
        # certificate the program must log in like a program elsewhere.
        self.env["VORN_SERVERROOT"] = os.path.join(self.work, "clientroot")
        os.makedirs(self.env["VORN_SERVERROOT"])

    def admin_requests(self):
        """(auth_user or "-", HTTP status) of each request to /admin/."""
        return [(r["auth_user"] or "-", r["http_status"]) for r in self.server.requests()
                if r.get("path") == "/admin/"]

    def new_window(self, before, what):
        """The one window that became visible since the set before."""
        return self.wait_for(lambda: (list(self.visible_windows() - before) or [None])[0], what=what)

    def log_in(self, lang, user, password, over):
        """Answer the login dialog, which must show centred over the window
        over; returns the path of its screenshot."""
        dialog = self.wait_for(lambda: self.xdo("search", "--onlyvisible", "--name",
                                                ascii_part(translate(lang, "Log In"))),
                               what="the login dialog").split()[0]
        time.sleep(0.5)
        cx, cy = centre(self.window_geometry(dialog))
        ox, oy = centre(self.window_geometry(over))
        self.assertLessEqual(abs(cx - ox), 2, "the login dialog is centred over the window that asked")
        self.assertLessEqual(abs(cy - oy), 2)
        self.focus(dialog)
        self.type(user)
        self.key("Tab")
        self.type(password)
        return dialog

    def test_a_refused_stop_goes_again_as_the_operator(self):
        for lang, name, ocr in LANGUAGES:
            with self.subTest(lang=lang):
                self.server.control({"set": {"printers": [{"name": "LaserJet", "state": 3, "accepting": True}]},
                                     "reset_log": True})
                app = self.start(env={"LANG": lang})
                wid = app.wait_window(translate(lang, "Printer Manager"))
                self.wait_for(lambda: self.server.ipp("VORN-Get-Printers"), what="the printers listing")
                time.sleep(1)
                self.focus(wid)
                self.click(wid, 150, line_y(1))   # LaserJet

                # The Action menu's login: bob for this server.
                self.key("alt+" + mnemonic(lang, "&Action"), mnemonic(lang, "&Log in as another user..."))
                self.log_in(lang, "bob", "builder", wid)
                self.screenshot("login-from-menu-" + name)
                self.key("Return")
                time.sleep(0.5)
                self.assertEqual([], self.admin_requests(), "the login alone sends nothing")
                shot = self.screenshot("status-" + name)
                status = self.read_window_text(wid, shot, self.status_region(wid), ocr)
                if status is not None:
                    self.assertIn("bob", status)

                # Stop: the server refuses bob.
                self.focus(wid)
                self.key("alt+" + mnemonic(lang, "&Action"), mnemonic(lang, "St&op"))
                dialog = app.wait_window(ascii_part(translate(lang, "Start/Stop")))
                self.focus(dialog)
                before = self.visible_windows()
                self.click(dialog, *REASON)
                self.key("Return")
                box = self.new_window(before, "the refusal box")
                time.sleep(0.5)
                self.assertEqual([("-", 401), ("bob", 403)], self.admin_requests())
                shot = self.screenshot("refusal-" + name)
                text = self.read_window_text(box, shot, (0, 0) + self.window_geometry(box)[2:], ocr)
                if text is not None:
                    # (tesseract reads "LaserJet" as "Laserjet" at times)
                    flat = " ".join(text.split()).lower()
                    self.assertIn("client-error-forbidden", flat)
                    self.assertIn("laserjet", flat)
                    self.assertIn(translate(lang, "&Log in as another user...").replace("&", "")[:12].lower(), flat)

                # The offer, by its underlined letter; then the operator.
                self.focus(box)
                self.key("alt+" + mnemonic(lang, "&Log in as another user..."))
                self.log_in(lang, "admin", "secret", wid)
                self.screenshot("login-over-window-" + name)
                before = self.visible_windows()
                self.key("Return")
                message = self.new_window(before, "the message of the stop")
                self.wait_for(lambda: ("admin", 200) in self.admin_requests(), what="the stop as the operator")
                time.sleep(0.5)
                shot = self.screenshot("stopped-" + name)
                # The message's text alone: the whole screen mixes windows'
                # lines, and the box's mark confuses tesseract's layout.
                mw, mh = self.window_geometry(message)[2:]
                text = self.read_window_text(message, shot, (MARK, 0, mw - MARK, mh), ocr)
                if text is not None:
                    stopped = translate(lang, "Destination %s has been stopped.").replace("%s", "LaserJet")
                    self.assertIn(stopped.lower(), " ".join(text.split()).lower())
                status = self.read_window_text(wid, shot, self.status_region(wid), ocr)
                if status is not None:
                    self.assertIn("admin", status, "the status line names the new user")
                self.focus(message)
                self.key("Return")

                self.assertEqual([("-", 401), ("bob", 403), ("-", 401), ("admin", 200)], self.admin_requests(),
                                 "the stop once as bob, once again as the operator")
                repeat = [r for r in self.server.ipp("VORN-Add-Printer") if r["auth_user"] == "admin"]
                self.assertEqual(1, len(repeat))
                self.assertEqual("Basic admin", repeat[0]["headers"]["authorization"])
                self.assertEqual(["admin"], attr(repeat[0], "requesting-user-name")["values"])
                laser = [p for p in self.server.state()["printers"] if p["name"] == "LaserJet"][0]
                self.assertEqual(5, laser["state"])
                app.close()
                self.apps.remove(app)


if __name__ == "__main__":
    unittest.main()
