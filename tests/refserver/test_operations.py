"""IPP operations of the reference server: their answers, their effect on
the state and what the request log keeps."""

import calendar
import gzip
import hashlib
import json
import os
import re
import socket
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import ippcodec as ipp  # noqa: E402
import refclient as rc  # noqa: E402

URI, NAME, TEXT, KEYWORD = ipp.TAG_URI, ipp.TAG_NAME, ipp.TAG_TEXT, ipp.TAG_KEYWORD
BOOL, ENUM, INT, MIME = ipp.TAG_BOOLEAN, ipp.TAG_ENUM, ipp.TAG_INTEGER, ipp.TAG_MIMETYPE
PRINTER, JOB = ipp.TAG_PRINTER, ipp.TAG_JOB
PRINTERS = ["ColorJet", "Draft", "LaserJet", "Payroll", "Photo", "Plotter", "Remote"]
PPD_DIR = os.path.join(HERE, "..", "data", "ppd")


def printer_uri(name, kind="printers"):
    """A printer-uri attribute for a printer or class."""
    return (URI, "printer-uri", "ipp://localhost/%s/%s" % (kind, name))


def job_uri(job):
    """A job-uri attribute."""
    return (URI, "job-uri", "ipp://localhost/jobs/%s" % job)


def user(name):
    """A requesting-user-name attribute."""
    return (NAME, "requesting-user-name", name)


def names(msg, attr="printer-name", tag=PRINTER):
    """One attribute's first value from every group of a tag."""
    return [g[attr][0] for g in rc.groups_of(msg, tag) if attr in g]


def job_attrs(msg, job_id):
    """The Attribute objects of one job group of an answer, by name."""
    for tag, attrs in msg.groups:
        if tag == JOB and any(a.name == "job-id" and a.first() == job_id for a in attrs):
            return {a.name: a for a in attrs}
    return {}


def date_seconds(raw):
    """The UNIX time of RFC 2579 DateAndTime octets."""
    return calendar.timegm((raw[0] << 8 | raw[1], raw[2], raw[3], raw[4], raw[5], raw[6])) - \
        (1 if raw[8] == ord("+") else -1) * (raw[9] * 3600 + raw[10] * 60)


class QueryTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.server = rc.Server("basic")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def ipp(self, op, *attrs, **kw):
        """Send an operation with operation attributes; the decoded answer."""
        return self.server.ipp(op, list(attrs), **kw)

    def test_printer_and_class_listings(self):
        self.assertEqual(names(self.ipp(0x4002)), PRINTERS)
        classes = rc.groups_of(self.ipp(0x4005), PRINTER)
        self.assertEqual([(c["printer-name"][0], c["member-names"]) for c in classes],
                         [("Colour", ["ColorJet", "Photo", "Remote"]),
                          ("Office", ["LaserJet", "ColorJet"])])
        self.assertEqual([c["printer-type"][0] & 1 for c in classes], [1, 1])
        wanted = ["printer-type", "printer-name", "printer-uri-supported"]
        groups = rc.groups_of(self.ipp(0x4002, (NAME, "requested-attributes", wanted)), PRINTER)
        self.assertEqual(list(groups[0]), ["printer-uri-supported", "printer-name", "printer-type"])
        everything = rc.groups_of(self.ipp(0x4002, (KEYWORD, "requested-attributes", "all")),
                                  PRINTER)
        self.assertIn("device-uri", everything[0])

    def test_printer_type_filter(self):
        cases = [(0, 0, PRINTERS), (2, 2, ["Remote"]),
                 (0, 2, [n for n in PRINTERS if n != "Remote"]),
                 (8, 8, ["ColorJet", "Photo", "Plotter", "Remote"]), (8 | 2, 8 | 2, ["Remote"])]
        for wanted, mask, expected in cases:
            with self.subTest(wanted=wanted, mask=mask):
                msg = self.ipp(0x4002, (ENUM, "printer-type", wanted),
                               (ENUM, "printer-type-mask", mask))
                self.assertEqual(names(msg), expected)

    def test_default_and_printer_attributes(self):
        self.assertEqual(names(self.ipp(0x4001)), ["LaserJet"])
        laser = rc.groups_of(self.ipp(0x000B, printer_uri("LaserJet"), path="/printers/LaserJet"),
                             PRINTER)[0]
        self.assertEqual(laser["device-uri"], ["socket://laserjet.office.example:9100"])
        self.assertEqual(laser["job-sheets-default"], ["none", "none"])
        self.assertEqual(laser["copies-supported"], [(1, 100)])
        self.assertEqual(laser["printer-state-reasons"], ["none"])
        photo = rc.groups_of(self.ipp(0x000B, printer_uri("Photo")), PRINTER)[0]
        self.assertEqual((photo["printer-state"], photo["printer-state-message"]),
                         ([5], ["Out of paper in the rear tray"]))
        payroll = rc.groups_of(self.ipp(0x000B, printer_uri("Payroll")), PRINTER)[0]
        self.assertEqual(payroll["requesting-user-name-allowed"], ["alice"])
        office = rc.groups_of(self.ipp(0x000B, printer_uri("Office", "classes")), PRINTER)[0]
        self.assertEqual(office["member-uris"][0], "ipp://127.0.0.1:%d/printers/LaserJet"
                         % self.server.port)
        self.assertEqual(self.ipp(0x000B, printer_uri("Nowhere")).code, 0x0406)
        self.assertEqual(self.ipp(0x000B).code, 0x0400)

    def test_devices_and_drivers(self):
        devices = rc.groups_of(self.ipp(0x400B, printer_uri("")), PRINTER)
        self.assertEqual(len(devices), 12)
        self.assertEqual(devices[0], {"device-class": ["serial"], "device-info": ["Serial Port #1"],
                                      "device-make-and-model": ["Unknown"],
                                      "device-uri": ["serial:/dev/ttyS0?baud=115200"]})
        self.assertEqual({d["device-class"][0] for d in devices},
                         {"serial", "direct", "network", "file"})
        drivers = rc.groups_of(self.ipp(0x400C), PRINTER)
        self.assertEqual(len(drivers), 21)
        xerox = [(d["ppd-make-and-model"][0], d["ppd-natural-language"][0]) for d in drivers
                 if d["ppd-name"][0].startswith("xerox/") and "/" in d["ppd-name"][0][6:]]
        self.assertEqual(xerox, [("Xerox Phaser 6250 PS", "de"), ("Xerox Phaser 6250 PS", "fr")])
        self.assertEqual(len(rc.groups_of(self.ipp(0x400C, (INT, "limit", 3)), PRINTER)), 3)
        hp = self.ipp(0x400C, (TEXT, "ppd-make", "hp"), (KEYWORD, "requested-attributes",
                                                         ["ppd-name"]))
        self.assertEqual(names(hp, "ppd-name"), ["hp/deskjet970.ppd", "hp/designjet750.ppd",
                                                 "hp/laserjet4.ppd", "hp/laserjet4000.ppd",
                                                 "hp/color-laserjet-4600.ppd"])
        self.assertEqual(list(rc.groups_of(hp, PRINTER)[0]), ["ppd-name"])

    def test_job_listings(self):
        everyone = (URI, "job-uri", "ipp://localhost/jobs/")
        completed = (KEYWORD, "which-jobs", "completed")
        mine = (BOOL, "my-jobs", True)
        active = [2, 3, 4, 5, 6, 7, 9, 10, 11, 13]
        # finished jobs come newest first by completion time
        finished = [16, 12, 15, 8, 14, 1, 17]
        cases = [
            ([everyone], active),
            ([everyone, (KEYWORD, "which-jobs", "not-completed")], active),
            ([everyone, (KEYWORD, "which-jobs", "all")], list(range(1, 18))),
            ([everyone, completed], finished),
            ([everyone, completed, (INT, "limit", 2)], [16, 12]),
            ([everyone, completed, user("alice"), mine], [1, 17]),
            ([everyone, completed, user("alice"), (BOOL, "my-jobs", False)], finished),
            ([printer_uri("LaserJet"), completed], [14, 1]),
            ([printer_uri("Office", "classes"), completed], []),
            ([everyone, (KEYWORD, "which-jobs", "all"), user("bob"), mine], [2, 7, 13, 14]),
            ([printer_uri("LaserJet")], [2, 3]),
            ([printer_uri("Office", "classes")], [11]),
            ([(URI, "printer-uri", "ipp://localhost/")], active),
            ([job_uri(4)], [4]),
            ([job_uri(1)], []),
            ([job_uri(1), completed], [1]),
            ([everyone, user("alice"), mine], [4, 10]),
            ([everyone, (INT, "limit", 2)], [2, 3]),
        ]
        for attrs, expected in cases:
            with self.subTest(attrs=attrs):
                msg = self.ipp(0x000A, *attrs)
                self.assertEqual(msg.code, 0)
                self.assertEqual(names(msg, "job-id", JOB), expected)
        refusals = [([printer_uri("Missing")], 0x0406), ([job_uri(99)], 0x0406),
                    ([everyone, (KEYWORD, "which-jobs", "bogus")], 0x040B),
                    ([everyone, (BOOL, "my-jobs", True)], 0x0400), ([], 0x0400),
                    ([(KEYWORD, "job-uri", "ipp://localhost/jobs/")], 0x0400)]
        for attrs, status in refusals:
            with self.subTest(attrs=attrs):
                self.assertEqual(self.ipp(0x000A, *attrs).code, status)

    def test_job_attributes(self):
        everyone = (URI, "job-uri", "ipp://localhost/jobs/")
        wanted = ["job-id", "job-name", "document-format"]
        msg = self.ipp(0x000A, everyone, (NAME, "requested-attributes", wanted))
        self.assertEqual(rc.groups_of(msg, JOB)[0],
                         {"job-id": [2], "job-name": ["memo.txt"],
                          "document-format": ["text/plain"]})
        job3 = [g for g in rc.groups_of(self.ipp(0x000A, everyone), JOB) if g["job-id"] == [3]][0]
        self.assertEqual((job3["sides"], job3["number-up"], job3["job-sheets"]),
                         (["two-sided-short-edge"], [2], ["standard", "none"]))
        self.assertEqual(job3["job-printer-uri"], ["ipp://127.0.0.1:%d/printers/LaserJet"
                                                   % self.server.port])
        self.assertEqual(job3["job-state-reasons"], ["job-printing"])
        pending = [attrs for tag, attrs in self.ipp(0x000A, job_uri(2)).groups if tag == JOB][0]
        processing = [a for a in pending if a.name == "time-at-processing"][0]
        self.assertEqual(processing.tag, ipp.TAG_NOVALUE)
        one = rc.groups_of(self.ipp(0x0009, job_uri(11)), JOB)[0]
        self.assertEqual(one["job-printer-uri"][0].rsplit("/", 2)[1:], ["classes", "Office"])

    def test_job_times_follow_the_printer_clock(self):
        everyone = (URI, "job-uri", "ipp://localhost/jobs/")
        before = time.time()
        msg = self.ipp(0x000A, everyone, (KEYWORD, "which-jobs", "all"))
        after = time.time()
        jobs = {g["job-id"][0]: g for g in rc.groups_of(msg, JOB)}
        up = jobs[1]["job-printer-up-time"][0]
        self.assertEqual({g["job-printer-up-time"][0] for g in jobs.values()}, {up})
        printer = rc.groups_of(self.ipp(0x000B, printer_uri("LaserJet")), PRINTER)[0]
        self.assertLessEqual(up, printer["printer-up-time"][0])
        self.assertGreaterEqual(up, 1)
        self.assertLessEqual(abs(date_seconds(printer["printer-current-time"][0]) - after), 2)
        # the scenario's *_ago seconds, on both clocks (a second of slack
        # for the moment the scenario was loaded)
        cases = [(1, "creation", 90000), (1, "processing", 89990), (1, "completed", 89700),
                 (3, "creation", 600), (3, "processing", 120), (14, "completed", 10700),
                 (12, "completed", 3900)]
        for job, event, ago in cases:
            with self.subTest(job=job, event=event):
                g = jobs[job]
                self.assertLessEqual(abs(up - g["time-at-" + event][0] - ago), 2)
                when = date_seconds(g["date-time-at-" + event][0])
                self.assertTrue(before - ago - 2 <= when <= after - ago + 1, (when, before))
        pending, cancelled = job_attrs(msg, 2), job_attrs(msg, 12)
        for name in ("time-at-processing", "date-time-at-processing", "time-at-completed",
                     "date-time-at-completed"):
            self.assertEqual(pending[name].tag, ipp.TAG_NOVALUE, name)
        self.assertEqual(pending["date-time-at-creation"].tag, ipp.TAG_DATE)
        self.assertEqual(cancelled["time-at-processing"].tag, ipp.TAG_NOVALUE,
                         "cancelled while pending")
        only = self.ipp(0x000A, job_uri(2), (KEYWORD, "requested-attributes",
                                             ["job-printer-up-time"]))
        self.assertEqual(list(rc.groups_of(only, JOB)[0]), ["job-printer-up-time"])

    def test_job_pages(self):
        # impressions count one copy, sheets every copy (RFC 8011 5.3.17);
        # the completed counts what has been made
        everyone = (URI, "job-uri", "ipp://localhost/jobs/")
        names4 = ("job-impressions", "job-media-sheets", "job-impressions-completed",
                  "job-media-sheets-completed")
        cases = [
            (1, (24, 24, 48, 24)),   # 24 pages, 2 copies, two-sided
            (3, (20, 10, 8, 4)),     # 40 pages 2-up two-sided, 8 impressions made
            (2, (1, 1, 0, 0)),       # pending
            (8, (3, 3, 1, 1)),       # aborted after one page
            (5, (None, None, 0, 0)),  # pages unknown, pending
            (12, (None, None, 0, 0)),  # cancelled, pages unknown
            (14, (6, 6, 6, 6)),
        ]
        jobs = {g["job-id"][0]: g for g in rc.groups_of(
            self.ipp(0x000A, everyone, (KEYWORD, "which-jobs", "all")), JOB)}
        for job, expected in cases:
            with self.subTest(job=job):
                self.assertEqual(tuple(jobs[job].get(n, [None])[0] for n in names4), expected)

    def test_request_checks(self):
        good = [(ipp.TAG_CHARSET, "attributes-charset", "utf-8"),
                (ipp.TAG_LANGUAGE, "attributes-natural-language", "de")]
        cases = [
            (rc.request(0x4001, version=(1, 0)), 0x0503),
            (rc.request(0x4001, version=(2, 0)), 0x0503),
            (rc.request(0x4001, request_id=0), 0x0400),
            (rc.request(0x0050), 0x0501),
            (rc.request(0x4003, [printer_uri("X")]), 0x0401),
            (self.raw(0x4001, good[::-1]), 0x0400),
            (self.raw(0x4001, good[:1]), 0x0400),
            (self.raw(0x4001, [(ipp.TAG_CHARSET, "attributes-charset", "iso-8859-1"), good[1]]),
             0x040D),
            (self.raw(0x4001, [(ipp.TAG_KEYWORD, "attributes-charset", "utf-8"), good[1]]), 0x0400),
        ]
        for body, status in cases:
            with self.subTest(status=hex(status), body=body[:12]):
                code, _, reply = self.server.post(body)
                msg, _, err = ipp.decode(reply)
                self.assertEqual((msg.code, msg.version), (status, (1, 1)))
                self.assertEqual(msg.request_id, max(1, int.from_bytes(body[4:8], "big")))
                self.assertEqual([a.name for a in msg.groups[0][1]][:3],
                                 ["attributes-charset", "attributes-natural-language",
                                  "status-message"])
                entry = self.server.log()[-1]
                self.assertEqual(entry["ipp"]["status_code"], status)
        self.assertEqual(self.server.log()[-9]["ipp"]["version"], "1.0")
        lang = ipp.decode(self.server.post(self.raw(0x4001, good))[2])[0]
        self.assertEqual(lang.find("attributes-natural-language").first(), "de")

    @staticmethod
    def raw(op, op_attrs):
        """An encoded request with exactly the given operation attributes."""
        msg = ipp.Message(op, 1)
        msg.add_group(1).extend(rc.attr(1, t, n, v) for t, n, v in op_attrs)
        return ipp.encode(msg)

    def test_log_keeps_the_whole_request(self):
        self.server.control({"reset_log": True})
        body = rc.request(0x000A, [job_uri(""), user("joe"), (BOOL, "my-jobs", False),
                                   (NAME, "requested-attributes", ["job-id", "job-name"])],
                          [(JOB, [(ipp.TAG_RANGE, "page-ranges", [(1, 3), (7, 9)])])],
                          data=b"trailing", request_id=42)
        self.server.post(body, "/jobs/", {"X-Test": "yes"})
        [entry] = self.server.log()
        self.assertEqual((entry["method"], entry["path"], entry["http_status"], entry["tls"]),
                         ("POST", "/jobs/", 200, False))
        self.assertEqual(entry["headers"]["x-test"], "yes")
        self.assertEqual(entry["body_length"], len(body))
        req = entry["ipp"]
        self.assertEqual((req["operation"], req["operation_id"], req["request_id"],
                          req["status"]), ("Get-Jobs", 10, 42, "successful-ok"))
        self.assertEqual(req["attributes"][2:], [
            {"group": "operation", "group_index": 0, "name": "job-uri", "tag": "uri",
             "values": ["ipp://localhost/jobs/"]},
            {"group": "operation", "group_index": 0, "name": "requesting-user-name",
             "tag": "name", "values": ["joe"]},
            {"group": "operation", "group_index": 0, "name": "my-jobs", "tag": "boolean",
             "values": [False]},
            {"group": "operation", "group_index": 0, "name": "requested-attributes",
             "tag": "name", "values": ["job-id", "job-name"]},
            {"group": "job", "group_index": 1, "name": "page-ranges", "tag": "rangeOfInteger",
             "values": [[1, 3], [7, 9]]}])
        self.assertEqual((req["document_length"], req["document_sha256"]),
                         (8, hashlib.sha256(b"trailing").hexdigest()))
        self.assertEqual(json.loads(self.server.get("/_ref/log")[2]), [entry])


