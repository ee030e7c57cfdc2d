#!/usr/bin/env python3
"""The reference print server: an IPP/1.1 print server on 127.0.0.1 for the
project's tests and demo, with scripted state, authentication, TLS, faults,
a JSON request log and a control endpoint.  See README.md beside this file.

  python3 refserver.py --scenario FILE [--port N] [--port-file F] [--log FILE]
                       [--state-dir DIR] [--server-root DIR] [options]
"""

import argparse
import json
import os
import select
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ippcodec as ipp  # noqa: E402
import refauth  # noqa: E402
import refhttp  # noqa: E402
import refops  # noqa: E402
import refstate  # noqa: E402
from refhttp import HttpError, PeerGone  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CONFIG_PATH = "/admin/conf/vornd.conf"
IPP_PREFIXES = ("/admin", "/printers/", "/classes/", "/jobs")
FAULT_KINDS = ("refuse", "drop", "delay", "malformed", "truncated", "http-status",
               "ipp-status", "close", "silent", "trickle")
# faults that act on a new connection when they have no filter
ACCEPT_KINDS = ("refuse", "silent")
HOLD_POLL_SECONDS = 0.2
CONTROL_STARTS = (b"GET /_ref/", b"POST /_ref/")
MALFORMED_VARIANTS = ("overrun", "short", "no-end", "bad-value", "no-group", "garbage")
LINGER_SECONDS = 2.0
MAX_LINGER_BYTES = 4 * 1024 * 1024
ALLOWED_METHODS = "GET, HEAD, OPTIONS, POST, PUT"


# ------------------------------------------------------------------ faults

class Fault:
    """One injected fault: its kind and value, and which requests it hits
    (the next count of them, optionally only one operation, method or path
    prefix)."""

    def __init__(self, kind, value=None, count=None, operation=None, method=None, path=None):
        if kind not in FAULT_KINDS:
            raise ValueError("unknown fault %r (one of %s)" % (kind, ", ".join(FAULT_KINDS)))
        self.kind = kind
        self.value = value
        self.count = count
        self.operation = operation
        self.method = method.upper() if method else None
        self.path = path
        if kind in ("delay", "trickle"):
            self.value = float(value if value is not None else 1.0)
            if self.value < 0:
                raise ValueError("%s takes a number of seconds" % kind)
        elif kind == "http-status":
            self.value = int(value if value is not None else 500)
            if not 100 <= self.value <= 599:
                raise ValueError("http-status must be 100 to 599")
        elif kind == "ipp-status":
            self.value = int(str(value if value is not None else "0x0500"), 0)
        elif kind == "malformed":
            self.value = value or "overrun"
            if self.value not in MALFORMED_VARIANTS:
                raise ValueError("malformed variant must be one of %s"
                                 % ", ".join(MALFORMED_VARIANTS))
        if count is not None and (not isinstance(count, int) or count < 1):
            raise ValueError("fault count must be a positive integer")
        if isinstance(operation, str):
            op = ipp.OPERATION_BY_NAME.get(operation)
            if op is None:
                op = int(operation, 0)
            self.operation = op

    @classmethod
    def from_text(cls, text):
        """Parse KIND[=VALUE][,count=N][,op=NAME][,method=M][,path=P]."""
        head, *options = text.split(",")
        kind, _, value = head.partition("=")
        kw = {}
        for opt in options:
            key, _, v = opt.partition("=")
            if key == "count":
                kw["count"] = int(v)
            elif key in ("op", "operation"):
                kw["operation"] = v
            elif key in ("method", "path"):
                kw[key] = v
            else:
                raise ValueError("unknown fault option %r" % key)
        return cls(kind, value or None, **kw)

    @classmethod
    def from_json(cls, j):
        """From {"kind", "value", "count", "operation", "method", "path"}."""
        if not isinstance(j, dict) or "kind" not in j:
            raise ValueError("fault must be an object with a kind")
        unknown = set(j) - {"kind", "value", "count", "operation", "method", "path"}
        if unknown:
            raise ValueError("unknown fault keys %s" % ", ".join(sorted(unknown)))
        return cls(j["kind"], j.get("value"), j.get("count"), j.get("operation"),
                   j.get("method"), j.get("path"))

    def unfiltered(self):
        """True when the fault hits every request (no filter)."""
        return self.operation is None and self.method is None and self.path is None

    def matches(self, method, path, operation):
        """Whether the fault hits a request."""
        if self.kind in ("malformed", "ipp-status") and operation is None:
            return False
        if self.operation is not None and self.operation != operation:
            return False
        if self.method is not None and self.method != method:
            return False
        return self.path is None or (path or "").startswith(self.path)

    def to_json(self):
        """The fault for the state view and the log."""
        return {"kind": self.kind, "value": self.value, "count": self.count,
                "operation": None if self.operation is None else ipp.operation_name(self.operation),
                "method": self.method, "path": self.path}


