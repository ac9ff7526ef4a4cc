#!/usr/bin/python3
"""Writes the vector art (SVG 1.1, no filters, no text) into resources/.

Lettering is converted to outlines from the DejaVu faces in resources/.
Usage: make_svgs.py OUTDIR
"""
import math
import os
import sys

from fontTools.ttLib import TTFont
from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen

OUT = sys.argv[1] if len(sys.argv) > 1 else "resources"

# One set of gradients, shared by every drawing.
DEFS = """<defs>
<linearGradient id="metal" x1="0" y1="0" x2="1" y2="1" gradientUnits="objectBoundingBox">
<stop offset="0" stop-color="#FCFFFF"/><stop offset="0.23" stop-color="#83999B"/>
<stop offset="0.42" stop-color="#EEF7F7"/><stop offset="0.63" stop-color="#3F555B"/>
<stop offset="0.83" stop-color="#BDCCCD"/><stop offset="1" stop-color="#778B8D"/>
</linearGradient>
<linearGradient id="pointer" x1="0" y1="0" x2="1" y2="0" gradientUnits="objectBoundingBox">
<stop offset="0" stop-color="#7C9194"/><stop offset="0.26" stop-color="#F9FFFF"/>
<stop offset="0.65" stop-color="#EAF4F5"/><stop offset="1" stop-color="#788D91"/>
</linearGradient>
<linearGradient id="edge" x1="0" y1="0" x2="0" y2="1" gradientUnits="objectBoundingBox">
<stop offset="0" stop-color="#C3F8F4"/><stop offset="0.18" stop-color="#407A82"/>
<stop offset="0.57" stop-color="#0C4D58"/><stop offset="0.88" stop-color="#50DCDE"/>
<stop offset="1" stop-color="#173C44"/>
</linearGradient>
<linearGradient id="well" x1="0" y1="0" x2="0" y2="1" gradientUnits="objectBoundingBox">
<stop offset="0" stop-color="#071217"/><stop offset="0.55" stop-color="#06282C"/>
<stop offset="1" stop-color="#010D13"/>
</linearGradient>
<radialGradient id="thumb" cx="50%" cy="50%" r="50%" gradientUnits="objectBoundingBox">
<stop offset="0" stop-color="#CFD8D8"/><stop offset="0.32" stop-color="#778B8C"/>
<stop offset="0.7" stop-color="#DBE5E3"/><stop offset="1" stop-color="#53696D"/>
</radialGradient>
</defs>"""


def f(v):
    s = "%.2f" % v
    s = s.rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def svg(w, h, body):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" version="1.1" '
            'width="%s" height="%s" viewBox="0 0 %s %s">\n%s\n%s\n</svg>\n'
            % (w, h, w, h, DEFS, body))


def write(name, text):
    with open(os.path.join(OUT, name), "w") as fh:
        fh.write(text)


def polar(cx, cy, r, deg):
    """Point at angle deg, clockwise from 12 o'clock."""
    a = math.radians(deg)
    return cx + r * math.sin(a), cy - r * math.cos(a)


def arc_path(cx, cy, r, a0, a1):
    """Arc as cubic Beziers (clockwise from a0 to a1 degrees)."""
    n = max(1, int(math.ceil(abs(a1 - a0) / 45.0)))
    step = (a1 - a0) / n
    k = 4.0 / 3.0 * math.tan(math.radians(step) / 4.0)
    x, y = polar(cx, cy, r, a0)
    d = ["M%s %s" % (f(x), f(y))]
    for i in range(n):
        s = math.radians(a0 + i * step)
        e = math.radians(a0 + (i + 1) * step)
        p0 = (cx + r * math.sin(s), cy - r * math.cos(s))
        p3 = (cx + r * math.sin(e), cy - r * math.cos(e))
        t0 = (math.cos(s), math.sin(s))
        t3 = (math.cos(e), math.sin(e))
        p1 = (p0[0] + k * r * t0[0], p0[1] + k * r * t0[1])
        p2 = (p3[0] - k * r * t3[0], p3[1] - k * r * t3[1])
        d.append("C%s %s %s %s %s %s" % tuple(f(v) for v in (*p1, *p2, *p3)))
    return " ".join(d)