MARKERS = ["marker-names", "marker-colors", "marker-types", "marker-levels",
           "marker-low-levels", "marker-high-levels"]
COLOR_RE = re.compile(r"^(none|(#[0-9A-F]{6})+)$")


class SuppliesTest(unittest.TestCase):
    """The printers' supplies, state reasons and sharing in the scenarios
    the tests and the demo use."""

    def printers(self, scenario):
        """Every printer and class of a scenario's server, by name, with all
        attributes."""
        with rc.Server(scenario) as server:
            groups = rc.groups_of(server.ipp(0x4002, []), PRINTER)
            groups += rc.groups_of(server.ipp(0x4005, []), PRINTER)
            self.wanted = rc.groups_of(server.ipp(0x000B, [
                printer_uri("LaserJet" if scenario == "basic" else "OfficeLaser"),
                (KEYWORD, "requested-attributes", ["marker-levels", "printer-is-shared"])]),
                PRINTER)[0]
        return {g["printer-name"][0]: g for g in groups}

    def test_markers_are_consistent(self):
        for scenario in ("basic", "demo"):
            printers = self.printers(scenario)
            self.assertEqual(sorted(self.wanted), ["marker-levels", "printer-is-shared"])
            for name, p in printers.items():
                with self.subTest(scenario=scenario, printer=name):
                    self.assertIn(p["printer-is-shared"], ([True], [False]))
                    self.assertTrue(all(r == r.lower() and " " not in r
                                        for r in p["printer-state-reasons"]))
                    present = [m for m in MARKERS if m in p]
                    self.assertIn(present, ([], MARKERS), "all six or none")
                    if not present:
                        continue
                    self.assertEqual({len(p[m]) for m in MARKERS}, {len(p["marker-names"])})
                    self.assertTrue(all(-3 <= v <= 100 for v in p["marker-levels"]))
                    self.assertTrue(all(0 <= lo <= hi <= 100 for lo, hi in
                                        zip(p["marker-low-levels"], p["marker-high-levels"])))
                    self.assertTrue(all(COLOR_RE.match(c) for c in p["marker-colors"]),
                                    p["marker-colors"])

    def test_the_demo_office(self):
        printers = self.printers("demo")
        # a colour laser with CMYK toner, one under its low level, and the reason
        remote = printers["Remote"]
        toner = {c: (lvl, low) for c, lvl, low, t in zip(
            remote["marker-colors"], remote["marker-levels"], remote["marker-low-levels"],
            remote["marker-types"]) if t == "toner-cartridge"}
        self.assertEqual(sorted(toner), ["#000000", "#00FFFF", "#FF00FF", "#FFFF00"])
        self.assertEqual([c for c, (lvl, low) in toner.items() if 0 <= lvl < low], ["#00FFFF"])
        self.assertIn("toner-low-warning", remote["printer-state-reasons"])
        # a mono laser with black toner, an inkjet with a level it cannot tell
        laser = printers["OfficeLaser"]
        self.assertEqual((laser["marker-types"][0], laser["marker-colors"][0]),
                         ("toner-cartridge", "#000000"))
        self.assertIn(-2, printers["PhotoColor"]["marker-levels"])
        self.assertEqual(printers["PhotoColor"]["marker-types"][0], "ink-cartridge")
        # the stopped printer says why, with an error among its reasons
        photo = printers["Photo"]
        self.assertEqual(photo["printer-state"], [5])
        self.assertIn("media-empty-error", photo["printer-state-reasons"])
        self.assertIn("paused", photo["printer-state-reasons"])
        self.assertEqual((laser["printer-is-shared"], remote["printer-is-shared"]),
                         ([True], [False]))
        self.assertNotIn("marker-names", printers["Draft"])
        for p in (laser, photo):
            self.assertTrue(p["device-uri"][0] and p["ppd-name"][0] and
                            p["printer-make-and-model"][0])


