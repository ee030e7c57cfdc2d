"""HTTP/1.1 (RFC 7230) over a plain or TLS socket, by hand: reading request
heads and bodies (Content-Length or chunked, both checked strictly) and
formatting responses.  Errors in what the client sent raise HttpError with
the status to answer; a closed or silent peer raises PeerGone."""

import email.utils
import re
import socket
import ssl

MAX_REQUEST_LINE = 8192
MAX_HEADER_LINE = 8192
MAX_HEADERS = 100
MAX_EMPTY_LINES = 4
RECV_SIZE = 256 * 1024
CHUNK_SIZES = (4096, 1, 65536, 17, 8192)

REASONS = {
    100: "Continue", 101: "Switching Protocols", 200: "OK", 201: "Created",
    202: "Accepted", 204: "No Content", 301: "Moved Permanently", 304: "Not Modified",
    400: "Bad Request", 401: "Unauthorized", 403: "Forbidden", 404: "Not Found",
    405: "Method Not Allowed", 408: "Request Timeout", 411: "Length Required",
    413: "Request Entity Too Large", 414: "URI Too Long", 415: "Unsupported Media Type",
    417: "Expectation Failed", 426: "Upgrade Required", 431: "Request Header Fields Too Large",
    500: "Internal Server Error", 501: "Not Implemented", 502: "Bad Gateway",
    503: "Service Unavailable", 504: "Gateway Timeout", 505: "HTTP Version Not Supported",
}

_TOKEN_RE = re.compile(rb"^[!#$%&'*+.^_`|~0-9A-Za-z-]+$")
_VERSION_RE = re.compile(rb"^HTTP/(\d)\.(\d)$")
_HEX_RE = re.compile(rb"^[0-9A-Fa-f]{1,16}$")


class HttpError(Exception):
    """The client sent something this server refuses with status."""

    def __init__(self, status, reason):
        super().__init__(reason)
        self.status = status
        self.reason = reason


class PeerGone(Exception):
    """The peer closed the connection or stayed silent past the timeout."""


class Request:
    """One request: method, target, version, headers in order (names in
    lower case) and, once read, the body."""

    def __init__(self, method, target, version, headers):
        self.method = method
        self.target = target
        self.path = target.split("?", 1)[0]
        self.version = version
        self.headers = headers
        self.body = b""
        self.body_read = False
        self.chunk_sizes = None  # sizes of the chunks of a chunked body, once read

    def header(self, name):
        """Value of a header (repeated ones joined by ", "), or None."""
        values = [v for n, v in self.headers if n == name]
        return ", ".join(values) if values else None

    def tokens(self, name):
        """Lower-case comma-separated tokens of a header."""
        value = self.header(name) or ""
        return {t.strip().lower() for t in value.split(",") if t.strip()}

    def keep_alive(self):
        """Whether the client lets the connection stay open."""
        tokens = self.tokens("connection")
        if "close" in tokens:
            return False
        return self.version == "HTTP/1.1" or "keep-alive" in tokens

    def body_length(self):
        """("chunked", None), ("length", n) or ("none", 0); raises HttpError
        for a framing this server refuses."""
        te = self.header("transfer-encoding")
        cl = [v for n, v in self.headers if n == "content-length"]
        if te is not None:
            codings = [t.strip().lower() for t in te.split(",")]
            if cl:
                raise HttpError(400, "both Transfer-Encoding and Content-Length")
            if codings[-1] != "chunked":
                raise HttpError(400, "Transfer-Encoding without chunked last")
            if codings != ["chunked"]:
                raise HttpError(501, "unsupported Transfer-Encoding %s" % te)
            return "chunked", None
        if cl:
            values = {v.strip() for item in cl for v in item.split(",")}
            if len(values) != 1 or not next(iter(values)).isdigit():
                raise HttpError(400, "bad Content-Length %s" % ", ".join(cl))
            n = int(next(iter(values)))
            return ("length", n) if n > 0 else ("none", 0)
        return "none", 0

    def has_body(self):
        """Whether a body follows the head."""
        return self.body_length()[0] != "none"