def pill(x, y, w, h, r):
    return '<rect x="%s" y="%s" width="%s" height="%s" rx="%s" ry="%s"' % (
        f(x), f(y), f(w), f(h), f(r), f(r))


# ---------------------------------------------------------------- lettering
class Face:
    def __init__(self, path):
        self.font = TTFont(path)
        self.upem = self.font["head"].unitsPerEm
        self.cmap = self.font.getBestCmap()
        self.gs = self.font.getGlyphSet()
        self.hmtx = self.font["hmtx"]
        kern = {}
        if "kern" in self.font:
            for t in self.font["kern"].kernTables:
                if hasattr(t, "kernTable"):
                    kern.update(t.kernTable)
        self.kern = kern

    def layout(self, text, size, tracking=0.0):
        """Glyph names and pen x positions (pixels), and total advance."""
        sc = size / self.upem
        out, x, prev = [], 0.0, None
        for ch in text:
            g = self.cmap[ord(ch)]
            if prev is not None:
                x += self.kern.get((prev, g), 0) * sc + tracking
            out.append((g, x))
            x += self.hmtx[g][0] * sc
            prev = g
        return out, x

    def ink_bounds(self, text, size, tracking=0.0):
        from fontTools.pens.boundsPen import BoundsPen
        glyphs, _ = self.layout(text, size, tracking)
        sc = size / self.upem
        lo, hi = None, None
        for g, x in glyphs:
            bp = BoundsPen(self.gs)
            self.gs[g].draw(bp)
            if bp.bounds is None:
                continue
            a, _, b, _ = bp.bounds
            a, b = x + a * sc, x + b * sc
            lo = a if lo is None else min(lo, a)
            hi = b if hi is None else max(hi, b)
        return lo, hi

    def path(self, text, size, x0, baseline, tracking=0.0):
        glyphs, _ = self.layout(text, size, tracking)
        sc = size / self.upem
        parts = []
        for g, x in glyphs:
            pen = SVGPathPen(self.gs, ntos=f)
            tp = TransformPen(pen, (sc, 0, 0, -sc, x0 + x, baseline))
            self.gs[g].draw(tp)
            d = pen.getCommands()
            if d:
                parts.append(d)
        return " ".join(parts)

    def centred(self, text, size, width, baseline, tracking=0.0):
        lo, hi = self.ink_bounds(text, size, tracking)
        x0 = (width - (hi - lo)) / 2.0 - lo
        return self.path(text, size, x0, baseline, tracking)


def lettering(face, name, text, w, h, size, baseline, colour, tracking=0.0):
    d = face.centred(text, size, w, baseline, tracking)
    body = ('<path d="%s" fill="#001418" fill-opacity="0.55" transform="translate(0 1.6)"/>\n'
            '<path d="%s" fill="%s"/>' % (d, d, colour))
    write(name, svg(w, h, body))


# ---------------------------------------------------------------- drawings
def knob_tick_ring():
    parts = []
    for i in range(31):
        a = -135 + 9 * i
        major = i % 5 == 0
        r0, w, op = (224, 2.3, 0.9) if major else (231, 1.55, 0.68)
        x0, y0 = polar(256, 256, r0, a)
        x1, y1 = polar(256, 256, 244, a)
        parts.append('<line x1="%s" y1="%s" x2="%s" y2="%s" stroke="#DDEDEA" '
                     'stroke-width="%s" stroke-linecap="round" stroke-opacity="%s"/>'
                     % (f(x0), f(y0), f(x1), f(y1), w, op))
    write("knob_tick_ring.svg", svg(512, 512, "\n".join(parts)))