class ChangeTest(unittest.TestCase):
    """Every test gets a fresh server, since each changes the state."""

    def setUp(self):
        self.server = rc.Server("basic")
        self.addCleanup(self.server.stop)

    def ipp(self, op, attrs=(), groups=(), path="/", **kw):
        """Send an operation with operation attributes; the decoded answer."""
        return self.server.ipp(op, list(attrs), groups, path=path, **kw)

    def admin(self, op, attrs=(), printer=(), **kw):
        """Send an operation to /admin/ with printer-group attributes."""
        groups = [(PRINTER, list(printer))] if printer else []
        return self.ipp(op, attrs, groups, path="/admin/", **kw)

    def dest(self, name):
        """A printer or class of the state by name, or None."""
        st = self.server.state()
        return {d["name"]: d for d in st["printers"] + st["classes"]}.get(name)

    def test_add_printer_with_a_server_driver(self):
        msg = self.admin(0x4003, [printer_uri("Lab")], [
            (URI, "device-uri", "socket://lab-printer:9100"), (TEXT, "printer-info", "Lab"),
            (TEXT, "printer-location", "Basement"), (BOOL, "printer-is-accepting-jobs", True),
            (ENUM, "printer-state", 3), (NAME, "ppd-name", "hp/laserjet4.ppd")])
        self.assertEqual(msg.code, 0)
        lab = self.dest("Lab")
        self.assertEqual((lab["device_uri"], lab["info"], lab["location"], lab["make_and_model"],
                          lab["ppd_name"]),
                         ("socket://lab-printer:9100", "Lab", "Basement", "HP LaserJet 4 Plus",
                          "hp/laserjet4.ppd"))
        status, _, ppd = self.server.get("/printers/Lab.ppd")
        self.assertIn(b'*NickName: "HP LaserJet 4 Plus"', ppd)
        self.assertIn("Lab", names(self.ipp(0x4002)))
        msg = self.admin(0x4003, [printer_uri("Lab")], [(NAME, "ppd-name", "hp/deskjet970.ppd")])
        with open(os.path.join(PPD_DIR, "deskjet970.ppd"), "rb") as f:
            self.assertEqual(self.server.get("/printers/Lab.ppd")[2], f.read())

    def test_add_printer_with_an_attached_driver(self):
        with open(os.path.join(PPD_DIR, "de", "phaser6250.ppd"), "rb") as f:
            ppd = f.read()
        for name, data in (("Plain", ppd), ("Zipped", gzip.compress(ppd))):
            with self.subTest(name):
                msg = self.admin(0x4003, [printer_uri(name)],
                                 [(URI, "device-uri", "lpd://host/queue")], data=data)
                self.assertEqual(msg.code, 0)
                self.assertEqual(self.server.get("/printers/%s.ppd" % name)[2], ppd)
                self.assertEqual(self.dest(name)["make_and_model"], "Xerox Phaser 6250 PS")
                self.assertIsNone(self.dest(name)["ppd_name"])
        entry = self.server.ipp_log("VORN-Add-Printer")[0]
        self.assertEqual((entry["ipp"]["document_length"], entry["ipp"]["document_sha256"]),
                         (len(ppd), hashlib.sha256(ppd).hexdigest()))

    def test_stop_and_start_a_printer(self):
        self.admin(0x4003, [printer_uri("LaserJet")], [
            (BOOL, "printer-is-accepting-jobs", False), (ENUM, "printer-state", 5),
            (TEXT, "printer-state-message", "Toner low")])
        laser = self.dest("LaserJet")
        self.assertEqual((laser["accepting"], laser["state"], laser["state_message"],
                          laser["device_uri"]),
                         (False, 5, "Toner low", "socket://laserjet.office.example:9100"))
        self.admin(0x4003, [printer_uri("LaserJet")], [(ENUM, "printer-state", 3),
                                                       (BOOL, "printer-is-accepting-jobs", True)])
        self.assertEqual((self.dest("LaserJet")["state"], self.dest("LaserJet")["accepting"]),
                         (3, True))
        self.admin(0x4003, [printer_uri("LaserJet")], [
            (NAME, "job-sheets-default", ["standard", "secret"])])
        self.assertEqual(self.dest("LaserJet")["job_sheets_default"], ["standard", "secret"])

    def test_add_printer_refusals(self):
        before = self.server.state()
        cases = [
            ([printer_uri("Bad Name")], [], 0x0400),
            ([printer_uri("Office")], [], 0x0404),
            ([printer_uri("Office", "classes")], [], 0x0400),
            ([], [], 0x0400),
            ([printer_uri("New")], [(URI, "device-uri", "warp://x")], 0x0404),
            ([printer_uri("New")], [(URI, "device-uri", ["socket://a", "socket://b"])], 0x0400),
            ([printer_uri("New")], [(ENUM, "printer-state", 4)], 0x0400),
            ([printer_uri("New")], [(INT, "printer-is-accepting-jobs", 1)], 0x0400),
            ([printer_uri("New")], [(NAME, "ppd-name", "no/such.ppd")], 0x0404),
            ([printer_uri("New")], [(NAME, "job-sheets-default", "bogus")], 0x0400),
            ([printer_uri("New")], [(TEXT, "printer-info", ["a", "b"])], 0x0400),
        ]
        for attrs, printer, status in cases:
            with self.subTest(attrs=attrs, printer=printer):
                self.assertEqual(self.admin(0x4003, attrs, printer).code, status)
        self.assertEqual(self.admin(0x4003, [printer_uri("New")], data=b"not a driver").code,
                         0x0400)
        self.assertEqual(self.server.state()["printers"], before["printers"])

    def test_delete_printer(self):
        self.assertEqual(self.admin(0x4004, [printer_uri("LaserJet")], [
            (BOOL, "printer-is-accepting-jobs", True), (ENUM, "printer-state", 3)]).code, 0)
        st = self.server.state()
        self.assertNotIn("LaserJet", [p["name"] for p in st["printers"]])
        self.assertEqual([c["members"] for c in st["classes"] if c["name"] == "Office"],
                         [["ColorJet"]])
        self.assertIsNone(st["default"])
        self.assertEqual([(j["id"], j["state"]) for j in st["jobs"] if j["printer"] == "LaserJet"],
                         [(1, 9), (2, 7), (3, 7), (14, 9)])
        self.assertEqual(self.ipp(0x4001).code, 0x0406)
        self.assertEqual(self.admin(0x4004, [printer_uri("LaserJet")]).code, 0x0406)
        self.assertEqual(self.admin(0x4004, [printer_uri("Office", "classes")]).code, 0x0406)

    def test_classes(self):
        members = (URI, "member-uris", ["ipp://localhost/printers/Remote",
                                        "ipp://localhost/printers/laserjet"])
        self.assertEqual(self.admin(0x4006, [printer_uri("Lab", "classes")], [
            members, (TEXT, "printer-info", "Lab class"), (BOOL, "printer-is-accepting-jobs", True),
            (ENUM, "printer-state", 3)]).code, 0)
        self.assertEqual(self.dest("Lab")["members"], ["Remote", "LaserJet"])
        self.admin(0x4006, [printer_uri("Lab", "classes")], [
            (BOOL, "printer-is-accepting-jobs", False), (ENUM, "printer-state", 5),
            (TEXT, "printer-state-message", "closed")])
        lab = self.dest("Lab")
        self.assertEqual((lab["members"], lab["accepting"], lab["state"], lab["type"] & 1),
                         (["Remote", "LaserJet"], False, 5, 1))
        cases = [([(URI, "member-uris", "ipp://localhost/printers/Missing")], 0x0406),
                 ([(URI, "member-uris", "ipp://localhost/classes/Office")], 0x0404)]
        for printer, status in cases:
            with self.subTest(printer=printer):
                self.assertEqual(self.admin(0x4006, [printer_uri("Lab", "classes")],
                                            printer).code, status)
        self.assertEqual(self.admin(0x4006, [printer_uri("LaserJet", "classes")]).code, 0x0404)
        self.assertEqual(self.admin(0x4007, [printer_uri("Lab", "classes")]).code, 0)
        self.assertIsNone(self.dest("Lab"))
        self.assertEqual(self.admin(0x4007, [printer_uri("LaserJet")]).code, 0x0406)

    def test_accept_reject_and_default(self):
        self.admin(0x4009, [printer_uri("ColorJet"), (TEXT, "printer-state-message", "Cleaning")])
        colorjet = self.dest("ColorJet")
        self.assertEqual((colorjet["accepting"], colorjet["state_message"]), (False, "Cleaning"))
        self.admin(0x4008, [printer_uri("ColorJet")])
        self.assertTrue(self.dest("ColorJet")["accepting"])
        self.assertEqual(self.admin(0x400A, [printer_uri("Office")]).code, 0)
        self.assertEqual(self.server.state()["default"], "Office")
        self.assertEqual(names(self.ipp(0x4001)), ["Office"])
        self.assertEqual(self.admin(0x400A, [printer_uri("Nowhere")]).code, 0x0406)

    def test_print_job(self):
        document = b"%!PS-Adobe-3.0\n%%Pages: 3\n" + b"showpage\n" * 250
        msg = self.ipp(0x0002, [printer_uri("LaserJet"), user("joe"),
                                (NAME, "job-name", "report"),
                                (MIME, "document-format", "application/postscript")],
                       [(JOB, [(INT, "copies", 2), (KEYWORD, "sides", "two-sided-long-edge"),
                               (NAME, "job-sheets", ["standard", "none"]),
                               (KEYWORD, "landscape", "true")])],
                       data=document, path="/printers/LaserJet")
        self.assertEqual(msg.code, 0)
        self.assertEqual(rc.groups_of(msg, JOB)[0], {
            "job-id": [18], "job-uri": ["ipp://127.0.0.1:%d/jobs/18" % self.server.port],
            "job-state": [3], "job-state-reasons": ["none"]})
        job = self.server.state()["jobs"][-1]
        self.assertEqual((job["id"], job["name"], job["user"], job["format"], job["k_octets"]),
                         (18, "report", "joe", "application/postscript", 3))
        self.assertEqual(job["documents"], [{"format": "application/postscript", "name": None,
                                             "length": len(document), "pages": 3,
                                             "sha256": hashlib.sha256(document).hexdigest()}])
        self.assertEqual([a["name"] for a in job["attributes"]],
                         ["copies", "sides", "job-sheets", "landscape"])
        self.assertEqual(self.server.get("/_ref/jobs/18/documents/1")[2], document)
        listed = rc.groups_of(self.ipp(0x000A, [job_uri(18)]), JOB)[0]
        self.assertEqual((listed["copies"], listed["sides"]), ([2], ["two-sided-long-edge"]))
        # the document's own page count: 3 impressions, 2 sheets a copy
        self.assertEqual((listed["job-impressions"], listed["job-media-sheets"]), ([3], [4]))
        to_class = self.ipp(0x0002, [printer_uri("Office", "classes")], data=b"x")
        job = rc.groups_of(self.ipp(0x0009, [job_uri(rc.groups_of(to_class, JOB)[0]["job-id"][0])]),
                           JOB)[0]
        self.assertEqual((job["job-originating-user-name"], job["job-printer-uri"][0][-15:]),
                         (["anonymous"], "/classes/Office"))

    def test_print_job_refusals(self):
        cases = [
            ([printer_uri("Plotter")], [], 0x0506),
            ([printer_uri("Payroll"), user("bob")], [], 0x0401),
            ([printer_uri("Missing")], [], 0x0406),
            ([printer_uri("LaserJet")], [(KEYWORD, "copies", "2")], 0x040B),
            ([printer_uri("LaserJet")], [(INT, "copies", 0)], 0x040B),
            ([printer_uri("LaserJet")], [(KEYWORD, "sides", "three-sided")], 0x040B),
            ([printer_uri("LaserJet")], [(INT, "copies", [1, 2])], 0x040B),
            ([printer_uri("LaserJet"), (KEYWORD, "compression", "lzw")], [], 0x040F),
            ([printer_uri("LaserJet"), (TEXT, "document-format", "text/plain")], [], 0x0400),
        ]
        for attrs, job, status in cases:
            with self.subTest(attrs=attrs, job=job):
                msg = self.ipp(0x0002, attrs, [(JOB, job)] if job else [], data=b"data")
                self.assertEqual(msg.code, status)
                if status == 0x040B:
                    self.assertEqual([a.name for a in msg.groups[-1][1]], [job[0][1]])
        self.assertEqual(len(self.server.state()["jobs"]), 17)
        ok = self.ipp(0x0002, [printer_uri("Payroll"), user("alice"),
                               (KEYWORD, "compression", "gzip")], data=gzip.compress(b"payload"))
        self.assertEqual(ok.code, 0)
        self.assertEqual(self.server.state()["jobs"][-1]["documents"][0]["length"], 7)

    def test_create_job_and_send_document(self):
        created = self.ipp(0x0005, [printer_uri("ColorJet"), user("joe"),
                                    (NAME, "job-name", "two files")],
                           [(JOB, [(INT, "copies", 1)])])
        job_id = rc.groups_of(created, JOB)[0]["job-id"][0]
        self.assertEqual(rc.groups_of(created, JOB)[0]["job-state-reasons"], ["job-incoming"])
        first = self.ipp(0x0006, [job_uri(job_id), user("joe"), (BOOL, "last-document", False),
                                  (MIME, "document-format", "image/png")], data=b"\x89PNG" * 300)
        self.assertEqual(first.code, 0)
        refusals = [([job_uri(job_id), user("joe")], 0x0400),
                    ([job_uri(job_id), user("mallory"), (BOOL, "last-document", True)], 0x0403),
                    ([job_uri(999), user("joe"), (BOOL, "last-document", True)], 0x0406)]
        for attrs, status in refusals:
            with self.subTest(attrs=attrs):
                self.assertEqual(self.ipp(0x0006, attrs, data=b"x").code, status)
        last = self.ipp(0x0006, [printer_uri("ColorJet"), (INT, "job-id", job_id), user("joe"),
                                 (BOOL, "last-document", True)], data=b"text")
        self.assertEqual(last.code, 0)
        job = self.server.state()["jobs"][-1]
        self.assertEqual([(d["format"], d["length"]) for d in job["documents"]],
                         [("image/png", 1200), ("application/octet-stream", 4)])
        self.assertEqual((job["complete"], job["format"], job["k_octets"]), (True, "image/png", 2))
        self.assertEqual(self.ipp(0x0006, [job_uri(job_id), user("joe"),
                                           (BOOL, "last-document", True)], data=b"x").code, 0x0404)

    def test_every_operation_is_logged_by_name(self):
        self.server.control({"reset_log": True})
        calls = [
            (0x4001, [], "/", "VORN-Get-Default"), (0x4002, [], "/", "VORN-Get-Printers"),
            (0x4005, [], "/", "VORN-Get-Classes"), (0x400B, [], "/", "VORN-Get-Devices"),
            (0x400C, [], "/", "VORN-Get-PPDs"),
            (0x000B, [printer_uri("Draft")], "/printers/Draft", "Get-Printer-Attributes"),
            (0x4003, [printer_uri("New")], "/admin/", "VORN-Add-Printer"),
            (0x4009, [printer_uri("New")], "/admin/", "VORN-Reject-Jobs"),
            (0x4008, [printer_uri("New")], "/admin/", "VORN-Accept-Jobs"),
            (0x400A, [printer_uri("New")], "/admin/", "VORN-Set-Default"),
            (0x4006, [printer_uri("Group", "classes")], "/admin/", "VORN-Add-Class"),
            (0x0002, [printer_uri("New")], "/printers/New", "Print-Job"),
            (0x0005, [printer_uri("New")], "/printers/New", "Create-Job"),
            (0x0006, [printer_uri("New"), (INT, "job-id", 19), (BOOL, "last-document", True)],
             "/printers/New", "Send-Document"),
            (0x000A, [printer_uri("New")], "/printers/New", "Get-Jobs"),
            (0x0009, [job_uri(18)], "/jobs/", "Get-Job-Attributes"),
            (0x000C, [job_uri(18), user("root")], "/jobs/", "Hold-Job"),
            (0x000D, [job_uri(18), user("root")], "/jobs/", "Release-Job"),
            (0x0008, [job_uri(18), user("root")], "/jobs/", "Cancel-Job"),
            (0x000E, [job_uri(18), user("root")], "/jobs/", "Restart-Job"),
            (0x4007, [printer_uri("Group", "classes")], "/admin/", "VORN-Delete-Class"),
            (0x4004, [printer_uri("New")], "/admin/", "VORN-Delete-Printer"),
        ]
        for op, attrs, path, name in calls:
            self.assertEqual(self.ipp(op, attrs, path=path).code, 0, name)
        logged = [(e["path"], e["ipp"]["operation"], e["ipp"]["operation_id"],
                   e["ipp"]["status"]) for e in self.server.log()]
        self.assertEqual(logged, [(path, name, op, "successful-ok")
                                  for op, _, path, name in calls])

    def test_cancel_job(self):
        cases = [([job_uri(2), user("bob")], 0, 2),
                 ([printer_uri("LaserJet"), (INT, "job-id", 3), user("root")], 0, 3),
                 ([job_uri(4), user("mallory")], 0x0403, None),
                 ([job_uri(1), user("alice")], 0x0404, None),
                 ([job_uri(99), user("alice")], 0x0406, None),
                 ([(INT, "job-id", 5), user("dave")], 0x0400, None),
                 ([printer_uri("LaserJet"), user("dave")], 0x0400, None)]
        for attrs, status, cancelled in cases:
            with self.subTest(attrs=attrs):
                self.assertEqual(self.ipp(0x0008, attrs, path="/jobs/").code, status)
                if cancelled:
                    job = [j for j in self.server.state()["jobs"] if j["id"] == cancelled][0]
                    self.assertEqual(job["state"], 7)
        self.assertEqual([j["state"] for j in self.server.state()["jobs"] if j["id"] == 4], [5])
        reasons = {g["job-id"][0]: g["job-state-reasons"] for g in rc.groups_of(self.ipp(
            0x000A, [job_uri(""), (KEYWORD, "which-jobs", "completed")]), JOB)}
        self.assertEqual((reasons[2], reasons[3]),
                         (["job-canceled-by-user"], ["job-canceled-by-operator"]))

    def test_hold_release_and_restart(self):
        hold, release, restart = 0x000C, 0x000D, 0x000E
        until = lambda value, tag=KEYWORD: (tag, "job-hold-until", value)
        # one server, in order: (operation, attributes, status, job, state after,
        # job-hold-until after (None: not checked))
        steps = [
            (hold, [job_uri(2), user("bob")], 0, 2, 4, "indefinite"),
            (hold, [job_uri(2), user("bob"), until("evening")], 0, 2, 4, "evening"),
            (release, [job_uri(2), user("bob")], 0, 2, 3, "no-hold"),
            (release, [job_uri(2), user("bob")], 0x0404, 2, 3, None),
            (hold, [printer_uri("ColorJet"), (INT, "job-id", 5), user("dave"),
                    until("no-hold")], 0, 5, 4, "indefinite"),
            (hold, [job_uri(7), user("bob"), until("next-week", NAME)], 0x0001, 7, 4,
             "indefinite"),
            (hold, [job_uri(3), user("carol")], 0x0404, 3, 5, None),
            (hold, [job_uri(13), user("bob")], 0x0404, 13, 6, None),
            (hold, [job_uri(1), user("alice")], 0x0404, 1, 9, None),
            (hold, [job_uri(9), user("mallory")], 0x0403, 9, 3, None),
            (hold, [job_uri(99), user("root")], 0x0406, None, None, None),
            (hold, [(INT, "job-id", 9), user("dave")], 0x0400, 9, 3, None),
            (release, [job_uri(6), user("mallory")], 0x0403, 6, 4, None),
            (release, [job_uri(6), user("admin")], 0, 6, 3, "no-hold"),
            (release, [job_uri(14), user("bob")], 0x0404, 14, 9, None),
            (restart, [job_uri(2), user("bob")], 0x0404, 2, 3, None),
            (restart, [job_uri(3), user("carol")], 0x0404, 3, 5, None),
            (restart, [job_uri(7), user("bob")], 0x0404, 7, 4, None),
            (restart, [job_uri(14), user("mallory")], 0x0403, 14, 9, None),
            (restart, [job_uri(14), user("bob")], 0, 14, 3, None),
            (restart, [job_uri(15), user("dave")], 0, 15, 3, None),
            (restart, [job_uri(8), user("root"), until("weekend")], 0, 8, 4, "weekend"),
            (restart, [job_uri(17), user("alice")], 0x0404, 17, 9, None),
            (restart, [job_uri(99), user("root")], 0x0406, None, None, None),
        ]
        for op, attrs, status, job, state, held in steps:
            with self.subTest(op=op, attrs=attrs):
                msg = self.ipp(op, attrs, path="/jobs/")
                self.assertEqual(msg.code, status)
                if status == 0x0001:
                    self.assertEqual([a.name for a in msg.groups[-1][1]], ["job-hold-until"])
                if job is None:
                    continue
                g = rc.groups_of(self.ipp(0x0009, [job_uri(job)]), JOB)[0]
                self.assertEqual(g["job-state"], [state])
                if held is not None:
                    self.assertEqual(g["job-hold-until"], [held])
                expected = {3: ["none"], 4: ["job-hold-until-specified"]}.get(state)
                if expected and status == 0:
                    self.assertEqual(g["job-state-reasons"], expected)
        # a restarted job starts again: nothing made, not processed, not finished
        again = job_attrs(self.ipp(0x0009, [job_uri(14)]), 14)
        self.assertEqual([again[n].tag for n in ("time-at-processing", "time-at-completed")],
                         [ipp.TAG_NOVALUE] * 2)
        self.assertEqual(again["job-impressions-completed"].first(), 0)
        self.assertEqual(again["job-impressions"].first(), 6)
        logged = [(e["ipp"]["operation"], e["ipp"]["status_code"])
                  for e in self.server.log() if e["ipp"]["operation_id"] in (hold, release, restart)]
        self.assertEqual(logged, [(ipp.operation_name(op), status)
                                  for op, _, status, _, _, _ in steps])


