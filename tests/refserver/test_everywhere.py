"""The IPP Everywhere printer of the reference server (--printer-mode
everywhere, or the scenario key "everywhere"): its attribute set, the
requested-attributes groups, its checks of jobs, its jobs, and how a
scenario changes it."""

import hashlib
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import ippcodec as ipp  # noqa: E402
import refclient as rc  # noqa: E402

URI, NAME, KEYWORD, MIME = ipp.TAG_URI, ipp.TAG_NAME, ipp.TAG_KEYWORD, ipp.TAG_MIMETYPE
BOOL, ENUM, INT = ipp.TAG_BOOLEAN, ipp.TAG_ENUM, ipp.TAG_INTEGER
PRINTER, JOB, UNSUPPORTED = ipp.TAG_PRINTER, ipp.TAG_JOB, ipp.TAG_UNSUPPORTED_GROUP
RESOURCE = "/ipp/print"
GET_PRINTER_ATTRIBUTES, VALIDATE_JOB, PRINT_JOB = 0x000B, 0x0004, 0x0002
CREATE_JOB, SEND_DOCUMENT, CANCEL_JOB, GET_JOB_ATTRIBUTES, GET_JOBS = 0x0005, 0x0006, 0x0008, 0x0009, 0x000A

# The Printer Description and job-template attributes PWG 5100.14 asks an
# IPP Everywhere printer for (those of the features it has: PDF, JPEG,
# PWG Raster, colour, duplex, supplies), and the group each belongs to.
DESCRIPTION = [
    "charset-configured", "charset-supported", "color-supported", "compression-supported",
    "document-format-default", "document-format-supported", "generated-natural-language-supported",
    "ipp-features-supported", "ipp-versions-supported", "job-ids-supported",
    "jpeg-k-octets-supported", "jpeg-x-dimension-supported", "jpeg-y-dimension-supported",
    "landscape-orientation-requested-preferred", "multiple-document-jobs-supported",
    "multiple-operation-time-out", "multiple-operation-time-out-action",
    "natural-language-configured", "operations-supported", "pages-per-minute",
    "pages-per-minute-color", "pdf-k-octets-supported", "pdf-versions-supported",
    "pdl-override-supported", "preferred-attributes-supported", "printer-config-change-time",
    "printer-current-time", "printer-device-id", "printer-geo-location",
    "printer-get-attributes-supported", "printer-info", "printer-is-accepting-jobs", "printer-kind",
    "printer-location", "printer-make-and-model", "printer-more-info", "printer-name",
    "printer-organization", "printer-organizational-unit", "printer-state",
    "printer-state-change-time", "printer-state-message", "printer-state-reasons",
    "printer-supply", "printer-supply-description", "printer-up-time", "printer-uri-supported",
    "printer-uuid", "pwg-raster-document-resolution-supported", "pwg-raster-document-sheet-back",
    "pwg-raster-document-type-supported", "queued-job-count", "uri-authentication-supported",
    "uri-security-supported", "urf-supported", "which-jobs-supported"]
TEMPLATE = [
    "copies-default", "copies-supported", "finishings-default", "finishings-supported",
    "job-creation-attributes-supported", "media-bottom-margin-supported", "media-col-default",
    "media-col-ready", "media-col-supported", "media-default", "media-left-margin-supported",
    "media-ready", "media-right-margin-supported", "media-size-supported", "media-source-supported",
    "media-supported", "media-top-margin-supported", "media-type-supported",
    "orientation-requested-default", "orientation-requested-supported", "output-bin-default",
    "output-bin-supported", "page-ranges-supported", "print-color-mode-default",
    "print-color-mode-supported", "print-content-optimize-default",
    "print-content-optimize-supported", "print-quality-default", "print-quality-supported",
    "print-rendering-intent-default", "print-rendering-intent-supported",
    "printer-resolution-default", "printer-resolution-supported", "sides-default",
    "sides-supported"]


def printer_uri(port_or_host, resource=RESOURCE):
    """The printer-uri operation attribute."""
    return (URI, "printer-uri", "ipp://%s%s" % (port_or_host, resource))


