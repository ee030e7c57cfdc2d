"""Helpers of the reference print server's self-tests: start a server on a
free port in a temporary folder, build IPP requests, send them over raw
sockets or http.client, and read the log and the state."""

import ctypes
import http.client
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import ippcodec as ipp  # noqa: E402

SCENARIOS = os.path.join(HERE, "..", "data", "scenarios")
START_TIMEOUT = 30.0
PR_SET_PDEATHSIG = 1


def _die_with_parent():
    """In the child before exec: end the server when the test runner ends."""
    try:
        ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


def scenario_path(name):
    """A scenario name of tests/data/scenarios, or a path."""
    if os.sep in name or name.endswith(".json"):
        return name
    return os.path.join(SCENARIOS, name + ".json")


def attr(group, tag, name, values):
    """An Attribute from a tag and one value or a list of them."""
    if not isinstance(values, list):
        values = [values]
    return ipp.Attribute(group, name, [(tag, v) for v in values])


def request(op, op_attrs=(), groups=(), data=b"", version=(1, 1), request_id=1,
            language="en"):
    """An encoded IPP request: charset and language first, then op_attrs as
    (tag, name, value(s)), then groups as (group tag, [(tag, name, values)])."""
    msg = ipp.Message(op, request_id, version)
    ops = msg.add_group(ipp.TAG_OPERATION)
    ops.append(attr(1, ipp.TAG_CHARSET, "attributes-charset", "utf-8"))
    ops.append(attr(1, ipp.TAG_LANGUAGE, "attributes-natural-language", language))
    for tag, name, values in op_attrs:
        ops.append(attr(1, tag, name, values))
    for gtag, attrs in groups:
        g = msg.add_group(gtag)
        for tag, name, values in attrs:
            g.append(attr(gtag, tag, name, values))
    msg.data = data
    return ipp.encode(msg)


def groups_of(msg, tag):
    """The attribute lists of every group of tag, as dicts name -> values."""
    return [{a.name: a.plain() for a in attrs} for t, attrs in msg.groups if t == tag]


def read_response(sock):
    """Read one HTTP response from a raw socket: (status, headers dict,
    body); the body by Content-Length, chunked coding or until close."""
    f = sock.makefile("rb")
    line = f.readline()
    if not line:
        return None, {}, b""
    status = int(line.split()[1])
    headers = {}
    while True:
        h = f.readline()
        if h in (b"\r\n", b""):
            break
        name, _, value = h.decode("latin-1").partition(":")
        headers[name.strip().lower()] = value.strip()
    if status < 200 or status in (204, 304):
        return status, headers, b""
    if headers.get("transfer-encoding") == "chunked":
        body = []
        while True:
            size = int(f.readline().split(b";")[0], 16)
            if size == 0:
                while f.readline() not in (b"\r\n", b""):
                    pass
                break
            body.append(f.read(size))
            f.read(2)
        return status, headers, b"".join(body)
    if "content-length" in headers:
        return status, headers, f.read(int(headers["content-length"]))
    return status, headers, f.read()


class Server:
    """A reference print server in a temporary folder; stop() ends it and
    removes the folder (use as a context manager or with addCleanup)."""

    def __init__(self, scenario="basic", *args):
        self.dir = tempfile.mkdtemp(prefix="refserver-test-")
        self.log_path = os.path.join(self.dir, "log.jsonl")
        port_file = os.path.join(self.dir, "port")
        cmd = [sys.executable, os.path.join(HERE, "refserver.py"), "--port", "0",
               "--port-file", port_file, "--log", self.log_path, "--state-dir", self.dir]
        if scenario:
            cmd += ["--scenario", scenario_path(scenario)]
        cmd += list(args)
        self.stderr = open(os.path.join(self.dir, "stderr"), "w+")
        self.proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=self.stderr,
                                     preexec_fn=_die_with_parent)
        deadline = time.time() + START_TIMEOUT
        self.port = 0
        while time.time() < deadline:
            if os.path.exists(port_file):
                with open(port_file) as f:
                    self.port = int(f.read())
                break
            if self.proc.poll() is not None:
                break
            time.sleep(0.02)
        if not self.port:
            self.stderr.seek(0)
            err = self.stderr.read()
            self.stop()
            raise RuntimeError("reference server did not start: %s" % err)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()

    def stop(self):
        """End the process (SIGTERM, then SIGKILL) and remove the folder;
        returns the exit status."""
        status = None
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                status = self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                status = self.proc.wait()
        else:
            status = self.proc.returncode
        self.stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)
        return status

    # ---------------------------------------------------------- transport
    def connect(self, timeout=10.0):
        """A raw socket connected to the server."""
        return socket.create_connection(("127.0.0.1", self.port), timeout=timeout)

    def http(self, timeout=10.0):
        """An http.client connection to the server."""
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def post(self, body, path="/", headers=None, conn=None, timeout=10.0):
        """POST an IPP body; returns (http status, response headers, body)."""
        own = conn is None
        conn = conn or self.http(timeout)
        h = {"Content-Type": "application/ipp"}
        h.update(headers or {})
        conn.request("POST", path, body, h)
        r = conn.getresponse()
        data = r.read()
        result = (r.status, {k.lower(): v for k, v in r.getheaders()}, data)
        if own:
            conn.close()
        return result

    def ipp(self, op, op_attrs=(), groups=(), data=b"", path="/", headers=None, conn=None,
            **kw):
        """Send a request built by request(); returns the decoded response
        (fails the caller with an AssertionError when none came back)."""
        status, _, body = self.post(request(op, op_attrs, groups, data, **kw), path, headers,
                                    conn)
        assert status == 200, "HTTP status %d: %r" % (status, body[:200])
        msg, _, err = ipp.decode(body)
        assert err is None, err
        return msg

    def get(self, path, headers=None):
        """GET a resource; (status, headers, body)."""
        conn = self.http()
        conn.request("GET", path, headers=headers or {})
        r = conn.getresponse()
        result = (r.status, {k.lower(): v for k, v in r.getheaders()}, r.read())
        conn.close()
        return result

    # ------------------------------------------------------------ control
    def control(self, command):
        """POST a control command; returns (http status, answer)."""
        conn = self.http()
        conn.request("POST", "/_ref/control", json.dumps(command),
                     {"Content-Type": "application/json"})
        r = conn.getresponse()
        answer = json.loads(r.read())
        conn.close()
        return r.status, answer

    def state(self):
        """GET /_ref/state."""
        status, _, body = self.get("/_ref/state")
        assert status == 200
        return json.loads(body)

    def log(self):
        """Every entry of the log file, oldest first."""
        with open(self.log_path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def ipp_log(self, operation=None):
        """Logged IPP requests (of one operation name when given)."""
        return [e for e in self.log() if "ipp" in e and
                (operation is None or e["ipp"]["operation"] == operation)]


def logged_attr(entry, name):
    """The logged attribute called name of an IPP log entry, or None."""
    for a in entry["ipp"]["attributes"]:
        if a["name"] == name:
            return a
    return None
