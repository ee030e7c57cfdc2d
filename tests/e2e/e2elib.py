"""Helpers of the end-to-end tests: the reference print server, the real
printer-manager binary under an X display, real input with xdotool,
screenshots and text read back from them.

Each test gets a fresh HOME, server root and output folder
(build/test-output/<test>/) where its screenshots stay for a person to see.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("CALVERO_SOURCE_DIR") or os.path.abspath(os.path.join(HERE, "..", ".."))
BINARY_DIR = os.environ.get("CALVERO_BINARY_DIR") or os.path.join(SOURCE, "build")
STAGE = os.environ.get("CALVERO_STAGE") or os.path.join(BINARY_DIR, "stage")
PROGRAM = os.environ.get("CALVERO_PROGRAM") or os.path.join(BINARY_DIR, "printer-manager")
SCENARIOS = os.path.join(SOURCE, "tests", "data", "scenarios")


def have(tool):
    return shutil.which(tool) is not None


class Display:
    """An Xvfb of the test's own, so that tests running side by side never
    share a screen, a focus or a mouse pointer."""

    def __init__(self):
        # Xvfb picks a free display itself and writes its number to a pipe.
        # -noreset: an X server resets when its last client leaves, and a
        # client still in its handshake at that moment is dropped; every
        # xdotool call is such a short-lived client while the program starts.
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number.decode().strip()
        for _ in range(50):
            if self._answers(self.name):
                return
            time.sleep(0.1)
        raise RuntimeError("Xvfb %s does not answer" % self.name)

    @staticmethod
    def _answers(name):
        env = dict(os.environ, DISPLAY=name)
        return subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    def close(self):
        if self.proc:
            self.proc.terminate()
            self.proc.wait()


class RefServer:
    """The reference print server on a free loopback port."""

    def __init__(self, workdir, scenario="basic", args=()):
        self.dir = os.path.join(workdir, "server")
        os.makedirs(self.dir, exist_ok=True)
        self.root = os.path.join(workdir, "serverroot")
        os.makedirs(self.root, exist_ok=True)
        self.log = os.path.join(self.dir, "requests.log")
        portfile = os.path.join(self.dir, "port")
        path = scenario if os.path.isabs(scenario) else os.path.join(SCENARIOS, scenario + ".json")
        self.out = open(os.path.join(self.dir, "server.out"), "w")
        self.proc = subprocess.Popen(
            ["python3", os.path.join(SOURCE, "tests", "refserver", "refserver.py"), "--scenario", path,
             "--port", "0", "--port-file", portfile, "--log", self.log, "--state-dir",
             os.path.join(self.dir, "state"), "--server-root", self.root] + list(args),
            stdout=self.out, stderr=subprocess.STDOUT)
        for _ in range(200):
            text = ""
            if os.path.exists(portfile):
                with open(portfile) as f:
                    text = f.read().strip()
            if text:
                self.port = int(text)
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        with open(self.out.name) as f:
            raise RuntimeError("the reference server did not start: " + f.read())

    def requests(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def ipp(self, operation=None):
        return [r for r in self.requests() if r.get("ipp") and
                (operation is None or r["ipp"].get("operation") == operation)]

    def state(self):
        import http.client
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        conn.request("GET", "/_ref/state")
        body = conn.getresponse().read()
        conn.close()
        return json.loads(body)

    def control(self, command):
        import http.client
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        conn.request("POST", "/_ref/control", json.dumps(command), {"Content-Type": "application/json"})
        body = conn.getresponse().read()
        conn.close()
        return json.loads(body) if body else None

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.out.close()


def attr(request, name):
    """The logged attribute `name` of an IPP request (any group), or None."""
    for a in request["ipp"]["attributes"]:
        if a["name"] == name:
            return a
    return None


class App:
    """The real printer-manager binary with its own HOME."""

    def __init__(self, test, args=(), env=None):
        self.test = test
        self.env = dict(os.environ)
        self.env.update(env or {})
        self.proc = subprocess.Popen([PROGRAM] + list(args), env=self.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.window = None

    def wait_window(self, name="Printer Manager", timeout=20):
        """The id of the first visible window whose title contains name."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError("the program ended: %s" % self.proc.stderr.read().decode())
            found = xdo(self.env, "search", "--onlyvisible", "--name", name)
            if found:
                wid = found.split()[0]
                if name == "Printer Manager" or self.window is None:
                    self.window = wid
                return wid
            time.sleep(0.1)
        raise AssertionError("no window named %r appeared" % name)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def xdo(env, *args):
    out = subprocess.run(["xdotool"] + list(args), env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, timeout=30)
    return out.stdout.decode().strip()


