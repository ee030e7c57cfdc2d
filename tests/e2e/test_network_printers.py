"""Printers on the network in the printer wizard of the real program,
driven with real input.

With a real Avahi daemon (tests/tools/avahi_env.py: its own network and
bus, as root): a printer published over ipp and ipps, whose address leads
to the reference server's IPP Everywhere printer on this machine's
loopback, appears on the IPP page with its make and model as soon as the
daemon announces it (the time is measured and printed); choosing it fills
in its ipps URI; the driver page offers Driverless first; Next creates the
printer with the driver file made from the printer's description attached,
whose page sizes and 2-sided choices are the printer's; Set Options on the
new printer then shows its options in English, German and French.

Without a daemon: the IPP page says so in its one line, and the server's
devices are offered as ever.

Screenshots stay in build/test-output/<test>/.
"""

import hashlib
import http.client
import os
import re
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "refserver"))
import e2elib  # noqa: E402
from e2elib import attr  # noqa: E402
from test_printer_wizard import BACK, CANCEL, IPP_URI, NEXT, RADIO, WizardTest  # noqa: E402
from test_options import translate  # noqa: E402
import avahi_env  # noqa: E402
import ippcodec as ipp  # noqa: E402
import refclient  # noqa: E402

NAME = "Office Everywhere"                     # the printer's service name
QUEUE = "OfficeColour"                         # the printer the wizard creates
UUID = "urn:uuid:0b7c3a2e-5d41-4c8e-9f00-1a2b3c4d5e6f"
MAKE_MODEL = "Calvero Everywhere Colour Duplex"  # the reference printer's printer-make-and-model
LIST = (25, 170, 425, 76)                      # the IPP page's list of network printers (x, y, w, h)
SECOND_LINE = (25, 192, 425, 14)               # its second line
NOTE = (20, 250, 440, 30)                      # and the note under it
DRIVER_LISTS = (20, 95, 440, 40)               # the top of the driver page's two lists
LIST_TOP, LINE_H = 125, 72                     # the main window's printer list
GENEROUS = 20                                  # seconds; the listing time is measured, not asserted

# The options of a driver file made from the printer's description, as the
# options dialog shows them: words of each language, and the made file's
# English phrases that must not show in German or French.
LANGUAGES = {
    "C": ("eng", ["General", "Media", "2-Sided", "Color", "Mode", "Quality", "Output"]),
    "de_DE.UTF-8": ("deu", ["Allgemein", "Medienformat", "Beidseitiger", "Farbmodus", "Druckqualität",
                            "Ausgabefach"]),
    "fr_FR.UTF-8": ("fra", ["Général", "Format", "support", "Recto", "verso", "couleur", "Qualité",
                            "sortie"]),
}
ENGLISH = ["General", "Media Size", "Media Source", "Media Type", "2-Sided Printing", "Color Mode",
           "Print Quality", "Output Bin", "Help", "Cancel"]


def ppd_lines(text, keyword):
    """{selector: value} of the driver file's "*KEYWORD selector: "value"" lines."""
    found = {}
    for m in re.finditer(r'^\*%s ([^:/\s]+)(?:/[^:]*)?: "([^"]*)"' % re.escape(keyword), text, re.M):
        found[m.group(1)] = m.group(2)
    return found


class NetworkPrinterTest(WizardTest):
    """The wizard against a server that is an IPP Everywhere printer too
    (at /ipp/print, over plain connections and TLS alike)."""
    server_args = ("--printer-mode", "everywhere", "--tls-mode", "auto")

    def region_pixels(self, wid, box):
        """The raw pixels of box (x, y, w, h) of window wid."""
        x, y, w, h = box
        return subprocess.run(["import", "-window", wid, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                               "rgb:-"], env=dict(os.environ, **self.env), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=30).stdout

    def to_ipp_page(self, name):
        """The wizard, a new printer of that name, the IPP page."""
        self.open_wizard()
        self.key("Return")
        self.typed(name)
        self.key("Return", "Return")
        self.wait_for(lambda: self.server.ipp("Get-Printer-Attributes"), what="the name check")
        self.at(RADIO["ipp"])
        self.at(NEXT)
        time.sleep(0.5)

    def printer_description(self):
        """The reference printer's own answer to Get-Printer-Attributes:
        {name: values} of its printer group."""
        body = refclient.request(0x000B, [(ipp.TAG_URI, "printer-uri",
                                           "ipp://127.0.0.1:%d/ipp/print" % self.server.port),
                                          (ipp.TAG_KEYWORD, "requested-attributes", ["all", "media-col-database"])])
        conn = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=10)
        conn.request("POST", "/ipp/print", body, {"Content-Type": "application/ipp"})
        answer = conn.getresponse().read()
        conn.close()
        msg, _, why = ipp.decode(answer)
        self.assertIsNotNone(msg, why)
        return refclient.groups_of(msg, ipp.TAG_PRINTER)[0]

    def server_file(self, path):
        conn = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=10)
        conn.request("GET", path)
        response = conn.getresponse()
        body = response.read()
        conn.close()
        self.assertEqual(200, response.status, path)
        return body


