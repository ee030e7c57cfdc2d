"""The server's IPP codec against hand-assembled RFC 8010 bytes."""

import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import ippcodec as ipp  # noqa: E402


def item(tag, name, value):
    """value-tag, name-length, name, value-length, value."""
    name = name.encode()
    return (bytes([tag]) + struct.pack(">H", len(name)) + name
            + struct.pack(">H", len(value)) + value)


def message(*parts, code=0x000B, request_id=7, version=(1, 1)):
    """A whole message: header, the given parts and the end tag."""
    return bytes(version) + struct.pack(">Hi", code, request_id) + b"".join(parts) + b"\x03"


OP_HEAD = (b"\x01" + item(0x47, "attributes-charset", b"utf-8")
           + item(0x48, "attributes-natural-language", b"en"))

# value tag, value octets, logged tag name, logged value
VALUES = [
    (0x21, b"\x00\x00\x00\x2a", "integer", 42),
    (0x21, b"\xff\xff\xff\xfe", "integer", -2),
    (0x22, b"\x01", "boolean", True),
    (0x22, b"\x00", "boolean", False),
    (0x23, b"\x00\x00\x00\x05", "enum", 5),
    (0x30, b"\x00\xffab", "octetString", "00ff6162"),
    (0x31, bytes([0x07, 0xE8, 3, 1, 12, 30, 5, 7, ord("+"), 1, 0]), "dateTime",
     "2024-03-01T12:30:05.7+01:00"),
    (0x32, struct.pack(">iiB", 600, 1200, 3), "resolution", {"x": 600, "y": 1200, "units": "dpi"}),
    (0x32, struct.pack(">iiB", 300, 300, 4), "resolution", {"x": 300, "y": 300, "units": "dpcm"}),
    (0x33, struct.pack(">ii", 1, 100), "rangeOfInteger", [1, 100]),
    (0x35, b"\x00\x02de\x00\x07Gr\xc3\xbc\xc3\x9fe", "textWithLanguage",
     {"language": "de", "text": "Grüße"}),
    (0x36, b"\x00\x02fr\x00\x04Jean", "nameWithLanguage", {"language": "fr", "text": "Jean"}),
    (0x41, b"Room 101", "text", "Room 101"),
    (0x42, b"LaserJet", "name", "LaserJet"),
    (0x44, b"one-sided", "keyword", "one-sided"),
    (0x45, b"ipp://h/printers/a", "uri", "ipp://h/printers/a"),
    (0x46, b"ipp", "uriScheme", "ipp"),
    (0x47, b"utf-8", "charset", "utf-8"),
    (0x48, b"fr-ca", "naturalLanguage", "fr-ca"),
    (0x49, b"image/png", "mimeMediaType", "image/png"),
    (0x44, b"bad\xffutf8", "keyword", "bad\ufffdutf8"),
    (0x10, b"", "unsupported", {"oob": "unsupported"}),
    (0x12, b"", "unknown", {"oob": "unknown"}),
    (0x13, b"", "no-value", {"oob": "no-value"}),
    (0x16, b"", "delete-attribute", {"oob": "delete-attribute"}),
    (0x13, b"\x01", "no-value", {"oob": "no-value", "data": "01"}),
    (0x5F, b"\x01\x02", "0x5f", "0102"),
    (0x7F, b"\x00\x00\x01\x00xy", "extension", "000001007879"),
]

# media-col = { media-size = { x-dimension 21000, y-dimension 29700 },
#               media-type "stationery" }, then a second collection value
COLLECTION = (
    item(0x34, "media-col", b"")
    + item(0x4A, "", b"media-size") + item(0x34, "", b"")
    + item(0x4A, "", b"x-dimension") + item(0x21, "", struct.pack(">i", 21000))
    + item(0x4A, "", b"y-dimension") + item(0x21, "", struct.pack(">i", 29700))
    + item(0x37, "", b"")
    + item(0x4A, "", b"media-type") + item(0x44, "", b"stationery")
    + item(0x37, "", b"")
    + item(0x34, "", b"")
    + item(0x4A, "", b"media-type") + item(0x44, "", b"labels") + item(0x44, "", b"envelope")
    + item(0x37, "", b""))


def logged(data):
    """The log's JSON form of a message that must decode."""
    msg, _, err = ipp.decode(data)
    assert err is None, err
    return ipp.message_to_json(msg)


