#!/usr/bin/env python3
"""Draws the compiled-in pixmaps of the printer manager and writes them as XPM headers.

Each picture is drawn in PostScript on a grid of one unit per pixel, rendered by
Ghostscript at eight times the size with anti-aliasing, reduced to its real size,
laid onto the window background where it is only partly covered (XPM has no
partial transparency) and cut down to a small palette.

Usage: make-pixmaps.py [OUTPUT-DIRECTORY]     (default: the directory of this script)
Needs: Ghostscript (gs).
"""
import os
import shutil
import struct
import subprocess
import sys
import zlib

SCALE = 8
# The window background the toolbar pictures sit on (the toolkit's default grey).
BACKGROUND = (192, 192, 192)
# Pixels less covered than this stay transparent.
MIN_COVER = 0.3
TOOLBAR_COLOURS = 64
SIDE_COLOURS = 32
SIDE_TOP = (0x16, 0x34, 0x5f)
# Printable characters for pixels; no quote, backslash or question mark.
PIXEL_CHARS = (" .+@#$%&*=-;>,')!~{]^/(_:<[}|1234567890"
               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ`")

# Shared drawing procedures: colours are numbers written 16#rrggbb, paths are in pixels.
PROLOG = r"""
% colours are written 16#rrggbb
/hex { dup -16 bitshift 255 and 255 div exch dup -8 bitshift 255 and 255 div exch 255 and 255 div } bind def
/rgb { hex setrgbcolor } bind def
% x0 y0 x1 y1 r  rrpath -  (rounded rectangle)
% Every procedure keeps its arguments in a dictionary of its own.
/rrpath { 5 dict begin /r exch def /y1 exch def /x1 exch def /y0 exch def /x0 exch def
  newpath x0 r add y0 moveto x1 y0 x1 y1 r arcto 4 {pop} repeat
  x1 y1 x0 y1 r arcto 4 {pop} repeat x0 y1 x0 y0 r arcto 4 {pop} repeat
  x0 y0 x1 y0 r arcto 4 {pop} repeat closepath end } bind def
/rectpath { 4 dict begin /y1 exch def /x1 exch def /y0 exch def /x0 exch def
  newpath x0 y0 moveto x1 y0 lineto x1 y1 lineto x0 y1 lineto closepath end } bind def
/circlepath { 3 dict begin /r exch def /cy exch def /cx exch def
  newpath cx r add cy moveto cx cy r 0 360 arc closepath end } bind def
% ytop ybottom top bottom  vgrad -   fills the clip with a vertical blend
/vgrad { 4 dict begin /c1 exch def /c0 exch def /yb exch def /yt exch def
  << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 yt 0 yb] /Extend [true true]
     /Function << /FunctionType 2 /Domain [0 1] /C0 [c0 hex] /C1 [c1 hex] /N 1 >> >> shfill end } bind def
% path-proc ytop ybottom top bottom light outline  shape -
%   a blended fill, a light line just inside the edge (light < 0: none) and a 1 px outline
/shape { 7 dict begin /oc exch def /lc exch def /bc exch def /tc exch def /yb exch def /yt exch def /p exch def
  gsave p clip yt yb tc bc vgrad
    lc 0 ge { p lc rgb 2 setlinewidth 1 setlinejoin stroke } if grestore
  p oc rgb 1 setlinewidth 1 setlinejoin stroke end } bind def
% path-proc colour outline  flat -
/flat { 3 dict begin /oc exch def /fc exch def /p exch def
  p fc rgb fill p oc rgb 1 setlinewidth 1 setlinejoin stroke end } bind def
% path-proc colour  fillonly -
/fillonly { rgb exec fill } bind def
"""

# A printer at full toolbar size; the same drawing, scaled, makes the other printers.
PRINTER = r"""
/printer { % light-colour light-outline
  2 dict begin /lo exch def /lc exch def
  % paper in the feeder
  {9.5 17.5 22.5 29.5 rectpath} 16#ffffff 16#3d3d3d flat
  {11 25 19 26 rectpath} 16#c8c8c8 fillonly
  {11 22 21 23 rectpath} 16#c8c8c8 fillonly
  % case
  {2.5 6.5 29.5 19.5 2 rrpath} 19.5 6.5 16#f4f4f2 16#c4c7c0 16#ffffff 16#3d3d3d shape
  {6 17 21 18 rectpath} 16#2e3436 fillonly
  % front panel with the output slot
  {2.5 6.5 29.5 12.5 1.5 rrpath} 12.5 6.5 16#babdb6 16#959891 -1 16#3d3d3d shape
  {6 10 26 11 rectpath} 16#2e3436 fillonly
  % output tray
  {newpath 5.5 3.5 moveto 26.5 3.5 lineto 28.5 6.5 lineto 3.5 6.5 lineto closepath}
    6.5 3.5 16#888a85 16#6e706b -1 16#3d3d3d shape
  % status light
  {25 15.5 2.1 circlepath} lc rgb exec fill
  {25 15.5 2.1 circlepath} lo rgb exec 0.7 setlinewidth stroke
  end
} bind def

% A printer drawn for a 16 pixel grid, for pictures of several printers.
/smallprinter { % case-top case-bottom
  2 dict begin /cb exch def /ct exch def
  {4.5 8.5 11.5 14.5 rectpath} 16#ffffff 16#3d3d3d flat
  {6 12 10 13 rectpath} 16#c8c8c8 fillonly
  {1.5 3.5 14.5 9.5 1 rrpath} 9.5 3.5 ct cb -1 16#3d3d3d shape
  {3 8 11 9 rectpath} 16#2e3436 fillonly
  {3 4 13 5 rectpath} 16#2e3436 fillonly
  {12 7 14 8 rectpath} 16#8a8c87 fillonly
  {newpath 2.5 1.5 moveto 13.5 1.5 lineto 14.5 3.5 lineto 1.5 3.5 lineto closepath}
    3.5 1.5 16#888a85 16#6e706b -1 16#3d3d3d shape
  end
} bind def
"""

TOOLBAR = {
    "back": r"""
{newpath 2.5 16 moveto 14.5 4.5 lineto 14.5 10.5 lineto 29.5 10.5 lineto 29.5 21.5 lineto
 14.5 21.5 lineto 14.5 27.5 lineto closepath} 27.5 4.5 16#8fb8e8 16#2f5f9f 16#b5d0ef 16#1c427a shape
""",
    "forward": r"""
{newpath 29.5 16 moveto 17.5 4.5 lineto 17.5 10.5 lineto 2.5 10.5 lineto 2.5 21.5 lineto
 17.5 21.5 lineto 17.5 27.5 lineto closepath} 27.5 4.5 16#8fb8e8 16#2f5f9f 16#b5d0ef 16#1c427a shape
""",
    "reload": r"""
% a circular arrow turning clockwise, its head at the top left
/ring {newpath 16 16 9.5 130 -180 arcn} def
/head {newpath 3 23 moveto 13.5 23 lineto 6.5 31 lineto closepath} def
% the outline: ring and head one pixel wider all round
ring 16#2f5f0a rgb 7 setlinewidth 0 setlinecap stroke
head 16#2f5f0a rgb 2 setlinewidth 1 setlinejoin gsave fill grestore stroke
gsave ring 5 setlinewidth strokepath clip 26 5 16#9be35a 16#4e9a06 vgrad grestore
gsave head clip 26 5 16#9be35a 16#4e9a06 vgrad grestore
""",
    "stop": r"""
% a red octagon with a white cross: the request under way is stopped
/octagon {newpath 11 2.5 moveto 21 2.5 lineto 29.5 11 lineto 29.5 21 lineto 21 29.5 lineto
  11 29.5 lineto 2.5 21 lineto 2.5 11 lineto closepath} def
{octagon} 29.5 2.5 16#f26d6d 16#a40000 16#f7a5a5 16#5c0000 shape
newpath 10.5 10.5 moveto 21.5 21.5 lineto 21.5 10.5 moveto 10.5 21.5 lineto
16#ffffff rgb 4 setlinewidth 1 setlinecap stroke
""",
    "printers": r"""
16#6fd62a 16#2f6b05 printer
""",
    "classes": r"""
% three printers: two behind, one in front
gsave 1 15 translate 16#d9dbd5 16#a9aca5 smallprinter grestore
gsave 16 15 translate 16#d9dbd5 16#a9aca5 smallprinter grestore
gsave 8 3 translate 16#f4f4f2 16#c4c7c0 smallprinter grestore
""",
    "jobs": r"""
% a stack of three documents, the front one with its text
/doc { 2 dict begin /ty exch def /tx exch def gsave tx ty translate
  {newpath 0.5 0.5 moveto 16.5 0.5 lineto 16.5 17.5 lineto 12.5 21.5 lineto 0.5 21.5 lineto closepath}
    16#ffffff 16#3d3d3d flat
  {newpath 12.5 21.5 moveto 12.5 17.5 lineto 16.5 17.5 lineto closepath} 16#d3d7cf 16#3d3d3d flat
  grestore end } def
3 9 doc
8 5 doc
13 1 doc
gsave 13 1 translate 16#9a9c97 rgb
  3 17 10 18 rectpath fill 3 14 14 15 rectpath fill 3 12 13 13 rectpath fill 3 10 14 11 rectpath fill
  3 8 14 9 rectpath fill 3 6 11 7 rectpath fill 3 3 13 4 rectpath fill
grestore
""",
    "server": r"""
% a server tower with a gear in front of it
{5.5 1.5 21.5 30.5 2 rrpath} 30.5 1.5 16#6a6e69 16#3b3e3c 16#8e928c 16#24282a shape
% drive bays and the power light
{8.5 23.5 18.5 26.5 rectpath} 16#c9ccc5 16#24282a flat
{8.5 18.5 18.5 21.5 rectpath} 16#c9ccc5 16#24282a flat
{9 5 11 7 rectpath} 16#7fe33a 16#2f6b05 flat
% a gear: twelve teeth round a hub
/gear { 1 dict begin newpath 0 1 11 { 30 mul /a exch def
    a 9 sub cos 8.6 mul 22 add a 9 sub sin 8.6 mul 11 add
    a 0 eq {moveto} {lineto} ifelse
    a 6 sub cos 10.5 mul 22 add a 6 sub sin 10.5 mul 11 add lineto
    a 6 add cos 10.5 mul 22 add a 6 add sin 10.5 mul 11 add lineto
    a 9 add cos 8.6 mul 22 add a 9 add sin 8.6 mul 11 add lineto
  } for closepath end } def
{gear} 21.5 0.5 16#f2c15a 16#cf7a0c 16#f8dc98 16#8a4b05 shape
{22 11 3.2 circlepath} 16#5a3203 16#8a4b05 flat
""",
}

SIDE = r"""
% sky: a deep blue blend, darkest at the top
gsave 0 0 78 246 rectpath clip 246 0 16#16345f 16#3d73b5 vgrad grestore
% light rays behind the printer
16#2f5c96 rgb
newpath 39 120 moveto -40 230 lineto -10 246 lineto closepath fill
newpath 39 120 moveto 30 246 lineto 58 246 lineto closepath fill
newpath 39 120 moveto 118 246 lineto 118 200 lineto closepath fill
% pages flying out of the printer, each tilted
/sheet { 3 dict begin /a exch def /y exch def /x exch def gsave x y translate a rotate
  {-9 -12 9 12 rectpath} 16#ffffff 16#1c3a66 flat
  16#9aa8ba rgb -6 5 4 6.2 rectpath fill -6 1 6 2.2 rectpath fill -6 -3 5 -1.8 rectpath fill
  -6 -7 3 -5.8 rectpath fill
  grestore end } def
22 206 18 sheet
56 184 -14 sheet
30 160 8 sheet
% the printer, as on the toolbar but larger
gsave 6 88 translate 2.05 2.05 scale 16#6fd62a 16#2f6b05 printer grestore
% a page coming out of the front
{25.5 86.5 52.5 110.5 rectpath} 16#ffffff 16#3d3d3d flat
16#9a9c97 rgb 29 102 47 103.5 rectpath fill 29 97 44 98.5 rectpath fill 29 92 48 93.5 rectpath fill
% the name alone, which reads the same in every language the windows speak
/Helvetica-Bold findfont 17 scalefont setfont 16#ffffff rgb
(Calvero) stringwidth pop 78 exch sub 2 div 34 moveto (Calvero) show
% a thin rule between the picture and the name
16#7da7d9 rgb 12 62 66 63 rectpath fill
"""


def render(ps_body, width, height):
    """Returns the picture as rows of (r, g, b, a) floats at its real size, or None."""
    program = "%!PS\n" + PROLOG + PRINTER + ps_body + "\nshowpage\n"
    cmd = ["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pngalpha",
           "-r%d" % (72 * SCALE), "-g%dx%d" % (width * SCALE, height * SCALE),
           "-dGraphicsAlphaBits=4", "-dTextAlphaBits=4", "-sOutputFile=-", "-"]
    done = subprocess.run(cmd, input=program.encode(), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    if done.returncode != 0 or done.stderr:
        sys.stderr.write(done.stderr.decode(errors="replace"))
        return None
    w, h, pixels = read_png(done.stdout)
    out = []
    for y in range(height):
        row = []
        for x in range(width):
            r = g = b = a = 0.0
            for sy in range(SCALE):
                base = ((y * SCALE + sy) * w + x * SCALE) * 4
                for sx in range(SCALE):
                    pr, pg, pb, pa = pixels[base + sx * 4: base + sx * 4 + 4]
                    af = pa / 255.0
                    r += pr * af
                    g += pg * af
                    b += pb * af
                    a += af
            n = SCALE * SCALE
            if a > 0:
                row.append((r / a, g / a, b / a, a / n))
            else:
                row.append((0.0, 0.0, 0.0, 0.0))
        out.append(row)
    return out


def read_png(data):
    """Decodes an 8-bit RGBA PNG; returns (width, height, flat byte list)."""
    pos = 8
    idat = b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
            if depth != 8 or ctype != 6:
                raise SystemExit("Ghostscript gave a PNG of an unexpected layout")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = w * 4
    out = bytearray(h * stride)
    prev = bytearray(stride)
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = prev[i]
            ul = prev[i - 4] if i >= 4 else 0
            if f == 1:
                line[i] = (line[i] + left) & 255
            elif f == 2:
                line[i] = (line[i] + up) & 255
            elif f == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 255
            elif f == 4:
                p = left + up - ul
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - ul)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else ul)
                line[i] = (line[i] + pred) & 255
        out[y * stride:(y + 1) * stride] = line
        prev = line
    return w, h, out


def flatten(picture, background):
    """Lays partly covered pixels onto the background; returns rows of (r,g,b) or None."""
    rows = []
    for row in picture:
        out = []
        for r, g, b, a in row:
            if a < MIN_COVER:
                out.append(None)
                continue
            k = min(1.0, a)
            out.append(tuple(int(round(c * k + bg * (1 - k))) for c, bg in zip((r, g, b), background)))
        rows.append(out)
    return rows


def greyed(rows):
    """The inactive look: grey, with half the contrast against the window background."""
    out = []
    for row in rows:
        new = []
        for px in row:
            if px is None:
                new.append(None)
                continue
            lum = 0.30 * px[0] + 0.59 * px[1] + 0.11 * px[2]
            v = int(round(BACKGROUND[0] + (lum - BACKGROUND[0]) * 0.5))
            new.append((v, v, v))
        out.append(new)
    return out


BAYER = ((0, 8, 2, 10), (12, 4, 14, 6), (3, 11, 1, 9), (15, 7, 13, 5))


def quantize(rows, limit, dither=0):
    """Cuts the palette to at most limit colours (median cut, then a few k-means rounds);
    with dither > 0 smooth blends are spread over neighbouring palette colours."""
    counts = {}
    for row in rows:
        for px in row:
            if px is not None:
                counts[px] = counts.get(px, 0) + 1
    colours = list(counts)
    if len(colours) <= limit:
        return rows
    boxes = [colours]
    while len(boxes) < limit:
        boxes.sort(key=lambda bx: spread(bx, counts), reverse=True)
        box = boxes.pop(0)
        if len(box) < 2:
            boxes.append(box)
            break
        ch = max(range(3), key=lambda c: max(p[c] for p in box) - min(p[c] for p in box))
        box.sort(key=lambda p: p[ch])
        total = sum(counts[p] for p in box)
        acc, cut = 0, 1
        for i, p in enumerate(box):
            acc += counts[p]
            if acc * 2 >= total:
                cut = max(1, min(len(box) - 1, i + 1))
                break
        boxes.append(box[:cut])
        boxes.append(box[cut:])
    centres = [mean(bx, counts) for bx in boxes]
    for _ in range(6):
        groups = [[] for _ in centres]
        for p in colours:
            groups[nearest(p, centres)].append(p)
        centres = [mean(g, counts) if g else c for g, c in zip(groups, centres)]
    if not dither:
        mapping = {p: centres[nearest(p, centres)] for p in colours}
        return [[None if px is None else mapping[px] for px in row] for row in rows]
    out = []
    for y, row in enumerate(rows):
        new = []
        for x, px in enumerate(row):
            if px is None:
                new.append(None)
                continue
            d = (BAYER[y % 4][x % 4] - 7.5) / 16.0 * dither
            new.append(centres[nearest(tuple(c + d for c in px), centres)])
        out.append(new)
    return out


def spread(box, counts):
    """How much a box of colours gains from a split: its widest channel range,
    weighted by how many pixels it holds; -1 for a box that cannot be split."""
    if len(box) < 2:
        return -1
    return max(max(p[c] for p in box) - min(p[c] for p in box) for c in range(3)) * \
        sum(counts[p] for p in box) ** 0.5


def mean(box, counts):
    """The pixel-weighted mean colour of a box."""
    total = sum(counts[p] for p in box)
    return tuple(int(round(sum(p[c] * counts[p] for p in box) / total)) for c in range(3))


def nearest(p, centres):
    """Index of the centre nearest to colour p (green counts most, blue least)."""
    best, best_d = 0, None
    for i, c in enumerate(centres):
        d = 3 * (p[0] - c[0]) ** 2 + 4 * (p[1] - c[1]) ** 2 + 2 * (p[2] - c[2]) ** 2
        if best_d is None or d < best_d:
            best, best_d = i, d
    return best


def write_xpm(path, name, comment, rows):
    """Writes rows of (r,g,b) or None as a C++ XPM header."""
    palette = []
    for row in rows:
        for px in row:
            if px not in palette:
                palette.append(px)
    palette.sort(key=lambda p: (p is not None, p))
    if len(palette) > len(PIXEL_CHARS):
        raise SystemExit("%s: too many colours" % name)
    chars = {}
    for i, p in enumerate(palette):
        chars[p] = PIXEL_CHARS[i] if None in palette else PIXEL_CHARS[i + 1]
    lines = ["/* XPM */", "/* %s" % comment,
             "   Drawn by gui/images/make-pixmaps.py: change the drawing there, not this file. */",
             "static const char *%s_xpm[] = {" % name,
             '"%d %d %d 1",' % (len(rows[0]), len(rows), len(palette))]
    for p in palette:
        value = "None" if p is None else "#%02X%02X%02X" % p
        lines.append('"%s c %s",' % (chars[p], value))
    for i, row in enumerate(rows):
        end = "," if i + 1 < len(rows) else ""
        lines.append('"%s"%s' % ("".join(chars[p] for p in row), end))
    lines.append("};")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


COMMENTS = {
    "back": "Toolbar picture: Back, an arrow pointing left.",
    "back_inactive": "Toolbar picture: Back while there is nothing to go back to.",
    "forward": "Toolbar picture: Forward, an arrow pointing right.",
    "forward_inactive": "Toolbar picture: Forward while there is nothing to go forward to.",
    "reload": "Toolbar picture: Reload, a circular arrow.",
    "stop": "Toolbar picture: Stop, a red octagon with a white cross.",
    "printers": "Toolbar picture: Printers, a printer.",
    "classes": "Toolbar picture: Classes, a group of printers.",
    "jobs": "Toolbar picture: Jobs, a stack of documents.",
    "server": "Toolbar picture: Server configuration, a server with a gear.",
    "wizard": "Side picture of the wizards: a printer sending out pages, and the product name.",
}


def main():
    """Writes every pixmap; returns the exit status."""
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    if shutil.which("gs") is None:
        sys.stderr.write("make-pixmaps: Ghostscript (gs) is needed\n")
        return 1
    for name, body in TOOLBAR.items():
        picture = render(body, 32, 32)
        if picture is None:
            return 1
        rows = flatten(picture, BACKGROUND)
        write_xpm(os.path.join(outdir, name + ".xpm"), name, COMMENTS[name], quantize(rows, TOOLBAR_COLOURS))
        if name in ("back", "forward"):
            grey = name + "_inactive"
            write_xpm(os.path.join(outdir, grey + ".xpm"), grey, COMMENTS[grey],
                      quantize(greyed(rows), TOOLBAR_COLOURS))
    picture = render(SIDE, 78, 246)
    if picture is None:
        return 1
    # the banner covers its whole area; flattening onto its own top colour is a safeguard
    rows = flatten(picture, SIDE_TOP)
    rows = [[px if px is not None else SIDE_TOP for px in row] for row in rows]
    write_xpm(os.path.join(outdir, "wizard.xpm"), "wizard", COMMENTS["wizard"], quantize(rows, SIDE_COLOURS, dither=14))
    return 0


if __name__ == "__main__":
    sys.exit(main())
