"""Injected faults of the reference server, by control command and by
command line, with their count and filters."""

import os
import socket
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import ippcodec as ipp  # noqa: E402
import refclient as rc  # noqa: E402

GET_PRINTERS = rc.request(0x4002)


def raw_post(body, close=True):
    """An HTTP POST of an IPP body, with Connection: close unless told otherwise."""
    return (("POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/ipp\r\n%s"
             "Content-Length: %d\r\n\r\n" % ("Connection: close\r\n" if close else "",
                                             len(body))).encode() + body)


def exchange(server, data):
    """Send data on a new connection and read everything until the server
    closes it (or 5 seconds pass)."""
    with server.connect(timeout=5) as s:
        s.sendall(data)
        chunks = []
        while True:
            try:
                chunk = s.recv(65536)
            except OSError:
                break
            if not chunk:
                break
            chunks.append(chunk)
    return b"".join(chunks)


def split(raw):
    """(status, headers, body bytes) of a raw response, however short its body."""
    head, _, body = raw.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = dict((n.strip().lower(), v.strip()) for n, _, v in
                   (line.partition(":") for line in lines[1:]))
    return int(lines[0].split()[1]), headers, body


class FaultKindsTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.server = rc.Server("basic")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.server.control({"clear_faults": True})

    def fault(self, **entry):
        """Add a fault through the control endpoint."""
        status, answer = self.server.control({"fault": entry})
        self.assertEqual((status, answer), (200, {"ok": True}))

    def test_refuse(self):
        self.fault(kind="refuse", count=1)
        self.assertEqual(exchange(self.server, raw_post(GET_PRINTERS)), b"")
        self.assertEqual(split(exchange(self.server, raw_post(GET_PRINTERS)))[0], 200)
        refused = [e for e in self.server.log() if e.get("fault") == "refuse"][-1]
        self.assertIsNone(refused["method"])

    def test_refuse_one_operation(self):
        self.fault(kind="refuse", operation="Get-Jobs")
        self.assertEqual(split(exchange(self.server, raw_post(GET_PRINTERS)))[0], 200)
        jobs = rc.request(0x000A, [(ipp.TAG_URI, "job-uri", "ipp://x/jobs/")])
        self.assertEqual(exchange(self.server, raw_post(jobs)), b"")
        entry = self.server.log()[-1]
        self.assertEqual((entry["fault"], entry["ipp"]["operation"], entry["http_status"]),
                         ("refuse", "Get-Jobs", None))

    def test_drop_and_truncated_end_early(self):
        for kind in ("drop", "truncated"):
            with self.subTest(kind):
                self.fault(kind=kind, count=1)
                raw = exchange(self.server, raw_post(GET_PRINTERS))
                entry = self.server.log()[-1]
                self.assertEqual(entry["fault"], kind)
                full = entry["response_length"]
                self.assertGreater(len(raw), 0)
                status, headers, body = split(raw)
                self.assertLess(len(body), full)
                if kind == "truncated":
                    self.assertEqual(int(headers["content-length"]), full)
                    self.assertEqual(len(body), full // 2)

    def test_delay(self):
        self.fault(kind="delay", value=0.5, count=1)
        began = time.monotonic()
        status, _, _ = self.server.post(GET_PRINTERS)
        self.assertGreaterEqual(time.monotonic() - began, 0.5)
        self.assertEqual(status, 200)

    def test_silent_request(self):
        self.fault(kind="silent", count=1, operation="VORN-Get-Printers")
        with self.server.connect(timeout=5) as s:
            s.sendall(raw_post(GET_PRINTERS))
            s.settimeout(1.0)
            with self.assertRaises(socket.timeout):
                s.recv(1)
            entry = self.server.log()[-1]
            self.assertEqual((entry["fault"], entry["ipp"]["operation"], entry["http_status"]),
                             ("silent", "VORN-Get-Printers", None))
        # the fault was used up; the next request is answered
        self.assertEqual(split(exchange(self.server, raw_post(GET_PRINTERS)))[0], 200)

    def test_silent_at_accept(self):
        self.fault(kind="silent", count=1)
        with self.server.connect(timeout=5) as s:
            s.sendall(b"\x16\x03\x01\x00\x05hello")
            s.settimeout(1.5)
            with self.assertRaises(socket.timeout):
                s.recv(1)
        self.assertEqual(self.server.log()[-1]["fault"], "silent")
        self.assertIsNone(self.server.log()[-1]["method"])
        self.assertEqual(split(exchange(self.server, raw_post(GET_PRINTERS)))[0], 200)

    def test_trickle(self):
        self.fault(kind="trickle", value=0.02, count=1, method="GET")
        with self.server.connect(timeout=5) as s:
            s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            began = time.monotonic()
            pieces = []
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                pieces.append(chunk)
            took = time.monotonic() - began
        raw = b"".join(pieces)
        status, headers, body = split(raw)
        self.assertEqual(status, 200)
        self.assertEqual(len(body), int(headers["content-length"]))
        self.assertGreater(len(pieces), len(raw) // 4, "one byte at a time")
        self.assertGreaterEqual(took, 0.02 * (len(raw) - 1) * 0.9)
        self.assertEqual(self.server.log()[-1]["fault"], "trickle")

    def test_malformed_variants(self):
        for variant in ("overrun", "short", "no-end", "bad-value", "no-group", "garbage"):
            with self.subTest(variant):
                self.fault(kind="malformed", value=variant, count=1)
                status, headers, body = self.server.post(rc.request(0x4001, request_id=9))
                self.assertEqual((status, headers["content-type"]), (200, "application/ipp"))
                self.assertEqual(int(headers["content-length"]), len(body))
                self.assertIsNotNone(ipp.decode(body)[2])
                if variant != "garbage" and variant != "short":
                    self.assertEqual(body[4:8], b"\x00\x00\x00\x09")
        self.fault(kind="malformed", count=1)
        self.assertEqual(self.server.get("/printers/LaserJet.ppd")[0], 200)
        self.assertIn("runs past", ipp.decode(self.server.post(GET_PRINTERS)[2])[2])

    def test_http_status(self):
        cases = [(503, None), (401, "www-authenticate"), (426, "upgrade")]
        for code, header in cases:
            with self.subTest(code):
                self.fault(kind="http-status", value=code, count=1)
                status, headers, _ = self.server.post(GET_PRINTERS)
                self.assertEqual(status, code)
                if header:
                    self.assertIn(header, headers)
        self.assertEqual(self.server.post(GET_PRINTERS)[0], 200)

    def test_ipp_status(self):
        add = lambda name: rc.request(0x4003, [(ipp.TAG_URI, "printer-uri",
                                                "ipp://x/printers/" + name)])
        self.fault(kind="ipp-status", value="0x0406", count=1)
        msg = ipp.decode(self.server.post(add("Failed"), "/admin/")[2])[0]
        self.assertEqual(msg.code, 0x0406)
        self.assertEqual(self.server.log()[-1]["ipp"]["status"], "client-error-not-found")
        self.fault(kind="ipp-status", value=1, count=1)
        msg = ipp.decode(self.server.post(add("Substituted"), "/admin/")[2])[0]
        self.assertEqual(msg.code, 1)
        names = [p["name"] for p in self.server.state()["printers"]]
        self.assertIn("Substituted", names)
        self.assertNotIn("Failed", names)

    def test_close(self):
        self.fault(kind="close", count=1)
        raw = exchange(self.server, raw_post(GET_PRINTERS, False) + raw_post(GET_PRINTERS, False))
        status, headers, body = split(raw)
        self.assertEqual((status, headers["connection"]), (200, "close"))
        self.assertEqual(len(body), int(headers["content-length"]))

    def test_count_and_filters(self):
        self.fault(kind="http-status", value=500, count=2, method="GET", path="/printers/")
        self.assertEqual(self.server.post(GET_PRINTERS)[0], 200)
        codes = [self.server.get("/printers/LaserJet.ppd")[0] for _ in range(3)]
        self.assertEqual(codes, [500, 500, 200])
        self.assertEqual(self.server.state()["faults"], [])

    def test_bad_fault_commands(self):
        for entry in ({"kind": "explode"}, {"kind": "delay", "count": 0},
                     {"kind": "refuse", "operation": "No-Such-Op"}, {"value": 1},
                     {"kind": "malformed", "value": "odd"}, {"kind": "http-status", "value": 99},
                     {"kind": "close", "when": "now"}, {"kind": "trickle", "value": -1}):
            with self.subTest(entry=entry):
                status, answer = self.server.control({"fault": entry})
                self.assertEqual(status, 400)
                self.assertFalse(answer["ok"])


class CommandLineFaultsTest(unittest.TestCase):

    def test_faults_from_the_command_line(self):
        with rc.Server("basic", "--fault", "http-status=503,count=1,op=VORN-Get-Printers",
                       "--fault", "delay=0.1,path=/admin/conf") as server:
            faults = server.state()["faults"]
            self.assertEqual(faults, [
                {"kind": "http-status", "value": 503, "count": 1, "operation": "VORN-Get-Printers",
                 "method": None, "path": None},
                {"kind": "delay", "value": 0.1, "count": None, "operation": None,
                 "method": None, "path": "/admin/conf"}])
            self.assertEqual(server.post(rc.request(0x4001))[0], 200)
            self.assertEqual(server.post(GET_PRINTERS)[0], 503)
            self.assertEqual(server.post(GET_PRINTERS)[0], 200)

    def test_bad_fault_option_stops_the_server(self):
        with self.assertRaises(RuntimeError):
            rc.Server("basic", "--fault", "melt")


if __name__ == "__main__":
    unittest.main()
