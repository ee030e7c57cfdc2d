"""The window while the server is slow, silent or gone, with real input:
it maps before the first answer, its menus open while a request waits,
Escape and Stop cancel, a failed poll of the timer marks the list as old
without a box and the list is current again once the server is back, and
the deadlines end a server that trickles and -E against a plain server.

How fast all of this is (the start-up against a minimal FLTK program, a
key press to the redraw during a slow answer) is measured by
bench/bench_startup, not asserted here."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2elib  # noqa: E402

# The line over the status line (status_region), where a long status text
# that grew over the list begins.
ABOVE_STATUS = 21
TOOLBAR = (0, 25, 450, 55)


class Waiting(e2elib.E2ETest):
    """Helpers: the program's windows and what the status line reads."""

    lang = "C"
    ocr = "eng"

    def setUp(self):
        super().setUp()
        self.env["LANG"] = self.lang

    def write_home(self, name, text):
        with open(os.path.join(self.home, name), "w") as f:
            f.write(text)

    def windows(self):
        """The visible windows of FLTK programs on the display (only this
        program runs there): the main window and any box or dialog."""
        # The main window has its own class; boxes and menus are FLTK's.
        out = self.xdo("search", "--onlyvisible", "--class", "^(FLTK|PrinterManager)$")
        return [w for w in out.split() if w]

    def boxes(self, main):
        """The visible windows besides the main window."""
        return [w for w in self.windows() if w != main]

    def status(self, wid, name):
        """The status line as tesseract reads it (None without tesseract),
        with the line over it where a long text grew: read in one piece, so
        that no line is cut in two."""
        shot = self.screenshot(name)
        text = self.read_window_text(wid, shot, self.status_region(wid, ABOVE_STATUS, 27 + ABOVE_STATUS),
                                     self.ocr)
        if text is None:
            return None
        if not text.strip():
            # One line under the list's white edge: tesseract may find no
            # line in the two bands, and reads the status line alone.
            text = self.read_window_text(wid, shot, self.status_region(wid), self.ocr) or ""
        return " ".join(text.split())

    def wait_status(self, wid, pattern, name, timeout=15):
        """Wait until the status line matches pattern; its text."""
        if not e2elib.have("tesseract"):
            self.skipTest("tesseract is missing")
        seen = []

        def matches():
            text = self.status(wid, name) or ""
            seen.append(text)
            return text if re.search(pattern, text, re.I) else None
        deadline = time.time() + timeout
        while time.time() < deadline:
            text = matches()
            if text:
                return text
            time.sleep(0.3)
        self.fail("the status line never read %r: %r" % (pattern, seen[-3:]))


class SlowServer(Waiting):
    """Every answer comes 30 seconds late."""

    server_args = ("--fault", "delay=30")

    def test_menus_open_and_escape_cancels_while_the_first_answer_waits(self):
        started = time.time()
        app = self.start()
        main = app.wait_window()
        mapped = time.time() - started
        # The window is there while the first listing's answer is still on
        # its way (the server logs a request when it answers it).
        self.assertEqual([], self.server.ipp("VORN-Get-Printers"), "the window waited for the answer")
        print("window mapped %.3f s after the start" % mapped)
        self.wait_status(main, r"Waiting for 127\.0\.0\.1\.\.\. *\d+ *s", "waiting")
        # The status says so at once, Stop comes half a second into the wait.
        deadline = time.time() + 5
        while True:
            toolbar = self.read_window_text(main, self.screenshot("toolbar"), TOOLBAR, self.ocr)
            if toolbar is None or "Stop" in toolbar or time.time() > deadline:
                break
            time.sleep(0.2)
        self.screenshot("waiting-with-stop", main)
        if toolbar is not None:
            self.assertIn("Stop", toolbar, "Stop takes Reload's place while the request waits")

        # A key press opens the Action menu at once, the request still waiting.
        self.focus(main)
        pressed = time.time()
        self.xdo("key", "alt+a")
        menu = self.read_window_text(main, self.screenshot("action-menu-during-wait"), (2, 25, 232, 335))
        print("Action menu on the screen %.3f s after the key press" % (time.time() - pressed))
        if menu is not None:
            for label in ("Add", "Quit"):
                self.assertIn(label, menu)
        self.assertEqual([], self.server.ipp("VORN-Get-Printers"), "still waiting for the answer")

        # Escape closes the menu; the next one cancels the request.
        self.key("Escape")
        self.key("Escape")
        self.wait_status(main, r"The request was cancelled", "cancelled", timeout=5)
        self.assertEqual([], self.boxes(main), "a cancel is no failure to tell in a box")
        self.assertIsNone(app.proc.poll(), "Escape does not close the main window")


class SilentServer(Waiting):
    """A server that takes connections and never says a word."""

    server_args = ("--fault", "silent")
    stop_words = ("Stop",)
    waiting = r"Waiting for 127\.0\.0\.1"
    cancelled = r"The request was cancelled"

    def test_stop_cancels_a_request_that_never_ends(self):
        app = self.start()
        main = app.wait_window("Calvero v4.4.1")
        self.wait_status(main, self.waiting, "waiting")
        # The status says so at once, Stop comes half a second into the wait.
        deadline = time.time() + 5
        while True:
            where = self.find_text(main, self.stop_words[0], region=TOOLBAR, lang=self.ocr, name="find-stop")
            if where is not None or not e2elib.have("tesseract") or time.time() > deadline:
                break
            time.sleep(0.2)
        self.screenshot("stop-button", main)
        self.assertIsNotNone(where, "the Stop button shows while the request waits")
        self.click_screen(*where)
        self.wait_status(main, self.cancelled, "cancelled", timeout=5)
        self.screenshot("after-stop", main)
        self.assertEqual([], self.boxes(main))