class DecodeTest(unittest.TestCase):

    def test_every_value_kind(self):
        for tag, raw, name, value in VALUES:
            with self.subTest(tag=hex(tag), raw=raw):
                j = logged(message(OP_HEAD, b"\x04", item(tag, "x", raw)))
                a = j["attributes"][-1]
                self.assertEqual((a["group"], a["name"], a["tag"]), ("printer", "x", name))
                self.assertEqual(a["values"], [value])

    def test_header_groups_and_values(self):
        data = message(
            OP_HEAD,
            b"\x04", item(0x42, "printer-name", b"a"),
            b"\x04", item(0x42, "printer-name", b"b"),
            item(0x44, "job-sheets-default", b"none") + item(0x42, "", b"secret"),
            b"\x02", item(0x21, "job-id", b"\x00\x00\x00\x01"),
            code=0x4002, request_id=0x01020304, version=(2, 0))
        j = logged(data)
        self.assertEqual((j["version"], j["operation"], j["operation_id"], j["request_id"]),
                         ("2.0", "VORN-Get-Printers", 0x4002, 0x01020304))
        self.assertEqual(j["groups"], ["operation", "printer", "printer", "job"])
        names = [(a["group_index"], a["name"]) for a in j["attributes"]]
        self.assertEqual(names, [(0, "attributes-charset"), (0, "attributes-natural-language"),
                                 (1, "printer-name"), (2, "printer-name"),
                                 (2, "job-sheets-default"), (3, "job-id")])
        sheets = j["attributes"][4]
        self.assertEqual((sheets["tag"], sheets["tags"], sheets["values"]),
                         ("keyword", ["keyword", "name"], ["none", "secret"]))

    def test_nested_collections_round_trip(self):
        data = message(OP_HEAD, b"\x02", COLLECTION)
        msg, consumed, err = ipp.decode(data)
        self.assertIsNone(err)
        self.assertEqual(consumed, len(data))
        self.assertEqual(ipp.encode(msg), data)
        a = ipp.message_to_json(msg)["attributes"][-1]
        self.assertEqual(a["tag"], "collection")
        self.assertEqual(a["values"], [
            [{"name": "media-size", "tag": "collection", "values": [[
                {"name": "x-dimension", "tag": "integer", "values": [21000]},
                {"name": "y-dimension", "tag": "integer", "values": [29700]}]]},
             {"name": "media-type", "tag": "keyword", "values": ["stationery"]}],
            [{"name": "media-type", "tag": "keyword", "values": ["labels", "envelope"]}]])

    def test_document_follows_the_message(self):
        data = message(OP_HEAD) + b"%!PS\n"
        msg, consumed, err = ipp.decode(data)
        self.assertIsNone(err)
        self.assertEqual(data[consumed:], b"%!PS\n")
        self.assertEqual(ipp.message_to_json(msg)["attributes"][0]["values"], ["utf-8"])

    def test_malformed_messages(self):
        begin = item(0x34, "c", b"")
        member = item(0x4A, "", b"m")
        one = item(0x21, "", b"\0\0\0\1")
        end = item(0x37, "", b"")
        cases = {
            "value length 9 runs past": message(OP_HEAD)[:-1] + b"\x41\x00\x01x\x00\x09abc",
            "name length 256 runs past": message(OP_HEAD)[:-1] + b"\x41\x01\x00xyz",
            "integer value of 3 octets": message(OP_HEAD, item(0x21, "n", b"\x00\x00\x01")),
            "bad boolean": message(OP_HEAD, item(0x22, "b", b"\x02")),
            "dateTime value of 10": message(OP_HEAD, item(0x31, "d", b"\x00" * 10)),
            "rangeOfInteger value of 7": message(OP_HEAD, item(0x33, "r", b"\x00" * 7)),
            "language length runs past": message(OP_HEAD, item(0x35, "t", b"\0\x09de\0\0")),
            "text length does not match": message(OP_HEAD, item(0x35, "t", b"\0\x02de\0\x09ab")),
            "before any group": message(item(0x41, "t", b"x")),
            "additional value without": message(b"\x01", item(0x41, "", b"x")),
            "endCollection outside": message(OP_HEAD, end),
            "memberAttrName outside": message(OP_HEAD, member),
            "collection not ended": message(OP_HEAD, begin, member, one)[:-1],
            "member without a value": message(OP_HEAD, begin, member, end),
            "before any member name": message(OP_HEAD, begin, one, end),
            "named attribute inside": message(OP_HEAD, begin, item(0x4A, "x", b"m")),
            "nested too deeply": message(OP_HEAD, begin + (member + item(0x34, "", b"")) * 40),
            "reserved delimiter": message(b"\x00"),
            "no end-of-attributes": message(OP_HEAD)[:-1],
            "shorter than": b"\x01\x01\x00",
        }
        for reason, data in cases.items():
            with self.subTest(reason):
                msg, consumed, err = ipp.decode(data)
                self.assertIsNone(msg)
                self.assertIn(reason, err)

    def test_every_cut_is_an_error(self):
        data = message(OP_HEAD, b"\x04", item(0x35, "t", b"\x00\x02de\x00\x01x"), COLLECTION)
        for n in range(len(data)):
            msg, _, err = ipp.decode(data[:n])
            self.assertIsNone(msg, "cut at %d decoded" % n)
            self.assertTrue(err)


