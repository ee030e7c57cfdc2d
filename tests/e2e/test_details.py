"""The details window and the About box with real input, in English, German
and French: the printer Photo selected with the keys, Action > Details...
from the keyboard, the window's request on the server, its supply bars in
their colours read back from a screenshot, its texts read with tesseract
in the window's language (no English word of the program in the German
or French window); then Help > About with its version and licence."""

import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2elib  # noqa: E402
from e2elib import attr  # noqa: E402
from test_keys import line_y, mnemonic, translate  # noqa: E402

LANGUAGES = (("C", "en", "eng"), ("de_DE.UTF-8", "de", "deu"), ("fr_FR.UTF-8", "fr", "fra"))
PHOTO_LINE = 5            # ColorJet, Draft, LaserJet, Payroll, Photo
with open(os.path.join(e2elib.SOURCE, "CMakeLists.txt")) as _cmake:
    VERSION = re.search(r"project\(calvero VERSION ([0-9.]+)", _cmake.read()).group(1)

# Labels of the window (English msgids) that must be read in each
# language, and English words of the program that must not show in the
# German or French window (the printer's own texts, "Photo printer",
# "Black Ink", are the server's and stay as they are).
CAPTIONS = ("Supplies: ", "State Reasons: ", "Shared: ", "Device URI: ")
ENGLISH = ("Supplies", "Reasons", "Shared", "Driver", "Accepted", "Refresh", "Close", "Some remaining",
           "Stopped", "Updated")


def ascii_part(title):
    """The longest part of a title that xdotool's search matches (ASCII)."""
    return max(re.split(r"[^\x20-\x7e]", title), key=len)


def pixels(png):
    """(width, height, RGB bytes) of a PNG file, through ImageMagick."""
    size = subprocess.run(["convert", png, "-format", "%w %h", "info:"], stdout=subprocess.PIPE,
                          check=True, timeout=60).stdout.decode().split()
    rgb = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], stdout=subprocess.PIPE,
                         check=True, timeout=60).stdout
    return int(size[0]), int(size[1]), rgb


def count_color(shot, rgb):
    """How many pixels of a screenshot have exactly the colour rgb."""
    _, _, data = shot
    want = bytes(((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255))
    return sum(1 for i in range(0, len(data), 3) if data[i:i + 3] == want)


def longest_run(shot, rgb):
    """The longest horizontal run of pixels of exactly the colour rgb."""
    w, h, data = shot
    want = bytes(((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255))
    best = 0
    for y in range(h):
        run = 0
        row = data[y * w * 3:(y + 1) * w * 3]
        for x in range(w):
            run = run + 1 if row[x * 3:x * 3 + 3] == want else 0
            best = max(best, run)
    return best


class Details(e2elib.E2ETest):

    def open_details(self, lang):
        """Start the program in lang, select Photo with the keys and open its
        details from the Action menu; (app, main window, details window)."""
        app = self.start(env={"LANG": lang})
        wid = app.wait_window(translate(lang, "Printer Manager"))
        self.wait_for(lambda: self.server.ipp("VORN-Get-Printers"), what="the printers listing")
        time.sleep(1)
        self.focus(wid)
        self.click(wid, 150, line_y(1))
        self.key(*(["Down"] * (PHOTO_LINE - 1)))
        self.server.control({"reset_log": True})
        self.key("alt+" + mnemonic(lang, "&Action"), mnemonic(lang, "Deta&ils..."))
        title = translate(lang, "Details of %s").replace("%s", "Photo")
        details = app.wait_window(ascii_part(title))
        self.assertNotEqual(wid, details)
        self.assertEqual(title, self.window_name(details))
        return app, wid, details

    def test_details_of_photo_in_every_language(self):
        for lang, name, ocr in LANGUAGES:
            with self.subTest(lang=lang):
                app, wid, details = self.open_details(lang)
                request = self.wait_for(lambda: (self.server.ipp("Get-Printer-Attributes") or [None])[0],
                                        what="Get-Printer-Attributes")
                self.assertEqual("/printers/Photo", request["path"])
                self.assertTrue(attr(request, "printer-uri")["values"][0].endswith("/printers/Photo"))
                requested = attr(request, "requested-attributes")["values"]
                for wanted in ("marker-levels", "marker-colors", "printer-state-reasons", "printer-is-shared"):
                    self.assertIn(wanted, requested)
                time.sleep(1)
                png = self.screenshot("details-" + name, details)

                # The bars in their own colours: the black ink's fill, and the
                # hatched tri-colour cartridge whose level is "some remaining".
                shot = pixels(png)
                self.assertGreaterEqual(longest_run(shot, 0x000000), 40, "the black ink's bar")
                for color in (0x00FFFF, 0xFF00FF, 0xFFFF00):
                    self.assertGreater(count_color(shot, color), 20, "colour %06X" % color)

                text = self.read_text(png, ocr)
                if text is not None:
                    flat = " ".join(text.split())
                    for caption in CAPTIONS:
                        self.assertIn(translate(lang, caption).strip(), flat)
                    self.assertIn(translate(lang, "The paper has run out."), flat)
                    if name != "en":
                        for word in ENGLISH:
                            self.assertNotIn(word, flat, "English in the %s window" % name)

                # Escape closes it; the main window stays.
                self.focus(details)
                self.key("Escape")
                self.wait_for(lambda: not self.xdo("search", "--onlyvisible", "--name", ascii_part(
                    translate(lang, "Details of %s").replace("%s", "Photo"))), what="the window closed")
                self.assertIsNone(app.proc.poll())
                app.close()
                self.apps.remove(app)

    def test_about_box_in_every_language(self):
        for lang, name, ocr in LANGUAGES:
            with self.subTest(lang=lang):
                app = self.start(env={"LANG": lang})
                wid = app.wait_window(translate(lang, "Printer Manager"))
                time.sleep(1)
                self.focus(wid)
                self.key("alt+" + mnemonic(lang, "&Help"), mnemonic(lang, "&About Calvero Printer Manager..."))
                title = translate(lang, "About") + " - Calvero v" + VERSION
                about = app.wait_window(ascii_part(title))
                self.assertEqual(title, self.window_name(about))
                time.sleep(0.5)
                png = self.screenshot("about-" + name, about)
                text = self.read_text(png, ocr)
                if text is not None:
                    flat = " ".join(text.split())
                    self.assertIn("Version " + VERSION, flat)
                    self.assertIn("Apache License", flat)
                    self.assertIn(translate(lang, "Users Manual"), flat)
                self.focus(about)
                self.key("Escape")
                self.wait_for(lambda: not self.xdo("search", "--onlyvisible", "--name", ascii_part(title)),
                              what="the About box closed")
                app.close()
                self.apps.remove(app)


if __name__ == "__main__":
    unittest.main()