def the_printer(msg):
    """The one printer group of an answer as name -> values."""
    groups = rc.groups_of(msg, PRINTER)
    assert len(groups) == 1, groups
    return groups[0]


def member(col, name):
    """The values of a collection member."""
    for m in col:
        if m.name == name:
            return m.plain()
    return None


class EverywhereTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.server = rc.Server("basic", "--printer-mode", "everywhere")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def ipp(self, op, *attrs, groups=(), **kw):
        """An operation posted to the printer, with its printer-uri first."""
        return self.server.ipp(op, [printer_uri("localhost")] + list(attrs), groups,
                               path=RESOURCE, **kw)

    def attributes(self, *requested):
        """The printer group answered to requested-attributes (none: absent)."""
        attrs = [(KEYWORD, "requested-attributes", list(requested))] if requested else []
        msg = self.ipp(GET_PRINTER_ATTRIBUTES, *attrs)
        self.assertEqual(msg.code, 0, msg)
        return the_printer(msg)

    def test_answers_every_attribute_of_an_everywhere_printer(self):
        p = self.attributes()
        for name in DESCRIPTION + TEMPLATE:
            self.assertIn(name, p)
        self.assertNotIn("media-col-database", p, "asked for by name only")
        host = "127.0.0.1:%d" % self.server.port  # the Host the client sent
        self.assertEqual(p["printer-uri-supported"], ["ipp://%s%s" % (host, RESOURCE)])
        self.assertEqual(len(p["uri-security-supported"]), len(p["printer-uri-supported"]))
        self.assertEqual(len(p["uri-authentication-supported"]), len(p["printer-uri-supported"]))
        self.assertIn("ipp-everywhere", p["ipp-features-supported"])
        self.assertEqual(p["ipp-versions-supported"], ["1.1", "2.0"])
        for op in (PRINT_JOB, VALIDATE_JOB, GET_PRINTER_ATTRIBUTES, GET_JOBS):
            self.assertIn(op, p["operations-supported"])
        for fmt in ("application/pdf", "image/pwg-raster", "image/urf", "image/jpeg"):
            self.assertIn(fmt, p["document-format-supported"])
        self.assertEqual(p["color-supported"], [True])
        self.assertIn("iso_a4_210x297mm", p["media-supported"])
        self.assertIn("na_letter_8.5x11in", p["media-supported"])
        self.assertEqual(p["sides-supported"], ["one-sided", "two-sided-long-edge",
                                                "two-sided-short-edge"])
        self.assertIn("color", p["print-color-mode-supported"])
        self.assertTrue(p["printer-uuid"][0].startswith("urn:uuid:"))
        # Every default is one of its supported values.
        for name in ("media", "sides", "print-color-mode", "print-quality", "output-bin",
                     "orientation-requested", "finishings", "print-content-optimize",
                     "print-rendering-intent", "printer-resolution"):
            with self.subTest(name=name):
                self.assertIn(p[name + "-default"][0], p[name + "-supported"])
        self.assertIn(p["document-format-default"][0], p["document-format-supported"])
        low, high = p["copies-supported"][0]
        self.assertTrue(low <= p["copies-default"][0] <= high)
        size = member(p["media-col-default"][0], "media-size")[0]
        self.assertEqual((member(size, "x-dimension"), member(size, "y-dimension")), ([21000], [29700]))

    def test_requested_attribute_groups(self):
        cases = [
            (("job-template",), {"media-supported", "sides-default"},
             {"printer-name", "media-col-database"}),
            (("printer-description",), {"printer-name", "printer-uuid"},
             {"media-supported", "media-col-database"}),
            (("media-col-database",), {"media-col-database"}, {"printer-name", "media-supported"}),
            (("all",), {"printer-name", "media-supported"}, {"media-col-database"}),
            (("all", "media-col-database"), {"printer-name", "media-col-database"}, set()),
            (("printer-name", "sides-supported"), {"printer-name", "sides-supported"},
             {"printer-uuid", "media-supported"}),
        ]
        for requested, present, absent in cases:
            with self.subTest(requested=requested):
                p = self.attributes(*requested)
                self.assertTrue(present <= set(p), set(p))
                self.assertFalse(absent & set(p))
                if requested == ("printer-name", "sides-supported"):
                    self.assertEqual(set(p), present)
        database = self.attributes("media-col-database")["media-col-database"]
        sizes = {tuple(member(member(col, "media-size")[0], d)[0] for d in ("x-dimension", "y-dimension"))
                 for col in database}
        self.assertIn((21590, 27940), sizes)
        margins = {member(col, "media-bottom-margin")[0] for col in database}
        self.assertEqual(margins, {0, 423}, "bordered, and borderless for the photo size")

    def test_refuses_what_it_does_not_serve(self):
        wrong = self.server.ipp(GET_PRINTER_ATTRIBUTES, [printer_uri("localhost", "/ipp/other")],
                                path=RESOURCE)
        self.assertEqual(wrong.code, 0x0406)
        cases = [((1, 0), 0x0503), ((2, 0), 0x0000), ((2, 1), 0x0503)]
        for version, status in cases:
            with self.subTest(version=version):
                msg = self.ipp(GET_PRINTER_ATTRIBUTES, version=version)
                self.assertEqual(msg.code, status)
                if status == 0:
                    self.assertEqual(msg.version, version)
        self.assertEqual(self.ipp(0x0010).code, 0x0501, "Pause-Printer is not an operation of it")
        with rc.Server("basic") as plain:
            status, _, _ = plain.post(rc.request(GET_PRINTER_ATTRIBUTES, [printer_uri("localhost")]),
                                      RESOURCE)
            self.assertEqual(status, 404, "without the mode there is no printer there")

    def test_checks_jobs_against_what_it_supports(self):
        cases = [
            ("supported", [], [(KEYWORD, "sides", "two-sided-short-edge"),
                               (KEYWORD, "media", "na_letter_8.5x11in"),
                               (ENUM, "print-quality", 5)], 0x0000, []),
            ("ignored without fidelity", [], [(KEYWORD, "sides", "two-sided-sideways"),
                                              (KEYWORD, "print-color-mode", "color")],
             0x0001, ["sides"]),
            ("refused with fidelity", [(BOOL, "ipp-attribute-fidelity", True)],
             [(KEYWORD, "output-bin", "stacker-9"), (INT, "copies", 5000)], 0x040B,
             ["output-bin", "copies"]),
            ("unsupported format", [(MIME, "document-format", "application/postscript")], [],
             0x040A, []),
        ]
        for name, ops, template, status, unsupported in cases:
            with self.subTest(name=name):
                msg = self.ipp(VALIDATE_JOB, *ops, groups=[(JOB, template)] if template else ())
                self.assertEqual(msg.code, status)
                bad = rc.groups_of(msg, UNSUPPORTED)
                self.assertEqual(sorted(bad[0]) if bad else [], sorted(unsupported))

    def test_prints_and_lists_its_jobs(self):
        document = b"%PDF-1.4\n% a page\n"
        msg = self.ipp(PRINT_JOB, (NAME, "requesting-user-name", "joe"),
                       (NAME, "job-name", "Report"), (MIME, "document-format", "application/pdf"),
                       groups=[(JOB, [(KEYWORD, "sides", "two-sided-long-edge")])], data=document)
        self.assertEqual(msg.code, 0)
        job = rc.groups_of(msg, JOB)[0]
        self.assertTrue(job["job-uri"][0].endswith("%s/%d" % (RESOURCE, job["job-id"][0])))
        self.assertEqual(job["job-state"], [9], "the printer prints at once")
        # Create-Job, then its document.
        created = rc.groups_of(self.ipp(CREATE_JOB, (NAME, "requesting-user-name", "ann")), JOB)[0]
        self.assertEqual(created["job-state"], [3])
        sent = self.ipp(SEND_DOCUMENT, (INT, "job-id", created["job-id"][0]),
                        (BOOL, "last-document", True), (MIME, "document-format", "image/jpeg"),
                        data=b"\xff\xd8\xff")
        self.assertEqual(rc.groups_of(sent, JOB)[0]["job-state"], [9])

        listed = self.ipp(GET_JOBS, (KEYWORD, "which-jobs", "completed"))
        ids = [g["job-id"][0] for g in rc.groups_of(listed, JOB)]
        self.assertEqual(ids[:2], [created["job-id"][0], job["job-id"][0]])
        self.assertEqual(sorted(rc.groups_of(listed, JOB)[0]), ["job-id", "job-uri"])
        self.assertEqual(rc.groups_of(self.ipp(GET_JOBS), JOB), [], "none is still to print")
        mine = self.ipp(GET_JOBS, (KEYWORD, "which-jobs", "all"), (BOOL, "my-jobs", True),
                        (NAME, "requesting-user-name", "joe"))
        self.assertEqual([g["job-id"][0] for g in rc.groups_of(mine, JOB)], [job["job-id"][0]])
        details = rc.groups_of(self.ipp(GET_JOB_ATTRIBUTES, (INT, "job-id", job["job-id"][0])), JOB)[0]
        self.assertEqual(details["sides"], ["two-sided-long-edge"])
        self.assertEqual(details["job-originating-user-name"], ["joe"])
        self.assertEqual(self.ipp(CANCEL_JOB, (INT, "job-id", job["job-id"][0])).code, 0x0404)

        stored = {j["id"]: j for j in self.server.state()["everywhere"]["jobs"]}[job["job-id"][0]]
        self.assertEqual(stored["documents"][0]["sha256"], hashlib.sha256(document).hexdigest())
        self.assertEqual(stored["name"], "Report")
        self.assertEqual(self.server.ipp_log("Print-Job")[-1]["path"], RESOURCE)
        # The server's own queues are untouched.
        self.assertFalse(any(j["name"] == "Report" for j in self.server.state()["jobs"]))


