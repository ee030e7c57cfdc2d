#!/usr/bin/env python3
"""IPP message encoding and decoding (RFC 8010) for the reference print server.

Written independently of the C++ library so that a codec mistake cannot hide
on both sides.  A message is a Message with groups kept apart, each group a
list of Attribute; every value is a (tag, python value) pair:

  integer, enum          int
  boolean                bool
  dateTime               11 raw bytes
  resolution             (xres, yres, units)
  rangeOfInteger         (lower, upper)
  textWithLanguage,
  nameWithLanguage       (language, text)
  character strings      str
  collection             list of Attribute (group None)
  octetString, unknown
  tags, out-of-band      bytes

decode() never raises: it returns the message or the reason it failed.
Run with --bench-decode FILE [--iterations N] to time the decoder, or with
--dump FILE to print a message as JSON.
"""

import gc
import hashlib
import json
import re
import struct
import sys
import time

TAG_OPERATION = 0x01
TAG_JOB = 0x02
TAG_END = 0x03
TAG_PRINTER = 0x04
TAG_UNSUPPORTED_GROUP = 0x05

TAG_UNSUPPORTED_VALUE = 0x10
TAG_DEFAULT = 0x11
TAG_UNKNOWN = 0x12
TAG_NOVALUE = 0x13
TAG_INTEGER = 0x21
TAG_BOOLEAN = 0x22
TAG_ENUM = 0x23
TAG_STRING = 0x30
TAG_DATE = 0x31
TAG_RESOLUTION = 0x32
TAG_RANGE = 0x33
TAG_BEGIN_COLLECTION = 0x34
TAG_TEXTLANG = 0x35
TAG_NAMELANG = 0x36
TAG_END_COLLECTION = 0x37
TAG_TEXT = 0x41
TAG_NAME = 0x42
TAG_KEYWORD = 0x44
TAG_URI = 0x45
TAG_URISCHEME = 0x46
TAG_CHARSET = 0x47
TAG_LANGUAGE = 0x48
TAG_MIMETYPE = 0x49
TAG_MEMBERNAME = 0x4A
TAG_EXTENSION = 0x7F

MAX_COLLECTION_DEPTH = 32
MAX_SHORT = 0x7FFF

GROUP_NAMES = {
    0x01: "operation", 0x02: "job", 0x04: "printer", 0x05: "unsupported",
    0x06: "subscription", 0x07: "event-notification", 0x08: "resource",
    0x09: "document",
}
GROUP_TAGS = {v: k for k, v in GROUP_NAMES.items()}

TAG_NAMES = {
    0x10: "unsupported", 0x11: "default", 0x12: "unknown", 0x13: "no-value",
    0x15: "not-settable", 0x16: "delete-attribute", 0x17: "admin-define",
    0x21: "integer", 0x22: "boolean", 0x23: "enum",
    0x30: "octetString", 0x31: "dateTime", 0x32: "resolution",
    0x33: "rangeOfInteger", 0x34: "collection", 0x35: "textWithLanguage",
    0x36: "nameWithLanguage", 0x37: "endCollection",
    0x41: "text", 0x42: "name", 0x44: "keyword", 0x45: "uri",
    0x46: "uriScheme", 0x47: "charset", 0x48: "naturalLanguage",
    0x49: "mimeMediaType", 0x4A: "memberAttrName", 0x7F: "extension",
}
TAG_BY_NAME = {v: k for k, v in TAG_NAMES.items()}

STRING_TAGS = frozenset((0x41, 0x42, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A))
INTEGER_TAGS = frozenset((TAG_INTEGER, TAG_ENUM))

