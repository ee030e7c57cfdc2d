"""Authentication of the reference print server: per path prefix (longest
match) none, Basic, Digest (RFC 2617) or the "Local" certificate that the
server writes into SERVERROOT/certs/0 and accepts from loopback clients.
A local certificate is accepted on every protected path."""

import base64
import binascii
import hashlib
import ipaddress
import os
import secrets
import threading
import time

MAX_NONCES = 10000
LOCAL_USER = "root"


def md5_hex(text):
    """MD5 of a text (UTF-8) as 32 lower-case hex digits."""
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def _same(a, b):
    """Constant-time comparison of two texts."""
    return secrets.compare_digest(a.encode("utf-8", "replace"), b.encode("utf-8", "replace"))


def is_loopback(address):
    """True for an address in 127.0.0.0/8 or ::1."""
    try:
        return ipaddress.ip_address(address).is_loopback
    except ValueError:
        return False


def parse_params(text):
    """Parse `a=b, c="d\\"e"` into a dict (names lower-case); None when the
    text is not in that form."""
    params = {}
    i, n = 0, len(text)
    while i < n:
        while i < n and text[i] in " \t,":
            i += 1
        if i >= n:
            break
        start = i
        while i < n and text[i] not in "=, \t":
            i += 1
        name = text[start:i].lower()
        while i < n and text[i] in " \t":
            i += 1
        if not name or i >= n or text[i] != "=":
            return None
        i += 1
        while i < n and text[i] in " \t":
            i += 1
        if i < n and text[i] == '"':
            i += 1
            value = []
            while i < n and text[i] != '"':
                if text[i] == "\\" and i + 1 < n:
                    i += 1
                value.append(text[i])
                i += 1
            if i >= n:
                return None
            i += 1
            params[name] = "".join(value)
        else:
            start = i
            while i < n and text[i] not in ", \t":
                i += 1
            params[name] = text[start:i]
    return params


class Outcome:
    """The result of checking one request: ok, the user (or None), and for a
    refusal the HTTP status and the WWW-Authenticate value."""

    def __init__(self, ok, user=None, status=200, challenge=None, reason=""):
        self.ok = ok
        self.user = user
        self.status = status
        self.challenge = challenge
        self.reason = reason


