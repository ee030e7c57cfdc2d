#!/usr/bin/env python3
"""Compare the requests two builds sent in the end-to-end tests.

Run the end-to-end tests of each build with CALVERO_E2E_LOGS set to a
folder of its own (e2elib keeps every test's request log there), then

    python3 tests/e2e/compare_logs.py BEFORE AFTER

Each test's requests are compared in order: method, path, HTTP version,
headers, body length, and the whole decoded IPP message (version,
operation, request id, groups, every attribute with its tag and values,
the document's length and digest), which is the request byte for byte.
What differs from run to run is left out: the time, the sequence number,
the client's port, Digest nonces, the answers' lengths, and the server's
port wherever it stands (it is chosen afresh for every run).  Exit status 0
when every test sent the same requests, 1 otherwise.
"""

import difflib
import json
import os
import re
import sys

VOLATILE = ("time", "seq", "client", "auth_nonce", "challenge_nonce", "response_length")


def server_port(entries):
    for e in entries:
        host = (e.get("headers") or {}).get("host", "")
        m = re.search(r":(\d+)$", host)
        if m:
            return m.group(1)
    return None


def normalise(value, port):
    if isinstance(value, dict):
        return {k: normalise(v, port) for k, v in value.items()}
    if isinstance(value, list):
        return [normalise(v, port) for v in value]
    if isinstance(value, str) and port:
        return re.sub(r":%s(?!\d)" % port, ":PORT", value)
    return value


def requests(path):
    with open(path) as f:
        entries = [json.loads(line) for line in f if line.strip()]
    port = server_port(entries)
    out = []
    for e in entries:
        e = {k: v for k, v in e.items() if k not in VOLATILE}
        out.append(json.dumps(normalise(e, port), sort_keys=True))
    return out


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    before, after = sys.argv[1], sys.argv[2]
    names = sorted(set(os.listdir(before)) | set(os.listdir(after)))
    failed = 0
    for name in names:
        a, b = os.path.join(before, name), os.path.join(after, name)
        if not (os.path.exists(a) and os.path.exists(b)):
            print("%-90s only in %s" % (name, before if os.path.exists(a) else after))
            failed += 1
            continue
        ra, rb = requests(a), requests(b)
        if ra == rb:
            print("%-90s same (%d requests)" % (name, len(ra)))
            continue
        failed += 1
        print("%-90s DIFFERENT (%d before, %d after)" % (name, len(ra), len(rb)))
        for line in difflib.unified_diff(ra, rb, "before", "after", lineterm="", n=0):
            print("    " + line[:400])
    print("%d of %d tests differ" % (failed, len(names)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
