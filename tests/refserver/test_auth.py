"""Authentication of the reference server: Basic, Digest (RFC 2617), the
local certificate, per-path rules and what the log keeps of credentials."""

import base64
import hashlib
import os
import re
import stat
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import refclient as rc  # noqa: E402

CONF = "/admin/conf/vornd.conf"


def md5(text):
    """MD5 of a text as hex."""
    return hashlib.md5(text.encode()).hexdigest()


def basic(user, password):
    """A Basic Authorization value."""
    return "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()


def challenge_params(value):
    """The parameters of a WWW-Authenticate value as a dict."""
    return dict(re.findall(r'(\w+)="?([^",]*)"?', value.split(" ", 1)[1]))


def digest(challenge, user, password, method, uri, with_uri=True, qop=False, nonce=None):
    """An Authorization value answering challenge."""
    p = challenge_params(challenge)
    nonce = nonce or p["nonce"]
    ha1 = md5("%s:%s:%s" % (user, p["realm"], password))
    ha2 = md5("%s:%s" % (method, uri))
    if qop:
        response = md5("%s:%s:00000001:abcdef:auth:%s" % (ha1, nonce, ha2))
    else:
        response = md5("%s:%s:%s" % (ha1, nonce, ha2))
    value = 'Digest username="%s", realm="%s", nonce="%s", response="%s"' % (
        user, p["realm"], nonce, response)
    if with_uri:
        value += ', uri="%s"' % uri
    if qop:
        value += ', qop=auth, nc=00000001, cnonce="abcdef"'
    return value


class BasicTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.server = rc.Server("auth")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def post_admin(self, authorization=None, conn=None):
        """POST VORN-Get-Default to /admin/ with the given Authorization."""
        headers = {"Authorization": authorization} if authorization else {}
        return self.server.post(rc.request(0x4001), "/admin/", headers, conn)

    def test_basic_credentials(self):
        cases = [(None, 401, None), (basic("admin", "secret"), 200, "admin"),
                 (basic("admin", "wrong"), 401, None), (basic("nobody", "secret"), 401, None),
                 (basic("bob", "builder"), 403, "bob"), ("Basic !!!", 401, None),
                 ("Basic " + base64.b64encode(b"no-colon").decode(), 401, None),
                 ("Digest username=\"admin\"", 401, None)]
        for authorization, expected, user in cases:
            with self.subTest(authorization=authorization):
                status, headers, _ = self.post_admin(authorization)
                self.assertEqual(status, expected)
                if expected == 401:
                    self.assertEqual(headers["www-authenticate"], 'Basic realm="Calvero"')
                entry = self.server.log()[-1]
                self.assertEqual((entry["http_status"], entry["auth_user"]), (expected, user))

    def test_log_keeps_user_names_but_no_secrets(self):
        self.post_admin(basic("admin", "secret"))
        self.post_admin(basic("alice", "wonderland"))
        entry = self.server.log()[-1]
        self.assertEqual(entry["headers"]["authorization"], "Basic alice")
        with open(self.server.log_path) as f:
            text = f.read()
        for secret in ("secret", "wonderland", base64.b64encode(b"admin:secret").decode()):
            self.assertNotIn(secret, text)

    def test_refusal_keeps_the_connection_when_the_body_was_sent(self):
        conn = self.server.http()
        self.assertEqual(self.post_admin(None, conn)[0], 401)
        self.assertEqual(self.post_admin(basic("admin", "secret"), conn)[0], 200)
        conn.close()
        ports = {e["client"] for e in self.server.log()[-2:]}
        self.assertEqual(len(ports), 1)

    def test_refusal_before_100_continue_closes_without_reading(self):
        body = rc.request(0x4001)
        with self.server.connect() as s:
            s.sendall(("POST /admin/ HTTP/1.1\r\nHost: x\r\nContent-Type: application/ipp\r\n"
                       "Content-Length: %d\r\nExpect: 100-continue\r\n\r\n" % len(body)).encode())
            status, headers, _ = rc.read_response(s)
            self.assertEqual((status, headers["connection"]), (401, "close"))
            self.assertTrue(headers["www-authenticate"].startswith("Basic"))
            self.assertEqual(s.recv(10), b"")
        self.assertEqual(self.server.log()[-1]["body_length"], 0)

    def test_unprotected_paths_need_nothing(self):
        status, _, _ = self.server.post(rc.request(0x4001), "/")
        self.assertEqual(status, 200)
        status, _, _ = self.server.post(rc.request(0x4001), "/",
                                        {"Authorization": basic("admin", "secret")})
        self.assertEqual(self.server.log()[-1]["auth_user"], "admin")


class DigestTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.server = rc.Server("auth")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def get(self, authorization=None, path=CONF):
        """GET path (the configuration file) with the given Authorization."""
        return self.server.get(path, {"Authorization": authorization} if authorization else {})

    def challenge(self):
        """A fresh Digest challenge of the configuration file."""
        status, headers, _ = self.get()
        self.assertEqual(status, 401)
        return headers["www-authenticate"]

    def test_challenge_names_realm_nonce_opaque_and_md5(self):
        value = self.challenge()
        self.assertTrue(value.startswith("Digest "))
        p = challenge_params(value)
        self.assertEqual((p["realm"], p["algorithm"]), ("Calvero", "MD5"))
        self.assertTrue(p["nonce"] and p["opaque"])
        self.assertNotIn("qop", p)
        self.assertNotEqual(p["nonce"], challenge_params(self.challenge())["nonce"])

    def test_responses(self):
        cases = [("without uri", dict(with_uri=False), 200),
                 ("with uri", dict(), 200),
                 ("wrong password", dict(password="nope"), 401),
                 ("unknown nonce", dict(nonce="0" * 32), 401),
                 ("uri of another resource", dict(uri="/admin/"), 400),
                 ("user allowed on /admin only", dict(user="alice", password="wonderland"), 403)]
        for why, kw, expected in cases:
            with self.subTest(why):
                user = kw.pop("user", "admin")
                password = kw.pop("password", "secret")
                uri = kw.pop("uri", CONF)
                authorization = digest(self.challenge(), user, password, "GET", uri, **kw)
                status, headers, body = self.get(authorization)
                self.assertEqual(status, expected)
                if expected == 200:
                    self.assertIn(b"<Location /admin/conf>", body)
                    self.assertEqual(self.server.log()[-1]["headers"]["authorization"],
                                     "Digest admin")
                if expected == 401:
                    self.assertNotIn("stale", headers["www-authenticate"])

    def test_log_names_the_nonces(self):
        challenge = self.challenge()
        offered = self.server.log()[-1]
        self.assertEqual(offered["challenge_nonce"], challenge_params(challenge)["nonce"])
        self.assertNotIn("auth_nonce", offered)
        self.get(digest(challenge, "admin", "wrong", "GET", CONF))
        refused = self.server.log()[-1]
        self.assertEqual(refused["auth_nonce"], challenge_params(challenge)["nonce"])
        self.assertNotEqual(refused["challenge_nonce"], refused["auth_nonce"])
        self.get(basic("admin", "secret"), path="/admin/")
        self.assertNotIn("auth_nonce", self.server.log()[-1])

    def test_stale_nonce(self):
        authorization = digest(self.challenge(), "admin", "secret", "GET", CONF)
        self.assertEqual(self.server.control({"expire_nonces": True})[0], 200)
        status, headers, _ = self.get(authorization)
        self.assertEqual(status, 401)
        self.assertIn("stale=true", headers["www-authenticate"])
        wrong = digest(self.challenge(), "admin", "bad", "GET", CONF)
        self.server.control({"expire_nonces": True})
        self.assertNotIn("stale", self.get(wrong)[1]["www-authenticate"])

    def test_longest_prefix_decides(self):
        status, headers, _ = self.server.post(rc.request(0x4001), "/admin/",
                                              {"Authorization": basic("admin", "secret")})
        self.assertEqual(status, 200)
        status, headers, _ = self.get(basic("admin", "secret"))
        self.assertEqual(status, 401)
        self.assertTrue(headers["www-authenticate"].startswith("Digest"))

class QopAndLocalTest(unittest.TestCase):

    def test_digest_with_qop(self):
        with rc.Server("basic", "--auth", "/admin=digest", "--digest-qop") as server:
            status, headers, _ = server.get(CONF)
            challenge = headers["www-authenticate"]
            self.assertIn('qop="auth"', challenge)
            for qop in (True, False):
                with self.subTest(qop=qop):
                    authorization = digest(challenge, "admin", "secret", "GET", CONF, qop=qop)
                    self.assertEqual(server.get(CONF, {"Authorization": authorization})[0], 200)

    def test_put_with_digest(self):
        with rc.Server("auth", "--restart-pause", "0") as server:
            status, headers, _ = server.get(CONF)
            conn = server.http()
            conn.request("PUT", CONF, b"LogLevel debug\n",
                         {"Authorization": digest(headers["www-authenticate"], "admin", "secret",
                                                  "PUT", CONF, with_uri=False)})
            self.assertEqual(conn.getresponse().status, 201)
            conn.close()

    def test_local_certificate(self):
        with rc.Server("auth", "--auth", "/printers=local") as server:
            path = os.path.join(server.dir, "serverroot", "certs", "0")
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
            with open(path) as f:
                cert = f.read()
            self.assertRegex(cert, r"^[0-9a-f]{32}$")
            cases = [("/admin/", "Local " + cert, 200, "root"),
                     ("/admin/conf/", "Local " + cert, 200, "root"),
                     ("/admin/", "Local " + "0" * 32, 401, None),
                     ("/printers/LaserJet", "Local " + cert, 200, "root"),
                     ("/printers/LaserJet", basic("admin", "secret"), 401, None),
                     ("/printers/LaserJet", None, 401, None)]
            for resource, authorization, expected, user in cases:
                with self.subTest(resource=resource, authorization=authorization):
                    headers = {"Authorization": authorization} if authorization else {}
                    status, answer, _ = server.post(rc.request(0x4001), resource, headers)
                    self.assertEqual(status, expected)
                    self.assertEqual(server.log()[-1]["auth_user"], user)
                    if expected == 401 and resource.startswith("/printers"):
                        self.assertEqual(answer["www-authenticate"], 'Local realm="Calvero"')
            with open(server.log_path) as f:
                self.assertNotIn(cert, f.read())

    def test_server_root_option_and_override_to_none(self):
        with rc.Server("auth", "--auth", "/admin=none") as server:
            status, _, _ = server.post(rc.request(0x4001), "/admin/")
            self.assertEqual(status, 200)
        root = rc.tempfile.mkdtemp()
        try:
            with rc.Server("basic", "--server-root", root):
                self.assertTrue(os.path.exists(os.path.join(root, "certs", "0")))
        finally:
            rc.shutil.rmtree(root)


if __name__ == "__main__":
    unittest.main()