class E2ETest(unittest.TestCase):
    """Base of the end-to-end tests: display, server, HOME and output folder."""

    scenario = "basic"
    server_args = ()

    def setUp(self):
        for tool in ("xdotool", "Xvfb", "import"):
            if not have(tool):
                self.skipTest("%s is missing (scripts/test installs it)" % tool)
        if not os.path.exists(PROGRAM):
            self.skipTest("the program is not built: %s" % PROGRAM)
        self.work = tempfile.mkdtemp(prefix="calvero-e2e-")
        self.out = os.path.join(BINARY_DIR, "test-output", self.id().split(".")[-2] + "." + self._testMethodName)
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out, exist_ok=True)
        self.display = Display()
        self.server = RefServer(self.work, self.scenario, self.server_args)
        self.home = os.path.join(self.work, "home")
        os.makedirs(self.home)
        self.env = {
            "DISPLAY": self.display.name,
            "HOME": self.home,
            "VORN_SERVERROOT": self.server.root,
            "VORN_SERVER": "127.0.0.1:%d" % self.server.port,
            "VORN_DATADIR": os.path.join(STAGE, "share", "vorn"),
            "VORN_DOCROOT": os.path.join(STAGE, "share", "doc", "vorn"),
            "VORN_LOCALEDIR": os.path.join(STAGE, "locale"),
            "LANG": "C",
        }
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            app.close()
        self.server.close()
        self.keep_log()
        self.display.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def keep_log(self):
        """With CALVERO_E2E_LOGS set to a folder, keep the server's request
        log there as <test>.log, so that the requests of two builds can be
        compared (tests/e2e/compare_logs.py)."""
        folder = os.environ.get("CALVERO_E2E_LOGS")
        if not folder or not os.path.exists(self.server.log):
            return
        os.makedirs(folder, exist_ok=True)
        shutil.copyfile(self.server.log, os.path.join(folder, self.id().split(".", 1)[-1] + ".log"))

    def start(self, *args, env=None):
        e = dict(self.env)
        e.update(env or {})
        app = App(self, args, e)
        self.apps.append(app)
        return app

    # -------------------------------------------------------------- input

    def xdo(self, *args):
        return xdo(dict(os.environ, **self.env), *args)

    def focus(self, wid):
        self.xdo("windowfocus", "--sync", wid)
        time.sleep(0.2)

    def key(self, *keys):
        self.xdo("key", "--delay", "60", *keys)
        time.sleep(0.3)

    def type(self, text):
        self.xdo("type", "--delay", "40", text)
        time.sleep(0.3)

    def click(self, wid, x, y, double=False):
        """Click at (x, y) inside window wid."""
        self.xdo("mousemove", "--window", wid, str(x), str(y))
        time.sleep(0.15)
        if double:
            self.xdo("click", "--repeat", "2", "--delay", "80", "1")
        else:
            self.xdo("click", "1")
        time.sleep(0.4)

    def wait_for(self, cond, timeout=15, what="condition"):
        deadline = time.time() + timeout
        while time.time() < deadline:
            value = cond()
            if value:
                return value
            time.sleep(0.1)
        self.fail("timed out waiting for " + what)

    # --------------------------------------------------------- screenshots

    def screenshot(self, name, wid=None):
        """Save a screenshot (of window wid, else the whole screen) into the
        test's output folder; returns the path."""
        path = os.path.join(self.out, name + ".png")
        target = wid if wid else "root"
        subprocess.run(["import", "-window", target, path], env=dict(os.environ, **self.env),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        return path

    def read_text(self, png, lang="eng", crop=None):
        """The text of a screenshot (or of the crop (x, y, w, h) of it) as
        tesseract reads it, enlarged first; None when tesseract is missing."""
        if not have("tesseract"):
            return None
        big = png[:-4] + ("-crop%d" % hash(crop) if crop else "") + "-x3.png"
        command = ["convert", png]
        if crop:
            command += ["-crop", "%dx%d+%d+%d" % (crop[2], crop[3], crop[0], crop[1]), "+repage"]
        command += ["-resize", "300%", "-colorspace", "Gray", "-sharpen", "0x1", big]
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        out = subprocess.run(["tesseract", big, "-", "-l", lang], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, timeout=120)
        return out.stdout.decode(errors="replace")

    def find_text(self, wid, words, region=None, lang="eng", name="find"):
        """Screen coordinates of the centre of the first place where the
        words (one or more, on one line) are shown in window wid, read from
        a fresh screenshot with tesseract; None when not found or when
        tesseract is missing."""
        if not have("tesseract"):
            return None
        x0, y0, w, h = self.window_geometry(wid)
        if region:
            x0, y0, w, h = x0 + region[0], y0 + region[1], region[2], region[3]
        shot = self.screenshot(name)
        big = shot[:-4] + "-find-x3.png"
        subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (w, h, x0, y0), "+repage",
                        "-resize", "300%", "-colorspace", "Gray", big],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        out = subprocess.run(["tesseract", big, "-", "-l", lang, "tsv"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, timeout=120).stdout.decode(errors="replace")
        rows = [line.split("\t") for line in out.splitlines()[1:]]
        rows = [r for r in rows if len(r) == 12 and r[11].strip()]
        # Words compare by their letters and digits: OCR often glues a tab's
        # edge ("General|") or drops the dots of "Options...".
        plain = lambda word: re.sub(r"[^0-9a-z]", "", word.lower())
        wanted = [plain(w) for w in words.split()]
        for i in range(len(rows) - len(wanted) + 1):
            group = rows[i:i + len(wanted)]
            if [plain(r[11]) for r in group] == wanted and len({(r[2], r[3], r[4]) for r in group}) == 1:
                left = int(group[0][6]) / 3
                top = min(int(r[7]) for r in group) / 3
                right = (int(group[-1][6]) + int(group[-1][8])) / 3
                bottom = max(int(r[7]) + int(r[9]) for r in group) / 3
                return int(x0 + (left + right) / 2), int(y0 + (top + bottom) / 2)
        return None

    def click_screen(self, x, y, double=False):
        """Click at screen coordinates."""
        self.xdo("mousemove", str(x), str(y))
        time.sleep(0.15)
        self.xdo("click", "--repeat", "2" if double else "1", "--delay", "80", "1")
        time.sleep(0.4)

    def read_window_text(self, wid, png, region, lang="eng"):
        """The text of region (x, y, w, h) of window wid in a screenshot of
        the whole screen."""
        x, y, _, _ = self.window_geometry(wid)
        return self.read_text(png, lang, (x + region[0], y + region[1], region[2], region[3]))

    def window_name(self, wid):
        return self.xdo("getwindowname", wid)

    def visible_windows(self):
        """The ids of every visible window (an alert is one of them)."""
        return set(self.xdo("search", "--onlyvisible", "--name", "").split())

    def status_region(self, wid, above=0, height=27):
        """The main window's status line, its bottom 27 pixels (moved up by
        above), in window coordinates: the window's size is the user's."""
        _, _, w, h = self.window_geometry(wid)
        return (0, h - 27 - above, w, height)

    def window_geometry(self, wid):
        """(x, y, w, h) of a window."""
        out = self.xdo("getwindowgeometry", "--shell", wid)
        values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])