def knob_pointer_up():
    body = """<rect x="250" y="59" width="18" height="110" rx="3" ry="3" fill="#001418" fill-opacity="0.65"/>
<rect x="247" y="50" width="18" height="110" rx="3" ry="3" fill="url(#pointer)" stroke="#EFFCFC" stroke-width="1.5"/>
<line x1="251" y1="57" x2="251" y2="153" stroke="#FFFFFF" stroke-width="1.2" stroke-opacity="0.85" stroke-linecap="round"/>
<rect x="253.5" y="54" width="5" height="16" rx="2.5" ry="2.5" fill="#0A575B" fill-opacity="0.55"/>"""
    write("knob_pointer_up.svg", svg(512, 512, body))


def knob_state_hover():
    a = arc_path(256, 256, 249, -135, 135)
    p0 = polar(256, 256, 249, -45)
    p1 = polar(256, 256, 249, 45)

    def tick(p, deg):
        x0, y0 = polar(256, 256, 240, deg)
        x1, y1 = polar(256, 256, 254, deg)
        return ('<line x1="%s" y1="%s" x2="%s" y2="%s" stroke="#FFFFFF" stroke-width="2.4" '
                'stroke-linecap="round"/>' % (f(x0), f(y0), f(x1), f(y1)))
    body = ('<path d="%s" fill="none" stroke="#C7FFFB" stroke-width="6" stroke-opacity="0.16" stroke-linecap="round"/>\n'
            '<path d="%s" fill="none" stroke="#C7FFFB" stroke-width="2" stroke-linecap="round"/>\n%s\n%s'
            % (a, a, tick(p0, -45), tick(p1, 45)))
    write("knob_state_hover.svg", svg(512, 512, body))


def knob_state_dragging():
    a0 = arc_path(256, 256, 247, -135, 135)
    a1 = arc_path(256, 256, 252, -135, 135)
    body = ('<path d="%s" fill="none" stroke="#76FFF8" stroke-width="8" stroke-opacity="0.18" stroke-linecap="round"/>\n'
            '<path d="%s" fill="none" stroke="#FFFFFF" stroke-width="2" stroke-linecap="round"/>\n'
            '<path d="%s" fill="none" stroke="#76FFF8" stroke-width="2" stroke-linecap="round"/>\n'
            '<path d="M244 466 L256 454 L268 466 M244 478 L256 466 L268 478" fill="none" stroke="#FFFFFF" '
            'stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round"/>' % (a1, a0, a1))
    write("knob_state_dragging.svg", svg(512, 512, body))


def knob_state_focus():
    body = ('<circle cx="256" cy="256" r="250" fill="none" stroke="#EAFDFB" stroke-width="2" '
            'stroke-dasharray="8 8"/>')
    write("knob_state_focus.svg", svg(512, 512, body))


def knob_state_disabled():
    body = """<circle cx="256" cy="256" r="221" fill="#14282C" fill-opacity="0.62"/>
<g transform="translate(402 80)">
<path d="M-9 0 L-9 -7 C-9 -19 9 -19 9 -7 L9 0" fill="none" stroke="#BDD0D0" stroke-width="4" stroke-linecap="round"/>
<rect x="-14" y="-1" width="28" height="22" rx="4" ry="4" fill="#BDD0D0"/>
<circle cx="0" cy="8" r="3" fill="#14282C"/>
<rect x="-1.2" y="9" width="2.4" height="6" fill="#14282C"/>
</g>"""
    write("knob_state_disabled.svg", svg(512, 512, body))


def switch_track(name, fill, hair, on):
    glow = ""
    if on:
        glow = ('\n<rect x="10" y="9" width="140" height="40" rx="20" ry="20" fill="#6BFFF6" fill-opacity="0.10"/>'
                '\n<rect x="14" y="30" width="132" height="16" rx="8" ry="8" fill="#6BFFF6" fill-opacity="0.10"/>')
    body = ("%s fill=\"#000A0D\" fill-opacity=\"0.55\"/>\n"
            "%s fill=\"url(#metal)\"/>\n"
            "%s fill=\"%s\"/>%s\n"
            "%s fill=\"none\" stroke=\"%s\" stroke-width=\"1\" stroke-opacity=\"0.8\"/>\n"
            "<path d=\"M24 9.5 L136 9.5\" stroke=\"#000000\" stroke-opacity=\"0.35\" stroke-width=\"2\" stroke-linecap=\"round\"/>"
            % (pill(4, 7, 154, 54, 27), pill(3, 3, 154, 54, 27),
               pill(6, 6, 148, 48, 24), fill, glow,
               pill(8.5, 8.5, 143, 43, 21.5), hair))
    write(name, svg(160, 64, body))