class Connection:
    """A client connection with its read buffer."""

    def __init__(self, sock, address, io_timeout):
        self.sock = sock
        self.address = address
        self.io_timeout = io_timeout
        self.buf = bytearray()
        self.tls = False

    def _fill(self, timeout):
        """Read more bytes into the buffer; PeerGone when the peer closed or stayed silent."""
        self.sock.settimeout(timeout)
        try:
            data = self.sock.recv(RECV_SIZE)
        except (socket.timeout, ssl.SSLError, OSError) as e:
            raise PeerGone(str(e) or "timeout")
        if not data:
            raise PeerGone("closed")
        self.buf += data

    def peek(self, timeout, n=1):
        """Up to n first bytes the client sent, without taking them; b"" when
        it closes or stays silent."""
        self.sock.settimeout(timeout)
        try:
            return self.sock.recv(n, socket.MSG_PEEK)
        except (socket.timeout, OSError):
            return b""

    def read_line(self, limit, status, timeout=None):
        """One line ended by CRLF (without it); HttpError(status) when it is
        longer than limit, HttpError(400) for a bare LF."""
        scanned = 0
        while True:
            i = self.buf.find(b"\r\n", scanned)
            if i > limit:
                raise HttpError(status, "line longer than %d octets" % limit)
            if i >= 0:
                line = bytes(self.buf[:i])
                del self.buf[:i + 2]
                if b"\n" in line or b"\r" in line:
                    raise HttpError(400, "bare CR or LF in a line")
                return line
            if len(self.buf) > limit:
                raise HttpError(status, "line longer than %d octets" % limit)
            scanned = max(0, len(self.buf) - 1)
            self._fill(timeout if timeout is not None else self.io_timeout)

    def read_exact(self, n):
        """Exactly n bytes; PeerGone when the peer stops early."""
        if len(self.buf) >= n:
            data = bytes(self.buf[:n])
            del self.buf[:n]
            return data
        parts = [bytes(self.buf)]
        have = len(self.buf)
        self.buf.clear()
        self.sock.settimeout(self.io_timeout)
        while have < n:
            try:
                data = self.sock.recv(min(n - have, 1 << 20))
            except (socket.timeout, ssl.SSLError, OSError) as e:
                raise PeerGone(str(e) or "timeout")
            if not data:
                raise PeerGone("closed inside the body")
            parts.append(data)
            have += len(data)
        return b"".join(parts)

    def read_request(self, idle_timeout):
        """The next request head; PeerGone when the client closes first."""
        line = self.read_line(MAX_REQUEST_LINE, 414, idle_timeout)
        empties = 0
        while line == b"":
            empties += 1
            if empties > MAX_EMPTY_LINES:
                raise HttpError(400, "empty lines instead of a request")
            line = self.read_line(MAX_REQUEST_LINE, 414, idle_timeout)
        parts = line.split(b" ")
        if len(parts) != 3 or not _TOKEN_RE.match(parts[0]) or not parts[1]:
            raise HttpError(400, "bad request line")
        m = _VERSION_RE.match(parts[2])
        if not m:
            raise HttpError(400, "bad HTTP version")
        if m.group(1) != b"1":
            raise HttpError(505, "HTTP version %s" % parts[2].decode("latin-1"))
        version = "HTTP/1.1" if m.group(2) != b"0" else "HTTP/1.0"
        headers = []
        while True:
            h = self.read_line(MAX_HEADER_LINE, 431)
            if h == b"":
                break
            if len(headers) >= MAX_HEADERS:
                raise HttpError(431, "more than %d header fields" % MAX_HEADERS)
            if h[:1] in (b" ", b"\t"):
                raise HttpError(400, "obsolete header line folding")
            name, sep, value = h.partition(b":")
            if not sep or not _TOKEN_RE.match(name):
                raise HttpError(400, "bad header field %r" % h[:40])
            headers.append((name.decode("latin-1").lower(), value.strip(b" \t").decode("latin-1")))
        return Request(parts[0].decode("latin-1"), parts[1].decode("latin-1"), version, headers)

    def read_body(self, req, max_body):
        """Read the request's body into req.body (HttpError for bad framing
        or a body over max_body)."""
        kind, n = req.body_length()
        req.body_read = True
        if kind == "none":
            req.body = b""
        elif kind == "length":
            if n > max_body:
                raise HttpError(413, "body of %d octets" % n)
            req.body = self.read_exact(n)
        else:
            req.chunk_sizes = []
            req.body = self._read_chunked(max_body, req.chunk_sizes)
        return req.body

    def _read_chunked(self, max_body, sizes):
        """A chunked body with its trailer, checked (the size of each chunk
        goes into sizes); raises HttpError or PeerGone."""
        parts = []
        total = 0
        while True:
            line = self.read_line(MAX_HEADER_LINE, 400)
            size_text = line.split(b";", 1)[0].rstrip(b" \t")
            if not _HEX_RE.match(size_text):
                raise HttpError(400, "bad chunk size %r" % line[:40])
            size = int(size_text, 16)
            if size == 0:
                break
            sizes.append(size)
            total += size
            if total > max_body:
                raise HttpError(413, "chunked body over %d octets" % max_body)
            parts.append(self.read_exact(size))
            if self.read_exact(2) != b"\r\n":
                raise HttpError(400, "chunk data not followed by CRLF")
        while True:
            trailer = self.read_line(MAX_HEADER_LINE, 431)
            if trailer == b"":
                break
            name, sep, _ = trailer.partition(b":")
            if not sep or not _TOKEN_RE.match(name):
                raise HttpError(400, "bad trailer field")
        return b"".join(parts)

    def send(self, data):
        """Send everything; False when the peer is gone."""
        try:
            self.sock.settimeout(self.io_timeout)
            self.sock.sendall(data)
            return True
        except (socket.timeout, ssl.SSLError, OSError):
            return False


def format_head(status, headers, version="HTTP/1.1"):
    """Status line and header fields as bytes, ending with the empty line."""
    lines = ["%s %d %s" % (version, status, REASONS.get(status, "Unknown"))]
    lines.append("Date: " + email.utils.formatdate(usegmt=True))
    lines.append("Server: RefServer/1.0 IPP/1.1")
    lines.extend("%s: %s" % (n, v) for n, v in headers)
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


def chunked(body, final=True):
    """body in chunked transfer coding with varying chunk sizes (the last
    chunk and empty trailer only when final)."""
    out = []
    pos = 0
    i = 0
    while pos < len(body):
        size = min(CHUNK_SIZES[i % len(CHUNK_SIZES)], len(body) - pos)
        out.append(b"%x\r\n" % size)
        out.append(body[pos:pos + size])
        out.append(b"\r\n")
        pos += size
        i += 1
    if final:
        out.append(b"0\r\n\r\n")
    return b"".join(out)


def body_allowed(status, method):
    """Whether a response of status to method carries a body."""
    return method != "HEAD" and status >= 200 and status not in (204, 304)