OPERATION_NAMES = {
    0x0002: "Print-Job", 0x0003: "Print-URI", 0x0004: "Validate-Job",
    0x0005: "Create-Job", 0x0006: "Send-Document", 0x0007: "Send-URI",
    0x0008: "Cancel-Job", 0x0009: "Get-Job-Attributes", 0x000A: "Get-Jobs",
    0x000B: "Get-Printer-Attributes", 0x000C: "Hold-Job", 0x000D: "Release-Job",
    0x000E: "Restart-Job", 0x0010: "Pause-Printer", 0x0011: "Resume-Printer",
    0x0012: "Purge-Jobs",
    0x4001: "VORN-Get-Default", 0x4002: "VORN-Get-Printers",
    0x4003: "VORN-Add-Printer", 0x4004: "VORN-Delete-Printer",
    0x4005: "VORN-Get-Classes", 0x4006: "VORN-Add-Class",
    0x4007: "VORN-Delete-Class", 0x4008: "VORN-Accept-Jobs",
    0x4009: "VORN-Reject-Jobs", 0x400A: "VORN-Set-Default",
    0x400B: "VORN-Get-Devices", 0x400C: "VORN-Get-PPDs",
}
OPERATION_BY_NAME = {v: k for k, v in OPERATION_NAMES.items()}

STATUS_NAMES = {
    0x0000: "successful-ok",
    0x0001: "successful-ok-ignored-or-substituted-attributes",
    0x0002: "successful-ok-conflicting-attributes",
    0x0400: "client-error-bad-request",
    0x0401: "client-error-forbidden",
    0x0402: "client-error-not-authenticated",
    0x0403: "client-error-not-authorized",
    0x0404: "client-error-not-possible",
    0x0405: "client-error-timeout",
    0x0406: "client-error-not-found",
    0x0407: "client-error-gone",
    0x0408: "client-error-request-entity-too-large",
    0x0409: "client-error-request-value-too-long",
    0x040A: "client-error-document-format-not-supported",
    0x040B: "client-error-attributes-or-values-not-supported",
    0x040C: "client-error-uri-scheme-not-supported",
    0x040D: "client-error-charset-not-supported",
    0x040E: "client-error-conflicting-attributes",
    0x040F: "client-error-compression-not-supported",
    0x0410: "client-error-compression-error",
    0x0411: "client-error-document-format-error",
    0x0412: "client-error-document-access-error",
    0x0500: "server-error-internal-error",
    0x0501: "server-error-operation-not-supported",
    0x0502: "server-error-service-unavailable",
    0x0503: "server-error-version-not-supported",
    0x0504: "server-error-device-error",
    0x0505: "server-error-temporary-error",
    0x0506: "server-error-not-accepting-jobs",
    0x0507: "server-error-busy",
    0x0508: "server-error-job-canceled",
    0x0509: "server-error-multiple-document-jobs-not-supported",
}

_SHORT = struct.Struct(">H")
_TAG_AND_LENGTH = struct.Struct(">BH")
_HEADER = struct.Struct(">BBHi")
_INT = struct.Struct(">i")
_RES = struct.Struct(">iiB")
_RANGE = struct.Struct(">ii")


def group_name(tag):
    """Name of a delimiter tag ("printer"), or "0xNN" for one without a name."""
    return GROUP_NAMES.get(tag, "0x%02x" % tag)


def tag_name(tag):
    """Name of a value tag ("keyword"), or "0xNN" for an unassigned one."""
    return TAG_NAMES.get(tag, "0x%02x" % tag)


def operation_name(op):
    """Name of an operation code ("Get-Jobs"), or "0xNNNN"."""
    return OPERATION_NAMES.get(op, "0x%04x" % op)


def status_name(status):
    """Name of a status code ("client-error-not-found"), or "0xNNNN"."""
    return STATUS_NAMES.get(status, "0x%04x" % status)


class Attribute:
    """One attribute: its group tag (None inside a collection), name and values."""
    __slots__ = ("group", "name", "values")

    def __init__(self, group, name, values):
        self.group = group
        self.name = name
        self.values = values

    @property
    def tag(self):
        """Tag of the first value (0 for an attribute without values)."""
        return self.values[0][0] if self.values else 0

    def first(self, default=None):
        """The first value's python value, or default."""
        return self.values[0][1] if self.values else default

    def plain(self):
        """The python values without their tags."""
        return [v for _, v in self.values]