class WithAvahi(NetworkPrinterTest):

    def setUp(self):
        super().setUp()
        self.avahi = avahi_env.AvahiEnv(os.path.join(self.work, "avahi"))
        try:
            self.avahi.start()
        except avahi_env.Unavailable as why:
            self.skipTest("no Avahi daemon for the test: %s" % why)
        self.addCleanup(self.avahi.stop)
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.avahi.bus_address

    def set_options(self, app, main, lang):
        """Select the new printer's line and Set Options from the Action
        menu; the dialog's window."""
        ocr = LANGUAGES[lang][0]
        self.focus(main)
        line = self.wait_for(lambda: self.find_text(main, QUEUE, (0, LIST_TOP, 420, 8 * LINE_H), lang=ocr,
                                                    name="line"), what="the new printer's line")
        self.click_screen(*line)
        self.click(main, 30, 12)  # the Action menu
        label = translate(lang, "Set &Options...").replace("&", "")
        item = self.wait_for(lambda: self.find_text(main, label, (0, 25, 300, 300), lang=ocr, name="menu"),
                             what="the Set Options item")
        self.click_screen(*item)
        dialog = app.wait_window(QUEUE + " - Calvero")
        self.focus(dialog)
        time.sleep(1)
        return dialog

    def test_a_published_printer_is_listed_and_added_driverless_with_its_options(self):
        if not e2elib.have("tesseract"):
            self.skipTest("tesseract is missing: the test reads the pages and finds the lines by their text")
        self.to_ipp_page(QUEUE)
        self.shot("ipp-page-empty")
        empty = self.region_pixels(self.wizard, LIST)
        second_line = self.region_pixels(self.wizard, SECOND_LINE)

        # Published over ipp, with its TXT record: listed as the daemon
        # announces it.
        txt = ["txtvers=1", "qtotal=1", "rp=ipp/print", "ty=" + MAKE_MODEL, "product=(Everywhere Colour Duplex)",
               "UUID=" + UUID, "pdl=application/pdf,image/pwg-raster,image/urf", "note=Test lab"]
        start = time.monotonic()
        self.avahi.publish(NAME, "_ipp._tcp", self.server.port, txt)
        established = time.monotonic()
        self.wait_for(lambda: self.region_pixels(self.wizard, LIST) != empty, timeout=GENEROUS,
                      what="a line in the list of network printers")
        listed = time.monotonic()
        print("[ measured ] the printer was listed %.2f s after avahi-publish was started "
              "(%.2f s after the publisher had its name)" % (listed - start, listed - established),
              file=sys.stderr)
        self.shot("ipp-page-listed")
        text = " ".join(self.read_window_text(self.wizard, self.screenshot("ipp-page-listed-screen"),
                                              LIST).split())
        self.assertIn(NAME, text, "its name: " + text)
        self.assertIn(MAKE_MODEL, text, "its make and model: " + text)

        # Chosen: its URI with its host name; once it offers ipps too, the
        # same line, and the URI has ipps.
        where = self.find_text(self.wizard, NAME, LIST)
        self.assertIsNotNone(where, "the line is found on the screen")
        self.click_screen(*where)
        field_box = (IPP_URI[0] - 200, IPP_URI[1] - 13, 400, 26)
        plain = self.region_pixels(self.wizard, field_box)
        field = self.read_window_text(self.wizard, self.screenshot("ipp-uri-screen"), field_box)
        self.assertIn("ipp://" + self.avahi.host_name, field.replace(" ", ""))
        self.avahi.publish(NAME, "_ipps._tcp", self.server.port, txt)
        self.wait_for(lambda: self.region_pixels(self.wizard, field_box) != plain, timeout=GENEROUS,
                      what="the URI to follow the printer to ipps")
        self.shot("ipp-page-chosen")
        uri = "ipps://%s:%d/ipp/print" % (self.avahi.host_name, self.server.port)
        field = self.read_window_text(self.wizard, self.screenshot("ipps-uri-screen"), field_box)
        self.assertIn("ipps://" + self.avahi.host_name, field.replace(" ", ""))
        self.assertEqual(second_line, self.region_pixels(self.wizard, SECOND_LINE),
                         "one line for ipp and ipps: the second line stays empty")

        # The driver page: the printer is asked at its address, over TLS,
        # and Driverless comes first, chosen.
        self.at(NEXT)
        asked = self.wait_for(lambda: [r for r in self.server.ipp("Get-Printer-Attributes")
                                       if r["path"] == "/ipp/print"], what="the printer's description")
        self.assertTrue(asked[0]["tls"], "asked over ipps")
        self.assertEqual(["ipps://127.0.0.1:%d/ipp/print" % self.server.port], attr(asked[0], "printer-uri")["values"])
        time.sleep(1)
        self.shot("driver-page-driverless")
        lists = self.read_window_text(self.wizard, self.screenshot("driver-page-screen"), DRIVER_LISTS)
        self.assertIn("Driverless", lists)
        self.assertIn("describes itself", lists)

        self.at(NEXT)
        add = self.add_printer_request(1)
        self.shot("success")
        self.assertEqual([uri], attr(add, "device-uri")["values"])
        self.assertIsNone(attr(add, "ppd-name"), "the made file is sent, not a name")
        self.assertGreater(add["ipp"]["document_length"], 0)
        # The server keeps the file that came with the request.
        made = self.server_file("/printers/%s.ppd" % QUEUE)
        self.assertEqual(add["ipp"]["document_sha256"], hashlib.sha256(made).hexdigest())
        made = made.decode("utf-8")
        with open(os.path.join(self.out, "made.ppd"), "w") as f:
            f.write(made)

        # Its page sizes and 2-sided choices are the printer's.
        printer = self.printer_description()
        sizes = ppd_lines(made, "vornIPPPageSize")
        self.assertEqual([m for m in printer["media-supported"] if not m.startswith("custom_")],
                         list(sizes.values()))
        for size in sizes:
            self.assertRegex(made, r'(?m)^\*PageSize %s[/:]' % re.escape(size))
            self.assertRegex(made, r'(?m)^\*PaperDimension %s[/:]' % re.escape(size))
        self.assertEqual(printer["media-default"], [sizes[re.search(r"(?m)^\*DefaultPageSize: (\S+)",
                                                                     made).group(1)]])
        self.assertEqual(printer["sides-supported"], list(ppd_lines(made, "vornIPPDuplex").values()))
        self.assertIn('*vornIPPOption Duplex: "sides"', made)
        self.at(CANCEL)
        time.sleep(1)
        for app in self.apps:
            app.close()
        self.apps = []

        # Set Options on the new printer in three languages.
        for lang in ("C", "de_DE.UTF-8", "fr_FR.UTF-8"):
            with self.subTest(lang=lang):
                ocr, words = LANGUAGES[lang]
                app = self.start(env={"LANG": lang})
                main = app.wait_window(translate(lang, "Printer Manager"))
                self.wait_for(lambda: self.server.ipp("VORN-Get-Printers"), what="the printers")
                time.sleep(1)
                dialog = self.set_options(app, main, lang)
                shot = self.screenshot("options-" + lang[:2])
                x, y, w, h = self.window_geometry(dialog)
                text = self.read_text(shot, ocr, (x, y, w, h))
                found = set(re.findall(r"[\w-]+", text))
                for word in words:
                    self.assertIn(word, found, "%s is not shown; read:\n%s" % (word, text))
                if lang != "C":
                    flat = " ".join(re.findall(r"[\w-]+", text))
                    english = [p for p in ENGLISH if re.search(r"\b%s\b" % re.escape(p), flat)]
                    self.assertEqual([], english, "English words in the window; read:\n%s" % text)
                app.close()
                self.apps = []
        self.log_lines(self.server.ipp())


class WithoutAvahi(NetworkPrinterTest):

    def test_without_a_daemon_the_notice_and_the_servers_devices(self):
        self.to_ipp_page("NoDaemon")
        time.sleep(1)
        shot = self.shot("ipp-page-without-avahi")
        if e2elib.have("tesseract"):
            note = " ".join(self.read_window_text(self.wizard, self.screenshot("ipp-page-screen"), NOTE).split())
            self.assertIn("Avahi daemon is not running", note)
        # The server's devices are there as ever: the parallel and USB ports.
        self.at(BACK)
        self.at(RADIO["parallel"])
        self.at(NEXT)
        shot = self.shot("parallel-page")
        if e2elib.have("tesseract"):
            ports = self.read_text(shot)
            self.assertIn("Parallel Port #1", ports)
            self.assertIn("USB Printer #1", ports)
        self.log_lines(self.server.ipp())


if __name__ == "__main__":
    unittest.main()
