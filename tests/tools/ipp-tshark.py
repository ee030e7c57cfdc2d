#!/usr/bin/env python3
"""Decode an IPP message with Wireshark's dissector and print it as JSON.

Usage: ipp-tshark.py [--response] FILE

FILE holds one encoded IPP message.  It is wrapped in an HTTP POST (or, with
--response, an HTTP 200 answer) on TCP port 631, written as a capture with
text2pcap and dissected with tshark; the dissection (PDML) is turned into

  {"version": "0101", "code": "000b", "request_id": "00000001",
   "groups": [{"tag": 1, "attrs": [{"name": "...", "values": [V, ...]}]}]}

where each value V is {"tag": N, "hex": "raw value octets"}, or for a
collection {"tag": 52, "members": [{"name": ..., "values": [...]}]}.
Out-of-band values carry "hex": "" (the dissector shows only their tag).
Exit status 2 when the tools are missing, 1 when the dissection fails.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

# Value tags of the dissector's field names that always mean one tag.
FIELD_TAGS = {
    "ipp.integer_value": 0x21,
    "ipp.boolean_value": 0x22,
    "ipp.enum_value": 0x23,
    "ipp.datetime_value": 0x31,
    "ipp.resolution_value": 0x32,
    "ipp.rangeofinteger_value": 0x33,
    "ipp.textwithlanguage_value": 0x35,
    "ipp.namewithlanguage_value": 0x36,
}

# Names the dissector puts before " value:" for string-like values.
SHOWN_TAGS = {
    "octetString": 0x30,
    "textWithoutLanguage": 0x41,
    "nameWithoutLanguage": 0x42,
    "keyword": 0x44,
    "uri": 0x45,
    "uriScheme": 0x46,
    "charset": 0x47,
    "naturalLanguage": 0x48,
    "mimeMediaType": 0x49,
}

TIMEOUT = 60


def wrap_http(body, response):
    """The message inside one HTTP exchange."""
    if response:
        head = b"HTTP/1.1 200 OK\r\n"
    else:
        head = b"POST /ipp/print HTTP/1.1\r\nHost: localhost:631\r\n"
    head += b"Content-Type: application/ipp\r\nContent-Length: %d\r\n\r\n" % len(body)
    return head + body


def hexdump(data):
    """text2pcap's input format: offset, then up to 16 octets."""
    lines = []
    for i in range(0, len(data), 16):
        chunk = data[i:i + 16]
        lines.append("%06x %s" % (i, " ".join("%02x" % c for c in chunk)))
    return "\n".join(lines) + "\n"


def dissect(data, response, workdir):
    """PDML of the message's packet."""
    text = os.path.join(workdir, "message.txt")
    pcap = os.path.join(workdir, "message.pcap")
    with open(text, "w") as f:
        f.write(hexdump(wrap_http(data, response)))
    ports = "631,40000" if response else "40000,631"
    subprocess.run(["text2pcap", "-q", "-T", ports, text, pcap], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
    out = subprocess.run(["tshark", "-n", "-r", pcap, "-T", "pdml"], check=True,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
    return out.stdout


def tag_of_shown(showname):
    """Tag from "keyword value: ..." or "unknown-4b value: ..."."""
    kind = showname.split(" value", 1)[0]
    if kind.startswith("unknown-"):
        return int(kind[len("unknown-"):], 16)
    return SHOWN_TAGS.get(kind)


def read_value(field, attr_show):
    """One value field as {"tag", "hex"}, or None when it is not a value."""
    name = field.get("name")
    showname = field.get("showname", "")
    if name.startswith("ipp.") and showname.startswith("unknown-"):
        # A tag the dissector has no name for, shown as "unknown-24 value: ...".
        return {"tag": tag_of_shown(showname), "hex": field.get("value", "")}
    if name in FIELD_TAGS:
        return {"tag": FIELD_TAGS[name], "hex": field.get("value", "")}
    if name in ("ipp.charstring_value", "ipp.octetstring_value"):
        return {"tag": tag_of_shown(showname), "hex": field.get("value", "")}
    if name == "ipp.outofband_value":
        return {"tag": int(field.get("show"), 16), "hex": ""}
    if name == "ipp.unknown_value":
        # The attribute line reads "name (unknown-7f)".
        kind = attr_show.rsplit("(", 1)[-1].rstrip(")")
        return {"tag": int(kind.split("-")[-1], 16), "hex": field.get("value", "")}
    if name == "" and field.get("show", "").startswith("collection"):
        return read_collection(field)
    return None


def read_collection(field):
    """A collection field: memberAttrName fields, each followed by its values."""
    members = []
    for child in field.findall("field"):
        if child.get("name") == "ipp.memberattrname":
            members.append({"name": child.get("show"), "values": []})
            continue
        value = read_value(child, "")
        if value is not None and members:
            members[-1]["values"].append(value)
    return {"tag": 0x34, "members": members}


def read_attribute(field):
    show = field.get("show", "")
    attr = {"name": show.split(" (", 1)[0], "values": []}
    for child in field.findall("field"):
        if child.get("name") == "ipp.name":
            attr["name"] = child.get("show")
            continue
        value = read_value(child, show)
        if value is not None:
            attr["values"].append(value)
    return attr


def convert(pdml):
    root = ET.fromstring(pdml)
    proto = root.find(".//proto[@name='ipp']")
    if proto is None:
        raise ValueError("tshark found no IPP message")
    msg = {"groups": []}
    for field in proto.findall("field"):
        name = field.get("name")
        if name == "ipp.version":
            msg["version"] = field.get("value")
        elif name in ("ipp.operation_id", "ipp.status_code"):
            msg["code"] = field.get("value")
        elif name == "ipp.request_id":
            msg["request_id"] = field.get("value")
        elif name == "" and field.get("value"):
            tag = int(field.get("value")[:2], 16)
            if tag == 0x03:
                continue
            group = {"tag": tag, "attrs": []}
            for attr in field.findall("field"):
                group["attrs"].append(read_attribute(attr))
            msg["groups"].append(group)
    return msg


def main(argv):
    import argparse
    import json
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--response", action="store_true")
    p.add_argument("file")
    args = p.parse_args(argv)
    if not shutil.which("tshark") or not shutil.which("text2pcap"):
        print("tshark and text2pcap are needed (apt-get install tshark)", file=sys.stderr)
        return 2
    with open(args.file, "rb") as f:
        data = f.read()
    with tempfile.TemporaryDirectory(prefix="ipp-tshark") as workdir:
        try:
            msg = convert(dissect(data, args.response, workdir))
        except (subprocess.SubprocessError, ET.ParseError, ValueError) as e:
            print("dissection failed: %s" % e, file=sys.stderr)
            return 1
    print(json.dumps(msg, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