class Message:
    """An IPP request or response; code is the operation or the status."""
    __slots__ = ("version", "code", "request_id", "groups", "data")

    def __init__(self, code=0, request_id=1, version=(1, 1)):
        self.version = version
        self.code = code
        self.request_id = request_id
        self.groups = []
        self.data = b""

    def add_group(self, tag):
        """Start a new group (always a new one, even after a group of the same
        kind); returns its attribute list."""
        attrs = []
        self.groups.append((tag, attrs))
        return attrs

    def attributes(self):
        """Every attribute of every group, in message order."""
        for _, attrs in self.groups:
            yield from attrs

    def find(self, name, group=None):
        """First attribute called name (in group when given), or None."""
        for tag, attrs in self.groups:
            if group is not None and tag != group:
                continue
            for a in attrs:
                if a.name == name:
                    return a
        return None


class _DecodeError(Exception):
    """Internal to the decoder; decode() turns it into an error text."""


def _text(raw):
    """A string value's bytes as text (invalid UTF-8 replaced)."""
    return raw.decode("utf-8", "replace")


def _decode_value(tag, raw, offset):
    """The python value of one non-collection value; raises _DecodeError."""
    n = len(raw)
    if tag in STRING_TAGS:
        return _text(raw)
    if tag in INTEGER_TAGS:
        if n != 4:
            raise _DecodeError("%s value of %d octets at offset %d" % (tag_name(tag), n, offset))
        return _INT.unpack(raw)[0]
    if tag == TAG_BOOLEAN:
        if n != 1 or raw[0] > 1:
            raise _DecodeError("bad boolean value at offset %d" % offset)
        return raw[0] == 1
    if tag == TAG_DATE:
        if n != 11:
            raise _DecodeError("dateTime value of %d octets at offset %d" % (n, offset))
        return bytes(raw)
    if tag == TAG_RESOLUTION:
        if n != 9:
            raise _DecodeError("resolution value of %d octets at offset %d" % (n, offset))
        return _RES.unpack(raw)
    if tag == TAG_RANGE:
        if n != 8:
            raise _DecodeError("rangeOfInteger value of %d octets at offset %d" % (n, offset))
        return _RANGE.unpack(raw)
    if tag in (TAG_TEXTLANG, TAG_NAMELANG):
        if n < 4:
            raise _DecodeError("%s value too short at offset %d" % (tag_name(tag), offset))
        llen = _SHORT.unpack_from(raw, 0)[0]
        if 2 + llen + 2 > n:
            raise _DecodeError("language length runs past the value at offset %d" % offset)
        tlen = _SHORT.unpack_from(raw, 2 + llen)[0]
        if 4 + llen + tlen != n:
            raise _DecodeError("text length does not match the value at offset %d" % offset)
        return (_text(raw[2:2 + llen]), _text(raw[4 + llen:]))
    return bytes(raw)


def _read_item(buf, pos, end):
    """Read value-tag, name and value starting at pos; returns
    (tag, name bytes, value bytes, value offset, next pos)."""
    if pos + 3 > end:
        raise _DecodeError("attribute header cut at offset %d" % pos)
    tag = buf[pos]
    nlen = _SHORT.unpack_from(buf, pos + 1)[0]
    p = pos + 3
    if p + nlen + 2 > end:
        raise _DecodeError("name length %d runs past the end at offset %d" % (nlen, pos))
    name = buf[p:p + nlen]
    p += nlen
    vlen = _SHORT.unpack_from(buf, p)[0]
    p += 2
    if p + vlen > end:
        raise _DecodeError("value length %d runs past the end at offset %d" % (vlen, p - 2))
    return tag, name, buf[p:p + vlen], p, p + vlen