def wait_for_listener(server):
    """Wait (up to 20 seconds) until the server accepts connections."""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", server.port), timeout=5).close()
            return
        except ConnectionRefusedError:
            time.sleep(0.05)


class ServerTest(unittest.TestCase):

    def test_configuration_upload_restarts_the_server(self):
        with rc.Server("basic", "--restart-pause", "1") as server:
            conn = server.http()
            conn.request("PUT", "/admin/conf/vornd.conf", b"LogLevel debug\n",
                         {"Content-Type": "text/plain"})
            r = conn.getresponse()
            self.assertEqual((r.status, r.getheader("Connection")), (201, "close"))
            conn.close()
            with self.assertRaises(ConnectionRefusedError):
                socket.create_connection(("127.0.0.1", server.port), timeout=5).close()
            wait_for_listener(server)
            status, _, conf = server.get("/admin/conf/vornd.conf")
            self.assertEqual((status, conf), (200, b"LogLevel debug\n"))
            # Each upload is kept as it came, byte for byte, in the state folder.
            with open(os.path.join(server.dir, "uploads", "1.conf"), "rb") as f:
                self.assertEqual(f.read(), b"LogLevel debug\n")
            self.assertEqual(server.state()["uploads"], 1)
            [restart] = server.state()["restarts"]
            self.assertEqual(restart["pause"], 1.0)
            self.assertGreaterEqual(restart["listening"] - restart["stopped"], 1.0)
            self.assertEqual(server.log()[-2]["http_status"], 201)
            self.assertEqual(server.control({"restart_pause": 0.2, "restart": True})[0], 200)
            wait_for_listener(server)
            self.assertEqual(server.state()["restarts"][1]["pause"], 0.2)
            status, _, _ = server.get("/admin/conf/other.conf")
            self.assertEqual(status, 404)

    def test_control_commands(self):
        with rc.Server("basic") as server:
            server.post(rc.request(0x4001))
            self.assertEqual(server.control({"set": {
                "printers": [{"name": "LaserJet", "state": 5, "state_message": "Jammed"},
                             {"name": "Extra", "info": "Added by a test"}],
                "jobs": [{"id": 50, "printer": "Extra", "user": "zoe", "name": "z.txt"}],
                "default": "Extra", "config": "Port 8631\n",
                "remove": {"printers": ["Draft"], "jobs": [1]}}}), (200, {"ok": True}))
            st = server.state()
            laser = [p for p in st["printers"] if p["name"] == "LaserJet"][0]
            self.assertEqual((laser["state"], laser["state_message"], laser["info"]),
                             (5, "Jammed", "Main office laser"))
            self.assertEqual((st["default"], st["config"]), ("Extra", "Port 8631\n"))
            self.assertNotIn("Draft", [p["name"] for p in st["printers"]])
            self.assertEqual([j["id"] for j in st["jobs"]][-2:], [17, 50])
            self.assertNotIn(1, [j["id"] for j in st["jobs"]])
            self.assertEqual(server.ipp(0x0002, [printer_uri("Extra")], data=b"x").code, 0)
            self.assertEqual(server.state()["jobs"][-1]["id"], 51)
            self.assertEqual(server.control({"reset_log": True})[0], 200)
            self.assertEqual(server.log(), [])
            server.post(rc.request(0x4001))
            self.assertEqual([e["seq"] for e in server.log()], [3])
            bad = [{"explode": True}, {"set": {"jobs": [{"printer": "Nowhere"}]}},
                   {"restart_pause": -1}, {"set": {"default": "Nowhere"}}, ["not", "an object"]]
            for command in bad:
                with self.subTest(command=command):
                    status, answer = server.control(command)
                    self.assertEqual((status, answer["ok"]), (400, False))
            conn = server.http()
            conn.request("POST", "/_ref/control", b"{not json", {})
            self.assertEqual(conn.getresponse().status, 400)
            conn.close()
            self.assertEqual(server.get("/_ref/nothing")[0], 404)
            self.assertEqual(server.get("/_ref/jobs/2/documents/1")[0], 404)
            self.assertEqual([e["path"] for e in server.log()], ["/"])

    def test_generated_printers_and_jobs(self):
        with rc.Server("basic", "--generate-printers", "50", "--generate-jobs", "300") as server:
            st = server.state()
            self.assertEqual(len(st["printers"]), 57)
            self.assertEqual(len(st["jobs"]), 317)
            self.assertEqual(st["jobs"][-1]["id"], 317)
            self.assertEqual(len({j["format"] for j in st["jobs"][17:]}), 4)
            msg = server.ipp(0x4002, [(ENUM, "printer-type", 2), (ENUM, "printer-type-mask", 2)])
            self.assertGreater(len(names(msg)), 10)
        with rc.Server(None, "--generate-printers", "3") as server:
            self.assertEqual([p["name"] for p in server.state()["printers"]],
                             ["gen00001", "gen00002", "gen00003"])

    def test_clean_exit_and_scenario_errors(self):
        server = rc.Server("basic")
        self.assertEqual(server.stop(), 0)
        server = rc.Server("basic")
        server.proc.send_signal(rc.signal.SIGINT)
        self.assertEqual(server.proc.wait(10), 0)
        server.stop()
        folder = rc.tempfile.mkdtemp()
        self.addCleanup(rc.shutil.rmtree, folder)
        bad = {"unknown printer": {"jobs": [{"printer": "Nowhere"}]},
               "state must be 3, 4 or 5": {"printers": [{"name": "P", "state": 7}]},
               "is not a printer": {"printers": [{"name": "P"}],
                                    "classes": [{"name": "C", "members": ["Q"]}]},
               "cannot read": {"printers": [{"name": "P", "ppd": "missing.ppd"}]},
               "valid name": {"printers": [{"name": "two words"}]},
               "level must be -3 to 100": {"printers": [{"name": "P", "markers": [
                   {"name": "Toner", "level": -4}]}]},
               "marker needs a name": {"printers": [{"name": "P", "markers": [{"level": 5}]}]},
               "low must be 0 to 100": {"printers": [{"name": "P", "markers": [
                   {"name": "Toner", "level": 5, "low": 101}]}]},
               "color must be": {"printers": [{"name": "P", "markers": [
                   {"name": "Toner", "color": "cyan"}]}]},
               "must be keywords": {"printers": [{"name": "P", "state_reasons": ["Jammed!"]}]},
               "in that order": {"printers": [{"name": "P"}], "jobs": [
                   {"printer": "P", "state": 9, "created_ago": 10, "completed_ago": 20}]},
               "pages must be": {"printers": [{"name": "P"}], "jobs": [
                   {"printer": "P", "pages": -1}]},
               "Expecting": None}
        for message, entry in bad.items():
            with self.subTest(message):
                path = os.path.join(folder, "bad.json")
                with open(path, "w") as f:
                    f.write(json.dumps(entry) if entry is not None else "{broken")
                with self.assertRaises(RuntimeError) as ctx:
                    rc.Server(path)
                self.assertIn(message, str(ctx.exception))


if __name__ == "__main__":
    unittest.main()