class EverywhereScenarioTest(unittest.TestCase):

    def test_scenario_key_changes_and_removes_attributes(self):
        with rc.Server("basic") as server:
            status, answer = server.control({"set": {"everywhere": {
                "resource": "/ipp/lab", "make_and_model": "Lab Printer 1",
                "remove": ["media-supported", "media-col-database"],
                "attributes": {"sides-supported": ["one-sided"]}}}})
            self.assertEqual(status, 200, answer)
            msg = server.ipp(GET_PRINTER_ATTRIBUTES, [printer_uri("localhost", "/ipp/lab"),
                                                      (KEYWORD, "requested-attributes",
                                                       ["all", "media-col-database"])],
                             path="/ipp/lab")
            p = the_printer(msg)
            self.assertEqual(p["printer-make-and-model"], ["Lab Printer 1"])
            self.assertEqual(p["sides-supported"], ["one-sided"])
            self.assertNotIn("media-supported", p)
            self.assertNotIn("media-col-database", p)
            self.assertEqual(p["printer-uri-supported"], ["ipp://127.0.0.1:%d/ipp/lab" % server.port])
            for bad in ({"resource": "/admin/x"}, {"state": 9}, "yes"):
                with self.subTest(bad=bad):
                    status, _ = server.control({"set": {"everywhere": bad}})
                    self.assertEqual(status, 400)

    def test_offers_ipps_when_the_server_speaks_tls(self):
        with rc.Server("basic", "--printer-mode", "everywhere", "--tls-mode", "auto") as server:
            p = the_printer(server.ipp(GET_PRINTER_ATTRIBUTES,
                                       [printer_uri("localhost"),
                                        (KEYWORD, "requested-attributes",
                                         ["printer-uri-supported", "uri-security-supported"])],
                                       path=RESOURCE))
            host = "127.0.0.1:%d" % server.port
            self.assertEqual(p["printer-uri-supported"], ["ipp://%s%s" % (host, RESOURCE),
                                                          "ipps://%s%s" % (host, RESOURCE)])
            self.assertEqual(p["uri-security-supported"], ["none", "tls"])


if __name__ == "__main__":
    unittest.main()
