"""TLS of the reference server: direct handshakes, the in-place upgrade of
RFC 2817 (with the answer to OPTIONS after the handshake, or none from a
lenient server) and the "require" mode's 426 answers."""

import json
import os
import select
import shutil
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import ippcodec as ipp  # noqa: E402
import refclient as rc  # noqa: E402

UPGRADE = (b"OPTIONS * HTTP/1.1\r\nHost: localhost\r\nConnection: Upgrade\r\n"
           b"Upgrade: TLS/1.2\r\n\r\n")
# how long a lenient server is watched for an answer it must not send
QUIET_SECONDS = 0.5


def client_context(cert):
    """A client TLS context that trusts cert."""
    ctx = ssl.create_default_context(cafile=cert)
    return ctx


def ipp_post(body=None):
    """An HTTP POST of an IPP body (VORN-Get-Default by default)."""
    body = body or rc.request(0x4001)
    return (b"POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\n"
            b"Content-Length: %d\r\n\r\n" % len(body)) + body


class TlsModesTest(unittest.TestCase):

    def start(self, mode, *args):
        """A server in a TLS mode and the path of its certificate."""
        server = rc.Server("basic", "--tls-mode", mode, *args)
        self.addCleanup(server.stop)
        return server, os.path.join(server.dir, "tls", "server.crt")

    def upgrade(self, sock, cert, answer=200):
        """Upgrade a plain socket in place and read the answer to OPTIONS
        that follows the handshake (answer None: check that none comes);
        the TLS socket."""
        sock.sendall(UPGRADE)
        status, headers, _ = rc.read_response(sock)
        self.assertEqual(status, 101)
        self.assertEqual(headers["upgrade"], "TLS/1.2, HTTP/1.1")
        self.assertEqual(headers["connection"], "Upgrade")
        tls = client_context(cert).wrap_socket(sock, server_hostname="localhost")
        if answer is None:
            self.assertFalse(self.readable(tls, QUIET_SECONDS), "a lenient server answered")
            return tls
        status, headers, body = rc.read_response(tls)
        self.assertEqual(status, answer)
        self.assertEqual(headers["content-length"], str(len(body)))
        if answer == 200:
            self.assertEqual((headers["allow"], body), ("GET, HEAD, OPTIONS, POST, PUT", b""))
        self.assertFalse(self.readable(tls, 0.1), "one answer only")
        return tls

    @staticmethod
    def readable(tls, seconds):
        """Whether application data (or the end of the stream) arrives
        within seconds; session tickets of TLS 1.3 are no data.  What
        arrives is consumed."""
        deadline = time.time() + seconds
        tls.setblocking(False)
        try:
            while tls.pending() or select.select([tls], [], [], max(0, deadline - time.time()))[0]:
                try:
                    tls.recv(1)
                    return True
                except ssl.SSLWantReadError:
                    continue
            return False
        finally:
            tls.setblocking(True)

    def test_auto_accepts_direct_tls_upgrade_and_plain(self):
        server, cert = self.start("auto")
        with client_context(cert).wrap_socket(server.connect(), server_hostname="localhost") as s:
            s.sendall(ipp_post())
            status, _, body = rc.read_response(s)
            self.assertEqual((status, ipp.decode(body)[0].code), (200, 0))
        with self.upgrade(server.connect(), cert) as s:
            s.sendall(ipp_post())
            self.assertEqual(rc.read_response(s)[0], 200)
        with server.connect() as s:
            s.sendall(ipp_post())
            self.assertEqual(rc.read_response(s)[0], 200)
        log = server.log()
        self.assertEqual([(e["method"], e["tls"]) for e in log],
                         [("POST", True), ("OPTIONS", False), ("POST", True), ("POST", False)])
        self.assertEqual(log[1]["http_status"], 101)

    def test_require_answers_426_and_upgrades_the_same_connection(self):
        server, cert = self.start("require")
        with server.connect() as plain:
            plain.sendall(ipp_post())
            status, headers, _ = rc.read_response(plain)
            self.assertEqual(status, 426)
            self.assertEqual(headers["upgrade"], "TLS/1.2, HTTP/1.1")
            self.assertEqual(headers["connection"], "Upgrade")
            with self.upgrade(plain, cert) as s:
                s.sendall(ipp_post())
                status, _, body = rc.read_response(s)
                self.assertEqual(status, 200)
                msg = ipp.decode(body)[0]
                self.assertEqual(msg.find("uri-security-supported").first(), "tls")
        self.assertEqual(server.state()["printers"][0]["name"], "ColorJet")
        statuses = [(e["http_status"], e["tls"]) for e in server.log()]
        self.assertEqual(statuses, [(426, False), (101, False), (200, True)])

    def test_upgrade_answer_follows_the_handshake_unless_lenient(self):
        # (how the server is made lenient, the answer expected after the handshake)
        cases = [((), 200), (("--no-upgrade-answer",), None), (("--scenario", self.lenient()), None),
                 ("control", None)]
        for how, answer in cases:
            with self.subTest(how=how):
                server, cert = self.start("require", *(how if how != "control" else ()))
                if how == "control":
                    self.assertEqual(server.control({"set": {"upgrade_answer": False}})[0], 200)
                self.assertEqual(server.state()["upgrade_answer"], answer is not None)
                with self.upgrade(server.connect(), cert, answer) as s:
                    s.sendall(ipp_post())
                    status, _, body = rc.read_response(s)
                    self.assertEqual((status, ipp.decode(body)[0].code), (200, 0))
                log = server.log()
                self.assertEqual([(e["method"], e["http_status"], e["tls"]) for e in log],
                                 [("OPTIONS", 101, False), ("POST", 200, True)])
                self.assertEqual(log[0]["upgrade_answer"], answer)

    def lenient(self):
        """A scenario file of a lenient server with a default printer."""
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        path = os.path.join(folder, "lenient.json")
        with open(path, "w") as f:
            json.dump({"upgrade_answer": False, "printers": [{"name": "LaserJet"}],
                       "default": "LaserJet"}, f)
        return path

    def test_faults_naming_options_act_on_the_upgrade_answer(self):
        server, cert = self.start("auto", "--fault", "http-status=503,method=OPTIONS,count=1",
                                  "--fault", "http-status=500,count=1")
        # the unfiltered fault leaves the upgrade alone and hits the POST
        with self.upgrade(server.connect(), cert, 503) as s:
            s.sendall(ipp_post())
            self.assertEqual(rc.read_response(s)[0], 500)
        with self.upgrade(server.connect(), cert) as s:
            s.sendall(ipp_post())
            self.assertEqual(rc.read_response(s)[0], 200)
        log = server.log()
        self.assertEqual([(e["upgrade_answer"], e.get("fault")) for e in log if e["method"] == "OPTIONS"],
                         [(503, "http-status"), (200, None)])
        # a dropped answer is cut in half, then the connection ends
        server.control({"fault": {"kind": "drop", "method": "OPTIONS", "count": 1}})
        sock = server.connect()
        sock.sendall(UPGRADE)
        self.assertEqual(rc.read_response(sock)[0], 101)
        with client_context(cert).wrap_socket(sock, server_hostname="localhost") as s:
            data = b""
            while True:
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
        self.assertTrue(data.startswith(b"HTTP/1.1 200 OK\r\n"), data)
        self.assertNotIn(b"\r\n\r\n", data)

    def test_require_tls_asks_only_under_its_prefixes(self):
        server, cert = self.start("auto", "--require-tls", "/admin")
        self.assertEqual(server.state()["require_tls"], ["/admin"])
        with server.connect() as plain:
            plain.sendall(ipp_post())
            self.assertEqual(rc.read_response(plain)[0], 200)
            plain.sendall(ipp_post().replace(b"POST / ", b"POST /admin/ "))
            status, headers, _ = rc.read_response(plain)
            self.assertEqual((status, headers["upgrade"]), (426, "TLS/1.2, HTTP/1.1"))
            with self.upgrade(plain, cert) as s:
                s.sendall(ipp_post().replace(b"POST / ", b"POST /admin/ "))
                self.assertEqual(rc.read_response(s)[0], 200)
        self.assertEqual([(e["path"], e["http_status"], e["tls"]) for e in server.log()],
                         [("/", 200, False), ("/admin/", 426, False), ("*", 101, False),
                          ("/admin/", 200, True)])

    def test_require_with_100_continue_closes(self):
        server, _ = self.start("require")
        with server.connect() as s:
            s.sendall(b"POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/ipp\r\n"
                      b"Content-Length: 50\r\nExpect: 100-continue\r\n\r\n")
            status, headers, _ = rc.read_response(s)
            self.assertEqual(status, 426)
            self.assertIn("close", headers["connection"])
            self.assertEqual(s.recv(10), b"")

    def test_off_ignores_upgrades(self):
        server = rc.Server("basic")
        self.addCleanup(server.stop)
        with server.connect() as s:
            s.sendall(UPGRADE)
            status, headers, _ = rc.read_response(s)
            self.assertEqual(status, 200)
            self.assertNotIn("upgrade", headers)
            s.sendall(ipp_post())
            self.assertEqual(rc.read_response(s)[0], 200)

    def test_certificate_helper_and_explicit_files(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        subprocess.run(["sh", os.path.join(HERE, "make-cert.sh"), folder], check=True, timeout=60)
        cert, key = os.path.join(folder, "server.crt"), os.path.join(folder, "server.key")
        self.assertEqual(os.stat(key).st_mode & 0o077, 0)
        server, _ = self.start("auto", "--tls-cert", cert, "--tls-key", key)
        ctx = client_context(cert)
        with ctx.wrap_socket(server.connect(), server_hostname="127.0.0.1") as s:
            s.sendall(b"GET /printers/LaserJet.ppd HTTP/1.1\r\nHost: localhost\r\n\r\n")
            status, _, body = rc.read_response(s)
        self.assertEqual(status, 200)
        self.assertTrue(body.startswith(b"*PPD-Adobe:"))
        self.assertFalse(os.path.exists(os.path.join(server.dir, "tls")))


if __name__ == "__main__":
    unittest.main()