def switch_thumb():
    body = """<circle cx="27" cy="28.5" r="24" fill="#000A0D" fill-opacity="0.45"/>
<circle cx="26" cy="26" r="24" fill="url(#metal)"/>
<circle cx="26" cy="26" r="19.5" fill="url(#thumb)"/>
<path d="M26 10 L29 26 L26 42 L23 26 Z" fill="#FFFFFF" fill-opacity="0.22"/>
<circle cx="26" cy="26" r="19.5" fill="none" stroke="#001418" stroke-opacity="0.35" stroke-width="0.8"/>"""
    write("switch_thumb.svg", svg(52, 52, body))


def chevron():
    body = ('<path d="M7 8 L16 17 L25 8" fill="none" stroke="#D7E9E7" stroke-width="2.8" '
            'stroke-linecap="round" stroke-linejoin="round"/>')
    write("chevron.svg", svg(32, 24, body))


def note_backing():
    body = ("%s fill=\"#000A0D\" fill-opacity=\"0.35\"/>\n"
            "%s fill=\"#43565B\" fill-opacity=\"0.68\" stroke=\"#9EB0B3\" stroke-width=\"1.2\"/>\n"
            "<path d=\"M17 5.5 L223 5.5\" stroke=\"#FFFFFF\" stroke-opacity=\"0.28\" stroke-width=\"1\" stroke-linecap=\"round\"/>"
            % (pill(4, 5, 234, 66, 13), pill(3, 3, 234, 66, 13)))
    write("note_backing.svg", svg(240, 72, body))


def key():
    # A small key of the preset bar, in the note box's style.
    body = ("%s fill=\"#000A0D\" fill-opacity=\"0.35\"/>\n"
            "%s fill=\"#43565B\" fill-opacity=\"0.68\" stroke=\"#9EB0B3\" stroke-width=\"1.2\"/>\n"
            "<path d=\"M14 5.5 L50 5.5\" stroke=\"#FFFFFF\" stroke-opacity=\"0.28\" stroke-width=\"1\" stroke-linecap=\"round\"/>"
            % (pill(4, 5, 58, 66, 13), pill(3, 3, 58, 66, 13)))
    write("key.svg", svg(64, 72, body))


def badge():
    body = ("%s fill=\"#000A0D\" fill-opacity=\"0.45\"/>\n"
            "%s fill=\"url(#well)\" stroke=\"#E6D0A5\" stroke-width=\"2\"/>\n"
            "<path d=\"M30 7.5 L330 7.5\" stroke=\"#FBEDCE\" stroke-opacity=\"0.75\" stroke-width=\"1.2\" stroke-linecap=\"round\"/>"
            % (pill(4, 6, 354, 56, 28), pill(3, 3, 354, 56, 28)))
    write("badge.svg", svg(360, 64, body))


def separator():
    body = ('<line x1="0" y1="3" x2="420" y2="3" stroke="#D2BA8A" stroke-width="1" stroke-opacity="0.64"/>')
    write("separator.svg", svg(420, 6, body))