def _decode_collection(buf, pos, end, depth):
    """Members of a collection whose begCollection ended before pos; returns (members, next
    pos)."""
    if depth > MAX_COLLECTION_DEPTH:
        raise _DecodeError("collections nested too deeply at offset %d" % pos)
    members = []
    member = None
    while True:
        if pos >= end:
            raise _DecodeError("collection not ended")
        start = pos
        tag, name, raw, voff, pos = _read_item(buf, pos, end)
        if tag < 0x10:
            raise _DecodeError("delimiter tag inside a collection at offset %d" % start)
        if name:
            raise _DecodeError("named attribute inside a collection at offset %d" % start)
        if tag == TAG_END_COLLECTION:
            if raw:
                raise _DecodeError("endCollection with a value at offset %d" % start)
            if member is not None and not member.values:
                raise _DecodeError("collection member without a value at offset %d" % start)
            return members, pos
        if tag == TAG_MEMBERNAME:
            if member is not None and not member.values:
                raise _DecodeError("collection member without a value at offset %d" % start)
            if not raw:
                raise _DecodeError("empty member name at offset %d" % start)
            member = Attribute(None, _text(raw), [])
            members.append(member)
            continue
        if member is None:
            raise _DecodeError("collection value before any member name at offset %d" % start)
        if tag == TAG_BEGIN_COLLECTION:
            value, pos = _decode_collection(buf, pos, end, depth + 1)
        else:
            value = _decode_value(tag, raw, voff)
        member.values.append((tag, value))


def _decode(buf, pos, end):
    """Decode the message in buf[pos:end]; returns (message, end of it); raises
    _DecodeError."""
    if end - pos < 8:
        raise _DecodeError("message shorter than its 8-octet header")
    major, minor, code, request_id = _HEADER.unpack_from(buf, pos)
    msg = Message(code, request_id, (major, minor))
    pos += 8
    attrs = None
    group = None
    attr = None
    short = _SHORT.unpack_from
    string_tags = STRING_TAGS
    new_attr = Attribute
    while True:
        if pos >= end:
            raise _DecodeError("no end-of-attributes tag")
        tag = buf[pos]
        if tag < 0x10:
            pos += 1
            if tag == TAG_END:
                return msg, pos
            if tag == 0:
                raise _DecodeError("reserved delimiter tag 0x00 at offset %d" % (pos - 1))
            group = tag
            attrs = []
            msg.groups.append((tag, attrs))
            attr = None
            continue
        # value-tag, name-length, name, value-length, value (RFC 8010 3.1.4)
        start = pos
        if pos + 3 > end:
            raise _DecodeError("attribute header cut at offset %d" % pos)
        nlen = short(buf, pos + 1)[0]
        p = pos + 3
        if p + nlen + 2 > end:
            raise _DecodeError("name length %d runs past the end at offset %d" % (nlen, pos))
        name_end = p + nlen
        vlen = short(buf, name_end)[0]
        voff = name_end + 2
        pos = voff + vlen
        if pos > end:
            raise _DecodeError("value length %d runs past the end at offset %d" % (vlen, name_end))
        if attrs is None:
            raise _DecodeError("attribute before any group at offset %d" % start)
        if tag in string_tags:
            if tag == TAG_MEMBERNAME:
                raise _DecodeError("memberAttrName outside a collection at offset %d" % start)
            value = buf[voff:pos].decode("utf-8", "replace")
        elif tag == TAG_BEGIN_COLLECTION:
            value, pos = _decode_collection(buf, pos, end, 1)
        elif tag == TAG_END_COLLECTION:
            raise _DecodeError("endCollection outside a collection at offset %d" % start)
        else:
            value = _decode_value(tag, buf[voff:pos], voff)
        if nlen:
            attr = new_attr(group, buf[p:name_end].decode("utf-8", "replace"), [(tag, value)])
            attrs.append(attr)
        elif attr is None:
            raise _DecodeError("additional value without an attribute at offset %d" % start)
        else:
            attr.values.append((tag, value))


def decode(data):
    """Decode one message from the start of data (bytes).  Returns
    (message, consumed, None) or (None, 0, reason); the bytes after the
    message are not looked at (they are the document, if any)."""
    # The decoder makes many small objects and no cycles: pausing the
    # cycle collector halves the time for large messages.
    collecting = gc.isenabled()
    gc.disable()
    try:
        msg, consumed = _decode(data, 0, len(data))
    except _DecodeError as e:
        return None, 0, str(e)
    finally:
        if collecting:
            gc.enable()
    return msg, consumed, None


# ------------------------------------------------------------------ encoder

def _utf8(s):
    """A text as UTF-8 bytes (bytes stay as they are)."""
    return s.encode("utf-8") if isinstance(s, str) else bytes(s)