class FaultList:
    """The active faults; take() hands out the first that hits a request and
    counts it down."""

    def __init__(self):
        self.lock = threading.Lock()
        self.faults = []

    def add(self, fault):
        """Add a fault."""
        with self.lock:
            self.faults.append(fault)

    def clear(self):
        """Remove every fault."""
        with self.lock:
            self.faults = []

    def has_accept_refusal(self):
        """Whether a refuse or silent fault without filter is waiting."""
        with self.lock:
            return any(f.kind in ACCEPT_KINDS and f.unfiltered() for f in self.faults)

    def take(self, method, path, operation, at_accept=False, upgrade=False):
        """The fault hitting this request (or, at_accept, a refuse or silent
        fault without filter for a new connection; or, upgrade, a fault
        naming the method OPTIONS for the answer after an upgrade), or None."""
        with self.lock:
            for f in self.faults:
                if at_accept:
                    hit = f.kind in ACCEPT_KINDS and f.unfiltered()
                elif upgrade:
                    hit = f.method == "OPTIONS" and f.matches(method, path, operation)
                else:
                    hit = f.matches(method, path, operation)
                if hit:
                    if f.count is not None:
                        f.count -= 1
                        if f.count <= 0:
                            self.faults.remove(f)
                    return f
        return None

    def to_json(self):
        """The active faults for the state view."""
        with self.lock:
            return [f.to_json() for f in self.faults]


# --------------------------------------------------------------------- log

class RequestLog:
    """The request log: in memory for GET /_ref/log and one JSON line per
    request in the log file, written before the response is sent."""

    def __init__(self, path):
        self.lock = threading.Lock()
        self.entries = []
        self.seq = 0
        self.path = path
        self.file = open(path, "w", encoding="utf-8") if path else None

    def write(self, entry):
        """Number and store an entry (a dict)."""
        with self.lock:
            self.seq += 1
            entry["seq"] = self.seq
            entry["time"] = round(time.time(), 6)
            self.entries.append(entry)
            if self.file:
                self.file.write(json.dumps(entry, sort_keys=True) + "\n")
                self.file.flush()

    def reset(self):
        """Forget every entry and empty the file (numbering goes on)."""
        with self.lock:
            self.entries = []
            if self.file:
                self.file.seek(0)
                self.file.truncate()
                self.file.flush()

    def snapshot(self):
        """A copy of the entries so far."""
        with self.lock:
            return list(self.entries)


# ------------------------------------------------------------------ server

def malformed_body(variant, request_id):
    """An IPP response body broken in the given way."""
    head = ipp.encode_header((1, 1), 0, request_id)
    charset = ipp.encode_attribute(ipp.Attribute(1, "attributes-charset",
                                                 [(ipp.TAG_CHARSET, "utf-8")]))
    if variant == "short":
        return head[:5]
    if variant == "no-end":
        return head + b"\x01" + charset
    if variant == "bad-value":
        return head + b"\x01" + charset + b"\x21\x00\x06job-id\x00\x03\x00\x00\x01\x03"
    if variant == "no-group":
        return head + charset + b"\x03"
    if variant == "garbage":
        return bytes((i * 73 + 41) & 0xFF for i in range(64))
    return head + b"\x01" + charset + b"\x41\x00\x0estatus-message\x7f\xffcut short"