class SilentServerGerman(SilentServer):
    lang = "de_DE.UTF-8"
    ocr = "deu"
    stop_words = ("Stopp",)
    waiting = r"Warte auf 127\.0\.0\.1"
    cancelled = r"Die Anfrage wurde abgebrochen"


class SilentServerFrench(SilentServer):
    lang = "fr_FR.UTF-8"
    ocr = "eng"     # French letters read well enough; the words compare by their plain letters
    stop_words = ("Arrêter",)
    waiting = r"En attente de 127\.0\.0\.1"
    cancelled = r"La requ.te a .t. annul.e"


class ServerGoesAway(Waiting):
    """The server stops while the list is shown, then comes back."""

    interval = 2

    def test_no_box_an_old_list_and_current_again(self):
        # The superuser keeps the system's preferences file; others their own.
        prefs = os.path.join(self.server.root, "orvrc") if os.getuid() == 0 \
            else os.path.join(self.home, ".orvrc")
        with open(prefs, "w") as f:
            f.write("Interval %d\n" % self.interval)
        app = self.start()
        main = app.wait_window()
        self.wait_for(lambda: self.server.ipp("VORN-Get-Printers"), what="the first listing")
        self.wait_status(main, r"7 printer\(s\) found", "listed")

        port = self.server.port
        self.server.close()
        text = self.wait_status(main, r"Not updated since \d\d:\d\d:\d\d", "old", timeout=4 * self.interval + 5)
        print("status after the server stopped: %s" % text)
        # A few more polls fail meanwhile: none of them says so in a box.
        time.sleep(2 * self.interval)
        self.screenshot("old-list", main)
        self.assertEqual([], self.boxes(main), "a failed poll of the timer shows no box")

        self.server = e2elib.RefServer(self.work, self.scenario, ("--port", str(port)))
        back = time.time()
        self.wait_for(lambda: self.server.ipp("VORN-Get-Printers"), timeout=self.interval + 5,
                      what="a poll of the server once it is back")
        print("first poll %.1f s after the server came back (interval %d s)" % (time.time() - back, self.interval))
        self.wait_status(main, r"7 printer\(s\) found", "current-again")
        self.assertEqual([], self.boxes(main))


class LongFailure(Waiting):
    """A reload ends at the answer deadline: the status line holds the
    longest reason the window shows, read whole in the user's language
    (screenshots long-failure-LANG.png)."""

    ending = r"within 2 seconds\.?$"
    title = "Printer Manager"

    def test_the_answer_deadline_is_read_whole(self):
        self.write_home(".vornrc", "AnswerTimeout 2\n")
        app = self.start()
        main = app.wait_window(self.title)
        self.wait_for(lambda: self.server.ipp("VORN-Get-Printers"), what="the first listing")
        time.sleep(1)
        self.server.control({"fault": {"kind": "silent", "operation": "VORN-Get-Printers", "count": 1}})
        self.click(main, 144, 65)  # Reload
        # A reload the user asked for is told in an alert too; Return closes it.
        box = self.wait_for(lambda: (self.boxes(main) or [None])[0], timeout=20, what="the alert")
        time.sleep(0.5)
        self.focus(box)
        self.key("Return")
        self.wait_for(lambda: not self.boxes(main), what="the alert to close")
        name = "long-failure-" + (self.lang[:2] if self.lang != "C" else "en")
        if not e2elib.have("tesseract"):
            self.screenshot(name, main)
            self.skipTest("tesseract is missing")
        self.assertRegex(self.wait_status(main, self.ending, name), self.ending)


class LongFailureGerman(LongFailure):
    lang = "de_DE.UTF-8"
    ocr = "deu"
    title = "Druckerverwaltung"
    ending = r"innerhalb von 2 Sekunden geantwortet\.?$"


class LongFailureFrench(LongFailure):
    lang = "fr_FR.UTF-8"
    title = "Gestionnaire d'impression"
    ending = r"r.pondu en 2 secondes\.?$"


class Deadlines(Waiting):
    """The client files' deadlines end what would otherwise not end."""

    def alert_text(self, main, name):
        box = self.wait_for(lambda: (self.boxes(main) or [None])[0], timeout=30, what="the alert")
        time.sleep(0.5)
        shot = self.screenshot(name)
        x, y, w, h = self.window_geometry(box)
        text = self.read_text(shot, self.ocr, (x, y, w, h))
        return box, None if text is None else " ".join(text.split())


class Trickle(Deadlines):
    """An answer of one byte a second."""

    server_args = ("--fault", "trickle=1")

    def test_ends_at_the_answer_deadline_with_its_message(self):
        self.write_home(".vornrc", "AnswerTimeout 4\n")
        started = time.time()
        app = self.start()
        main = app.wait_window()
        box, text = self.alert_text(main, "deadline")
        print("the alert came %.1f s after the start" % (time.time() - started))
        if text is not None:
            self.assertIn("did not send its whole answer within 4 seconds", text)


class EncryptedAgainstPlain(Deadlines):
    """-E against a server that speaks no TLS."""

    def test_fails_within_the_connect_deadline_with_a_message_read_whole(self):
        self.write_home(".vornrc", "ConnectTimeout 3\n")
        started = time.time()
        app = self.start("-E")
        main = app.wait_window()
        box, text = self.alert_text(main, "encryption-refused")
        print("the alert came %.1f s after the start: %s" % (time.time() - started, text))
        if text is not None:
            self.assertIn("127.0.0.1", text)
            self.assertRegex(text, r"TLS|encrypt")


if __name__ == "__main__":
    unittest.main()