class EncodeTest(unittest.TestCase):

    def test_logged_form_encodes_back(self):
        parts = [OP_HEAD, b"\x04"] + [item(tag, "a%d" % i, raw)
                                      for i, (tag, raw, _, _) in enumerate(VALUES)
                                      if not raw.startswith(b"bad")] + [COLLECTION]
        data = message(*parts)
        j = logged(data)
        rebuilt = ipp.Message(0x000B, 7)
        for a in j["attributes"]:
            if a["group_index"] >= len(rebuilt.groups):
                rebuilt.add_group(ipp.GROUP_TAGS[a["group"]])
            rebuilt.groups[-1][1].append(ipp.attribute_from_json(a, ipp.GROUP_TAGS[a["group"]]))
        self.assertEqual(ipp.encode(rebuilt), data)

    def test_fast_and_general_encoders_agree(self):
        for tag, values in ((0x44, ["a", "bc"]), (0x21, [1, -5]), (0x33, [(1, 2)]),
                            (0x36, [("en", "x")])):
            a = ipp.Attribute(4, "n", [(tag, v) for v in values])
            self.assertEqual(ipp.encode_simple(tag, "n", values), ipp.encode_attribute(a))

    def test_over_long_value_is_refused(self):
        with self.assertRaises(ValueError):
            ipp.encode_simple(0x41, "t", ["x" * 40000])

    def test_scenario_values_are_guessed(self):
        self.assertEqual(ipp.guess_values(["one-sided", "Two words", 3, True]),
                         [(0x44, "one-sided"), (0x41, "Two words"), (0x21, 3), (0x22, True)])
        self.assertEqual(ipp.guess_values({"tag": "rangeOfInteger", "values": [[1, 9]]}),
                         [(0x33, (1, 9))])
        for bad in ([], [None], {"tag": "bogus", "values": [1]}, 2 ** 40):
            with self.assertRaises(ValueError):
                ipp.guess_values(bad)


class BenchCommandTest(unittest.TestCase):

    def test_bench_decode_prints_one_json_line(self):
        with tempfile.NamedTemporaryFile(suffix=".ipp") as f:
            f.write(message(OP_HEAD, b"\x02", COLLECTION))
            f.flush()
            out = subprocess.run([sys.executable, os.path.join(HERE, "ippcodec.py"),
                                  "--bench-decode", f.name, "--iterations", "5"],
                                 capture_output=True, text=True, timeout=60, check=True).stdout
        result = json.loads(out)
        self.assertEqual(set(result), {"bytes", "iterations", "seconds", "mb_per_s"})
        self.assertEqual(result["iterations"], 5)
        self.assertEqual(result["bytes"], len(message(OP_HEAD, b"\x02", COLLECTION)))

    def test_bench_decode_refuses_a_broken_file(self):
        with tempfile.NamedTemporaryFile(suffix=".ipp") as f:
            f.write(b"\x01\x01\x00")
            f.flush()
            r = subprocess.run([sys.executable, os.path.join(HERE, "ippcodec.py"),
                                "--bench-decode", f.name], capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"shorter", r.stderr)


if __name__ == "__main__":
    unittest.main()