def encode_value(tag, value):
    """The value field of one value as bytes."""
    if tag in STRING_TAGS:
        return _utf8(value)
    if tag in INTEGER_TAGS:
        return _INT.pack(value)
    if tag == TAG_BOOLEAN:
        return b"\x01" if value else b"\x00"
    if tag == TAG_RESOLUTION:
        return _RES.pack(*value)
    if tag == TAG_RANGE:
        return _RANGE.pack(*value)
    if tag in (TAG_TEXTLANG, TAG_NAMELANG):
        lang, text = _utf8(value[0]), _utf8(value[1])
        return _SHORT.pack(len(lang)) + lang + _SHORT.pack(len(text)) + text
    if value is None:
        return b""
    return bytes(value)


def _item(out, tag, name, raw):
    """Append value-tag, name and value to out; raises ValueError when too long."""
    if len(name) > MAX_SHORT or len(raw) > MAX_SHORT:
        raise ValueError("name or value longer than %d octets" % MAX_SHORT)
    out.append(_TAG_AND_LENGTH.pack(tag, len(name)) + name + _SHORT.pack(len(raw)) + raw)


def _encode_values(out, name, values):
    """Append every value (collections with their members) to out, the name on the first
    only."""
    for tag, value in values:
        if tag == TAG_BEGIN_COLLECTION:
            _item(out, tag, name, b"")
            for member in value:
                _item(out, TAG_MEMBERNAME, b"", _utf8(member.name))
                _encode_values(out, b"", member.values)
            _item(out, TAG_END_COLLECTION, b"", b"")
        else:
            _item(out, tag, name, encode_value(tag, value))
        name = b""


def encode_simple(tag, name, values):
    """An attribute of one tag and plain (non-collection) values as bytes;
    the fast path of listings.  Raises ValueError like encode_attribute."""
    out = []
    nb = name.encode("utf-8")
    for v in values:
        _item(out, tag, nb, encode_value(tag, v))
        nb = b""
    return b"".join(out)


def encode_attribute(attr):
    """One attribute with all its values as bytes (raises ValueError for a
    name or value longer than 32767 octets)."""
    out = []
    _encode_values(out, _utf8(attr.name), attr.values)
    return b"".join(out)


def encode_header(version, code, request_id):
    """The 8-octet message header."""
    return _HEADER.pack(version[0], version[1], code, request_id)


def encode(msg):
    """The whole message, document data included, as bytes; raises
    ValueError only for over-long names or values."""
    out = [encode_header(msg.version, msg.code, msg.request_id)]
    for tag, attrs in msg.groups:
        out.append(bytes((tag,)))
        for a in attrs:
            _encode_values(out, _utf8(a.name), a.values)
    out.append(bytes((TAG_END,)))
    out.append(msg.data)
    return b"".join(out)


# --------------------------------------------------------------------- JSON

OOB_TAGS = frozenset(range(0x10, 0x20))
_DATE_RE = re.compile(r"^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d)"
                      r"([+-])(\d{2}):(\d{2})$")


def date_to_text(raw):
    """RFC 2579 DateAndTime (11 octets) as ISO text such as
    "2024-03-01T12:30:05.0+01:00"."""
    year = (raw[0] << 8) | raw[1]
    direction = chr(raw[8]) if raw[8] in (0x2B, 0x2D) else "?"
    return "%04d-%02d-%02dT%02d:%02d:%02d.%d%s%02d:%02d" % (
        year, raw[2], raw[3], raw[4], raw[5], raw[6], raw[7], direction, raw[9], raw[10])


def date_from_text(text):
    """Inverse of date_to_text; None when the text is not in that form."""
    m = _DATE_RE.match(text)
    if not m:
        return None
    y, mo, d, h, mi, s, ds, sign, uh, um = m.groups()
    y = int(y)
    return bytes((y >> 8, y & 255, int(mo), int(d), int(h), int(mi), int(s), int(ds),
                  ord(sign), int(uh), int(um)))


def date_from_time(t):
    """DateAndTime octets for a UNIX time, in UTC."""
    tm = time.gmtime(t)
    return bytes((tm.tm_year >> 8, tm.tm_year & 255, tm.tm_mon, tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec, 0, ord("+"), 0, 0))