class Authenticator:
    """Checks Authorization headers against the state's users and rules."""

    def __init__(self, state, overrides, qop=False, nonce_lifetime=300.0):
        self.state = state
        self.overrides = overrides
        self.qop = qop
        self.nonce_lifetime = nonce_lifetime
        self.opaque = secrets.token_hex(16)
        self.nonces = {}
        self.lock = threading.Lock()
        self.local_cert = secrets.token_hex(16)

    def write_certificate(self, server_root):
        """Write the local certificate to SERVERROOT/certs/0 (mode 0600);
        returns its path."""
        certs = os.path.join(server_root, "certs")
        os.makedirs(certs, exist_ok=True)
        path = os.path.join(certs, "0")
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write(self.local_cert)
        os.chmod(path, 0o600)
        return path

    def rule(self, path):
        """(type, allowed users or None) of the longest prefix matching path."""
        rules = dict(self.state.auth_rules)
        rules.update(self.overrides)
        best = None
        for prefix in rules:
            if path.startswith(prefix) and (best is None or len(prefix) > len(best)):
                best = prefix
        if best is None:
            return "none", None
        return rules[best]["type"], rules[best].get("users")

    def auth_type(self, path):
        """The authentication type that protects path."""
        return self.rule(path)[0]

    def expire_nonces(self):
        """Make every nonce issued so far stale."""
        with self.lock:
            for nonce in self.nonces:
                self.nonces[nonce] = 0.0

    def _new_nonce(self):
        """A fresh nonce, remembered with its time (the oldest are forgotten past
        MAX_NONCES)."""
        nonce = secrets.token_hex(16)
        with self.lock:
            if len(self.nonces) >= MAX_NONCES:
                for old in sorted(self.nonces, key=self.nonces.get)[:MAX_NONCES // 10]:
                    del self.nonces[old]
            self.nonces[nonce] = time.time()
        return nonce

    def challenge(self, kind, stale=False):
        """The WWW-Authenticate value for an authentication type."""
        realm = self.state.realm.replace('"', "")
        if kind == "basic":
            return 'Basic realm="%s"' % realm
        if kind == "local":
            return 'Local realm="%s"' % realm
        value = 'Digest realm="%s", nonce="%s", opaque="%s", algorithm=MD5' % (
            realm, self._new_nonce(), self.opaque)
        if self.qop:
            value += ', qop="auth"'
        if stale:
            value += ", stale=true"
        return value

    def describe(self, header):
        """The Authorization header as the log shows it: scheme and user
        name, never a password or certificate."""
        if not header:
            return None
        scheme, _, rest = header.strip().partition(" ")
        kind = scheme.lower()
        if kind == "basic":
            user = self._basic_credentials(rest)
            return "Basic " + user[0] if user else "Basic"
        if kind == "digest":
            params = parse_params(rest) or {}
            return "Digest " + params["username"] if "username" in params else "Digest"
        return scheme

    @staticmethod
    def nonce_of(value):
        """The nonce of a Digest Authorization or WWW-Authenticate value, or
        None (nonces are no secret: the log keeps them)."""
        if not value:
            return None
        scheme, _, rest = value.strip().partition(" ")
        if scheme.lower() != "digest":
            return None
        return (parse_params(rest) or {}).get("nonce")

    def _basic_credentials(self, rest):
        """(user, password) of Basic credentials, or None when malformed."""
        try:
            raw = base64.b64decode(rest.strip(), validate=True).decode("utf-8")
        except (binascii.Error, ValueError):
            return None
        if ":" not in raw:
            return None
        user, _, password = raw.partition(":")
        return user, password

    def _check_basic(self, rest):
        """(user, reason): the user when the Basic credentials are right, else None and why."""
        creds = self._basic_credentials(rest)
        if creds is None:
            return None, "malformed Basic credentials"
        user, password = creds
        stored = self.state.users.get(user)
        if stored is None or not _same(stored, password):
            return None, "wrong user name or password for %s" % user
        return user, ""

    def _check_digest(self, rest, method, target):
        """(user, reason, status, stale)."""
        p = parse_params(rest)
        if p is None or not all(k in p for k in ("username", "realm", "nonce", "response")):
            return None, "malformed Digest credentials", 401, False
        if "uri" in p and p["uri"] != target:
            return None, "Digest uri %s does not match %s" % (p["uri"], target), 400, False
        if p["realm"] != self.state.realm.replace('"', ""):
            return None, "wrong realm %s" % p["realm"], 401, False
        if p.get("algorithm", "MD5").upper() != "MD5":
            return None, "unsupported algorithm %s" % p["algorithm"], 401, False
        if "opaque" in p and p["opaque"] != self.opaque:
            return None, "wrong opaque value", 401, False
        with self.lock:
            issued = self.nonces.get(p["nonce"])
        if issued is None:
            return None, "unknown nonce", 401, False
        password = self.state.users.get(p["username"])
        if password is None:
            return None, "unknown user %s" % p["username"], 401, False
        ha1 = md5_hex("%s:%s:%s" % (p["username"], p["realm"], password))
        ha2 = md5_hex("%s:%s" % (method, p.get("uri", target)))
        if "qop" in p:
            if p["qop"] != "auth" or "nc" not in p or "cnonce" not in p:
                return None, "unsupported qop %s" % p["qop"], 401, False
            expected = md5_hex("%s:%s:%s:%s:%s:%s" % (ha1, p["nonce"], p["nc"], p["cnonce"],
                                                      p["qop"], ha2))
        else:
            expected = md5_hex("%s:%s:%s" % (ha1, p["nonce"], ha2))
        if not _same(expected, p["response"].lower()):
            return None, "wrong Digest response for %s" % p["username"], 401, False
        if time.time() - issued > self.nonce_lifetime:
            return None, "stale nonce", 401, True
        return p["username"], "", 200, False

    def _credentials(self, header, method, target, client_ip, kind):
        """(user, reason, status, stale) for the Authorization header when
        the path needs kind; user None when they do not pass."""
        scheme, _, rest = header.strip().partition(" ")
        scheme = scheme.lower()
        if scheme == "local":
            if is_loopback(client_ip) and _same(rest.strip(), self.local_cert):
                return LOCAL_USER, "", 200, False
            return None, "wrong local certificate", 401, False
        if scheme == "basic" and kind in ("basic", "none"):
            user, reason = self._check_basic(rest)
            return user, reason, 401 if user is None else 200, False
        if scheme == "digest" and kind in ("digest", "none"):
            return self._check_digest(rest, method, target)
        return None, "%s credentials where %s is needed" % (scheme or "empty", kind), 401, False

    def check(self, method, target, path, header, client_ip):
        """Check a request; returns an Outcome."""
        kind, allowed = self.rule(path)
        if kind == "none":
            if header:
                user, _, _, _ = self._credentials(header, method, target, client_ip, "none")
                return Outcome(True, user)
            return Outcome(True)
        if not header:
            return Outcome(False, status=401, challenge=self.challenge(kind),
                           reason="authentication required")
        user, reason, status, stale = self._credentials(header, method, target, client_ip, kind)
        if user is None:
            return Outcome(False, status=status, reason=reason,
                           challenge=self.challenge(kind, stale) if status == 401 else None)
        if allowed is not None and user not in allowed and user != LOCAL_USER:
            return Outcome(False, user=user, status=403, reason="user %s not allowed" % user)
        return Outcome(True, user)
