"""HTTP handling of the reference server: persistent connections, request
and response framing, 100-continue, plain GET and large bodies."""

import hashlib
import os
import socket
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import ippcodec as ipp  # noqa: E402
import refclient as rc  # noqa: E402

GET_DEFAULT = rc.request(0x4001)


def ipp_post(body, extra="", host="x", version="HTTP/1.1"):
    """An HTTP POST of an IPP body with extra header lines."""
    head = ("POST / %s\r\nHost: %s\r\nContent-Type: application/ipp\r\n"
            "Content-Length: %d\r\n%s\r\n" % (version, host, len(body), extra))
    return head.encode() + body


def closed(sock):
    """True when the server has closed its side."""
    try:
        return sock.recv(1) == b""
    except OSError:
        return True


class ConnectionTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.server = rc.Server("basic")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_keep_alive_and_pipelining(self):
        with self.server.connect() as s:
            s.sendall(ipp_post(GET_DEFAULT))
            first = rc.read_response(s)
            s.sendall(ipp_post(GET_DEFAULT) + ipp_post(GET_DEFAULT))
            second, third = rc.read_response(s), rc.read_response(s)
            port = s.getsockname()[1]
        for status, headers, body in (first, second, third):
            self.assertEqual(status, 200)
            self.assertNotIn("connection", headers)
            self.assertEqual(ipp.decode(body)[0].code, 0)
        clients = [e["client"] for e in self.server.log()]
        self.assertEqual(clients.count("127.0.0.1:%d" % port), 3)

    def test_connection_close_both_ways(self):
        cases = [("HTTP/1.1", "Connection: close\r\n", "close"),
                 ("HTTP/1.0", "", "close"),
                 ("HTTP/1.0", "Connection: keep-alive\r\n", "Keep-Alive")]
        for version, extra, answer in cases:
            with self.subTest(version=version, extra=extra), self.server.connect() as s:
                s.sendall(ipp_post(GET_DEFAULT, extra, version=version))
                status, headers, _ = rc.read_response(s)
                self.assertEqual((status, headers.get("connection")), (200, answer))
                self.assertEqual(closed(s) if answer == "close" else not closed_soon(s), True)

    def test_connections_are_served_at_once(self):
        self.server.control({"fault": {"kind": "delay", "value": 2, "count": 1,
                                       "operation": "Get-Jobs"}})
        jobs = rc.request(0x000A, [(ipp.TAG_URI, "job-uri", "ipp://x/jobs/")])
        finished = []
        with self.server.connect() as slow, self.server.connect() as fast:
            slow.sendall(ipp_post(jobs))
            fast.sendall(ipp_post(GET_DEFAULT))
            threads = [threading.Thread(target=lambda s=s, n=n: finished.append(
                (n, rc.read_response(s)[0]))) for s, n in ((slow, "slow"), (fast, "fast"))]
            for t in threads:
                t.start()
            for t in threads:
                t.join(30)
        self.assertEqual(finished, [("fast", 200), ("slow", 200)])

    def test_chunked_request_body(self):
        body = GET_DEFAULT
        chunks = b"1;ext=1\r\n" + body[:1] + b"\r\n" + b"3\r\n" + body[1:4] + b"\r\n" + \
            b"%X\r\n" % (len(body) - 4) + body[4:] + b"\r\n0\r\nX-Trailer: yes\r\n\r\n"
        head = (b"POST /printers/LaserJet HTTP/1.1\r\nHost: x\r\nContent-Type: application/ipp\r\n"
                b"Transfer-Encoding: chunked\r\n\r\n")
        with self.server.connect() as s:
            s.sendall(head + chunks)
            status, _, reply = rc.read_response(s)
        self.assertEqual(status, 200)
        self.assertEqual(ipp.decode(reply)[0].code, 0)
        entry = self.server.log()[-1]
        self.assertEqual(entry["body_length"], len(body))
        self.assertEqual(entry["headers"]["transfer-encoding"], "chunked")
        self.assertEqual(entry["chunks"], [1, 3, len(body) - 4])

    def test_bad_framing_is_refused(self):
        post = "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/ipp\r\n"
        cases = [
            (post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400),
            (post + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n", 400),
            (post + "Transfer-Encoding: chunked\r\n\r\n 3\r\nabc\r\n0\r\n\r\n", 400),
            (post + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\nabc", 400),
            (post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501),
            (post + "Content-Length: 3x\r\n\r\nabc", 400),
            (post + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400),
            ("GET / HTTP/1.1\r\nHost: x\nX: y\r\n\r\n", 400),
            ("GET / HTTP/1.1\r\nHost: x\r\nNoColon\r\n\r\n", 400),
            ("GET / HTTP/1.1\r\nHost: x\r\nX: a\r\n b\r\n\r\n", 400),
            ("GET / HTTP/1.1\r\nBad Name: x\r\n\r\n", 400),
            ("GET / HTTP/2.0\r\nHost: x\r\n\r\n", 505),
            ("GET /%s HTTP/1.1\r\nHost: x\r\n\r\n" % ("a" * 9000), 414),
            ("GET / HTTP/1.1\r\nHost: x\r\nX: %s\r\n\r\n" % ("a" * 9000), 431),
            ("NOT A REQUEST\r\n\r\n", 400),
        ]
        for raw, expected in cases:
            with self.subTest(raw=raw[:70]), self.server.connect() as s:
                s.sendall(raw.encode())
                status, headers, _ = rc.read_response(s)
                self.assertEqual(status, expected)
                self.assertEqual(headers.get("connection"), "close")
                self.assertTrue(closed(s))

    def test_host_is_required_in_1_1_only(self):
        for version, expected in (("HTTP/1.1", 400), ("HTTP/1.0", 200)):
            with self.subTest(version=version), self.server.connect() as s:
                s.sendall(("GET / %s\r\n\r\n" % version).encode())
                self.assertEqual(rc.read_response(s)[0], expected)

    def test_expect_100_continue(self):
        body = GET_DEFAULT
        with self.server.connect() as s:
            s.sendall(("POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/ipp\r\n"
                       "Content-Length: %d\r\nExpect: 100-continue\r\n\r\n" % len(body)).encode())
            interim = s.recv(100)
            self.assertEqual(interim, b"HTTP/1.1 100 Continue\r\n\r\n")
            s.sendall(body)
            status, _, reply = rc.read_response(s)
        self.assertEqual(status, 200)
        self.assertEqual(ipp.decode(reply)[0].code, 0)
        with self.server.connect() as s:
            s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nExpect: something-else\r\n\r\n")
            self.assertEqual(rc.read_response(s)[0], 417)

    def test_ipp_posts_are_checked(self):
        cases = [("/", "text/plain", GET_DEFAULT, 400, None),
                 ("/nowhere", "application/ipp", GET_DEFAULT, 404, None),
                 ("/", "application/ipp", GET_DEFAULT[:5], 400, "shorter than"),
                 ("/", "application/ipp; charset=x", GET_DEFAULT, 200, None)]
        for path, ctype, body, expected, error in cases:
            with self.subTest(path=path, ctype=ctype):
                status, _, _ = self.server.post(body, path, {"Content-Type": ctype})
                self.assertEqual(status, expected)
                entry = self.server.log()[-1]
                self.assertEqual(entry["http_status"], expected)
                if error:
                    self.assertIn(error, entry["ipp_error"])

    def test_plain_resources(self):
        with open(os.path.join(HERE, "..", "data", "ppd", "laserjet4000.ppd"), "rb") as f:
            ppd = f.read()
        cases = [("GET", "/printers/LaserJet.ppd", 200, ppd),
                 ("GET", "/printers/laserjet.ppd", 200, ppd),
                 ("GET", "/printers/Office.ppd", 404, None),
                 ("GET", "/printers/Missing.ppd", 404, None),
                 ("HEAD", "/printers/LaserJet.ppd", 200, b""),
                 ("GET", "/admin/conf/vornd.conf", 200, None),
                 ("GET", "/elsewhere", 404, None),
                 ("DELETE", "/printers/LaserJet", 405, None),
                 ("BREW", "/", 501, None)]
        for method, path, expected, body in cases:
            with self.subTest(method=method, path=path):
                conn = self.server.http()
                conn.request(method, path)
                r = conn.getresponse()
                data = r.read()
                conn.close()
                self.assertEqual(r.status, expected)
                if body is not None:
                    self.assertEqual(data, body)
        head = [e for e in self.server.log() if e["method"] == "HEAD"][-1]
        self.assertEqual(head["response_length"], 0)
        status, _, conf = self.server.get("/admin/conf/vornd.conf")
        self.assertIn(b"<Location /admin>", conf)

    def test_uris_follow_the_host_header(self):
        for host in ("printhost:8631", "127.0.0.1:%d" % self.server.port, "[::1]:631"):
            with self.subTest(host=host):
                status, _, body = self.server.post(rc.request(0x4001), headers={"Host": host})
                msg = ipp.decode(body)[0]
                self.assertEqual(msg.find("printer-uri-supported").first(),
                                 "ipp://%s/printers/LaserJet" % host)


def closed_soon(sock):
    """True when the server closes the socket within 0.3 seconds."""
    sock.settimeout(0.3)
    try:
        return sock.recv(1) == b""
    except socket.timeout:
        return False


class ChunkedResponseTest(unittest.TestCase):

    def test_chunked_responses_when_asked(self):
        with rc.Server("basic", "--chunked-responses") as server:
            with server.connect() as s:
                s.sendall(ipp_post(rc.request(0x000A, [(ipp.TAG_URI, "job-uri",
                                                        "ipp://x/jobs/")])))
                status, headers, body = rc.read_response(s)
                self.assertEqual(headers.get("transfer-encoding"), "chunked")
                self.assertNotIn("content-length", headers)
                msg, _, err = ipp.decode(body)
                self.assertIsNone(err)
                self.assertEqual(len(rc.groups_of(msg, ipp.TAG_JOB)), 10)
                s.sendall(b"GET /printers/LaserJet.ppd HTTP/1.1\r\nHost: x\r\n\r\n")
                status, headers, body = rc.read_response(s)
                self.assertEqual((status, headers.get("transfer-encoding")), (200, "chunked"))
                self.assertTrue(body.startswith(b"*PPD-Adobe:"))
            status, answer = server.control({"chunked_responses": False})
            self.assertTrue(answer["ok"])
            status, headers, _ = server.post(rc.request(0x4001))
            self.assertIn("content-length", headers)


class LargeBodyTest(unittest.TestCase):

    def test_hundred_thousand_jobs_and_a_large_driver(self):
        with rc.Server("basic", "--generate-jobs", "100000") as server:
            wanted = ["job-name", "job-id", "job-state", "job-uri", "job-printer-uri",
                      "job-originating-user-name", "document-format", "job-k-octets"]
            body = rc.request(0x000A, [(ipp.TAG_URI, "job-uri", "ipp://x/jobs/"),
                                       (ipp.TAG_KEYWORD, "which-jobs", "all"),
                                       (ipp.TAG_NAME, "requested-attributes", wanted)])
            # a generous guard against a hang on a slow, busy machine
            status, _, reply = server.post(body, timeout=300)
            msg, _, err = ipp.decode(reply)
            self.assertIsNone(err)
            jobs = [attrs for tag, attrs in msg.groups if tag == ipp.TAG_JOB]
            self.assertEqual(len(jobs), 100017)
            # in the server's order, not the order asked for
            self.assertEqual([a.name for a in jobs[-1]],
                             ["job-id", "job-uri", "job-printer-uri", "job-name",
                              "job-originating-user-name", "job-state", "job-k-octets",
                              "document-format"])

            lines = b"".join(b"*Font Font%06d: Standard \"(001.000)\" Standard ROM\n" % i
                             for i in range(100000))
            ppd = b'*PPD-Adobe: "4.3"\n*NickName: "Huge Driver"\n' + lines
            msg = server.ipp(0x4003, [(ipp.TAG_URI, "printer-uri", "ipp://x/printers/Huge")],
                             [(ipp.TAG_PRINTER, [(ipp.TAG_URI, "device-uri", "file:/dev/null")])],
                             data=ppd, path="/admin/")
            self.assertEqual(msg.code, 0)
            status, _, fetched = server.get("/printers/Huge.ppd")
            self.assertEqual(hashlib.sha256(fetched).digest(), hashlib.sha256(ppd).digest())
            self.assertGreater(len(ppd), 4 * 1024 * 1024)
            entry = server.ipp_log("VORN-Add-Printer")[-1]
            self.assertEqual(entry["ipp"]["document_length"], len(ppd))


if __name__ == "__main__":
    unittest.main()