_UNITS = {3: "dpi", 4: "dpcm"}
_UNITS_BY_NAME = {"dpi": 3, "dpcm": 4}


def value_to_json(tag, value):
    """A value in the form the request log uses (see README.md)."""
    if tag in STRING_TAGS or tag in INTEGER_TAGS or tag == TAG_BOOLEAN:
        return value
    if tag in OOB_TAGS:
        j = {"oob": tag_name(tag)}
        if value:
            j["data"] = value.hex()
        return j
    if tag == TAG_RANGE:
        return [value[0], value[1]]
    if tag == TAG_RESOLUTION:
        return {"x": value[0], "y": value[1], "units": _UNITS.get(value[2], value[2])}
    if tag in (TAG_TEXTLANG, TAG_NAMELANG):
        return {"language": value[0], "text": value[1]}
    if tag == TAG_DATE:
        return date_to_text(value)
    if tag == TAG_BEGIN_COLLECTION:
        return [attribute_to_json(m) for m in value]
    return value.hex()


def attribute_to_json(attr, group_index=None):
    """An attribute as {"group", "name", "tag", "values"} ("group" only
    outside collections; "tags" too when its values have different tags)."""
    j = {}
    if attr.group is not None:
        j["group"] = group_name(attr.group)
        if group_index is not None:
            j["group_index"] = group_index
    j["name"] = attr.name
    j["tag"] = tag_name(attr.tag)
    tags = [t for t, _ in attr.values]
    if any(t != tags[0] for t in tags):
        j["tags"] = [tag_name(t) for t in tags]
    j["values"] = [value_to_json(t, v) for t, v in attr.values]
    return j


def message_to_json(msg, request=True):
    """The decoded message as the log shows it (without the document)."""
    j = {"version": "%d.%d" % msg.version}
    if request:
        j["operation"] = operation_name(msg.code)
        j["operation_id"] = msg.code
    else:
        j["status"] = status_name(msg.code)
        j["status_code"] = msg.code
    j["request_id"] = msg.request_id
    j["groups"] = [group_name(tag) for tag, _ in msg.groups]
    attrs = []
    for index, (_, group_attrs) in enumerate(msg.groups):
        for a in group_attrs:
            attrs.append(attribute_to_json(a, index))
    j["attributes"] = attrs
    j["document_length"] = len(msg.data)
    j["document_sha256"] = hashlib.sha256(msg.data).hexdigest()
    return j


def _int_value(j):
    """j when it is a 32-bit integer (not a boolean); raises ValueError."""
    if isinstance(j, bool) or not isinstance(j, int) or not -2**31 <= j < 2**31:
        raise ValueError("not a 32-bit integer: %r" % (j,))
    return j


def value_from_json(tag, j):
    """Inverse of value_to_json for one value of tag; raises ValueError."""
    if tag in STRING_TAGS:
        if not isinstance(j, str):
            raise ValueError("%s value must be a string" % tag_name(tag))
        return j
    if tag in INTEGER_TAGS:
        return _int_value(j)
    if tag == TAG_BOOLEAN:
        if not isinstance(j, bool):
            raise ValueError("boolean value must be true or false")
        return j
    if tag in OOB_TAGS:
        return bytes.fromhex(j.get("data", "")) if isinstance(j, dict) else b""
    if tag == TAG_RANGE:
        if not isinstance(j, list) or len(j) != 2:
            raise ValueError("rangeOfInteger must be [lower, upper]")
        return (_int_value(j[0]), _int_value(j[1]))
    if tag == TAG_RESOLUTION:
        if not isinstance(j, dict):
            raise ValueError("resolution must be {x, y, units}")
        units = j.get("units", "dpi")
        units = _UNITS_BY_NAME.get(units, units)
        return (_int_value(j.get("x")), _int_value(j.get("y")), _int_value(units) & 255)
    if tag in (TAG_TEXTLANG, TAG_NAMELANG):
        if not isinstance(j, dict):
            raise ValueError("%s must be {language, text}" % tag_name(tag))
        return (str(j.get("language", "")), str(j.get("text", "")))
    if tag == TAG_DATE:
        raw = date_from_text(j) if isinstance(j, str) else None
        if raw is None:
            raise ValueError("dateTime must look like 2024-03-01T12:30:05.0+00:00")
        return raw
    if tag == TAG_BEGIN_COLLECTION:
        if not isinstance(j, list):
            raise ValueError("collection must be a list of members")
        return [attribute_from_json(m, None) for m in j]
    if not isinstance(j, str):
        raise ValueError("%s value must be hex text" % tag_name(tag))
    return bytes.fromhex(j)


