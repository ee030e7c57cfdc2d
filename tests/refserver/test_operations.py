"""IPP operations of the reference server: their answers, their effect on
the state and what the request log keeps."""

import gzip
import hashlib
import json
import os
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
        cases = [
            ([everyone], [2, 3, 4, 5, 6, 7, 9, 10, 11, 13]),
            ([everyone, (KEYWORD, "which-jobs", "all")], list(range(1, 14))),
            ([everyone, (KEYWORD, "which-jobs", "completed")], [1, 8, 12]),
            ([printer_uri("LaserJet")], [2, 3]),
            ([printer_uri("Office", "classes")], [11]),
            ([(URI, "printer-uri", "ipp://localhost/")], [2, 3, 4, 5, 6, 7, 9, 10, 11, 13]),
            ([job_uri(4)], [4]),
            ([everyone, user("alice"), (BOOL, "my-jobs", True)], [4, 10]),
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
                         [(1, 9), (2, 7), (3, 7)])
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
        document = b"%!PS-Adobe-3.0\nshowpage\n" * 100
        msg = self.ipp(0x0002, [printer_uri("LaserJet"), user("joe"),
                                (NAME, "job-name", "report"),
                                (MIME, "document-format", "application/postscript")],
                       [(JOB, [(INT, "copies", 2), (KEYWORD, "sides", "two-sided-long-edge"),
                               (NAME, "job-sheets", ["standard", "none"]),
                               (KEYWORD, "landscape", "true")])],
                       data=document, path="/printers/LaserJet")
        self.assertEqual(msg.code, 0)
        self.assertEqual(rc.groups_of(msg, JOB)[0], {
            "job-id": [14], "job-uri": ["ipp://127.0.0.1:%d/jobs/14" % self.server.port],
            "job-state": [3], "job-state-reasons": ["none"]})
        job = self.server.state()["jobs"][-1]
        self.assertEqual((job["id"], job["name"], job["user"], job["format"], job["k_octets"]),
                         (14, "report", "joe", "application/postscript", 3))
        self.assertEqual(job["documents"], [{"format": "application/postscript", "name": None,
                                             "length": len(document),
                                             "sha256": hashlib.sha256(document).hexdigest()}])
        self.assertEqual([a["name"] for a in job["attributes"]],
                         ["copies", "sides", "job-sheets", "landscape"])
        self.assertEqual(self.server.get("/_ref/jobs/14/documents/1")[2], document)
        listed = rc.groups_of(self.ipp(0x000A, [job_uri(14)]), JOB)[0]
        self.assertEqual((listed["copies"], listed["sides"]), ([2], ["two-sided-long-edge"]))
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
        self.assertEqual(len(self.server.state()["jobs"]), 13)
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
            (0x0006, [printer_uri("New"), (INT, "job-id", 15), (BOOL, "last-document", True)],
             "/printers/New", "Send-Document"),
            (0x000A, [printer_uri("New")], "/printers/New", "Get-Jobs"),
            (0x0009, [job_uri(14)], "/jobs/", "Get-Job-Attributes"),
            (0x0008, [job_uri(14), user("root")], "/jobs/", "Cancel-Job"),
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
            self.assertEqual([j["id"] for j in st["jobs"]][-2:], [13, 50])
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
            self.assertEqual(len(st["jobs"]), 313)
            self.assertEqual(st["jobs"][-1]["id"], 313)
            self.assertEqual(len({j["format"] for j in st["jobs"]}), 4)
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