class Server:
    """The listener, the connections and the dispatch of requests."""

    def __init__(self, args, state, auth, log, faults, tls_context):
        self.args = args
        self.state = state
        self.auth = auth
        self.log = log
        self.faults = faults
        self.tls_context = tls_context
        self.tls_mode = args.tls_mode
        self.chunked = args.chunked_responses
        self.restart_pause = args.restart_pause
        self.port = args.port
        self.stopping = False
        self.restart_requested = threading.Event()
        self.listener_closed = threading.Event()
        self.restart_initiator = None
        self.uploads = 0          # configuration files uploaded so far
        self.restart_after_control = False
        self.connections = set()
        self.conn_lock = threading.Lock()
        # written to wake the listener at once for a restart or a stop
        self.wake_read, self.wake_write = os.pipe()

    # ----------------------------------------------------------- listener
    def _listen(self):
        """A listening socket on 127.0.0.1 and the port (retrying a fixed port for a while)."""
        deadline = time.time() + 10
        while True:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind(("127.0.0.1", self.port))
                s.listen(128)
                self.port = s.getsockname()[1]
                return s
            except OSError:
                s.close()
                if time.time() > deadline or self.port == 0:
                    raise
                time.sleep(0.1)

    def run(self):
        """Serve until stop() (SIGTERM, SIGINT)."""
        announced = False
        while not self.stopping:
            listener = self._listen()
            if not announced:
                if self.args.port_file:
                    tmp = self.args.port_file + ".tmp"
                    with open(tmp, "w") as f:
                        f.write("%d\n" % self.port)
                    os.replace(tmp, self.args.port_file)
                print("listening on %d" % self.port, flush=True)
                announced = True
            while not self.stopping and not self.restart_requested.is_set():
                try:
                    ready, _, _ = select.select([listener, self.wake_read], [], [], 1.0)
                except (OSError, ValueError):
                    break
                if self.wake_read in ready:
                    os.read(self.wake_read, 64)
                if listener not in ready:
                    continue
                try:
                    sock, address = listener.accept()
                    # answers go out at once, as from real servers: without
                    # it a small answer after a TLS record waits for the
                    # client's delayed acknowledgement (40 ms)
                    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                except OSError:
                    continue
                threading.Thread(target=self._serve, args=(sock, address), daemon=True).start()
            listener.close()
            self.listener_closed.set()
            if self.restart_requested.is_set() and not self.stopping:
                self._pause_for_restart()

    def _pause_for_restart(self):
        """Drop the connections, stay away for the restart pause and note the restart."""
        began = time.time()
        with self.conn_lock:
            conns = list(self.connections)
        for conn in conns:
            if conn is self.restart_initiator:
                continue
            try:
                conn.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        pause = self.restart_pause
        while not self.stopping and time.time() - began < pause:
            time.sleep(0.05)
        with self.state.lock:
            self.state.restarts.append({"stopped": round(began, 3), "pause": pause,
                                        "listening": round(time.time(), 3)})
        self.restart_requested.clear()

    def request_restart(self, initiator):
        """Close the listener (waiting up to a second for it), then drop the
        other connections and listen again after the restart pause."""
        self.restart_initiator = initiator
        self.listener_closed.clear()
        self.restart_requested.set()
        os.write(self.wake_write, b"r")
        self.listener_closed.wait(5.0)

    def stop(self, *_):
        """Ask the listener to end (safe in a signal handler)."""
        self.stopping = True
        os.write(self.wake_write, b"s")

    # -------------------------------------------------------- connections
    def _serve(self, sock, address):
        """Thread body of one connection; never lets an error escape."""
        conn = refhttp.Connection(sock, address, self.args.io_timeout)
        with self.conn_lock:
            self.connections.add(conn)
        try:
            self._serve_connection(conn)
        except Exception:
            traceback.print_exc(file=sys.stderr)
        finally:
            with self.conn_lock:
                self.connections.discard(conn)
            try:
                conn.sock.close()
            except OSError:
                pass

    def _entry(self, conn, req=None):
        """A new log entry for a request (or for a connection without one)."""
        e = {"client": "%s:%d" % conn.address[:2], "tls": conn.tls, "method": None,
             "path": None, "version": None, "headers": {}, "auth_user": None,
             "http_status": None, "body_length": 0}
        if req is not None:
            e["method"] = req.method
            e["path"] = req.target
            e["version"] = req.version
            headers = {}
            for name, value in req.headers:
                if name == "authorization":
                    nonce = self.auth.nonce_of(value)
                    if nonce is not None:
                        e["auth_nonce"] = nonce
                    value = self.auth.describe(value)
                headers[name] = headers[name] + ", " + value if name in headers else value
            e["headers"] = headers
        return e

    def _is_control(self, conn):
        """Whether a new connection starts with a control request (waits up
        to a second for its first bytes)."""
        deadline = time.time() + 1.0
        want = max(len(p) for p in CONTROL_STARTS)
        while time.time() < deadline:
            first = conn.peek(max(0.01, deadline - time.time()), want)
            if not first:
                return False
            if any(first.startswith(p) for p in CONTROL_STARTS):
                return True
            if not any(p.startswith(first) for p in CONTROL_STARTS):
                return False
            time.sleep(0.01)
        return False

    def _serve_connection(self, conn):
        """Read and answer requests on a connection until it ends."""
        if self.faults.has_accept_refusal() and not self._is_control(conn):
            fault = self.faults.take(None, None, None, at_accept=True)
            if fault is not None:
                entry = self._entry(conn)
                entry["fault"] = fault.kind
                self.log.write(entry)
                if fault.kind == "silent":
                    self._hold(conn)
                return
        if self.tls_mode != "off":
            first = conn.peek(self.args.idle_timeout)
            if not first:
                return
            if first[0] == 0x16 and not self._start_tls(conn):
                return
        while not self.stopping:
            try:
                req = conn.read_request(self.args.idle_timeout)
            except PeerGone:
                return
            except HttpError as e:
                self._answer_bad_framing(conn, None, e)
                return
            try:
                keep = self._process(conn, req)
            except HttpError as e:
                self._answer_bad_framing(conn, req, e)
                return
            except PeerGone:
                return
            except Exception:
                # a fault of this server: say so to the client and go on serving others
                traceback.print_exc(file=sys.stderr)
                self._answer_bad_framing(conn, req, HttpError(500, "internal error"))
                return
            if not keep:
                self._linger(conn)
                return

    def _start_tls(self, conn):
        """Make the connection a TLS one (server side); False when the handshake fails."""
        if conn.buf:
            return False
        try:
            conn.sock.settimeout(self.args.io_timeout)
            tls = self.tls_context.wrap_socket(conn.sock, server_side=True,
                                               do_handshake_on_connect=False)
            conn.sock = tls
            tls.do_handshake()
        except (ssl.SSLError, OSError) as e:
            print("TLS handshake with %s failed: %s" % (conn.address[0], e), file=sys.stderr)
            return False
        conn.tls = True
        return True

    def _hold(self, conn):
        """Keep the connection open without answering (reading and dropping
        what the client sends) until the client closes it or the server stops."""
        try:
            conn.sock.settimeout(HOLD_POLL_SECONDS)
        except OSError:
            return
        while not self.stopping:
            try:
                if not conn.sock.recv(65536):
                    return
            except socket.timeout:
                continue
            except (OSError, ValueError):
                return

    def _trickle(self, conn, payload, interval):
        """Send payload one byte every interval seconds; False when the peer
        goes or the server stops first."""
        for i in range(len(payload)):
            if self.stopping or not conn.send(payload[i:i + 1]):
                return False
            if i + 1 < len(payload):
                time.sleep(interval)
        return True

    def _linger(self, conn):
        """Close our side and discard what the client still sends, for a while."""
        try:
            conn.sock.shutdown(socket.SHUT_WR)
        except OSError:
            return
        deadline = time.time() + LINGER_SECONDS
        drained = 0
        try:
            conn.sock.settimeout(0.2)
            while time.time() < deadline and drained < MAX_LINGER_BYTES:
                data = conn.sock.recv(65536)
                if not data:
                    break
                drained += len(data)
        except (OSError, ValueError):
            pass

    def _answer_bad_framing(self, conn, req, err):
        """Answer a request that could not be read with its error and close."""
        entry = self._entry(conn, req)
        entry["error"] = err.reason
        body = ("%d %s: %s\n" % (err.status, refhttp.REASONS.get(err.status, ""),
                                 err.reason)).encode()
        self._send(conn, req, entry, err.status, [("Content-Type", "text/plain")], body,
                   close=True)
        self._linger(conn)

    # ------------------------------------------------------------ sending
    def _send(self, conn, req, entry, status, headers, body, fault=None, close=False,
              control=False):
        """Log (unless control) and send a response; returns whether the
        connection stays open."""
        version = req.version if req is not None else "HTTP/1.1"
        method = req.method if req is not None else "GET"
        keep = (req is not None and req.keep_alive() and not close
                and not (fault is not None and fault.kind == "close"))
        hdrs = list(headers)
        if not keep:
            hdrs.append(("Connection", "close"))
        elif version == "HTTP/1.0":
            hdrs.append(("Connection", "Keep-Alive"))
        has_body = refhttp.body_allowed(status, method)
        use_chunks = (self.chunked and not control and version == "HTTP/1.1"
                      and refhttp.body_allowed(status, "GET"))
        if use_chunks:
            hdrs.append(("Transfer-Encoding", "chunked"))
        elif refhttp.body_allowed(status, "GET"):
            declared = len(body)
            if fault is not None and fault.kind == "truncated" and not body:
                declared = 64
            hdrs.append(("Content-Length", str(declared)))
        if not control:
            entry["http_status"] = status
            entry["response_length"] = len(body) if has_body else 0
            for name, value in hdrs:
                if name.lower() == "www-authenticate" and self.auth.nonce_of(value):
                    entry["challenge_nonce"] = self.auth.nonce_of(value)
            if fault is not None:
                entry["fault"] = fault.kind
            self.log.write(entry)
        head = refhttp.format_head(status, hdrs, "HTTP/1.1")
        if not has_body:
            payload = head
        elif use_chunks:
            payload = head + refhttp.chunked(body, final=not (fault and fault.kind == "truncated"))
        else:
            payload = head + body
        if fault is not None and fault.kind == "drop":
            conn.send(payload[:len(payload) // 2])
            return False
        if fault is not None and fault.kind == "trickle":
            return self._trickle(conn, payload, fault.value) and keep
        if fault is not None and fault.kind == "truncated":
            if use_chunks:
                cut = head + refhttp.chunked(body[:len(body) // 2], final=False)
            else:
                cut = head + body[:len(body) // 2]
            conn.send(cut)
            return False
        if not conn.send(payload):
            return False
        return keep

    def _reject(self, conn, req, entry, status, headers, reason):
        """Answer a request refused before its body was read: with Expect:
        100-continue without reading the body and with Connection: close."""
        body = ("%d %s: %s\n" % (status, refhttp.REASONS.get(status, ""), reason)).encode()
        headers = list(headers) + [("Content-Type", "text/plain")]
        entry["error"] = reason
        if req.has_body() and "100-continue" in req.tokens("expect"):
            self._send(conn, req, entry, status, headers, body, close=True)
            return False
        conn.read_body(req, self.args.max_body)
        entry["body_length"] = len(req.body)
        if req.chunk_sizes is not None:
            entry["chunks"] = req.chunk_sizes
        return self._send(conn, req, entry, status, headers, body)

    # ----------------------------------------------------------- dispatch
    def _process(self, conn, req):
        """Check and answer one request; returns whether the connection stays open."""
        if req.path.startswith("/_ref/"):
            return self._control(conn, req)
        entry = self._entry(conn, req)
        host = req.header("host")
        if req.version == "HTTP/1.1" and not host:
            conn.read_body(req, self.args.max_body)
            return self._send(conn, req, entry, 400, [("Content-Type", "text/plain")],
                              b"400 Bad Request: no Host header\n")
        expect = req.tokens("expect")
        if expect and expect != {"100-continue"}:
            return self._reject(conn, req, entry, 417, [], "unsupported Expect")
        if (req.method == "OPTIONS" and req.target == "*"
                and "upgrade" in req.tokens("connection")
                and any(t.startswith("tls/") for t in req.tokens("upgrade"))):
            return self._upgrade(conn, req, entry)
        if not conn.tls and self._tls_required(req.path):
            return self._reject(conn, req, entry, 426, [("Upgrade", "TLS/1.2, HTTP/1.1"),
                                                        ("Connection", "Upgrade")],
                                "encryption required")
        outcome = self.auth.check(req.method, req.target, req.path,
                                  req.header("authorization"), conn.address[0])
        entry["auth_user"] = outcome.user
        if not outcome.ok:
            headers = [("WWW-Authenticate", outcome.challenge)] if outcome.challenge else []
            return self._reject(conn, req, entry, outcome.status, headers, outcome.reason)
        if req.has_body() and "100-continue" in expect and req.version == "HTTP/1.1":
            if not conn.send(b"HTTP/1.1 100 Continue\r\n\r\n"):
                return False
        conn.read_body(req, self.args.max_body)
        entry["body_length"] = len(req.body)
        if req.chunk_sizes is not None:
            entry["chunks"] = req.chunk_sizes
        if req.method == "POST":
            return self._ipp(conn, req, entry, outcome.user)
        if req.method in ("GET", "HEAD"):
            return self._get(conn, req, entry)
        if req.method == "PUT":
            return self._put(conn, req, entry)
        if req.method == "OPTIONS":
            return self._send(conn, req, entry, 200, [("Allow", ALLOWED_METHODS)], b"")
        status = 405 if req.method in ("DELETE", "PATCH", "TRACE", "CONNECT") else 501
        return self._send(conn, req, entry, status, [("Allow", ALLOWED_METHODS)], b"")

    def _tls_required(self, path):
        """Whether a plain request for path gets 426: in the require mode
        always, in the auto mode under a require_tls prefix."""
        if self.tls_mode == "require":
            return True
        with self.state.lock:
            prefixes = list(self.state.require_tls)
        return self.tls_mode == "auto" and any(path.startswith(p) for p in prefixes)

    def _upgrade(self, conn, req, entry):
        """Answer OPTIONS * with Upgrade: switch to TLS when the mode allows
        it and then, unless the server is lenient, answer the OPTIONS request
        over TLS (RFC 2817 section 3.3).  A fault naming the method OPTIONS
        acts on that answer; the log entry (written with the 101) tells
        which status it has in upgrade_answer."""
        conn.read_body(req, self.args.max_body)
        if self.tls_mode == "off" or conn.tls:
            return self._send(conn, req, entry, 200, [("Allow", ALLOWED_METHODS)], b"")
        with self.state.lock:
            answer = self.state.upgrade_answer
        fault = self.faults.take(req.method, req.path, None, upgrade=True) if answer else None
        status = fault.value if fault is not None and fault.kind == "http-status" else 200
        entry["upgrade_answer"] = status if answer else None
        if fault is not None:
            entry["fault"] = fault.kind
        self._send(conn, req, entry, 101, [("Upgrade", "TLS/1.2, HTTP/1.1"),
                                           ("Connection", "Upgrade")], b"")
        if not self._start_tls(conn):
            return False
        if not answer:
            return True
        # the request is logged already: the answer goes out like a control one
        if fault is not None and fault.kind == "refuse":
            return False
        if fault is not None and fault.kind == "silent":
            self._hold(conn)
            return False
        if fault is not None and fault.kind == "delay":
            time.sleep(fault.value)
        body = b"" if status == 200 else ("%d %s\n" % (status, refhttp.REASONS.get(status, ""))).encode()
        headers = [("Allow", ALLOWED_METHODS)] if status == 200 else [("Content-Type", "text/plain")]
        return self._send(conn, req, None, status, headers, body, fault=fault, control=True)

    def _host(self, req):
        """The authority the client addressed, for URIs in answers."""
        return req.header("host") or "localhost:%d" % self.port

    def _pre_fault(self, conn, req, entry, fault):
        """Carry out the faults that act before the answer is made; returns
        False when the connection is to be closed at once, else True."""
        if fault is None:
            return True
        if fault.kind == "refuse":
            entry["fault"] = "refuse"
            self.log.write(entry)
            return False
        if fault.kind == "silent":
            entry["fault"] = "silent"
            self.log.write(entry)
            self._hold(conn)
            return False
        if fault.kind == "delay":
            time.sleep(fault.value)
        return True

    def _fault_answer(self, conn, req, entry, fault, request_id):
        """The answer that replaces the normal one for http-status and
        malformed faults; None for the other kinds."""
        if fault is None:
            return None
        if fault.kind == "http-status":
            headers = [("Content-Type", "text/plain")]
            if fault.value == 401:
                kind = self.auth.auth_type(req.path)
                headers.append(("WWW-Authenticate",
                                self.auth.challenge(kind if kind != "none" else "basic")))
            elif fault.value == 426:
                headers += [("Upgrade", "TLS/1.2, HTTP/1.1"), ("Connection", "Upgrade")]
            body = ("%d %s\n" % (fault.value, refhttp.REASONS.get(fault.value, ""))).encode()
            return self._send(conn, req, entry, fault.value, headers, body, fault=fault)
        if fault.kind == "malformed":
            body = malformed_body(fault.value, request_id)
            entry["fault_variant"] = fault.value
            return self._send(conn, req, entry, 200, [("Content-Type", "application/ipp")],
                              body, fault=fault)
        return None

    def _ipp(self, conn, req, entry, user):
        """Answer an IPP request; returns whether the connection stays open."""
        ctype = (req.header("content-type") or "").split(";")[0].strip().lower()
        if ctype != "application/ipp":
            return self._send(conn, req, entry, 400, [("Content-Type", "text/plain")],
                              b"400 Bad Request: Content-Type must be application/ipp\n")
        if not (req.path == "/" or req.path.startswith(IPP_PREFIXES)
                or self.state.printer_at(req.path) is not None):
            return self._send(conn, req, entry, 404, [("Content-Type", "text/plain")],
                              b"404 Not Found\n")
        msg, consumed, err = ipp.decode(req.body)
        if err:
            entry["ipp_error"] = err
            return self._send(conn, req, entry, 400, [("Content-Type", "text/plain")],
                              ("400 Bad Request: %s\n" % err).encode())
        msg.data = req.body[consumed:]
        entry["ipp"] = ipp.message_to_json(msg)
        fault = self.faults.take(req.method, req.path, msg.code)
        if not self._pre_fault(conn, req, entry, fault):
            return False
        answered = self._fault_answer(conn, req, entry, fault, msg.request_id)
        if answered is not None:
            return answered
        if fault is not None and fault.kind == "ipp-status" and fault.value >= 0x0400:
            reply = refops.error_reply(msg.request_id, fault.value, "Injected fault")
        else:
            ctx = refops.Context(self.state, self._host(req), req.path, user,
                                 self.auth.auth_type, self.tls_mode)
            reply = refops.handle(ctx, msg)
            if fault is not None and fault.kind == "ipp-status":
                reply.status = fault.value
        entry["ipp"]["status"] = ipp.status_name(reply.status)
        entry["ipp"]["status_code"] = reply.status
        with self.state.lock:
            body = reply.encode()
        return self._send(conn, req, entry, 200, [("Content-Type", "application/ipp")], body,
                          fault=fault)

    def _get(self, conn, req, entry):
        """Answer GET and HEAD of drivers, the configuration file and the start page."""
        fault = self.faults.take(req.method, req.path, None)
        if not self._pre_fault(conn, req, entry, fault):
            return False
        answered = self._fault_answer(conn, req, entry, fault, 1)
        if answered is not None:
            return answered
        path = urllib.parse.unquote(req.path)
        body, ctype = None, "text/plain"
        if path.startswith("/printers/") and path.endswith(".ppd"):
            with self.state.lock:
                d = self.state.find(path[len("/printers/"):-len(".ppd")])
                body = d.ppd_bytes() if d is not None and not d.is_class else None
            ctype = "application/vnd.vorn-ppd"
        elif path == CONFIG_PATH:
            with self.state.lock:
                body = self.state.config
        elif path == "/":
            body = b"<html><body><h1>Reference print server</h1></body></html>\n"
            ctype = "text/html"
        if body is None:
            return self._send(conn, req, entry, 404, [("Content-Type", "text/plain")],
                              b"404 Not Found\n", fault=fault)
        return self._send(conn, req, entry, 200, [("Content-Type", ctype)], body, fault=fault)

    def _put(self, conn, req, entry):
        """Store an uploaded configuration file and restart."""
        fault = self.faults.take(req.method, req.path, None)
        if not self._pre_fault(conn, req, entry, fault):
            return False
        answered = self._fault_answer(conn, req, entry, fault, 1)
        if answered is not None:
            return answered
        if req.path != CONFIG_PATH:
            status = 404 if req.path.startswith("/admin/conf/") else 405
            return self._send(conn, req, entry, status, [("Content-Type", "text/plain")],
                              b"not stored\n", fault=fault)
        with self.state.lock:
            self.state.config = req.body
            self.uploads += 1
            number = self.uploads
        self._keep_upload(number, req.body)
        self.request_restart(conn)
        self._send(conn, req, entry, 201, [("Content-Type", "text/plain")], b"", fault=fault,
                   close=True)
        return False

    def _keep_upload(self, number, body):
        """Write an uploaded configuration file as STATEDIR/uploads/NUMBER.conf,
        byte for byte, before the upload is answered."""
        folder = os.path.join(self.args.state_dir_used, "uploads")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "%d.conf" % number)
        with open(path + ".tmp", "wb") as f:
            f.write(body)
        os.replace(path + ".tmp", path)

    # ------------------------------------------------------------ control
    def _control(self, conn, req):
        """Answer a control request (loopback only, not logged)."""
        if not refauth.is_loopback(conn.address[0]):
            conn.read_body(req, self.args.max_body)
            return self._send(conn, req, None, 403, [], b"", control=True)
        conn.read_body(req, self.args.max_body)
        status, ctype, body = 200, "application/json", None
        if req.method == "GET" and req.path == "/_ref/state":
            with self.state.lock:
                view = self.state.to_json()
            view["auth"] = dict(view["auth"], **self.auth.overrides)
            view["faults"] = self.faults.to_json()
            view["port"] = self.port
            view["restart_pause"] = self.restart_pause
            view["chunked_responses"] = self.chunked
            view["local_certificate"] = self.args.cert_path
            view["uploads"] = self.uploads
            body = json.dumps(view).encode()
        elif req.method == "GET" and req.path == "/_ref/log":
            body = json.dumps(self.log.snapshot()).encode()
        elif req.method == "GET" and req.path.startswith("/_ref/jobs/"):
            status, ctype, body = self._document(req.path)
        elif req.method == "POST" and req.path == "/_ref/control":
            status, answer = self._command(req.body)
            body = json.dumps(answer).encode()
        else:
            status = 404
            body = json.dumps({"ok": False, "error": "no such control resource"}).encode()
        if self.restart_after_control:
            # like an upload: nobody can connect once the answer is out
            self.restart_after_control = False
            self.request_restart(conn)
            self._send(conn, req, None, status, [("Content-Type", ctype)], body, control=True,
                       close=True)
            return False
        return self._send(conn, req, None, status, [("Content-Type", ctype)], body, control=True)

    def _document(self, path):
        """(status, type, body) of GET /_ref/jobs/ID/documents/N."""
        parts = path.split("/")
        # /_ref/jobs/ID/documents/N
        if len(parts) != 6 or parts[4] != "documents" or not parts[3].isdigit() \
                or not parts[5].isdigit():
            return 404, "application/json", b'{"ok": false, "error": "bad document path"}'
        with self.state.lock:
            job = self.state.jobs.get(int(parts[3]))
            n = int(parts[5])
            if job is None or not 1 <= n <= len(job.documents) or job.documents[n - 1].data is None:
                return 404, "application/json", b'{"ok": false, "error": "no such document"}'
            return 200, "application/octet-stream", job.documents[n - 1].data

    def _command(self, body):
        """Carry out a control command; returns (HTTP status, JSON answer)."""
        try:
            cmd = json.loads(body.decode("utf-8"))
        except (ValueError, UnicodeDecodeError) as e:
            return 400, {"ok": False, "error": "bad JSON: %s" % e}
        if not isinstance(cmd, dict):
            return 400, {"ok": False, "error": "a command is a JSON object"}
        try:
            for key, value in cmd.items():
                self._command_item(key, value)
        except (ValueError, TypeError, refstate.ScenarioError) as e:
            return 400, {"ok": False, "error": str(e)}
        return 200, {"ok": True}

    def _command_item(self, key, value):
        """Carry out one key of a control command; raises ValueError for a bad one."""
        if key == "fault":
            for f in value if isinstance(value, list) else [value]:
                self.faults.add(Fault.from_json(f))
        elif key == "clear_faults":
            if value:
                self.faults.clear()
        elif key == "reset_log":
            if value:
                self.log.reset()
        elif key == "restart_pause":
            if not isinstance(value, (int, float)) or isinstance(value, bool) or value < 0:
                raise ValueError("restart_pause must be a number of seconds")
            self.restart_pause = float(value)
        elif key == "set":
            with self.state.lock:
                self.state.apply(value)
        elif key == "expire_nonces":
            if value:
                self.auth.expire_nonces()
        elif key == "chunked_responses":
            self.chunked = bool(value)
        elif key == "restart":
            if value:
                self.restart_after_control = True
        else:
            raise ValueError("unknown command %r" % key)


# -------------------------------------------------------------------- main

def _auth_override(text):
    """Parse --auth PREFIX=TYPE into (prefix, rule)."""
    prefix, sep, kind = text.partition("=")
    if not sep or kind not in ("none", "basic", "digest", "local") or not prefix.startswith("/"):
        raise argparse.ArgumentTypeError("--auth takes /PREFIX=none|basic|digest|local")
    return prefix, {"type": kind, "users": None}


def _fault_arg(text):
    """Parse --fault into a Fault."""
    try:
        return Fault.from_text(text)
    except ValueError as e:
        raise argparse.ArgumentTypeError(str(e))


def parse_args(argv):
    """The command line."""
    p = argparse.ArgumentParser(description="Reference IPP print server for tests.")
    p.add_argument("--scenario", help="scenario JSON file")
    p.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: a free one)")
    p.add_argument("--port-file", help="write the port here once listening")
    p.add_argument("--log", help="request log, one JSON object per line")
    p.add_argument("--state-dir", help="folder for the server's files (default: a temporary one)")
    p.add_argument("--server-root", help="where certs/0 goes (default STATEDIR/serverroot)")
    p.add_argument("--auth", action="append", type=_auth_override, default=[],
                   metavar="PREFIX=TYPE", help="protect a path prefix (longest match wins)")
    p.add_argument("--digest-qop", action="store_true", help='offer qop="auth" with Digest')
    p.add_argument("--nonce-lifetime", type=float, default=300.0,
                   help="seconds until a Digest nonce is stale")
    p.add_argument("--tls-mode", choices=("off", "auto", "require"), default="off")
    p.add_argument("--tls-cert", help="certificate (PEM); made with make-cert.sh when absent")
    p.add_argument("--tls-key", help="private key (PEM)")
    p.add_argument("--require-tls", action="append", default=[], metavar="PREFIX",
                   help="with --tls-mode auto, answer plain requests under PREFIX with 426")
    p.add_argument("--no-upgrade-answer", action="store_true",
                   help="after an in-place upgrade, send no answer to the OPTIONS request "
                        "(a lenient server; RFC 2817 section 3.3 wants one)")
    p.add_argument("--fault", action="append", type=_fault_arg, default=[],
                   metavar="KIND[=VALUE][,count=N][,op=NAME][,method=M][,path=P]")
    p.add_argument("--restart-pause", type=float, default=2.0,
                   help="seconds without a listener after a configuration upload")
    p.add_argument("--chunked-responses", action="store_true")
    p.add_argument("--generate-printers", type=int, default=0, metavar="N")
    p.add_argument("--generate-jobs", type=int, default=0, metavar="N")
    p.add_argument("--idle-timeout", type=float, default=30.0,
                   help="seconds a kept-alive connection may stay silent")
    p.add_argument("--io-timeout", type=float, default=30.0,
                   help="seconds allowed for each read or write inside a request")
    p.add_argument("--max-body", type=int, default=1 << 30, help="largest request body")
    p.add_argument("--printer-mode", choices=("server", "everywhere"), default="server",
                   help="everywhere: also answer as an IPP Everywhere printer at /ipp/print")
    return p.parse_args(argv)


def _tls_context(args, state_dir):
    """The server's TLS context; makes a certificate when none was given."""
    cert, key = args.tls_cert, args.tls_key
    if not cert:
        tls_dir = os.path.join(state_dir, "tls")
        cert = os.path.join(tls_dir, "server.crt")
        key = os.path.join(tls_dir, "server.key")
        if not os.path.exists(cert):
            subprocess.run(["sh", os.path.join(HERE, "make-cert.sh"), tls_dir], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(cert, key or cert)
    return ctx


def main(argv):
    """Start the server; returns the exit status."""
    args = parse_args(argv)
    temp_state = None
    state_dir = args.state_dir
    if not state_dir:
        state_dir = temp_state = tempfile.mkdtemp(prefix="refserver-")
    os.makedirs(state_dir, exist_ok=True)
    args.state_dir_used = state_dir
    state = refstate.State()
    try:
        if args.scenario:
            state.load(args.scenario)
        if args.generate_printers:
            state.generate_printers(args.generate_printers)
        if args.generate_jobs:
            state.generate_jobs(args.generate_jobs)
        if args.printer_mode == "everywhere" and state.everywhere is None:
            state.enable_everywhere()
    except refstate.ScenarioError as e:
        print("refserver: %s" % e, file=sys.stderr)
        return 2
    if args.no_upgrade_answer:
        state.upgrade_answer = False
    if args.require_tls:
        state.require_tls = args.require_tls
    auth = refauth.Authenticator(state, dict(args.auth), args.digest_qop, args.nonce_lifetime)
    args.cert_path = auth.write_certificate(args.server_root or os.path.join(state_dir,
                                                                             "serverroot"))
    tls_context = None
    if args.tls_mode != "off":
        try:
            tls_context = _tls_context(args, state_dir)
        except (OSError, ssl.SSLError, subprocess.SubprocessError) as e:
            print("refserver: cannot set up TLS: %s" % e, file=sys.stderr)
            return 2
    faults = FaultList()
    for f in args.fault:
        faults.add(f)
    log = RequestLog(args.log)
    server = Server(args, state, auth, log, faults, tls_context)
    signal.signal(signal.SIGTERM, server.stop)
    signal.signal(signal.SIGINT, server.stop)
    try:
        server.run()
    except OSError as e:
        print("refserver: %s" % e, file=sys.stderr)
        return 1
    finally:
        if temp_state:
            shutil.rmtree(temp_state, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