def parse_tag(name):
    """Value tag of a name ("keyword", "0x4b"); raises ValueError."""
    if name in TAG_BY_NAME:
        return TAG_BY_NAME[name]
    if isinstance(name, str) and name.startswith("0x"):
        return int(name, 16)
    raise ValueError("unknown value tag %r" % (name,))


def attribute_from_json(j, group):
    """An Attribute from {"name", "tag", "values"} (and optional "tags");
    raises ValueError."""
    if not isinstance(j, dict) or not isinstance(j.get("name"), str):
        raise ValueError("attribute must be an object with a name")
    values = j.get("values", [])
    if not isinstance(values, list) or not values:
        raise ValueError("attribute %s needs a list of values" % j["name"])
    tags = j.get("tags") or [j.get("tag")] * len(values)
    if len(tags) != len(values):
        raise ValueError("attribute %s: tags and values differ in number" % j["name"])
    parsed = []
    for t, v in zip(tags, values):
        tag = parse_tag(t)
        parsed.append((tag, value_from_json(tag, v)))
    return Attribute(group, j["name"], parsed)


_KEYWORD_RE = re.compile(r"^[a-z][a-z0-9._-]*$")


def guess_values(j):
    """(tag, value) pairs for a plain JSON value of a scenario: a boolean, an
    integer, a text (keyword when it looks like one), or a list of these; an
    object {"tag", "values"} gives exactly those.  Raises ValueError."""
    if isinstance(j, dict):
        return attribute_from_json(dict(j, name=j.get("name", "x")), None).values
    items = j if isinstance(j, list) else [j]
    if not items:
        raise ValueError("empty value list")
    out = []
    for v in items:
        if isinstance(v, bool):
            out.append((TAG_BOOLEAN, v))
        elif isinstance(v, int):
            out.append((TAG_INTEGER, _int_value(v)))
        elif isinstance(v, str):
            out.append((TAG_KEYWORD if _KEYWORD_RE.match(v) else TAG_TEXT, v))
        else:
            raise ValueError("cannot guess the IPP type of %r" % (v,))
    return out


# ---------------------------------------------------------------- commands

def _bench(path, iterations):
    """Time the decoder on a file and print one JSON line; returns the exit status."""
    with open(path, "rb") as f:
        data = f.read()
    msg, _, err = decode(data)
    if err:
        print("%s: %s" % (path, err), file=sys.stderr)
        return 1
    start = time.perf_counter()
    for _ in range(iterations):
        decode(data)
    seconds = time.perf_counter() - start
    rate = len(data) * iterations / seconds / 1e6 if seconds > 0 else 0.0
    print(json.dumps({"bytes": len(data), "iterations": iterations,
                      "seconds": round(seconds, 6), "mb_per_s": round(rate, 3)}))
    return 0


def _dump(path):
    """Print a file's message in the log's JSON form; returns the exit status."""
    with open(path, "rb") as f:
        data = f.read()
    msg, _, err = decode(data)
    if err:
        print("%s: %s" % (path, err), file=sys.stderr)
        return 1
    print(json.dumps(message_to_json(msg), indent=1))
    return 0


def main(argv):
    """Command line: --bench-decode FILE [--iterations N] or --dump FILE."""
    import argparse
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--bench-decode", metavar="FILE")
    p.add_argument("--iterations", type=int, default=10)
    p.add_argument("--dump", metavar="FILE")
    args = p.parse_args(argv)
    if args.bench_decode:
        return _bench(args.bench_decode, max(1, args.iterations))
    if args.dump:
        return _dump(args.dump)
    p.print_usage(sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