def readout():
    body = ("%s fill=\"#000609\" fill-opacity=\"0.6\"/>\n"
            "%s fill=\"url(#well)\" stroke=\"url(#edge)\" stroke-width=\"3\"/>\n"
            "<path d=\"M44 66 C110 72.5 210 72.5 276 66\" fill=\"none\" stroke=\"#68FFF8\" stroke-opacity=\"0.30\" stroke-width=\"3\" stroke-linecap=\"round\"/>\n"
            "<path d=\"M60 66.5 C120 71 200 71 260 66.5\" fill=\"none\" stroke=\"#68FFF8\" stroke-opacity=\"0.45\" stroke-width=\"1\" stroke-linecap=\"round\"/>\n"
            "<path d=\"M40 8.5 L280 8.5\" stroke=\"#FFFFFF\" stroke-opacity=\"0.10\" stroke-width=\"1\" stroke-linecap=\"round\"/>"
            % (pill(5, 7, 312, 72, 35), pill(4, 3, 312, 72, 35)))
    write("readout.svg", svg(320, 82, body))


def graph_panel():
    body = ("%s fill=\"#03171B\" stroke=\"#2E555D\" stroke-width=\"3\"/>\n"
            "<path d=\"M28 4.5 L932 4.5\" stroke=\"#9FC3C6\" stroke-opacity=\"0.16\" stroke-width=\"1\" stroke-linecap=\"round\"/>"
            % pill(1.5, 1.5, 957, 277, 24))
    write("graph_panel.svg", svg(960, 280, body))


def main():
    os.makedirs(OUT, exist_ok=True)
    sans = Face(os.path.join(OUT, "DejaVuSans.ttf"))
    serif = Face(os.path.join(OUT, "DejaVuSerif.ttf"))

    knob_tick_ring()
    knob_pointer_up()
    knob_state_hover()
    knob_state_dragging()
    knob_state_focus()
    knob_state_disabled()
    switch_track("switch_track_off.svg", "#07171E", "#9BB7BC", False)
    switch_track("switch_track_on.svg", "#0A575B", "#77FFF2", True)
    switch_thumb()
    chevron()
    note_backing()
    key()
    badge()
    separator()
    readout()
    graph_panel()

    # Title: the name, left-set, with a quiet tagline.
    name = sans.path("Tambrel", 70, 6, 73, tracking=1.5)
    _, adv = sans.layout("Tambrel", 70, 1.5)
    tag = sans.path("BUBBLE  MEDIUM  DELAY", 19, adv + 30, 73, tracking=2.4)
    body = ('<path d="%s" fill="#001418" fill-opacity="0.6" transform="translate(0 2.5)"/>\n'
            '<path d="%s" fill="#EDF7F5"/>\n'
            '<path d="%s" fill="#001418" fill-opacity="0.5" transform="translate(0 1.5)"/>\n'
            '<path d="%s" fill="#EDF7F5" fill-opacity="0.62"/>' % (name, name, tag, tag))
    write("title.svg", svg(800, 104, body))

    lettering(serif, "brand.svg", "Orlavine", 300, 70, 43, 47.9, "#EAD4A6", tracking=1.0)

    caps = [("label_time.svg", "Time", 112), ("label_feedback.svg", "Feedback", 193),
            ("label_mix.svg", "Mix", 92), ("label_output.svg", "Output", 152),
            ("label_depth.svg", "Depth", 132), ("label_bubble_size.svg", "Bubble size", 253),
            ("label_fizz.svg", "Fizz", 112), ("label_sync.svg", "Sync", 112),
            ("label_note.svg", "Note", 112), ("label_stereo.svg", "Stereo", 112),
            ("label_spread.svg", "Spread", 132), ("label_width.svg", "Width", 112),
            ("label_duck.svg", "Duck", 92), ("label_water.svg", "Water", 112),
            ("label_temperature.svg", "Temperature", 212), ("label_below_surface.svg", "Below surface", 232),
            ("label_live.svg", "Live", 92), ("label_drift.svg", "Drift", 92),
            ("label_drift_rate.svg", "Drift rate", 172)]
    for fn, text, w in caps:
        lettering(sans, fn, text, w, 52, 28, 34.4, "#EDF7F5")
    lettering(sans, "label_response_heading.svg", "ONE-REPEAT RESPONSE", 305, 52, 20, 32,
              "#EDF7F5", tracking=0.6)


if __name__ == "__main__":
    main()
