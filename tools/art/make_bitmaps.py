#!/usr/bin/python3
"""Renders the three bitmaps (chassis, knob face, knob ring) into OUTDIR.

Deterministic: every random draw comes from a fixed seed.
Usage: make_bitmaps.py OUTDIR [chassis|face|ring ...]
"""
import math
import os
import sys

import numpy as np
from PIL import Image

from artlib import (LIGHT, blur, box1d, brushed, cover, grid, mix, normals, rgb,
                    sd_circle, sd_rrect, smin, smoothstep, stamp_bubble)

W, H = 1744, 1120

# Panel geometry (design pixels).
LEFT = (24, 104, 392, 874, 22)
RIGHT = (1402, 104, 1732, 822, 22)
WINDOW = (400, 102, 1392, 874, 30)
# Bottom row: the Stereo, Water and Live groups.
STEREO = (24, 890, 820, 1082, 22)
WATER = (840, 890, 1346, 1082, 22)
LIVE = (1366, 890, 1732, 1082, 22)
GRAPH = (415, 165, 1335, 433)
# (cx, cy, diameter) of every knob, and whether it sits in the liquid.
KNOBS = [(184, 280, 280, False), (185, 756, 196, False), (585, 641, 254, True),
         (883, 633, 288, True), (1190, 641, 254, True), (1572, 311, 306, False),
         (1572, 650, 216, False), (360, 980, 112, False), (540, 980, 112, False),
         (720, 980, 112, False), (1040, 980, 112, False), (1228, 980, 112, False),
         (1560, 974, 92, False), (1670, 974, 92, False)]
LOBES = [(585, 641, 180), (883, 633, 194), (1190, 641, 180)]
# Caption and readout boxes in the liquid, kept clear of bubbles.
CLEAR = [(467, 479, 236, 49), (813, 455, 140, 52), (1134, 479, 112, 49),
         (494, 765, 182, 47), (785, 774, 196, 47), (1096, 765, 188, 47)]


def to8(a):
    return (np.clip(a, 0, 1) * 255 + 0.5).astype(np.uint8)


def bevel_shade(d, width, raised, nx, ny):
    """Lighting of a chamfer of given width just inside the edge d = 0."""
    zone = np.clip(-d / width, 0, 1)
    band = ((d < 0) & (d > -width)).astype(np.float32) * smoothstep(0, 1.2, -d) * (1 - smoothstep(width - 1.2, width, -d))
    sgn = 1.0 if raised else -1.0
    lit = sgn * (nx * LIGHT[0] + ny * LIGHT[1])
    return band * lit, zone


# ---------------------------------------------------------------- chassis
def chassis(out):
    rng = np.random.default_rng(1701)
    x, y = grid(H, W)

    # Dark brushed gunmetal frame, streaks along x, a broad sheen.
    br = brushed(H, W, rng, length=90, fine=0.4)
    sheen = (0.10 * np.exp(-((x - 520) / 520.0) ** 2) + 0.06 * np.exp(-((x - 1500) / 300.0) ** 2))
    sheen *= (1.0 - 0.35 * (y / H))
    lum = 0.235 + 0.07 * br + sheen - 0.06 * (y / H)
    img = np.stack([lum * 0.93, lum * 1.0, lum * 1.03], -1)

    # Plate edge bevel.
    dplate = sd_rrect(x, y, 0, 0, W, H, 1)
    nx, ny = normals(dplate)
    s, _ = bevel_shade(dplate, 5, True, nx, ny)
    img += (s * 0.22)[..., None]

    # Thin engraved groove under the top strip, interrupted by the panels.
    groove = np.exp(-((y - 96.5) / 0.8) ** 2) * ((x > 20) & (x < W - 20))
    img *= (1 - 0.35 * groove)[..., None]
    img += (0.10 * np.exp(-((y - 98.2) / 0.7) ** 2) * ((x > 20) & (x < W - 20)))[..., None]

    # Screws.
    for sx, sy in [(13, 13), (W - 13, 13), (13, H - 13)]:
        screw(img, x, y, sx, sy, 7.0)

    # Side panels: recessed, dark anodised teal.
    for (x0, y0, x1, y1, r) in (LEFT, RIGHT, STEREO, WATER, LIVE):
        recess_panel(img, x, y, rng, x0, y0, x1, y1, r)

    # Central window.
    window(img, x, y, rng)

    # Knob wells on the side panels.
    for cx, cy, d, wet in KNOBS:
        if not wet:
            knob_well(img, x, y, cx, cy, d)

    # Slot behind the effective-delay readout.
    dslot = sd_rrect(x, y, 58, 576, 362, 624, 24)
    m = cover(dslot)
    img = mix(img, img * 0.55 + rgb("#021013") * 0.45, m * 0.9)
    nx, ny = normals(dslot)
    s, _ = bevel_shade(dslot, 3, False, nx, ny)
    img += (s * 0.10)[..., None]

    # Glass tube with the delay line, top right.
    tube(img, x, y, rng)

    Image.fromarray(to8(img), "RGB").save(os.path.join(out, "chassis.png"), optimize=True)


def screw(img, x, y, cx, cy, r):
    sel = (slice(max(0, int(cy - r - 8)), int(cy + r + 8)), slice(max(0, int(cx - r - 8)), int(cx + r + 8)))
    xs, ys, sub = x[sel], y[sel], img[sel]
    d = sd_circle(xs, ys, cx, cy, r)
    m = cover(d)
    # Countersink: a dark ring and a soft shadow to the lower right.
    sh = np.exp(-np.maximum(sd_circle(xs, ys, cx + 1.0, cy + 1.6, r + 0.5), 0) / 1.8)
    sub *= (1 - 0.55 * sh)[..., None]
    u, v = (xs - cx) / r, (ys - cy) / r
    rr = np.clip(np.hypot(u, v), 0, 1)
    nz = np.sqrt(np.clip(1 - 0.6 * rr ** 2, 0, 1))
    diff = np.clip(-(u * LIGHT[0] + v * LIGHT[1]) * 0.6 + nz * 0.64, 0, 1)
    head = 0.18 + 0.55 * diff + 0.10 * np.sin(np.arctan2(v, u) * 2 + 0.6)
    # Hex socket, its lit wall on the lower right.
    ang = np.arctan2(v, u)
    hexr = 0.40 / np.cos(((ang + np.pi / 6) % (np.pi / 3)) - np.pi / 6)
    sock = np.clip((hexr - rr) * r * 1.5, 0, 1)
    head = head * (1 - sock) + (0.08 + 0.10 * np.clip(u + v, 0, 1)) * sock
    col = np.stack([head * 0.95, head, head * 1.02], -1)
    sub[:] = mix(sub, col, m)


def recess_panel(img, x, y, rng, x0, y0, x1, y1, r):
    d = sd_rrect(x, y, x0, y0, x1, y1, r)
    m = cover(d)
    sel = (x > x0 - 20) & (x < x1 + 20) & (y > y0 - 20) & (y < y1 + 20)
    # Polished outer chamfer (outside the edge, sloping down into the recess).
    nx, ny = normals(d)
    band = ((d > 0) & (d < 4.0)).astype(np.float32)
    lit = -(nx * LIGHT[0] + ny * LIGHT[1])
    img += (band * (0.10 + 0.30 * lit))[..., None] * sel[..., None]
    # Anodised fill with a faint horizontal grain.
    h, w = img.shape[:2]
    grain = brushed(h, w, rng, length=140, fine=0.5)
    t = np.clip((y - y0) / (y1 - y0), 0, 1)
    base = mix(rgb("#0C272C")[None, None, :] * np.ones_like(img), rgb("#071A1F")[None, None, :] * np.ones_like(img), t)
    base = base * (1 + 0.10 * grain[..., None])
    # Soft light falloff from the top.
    base *= (1 + 0.25 * np.exp(-((y - y0) / 120.0) ** 2))[..., None]
    # Inner shadow along the top and left walls.
    shadow = np.exp(-np.maximum(-(d), 0) / 9.0) * (0.55 + 0.45 * np.clip(nx * LIGHT[0] + ny * LIGHT[1], 0, 1))
    base *= (1 - 0.55 * shadow)[..., None]
    img[:] = mix(img, base, m)
    # Hairline highlight on the lower right lip.
    edge = np.exp(-((d + 1.0) / 0.8) ** 2) * np.clip(nx * -LIGHT[0] + ny * -LIGHT[1], 0, 1)
    img += (edge * 0.18)[..., None]


def window(img, x, y, rng):
    x0, y0, x1, y1, r = WINDOW
    d = sd_rrect(x, y, x0, y0, x1, y1, r)
    nx, ny = normals(d)
    # Polished steel bezel: a raised ring just outside the opening.
    prof = np.clip(d / 9.0, 0, 1)
    lit = -(nx * LIGHT[0] + ny * LIGHT[1])  # outward normal toward the light
    ring_l = 0.55 + 0.30 * np.cos(prof * np.pi) * lit + 0.18 * np.sin(prof * np.pi)
    # Anisotropic streaks running around the bezel.
    streak = 0.04 * np.sin(np.arctan2(y - (y0 + y1) / 2, x - (x0 + x1) / 2) * 3 + 0.5)
    col = np.stack([ring_l * 0.93, ring_l, ring_l * 1.02], -1) + streak[..., None]
    aa = np.clip(d, 0, 1) * np.clip(9 - d, 0, 1)
    img[:] = mix(img, col, aa)
    # Outer dark seam around the bezel.
    seam = np.exp(-((d - 9.8) / 0.9) ** 2)
    img *= (1 - 0.55 * seam)[..., None]

    inside = cover(d)
    t = np.clip((y - y0) / (y1 - y0), 0, 1)
    pane = mix(np.ones_like(img) * rgb("#05222A"), np.ones_like(img) * rgb("#020F13"), t)
    # Glass sheen: a faint diagonal band.
    diag = (x - x0) * 0.45 + (y - y0)
    pane += (0.035 * np.exp(-((diag - 160) / 60.0) ** 2) + 0.02 * np.exp(-((diag - 300) / 22.0) ** 2))[..., None]
    # Faint dot grid on the pane.
    dots = ((np.abs(((x - x0) % 24) - 12) < 0.9) & (np.abs(((y - y0) % 24) - 12) < 0.9)).astype(np.float32)
    pane += (dots * 0.025)[..., None] * np.array([0.4, 1.0, 1.0])

    # Liquid: three lobes joined by a pool at the bottom.
    dl = sd_circle(x, y, *LOBES[0])
    for lx, ly, lr in LOBES[1:]:
        dl = smin(dl, sd_circle(x, y, lx, ly, lr), 40)
    # Outer lobes reach the walls of the window.
    dl = np.minimum(dl, sd_circle(x, y, x0 + 185, 641, 180))
    dl = np.minimum(dl, sd_circle(x, y, x1 - 185, 641, 180))
    dl = smin(dl, sd_rrect(x, y, x0 + 5, 641, x1 - 5, y1 + 60, 10), 16)
    free = dl.copy()  # the free surface, before meeting the walls
    dl = np.maximum(dl, d + 2)
    wet = cover(dl, 1.0)

    glow = np.zeros((H, W), np.float32)
    for lx, ly, lr in LOBES:
        glow += np.exp(-(((x - lx) ** 2 + (y - ly) ** 2) / (2 * (lr * 0.62) ** 2)))
    glow = np.clip(glow, 0, 1.2)
    depth_t = np.clip((y - 440) / 440.0, 0, 1)
    deep, mid, hot = rgb("#03363C"), rgb("#0B7178"), rgb("#2BC3C4")
    liq = mix(np.ones_like(img) * deep, np.ones_like(img) * mid, np.clip(glow * 0.9, 0, 1))
    liq = mix(liq, np.ones_like(img) * hot, np.clip(glow - 0.55, 0, 1) * 0.6)
    liq *= (1 - 0.30 * depth_t)[..., None]
    # Caustics: thin bright ridges from a few warped waves.
    wx = x + 18 * np.sin(y / 37.0) + 11 * np.sin((x + y) / 53.0)
    wy = y + 15 * np.sin(x / 41.0)
    c = (np.sin(wx / 23.0) * np.sin(wy / 19.0) + np.sin((wx - wy) / 29.0) * 0.7)
    caus = np.clip(1 - np.abs(c) * 3.5, 0, 1) ** 3
    liq += (caus * 0.035 * (0.4 + glow))[..., None] * np.array([0.55, 1.0, 0.95])
    # Light shafts coming down from the surface.
    shafts = 0.5 + 0.5 * np.sin(x / 31.0 + np.sin(x / 97.0) * 2.0)
    liq += (shafts ** 6 * 0.05 * (1 - depth_t))[..., None] * np.array([0.4, 1, 1])
    # Meniscus: bright line at the surface, glow falling into the pane.
    men = np.exp(-((free + 2.0) / 1.6) ** 2) * smoothstep(2, 14, -d)
    under = np.exp(-np.maximum(-dl, 0) / 14.0) * (dl < 0)
    liq += (under * 0.10)[..., None] * np.array([0.5, 1, 1])
    halo = np.exp(-np.maximum(dl, 0) / 22.0) * (dl > 0) * inside
    pane += (halo * 0.10)[..., None] * np.array([0.15, 0.75, 0.8])

    body = mix(pane, liq, wet)
    body += (men * 0.55)[..., None] * np.array([0.55, 1.0, 0.98]) * inside[..., None]

    # Liquid knob wells: darker round beds with a thin steel rim.
    for cx, cy, dd, w in KNOBS:
        if w:
            r = dd / 2 * 0.985
            dk = sd_circle(x, y, cx, cy, r)
            bed = cover(dk, 1.0)
            body *= (1 - 0.50 * bed * (0.6 + 0.4 * smoothstep(-r, -r * 0.6, dk)))[..., None]
            kx, ky = normals(dk)
            rim = np.exp(-((dk - 1.5) / 1.3) ** 2)
            lit = -(kx * LIGHT[0] + ky * LIGHT[1])
            body += (rim * (0.16 + 0.22 * lit))[..., None] * np.array([0.8, 1, 1])
            sh = np.exp(-np.maximum(sd_circle(x, y, cx + 4, cy + 9, dd / 2 * 0.86), 0) / 10.0)
            body *= (1 - 0.45 * sh * bed)[..., None]

    # Bubbles.
    bub_rng = np.random.default_rng(4242)
    clear = np.ones((H, W), np.float32)
    for (cx0, cy0, cw, ch) in CLEAR:
        dc = sd_rrect(x, y, cx0, cy0, cx0 + cw, cy0 + ch, 12)
        clear *= smoothstep(-4, 10, dc) * 0.8 + 0.2
    knobmask = np.ones((H, W), np.float32)
    for cx, cy, dd, w in KNOBS:
        if w:
            knobmask *= smoothstep(dd / 2 * 0.88, dd / 2 * 1.0, np.hypot(x - cx, y - cy))
    limit = wet * clear
    tint = np.array([0.80, 1.0, 0.98])
    placed = 0
    for _ in range(5000):
        if placed >= 420:
            break
        bx = bub_rng.uniform(x0 + 10, x1 - 10)
        by = bub_rng.uniform(430, y1 - 8)
        if wet[int(by), int(bx)] < 0.9 or knobmask[int(by), int(bx)] < 0.5:
            continue
        u = bub_rng.random()
        rr = 1.4 + 9.0 * u ** 3.2
        # Bubbles grow as they rise.
        rr *= 0.75 + 0.5 * np.clip((y1 - by) / 400.0, 0, 1)
        stamp_bubble(body, limit, bx, by, rr, tint, strength=0.55 + 0.4 * bub_rng.random())
        placed += 1
    # A few rising streams.
    for sx in (450, 735, 1035, 1340, 700, 1055):
        yy = y1 - 12
        while yy > 440:
            xx = sx + 5 * math.sin(yy / 23.0 + sx)
            if wet[int(yy), int(xx)] > 0.9 and knobmask[int(yy), int(xx)] > 0.5:
                stamp_bubble(body, limit, xx, yy, 1.5 + (y1 - yy) / 120.0, tint, 0.8)
            yy -= 14 + (y1 - yy) / 14.0

    # Inner shadow of the opening.
    ish = np.exp(-np.maximum(-d, 0) / 10.0)
    lit_in = np.clip(nx * LIGHT[0] + ny * LIGHT[1], 0, 1)
    body *= (1 - 0.5 * ish * (0.5 + 0.5 * lit_in))[..., None]

    img[:] = mix(img, body, inside)


def knob_well(img, x, y, cx, cy, dd):
    r = dd / 2 * 0.985
    sel = (slice(int(cy - r - 14), int(cy + r + 14)), slice(int(cx - r - 14), int(cx + r + 14)))
    xs, ys = x[sel], y[sel]
    d = sd_circle(xs, ys, cx, cy, r)
    nx, ny = normals(d)
    sub = img[sel]
    # Raised polished lip outside the well.
    band = np.clip(d, 0, 1) * np.clip(5 - d, 0, 1)
    lit = -(nx * LIGHT[0] + ny * LIGHT[1])
    sub += (band * (0.05 + 0.22 * lit))[..., None]
    m = cover(d)
    t = np.clip((ys - (cy - r)) / (2 * r), 0, 1)
    bed = mix(np.ones_like(sub) * rgb("#06181C"), np.ones_like(sub) * rgb("#0A262B"), t)
    # Concentric machining rings.
    rr = np.hypot(xs - cx, ys - cy)
    bed *= (1 + 0.05 * np.sin(rr * 1.9))[..., None]
    ish = np.exp(-np.maximum(-d, 0) / 8.0) * (0.4 + 0.6 * np.clip(lit + 0.5, 0, 1.5))
    bed *= (1 - 0.5 * ish)[..., None]
    sh = np.exp(-np.maximum(sd_circle(xs, ys, cx + 4, cy + 9, dd / 2 * 0.86), 0) / 10.0)
    bed *= (1 - 0.55 * sh)[..., None]
    sub[:] = mix(sub, bed, m)


def tube(img, x, y, rng):
    # Right of the preset bar.
    x0, x1, cy, r = 1560, 1690, 42, 13
    d = sd_rrect(x, y, x0, cy - r, x1, cy + r, r)
    sel = (slice(cy - r - 12, cy + r + 12), slice(x0 - 12, x1 + 12))
    xs, ys, sub = x[sel], y[sel], img[sel]
    dd = d[sel]
    # Recess for the tube.
    rec = cover(dd - 4)
    sub *= (1 - 0.45 * rec)[..., None]
    m = cover(dd)
    v = np.clip((ys - cy) / r, -1, 1)
    liq = rgb("#0A6E74") * (1 - 0.45 * v[..., None] ** 2) + rgb("#3FE6E0") * (0.35 * np.exp(-((v - 0.1) / 0.35) ** 2))[..., None]
    # Fill level pulses along the line like spaced echoes.
    k = (xs - x0) / (x1 - x0)
    liq *= (0.55 + 0.45 * (0.5 + 0.5 * np.cos(k * 2 * np.pi * 6) * np.exp(-k * 1.8)))[..., None]
    gloss = np.exp(-((v + 0.55) / 0.13) ** 2) * 0.55
    liq += gloss[..., None]
    glass = np.exp(-((dd + 1.2) / 1.1) ** 2) * 0.35
    sub[:] = mix(sub, liq, m)
    sub += glass[..., None]
    brng = np.random.default_rng(77)
    for i in range(14):
        bx = brng.uniform(x0 + 10, x1 - 10)
        by = cy + brng.uniform(-6, 7)
        br = 1.0 + 3.0 * brng.random() ** 2
        stamp_bubble(sub, m, bx - (x0 - 12), by - (cy - r - 12), br, np.array([0.8, 1, 1]), 0.8)
    # Ferrules at both ends.
    for ex in (x0 - 2, x1 + 2):
        dc = sd_rrect(xs, ys, ex - 7, cy - r - 3, ex + 7, cy + r + 3, 3)
        mc = cover(dc)
        g = 0.55 + 0.3 * np.cos((ys - cy) / (r + 3) * 1.5) - 0.15 * (ys - cy) / r
        col = np.stack([g * 0.95, g, g * 1.02], -1)
        sub[:] = mix(sub, col, mc)


# ---------------------------------------------------------------- knob art
N = 1254


def polar_grid(cx, cy, sx, sy):
    """Knob design coordinates (512 box, centre 256) for each image pixel."""
    x, y = grid(N, N)
    u = (x - cx) / sx
    v = (y - cy) / sy
    return u, v, np.hypot(u, v), np.arctan2(u, -v)


def angular_noise(rng, n, smooth):
    a = rng.standard_normal(n).astype(np.float32)
    a = np.concatenate([a, a, a])
    for _ in range(3):
        k = smooth
        c = np.cumsum(np.concatenate([[0], a]))
        a = np.concatenate([a[:k], (c[2 * k + 1:] - c[:-2 * k - 1]) / (2 * k + 1), a[-k:]])
    a = a[n:2 * n]
    return a / (np.abs(a).max() + 1e-6)


def knob_face(out):
    rng = np.random.default_rng(9001)
    u, v, r, th = polar_grid(625.5, 626.0, 841 / 340.0, 854 / 340.0)
    R = 169.5
    # Radial brushing: streaks that follow the angle, two layers blended by radius.
    n1 = angular_noise(rng, 8192, 2)
    n2 = angular_noise(rng, 8192, 1)
    n3 = angular_noise(rng, 2048, 3)
    idx = ((th / (2 * np.pi)) % 1.0)
    t = np.clip(r / R, 0, 1)
    s1 = n1[(idx * 8192).astype(int) % 8192]
    s2 = n2[((idx * 8192 + 37) * 1.0).astype(int) % 8192]
    s3 = n3[(idx * 2048).astype(int) % 2048]
    streak = s1 * (1 - t) + s2 * t + 0.6 * s3
    # Conic reflections of the brushed surface.
    la = math.atan2(LIGHT[0], -LIGHT[1])
    conic = 0.16 * np.cos(2 * (th - la)) + 0.07 * np.cos(4 * (th - la) + 0.6) + 0.04 * np.cos(6 * th + 1.3)
    lum = 0.50 + conic + 0.045 * streak
    lum -= 0.06 * (u * LIGHT[0] + v * LIGHT[1]) / R
    # Bevelled rim: a chamfer from 150 to R lit from the top left.
    nxo, nyo = u / (r + 1e-6), v / (r + 1e-6)
    litdir = (nxo * LIGHT[0] + nyo * LIGHT[1])  # outward normal facing the light
    rim = smoothstep(149, 152, r)
    chamfer = 0.52 + 0.38 * litdir + 0.05 * streak
    lum = lum * (1 - rim) + chamfer * rim
    # Groove between face and rim, fine highlight on the outer edge.
    lum -= 0.30 * np.exp(-((r - 149.5) / 1.1) ** 2)
    lum += 0.22 * np.exp(-((r - 152.5) / 0.9) ** 2) * np.clip(litdir + 0.4, 0, 1.4)
    lum -= 0.25 * np.exp(-((r - (R - 1.0)) / 1.0) ** 2)
    # Centre: a small polished cap.
    cap = smoothstep(17, 15, r)
    capl = 0.58 + 0.22 * (-(u * LIGHT[0] + v * LIGHT[1]) / 16.0)
    lum = lum * (1 - cap) + capl * cap
    lum -= 0.18 * np.exp(-((r - 16.2) / 0.9) ** 2)
    # Soft vignette toward the rim.
    lum *= 1 - 0.12 * smoothstep(60, 149, r) * (1 - rim)
    col = np.stack([lum * 0.95, lum * 1.0, lum * 1.015], -1)
    alpha = np.clip((R - r) * 2.5, 0, 1)
    rgba = np.concatenate([to8(col), to8(alpha)[..., None]], -1)
    Image.fromarray(rgba, "RGBA").save(os.path.join(out, "knob_face.png"), optimize=True)


def chrome(p, radial_x, radial_y, base=0.50):
    """Polished, rounded steel band: p runs 0..1 across it from inside out."""
    tilt = (p - 0.5) * np.pi * 0.9
    nz = np.cos(tilt)
    nx, ny = np.sin(tilt) * radial_x, np.sin(tilt) * radial_y
    lx, ly, lz = -0.45, -0.62, 0.64
    diff = np.clip(nx * lx + ny * ly + nz * lz, 0, 1)
    hx, hy, hz = lx, ly, lz + 1.0
    hn = math.sqrt(hx * hx + hy * hy + hz * hz)
    gloss = np.clip((nx * hx + ny * hy + nz * hz) / hn, 0, 1) ** 60
    # Environment bands reflected in the polish.
    env = 0.10 * np.sin(ny * 5.0 + nx * 1.5) + 0.06 * np.cos(nx * 7.0)
    return base * 0.45 + 0.55 * diff * base + env + 0.75 * gloss


def knob_ring(out):
    rng = np.random.default_rng(31337)
    u, v, r, th = polar_grid(624.0, 625.0, 1144 / 436.0, 1156 / 436.0)
    r0, r1, r2, r3 = 166.0, 186.0, 214.0, 218.0
    rx, ry = u / (r + 1e-6), v / (r + 1e-6)
    litdir = (rx * LIGHT[0] + ry * LIGHT[1])
    la = math.atan2(LIGHT[0], -LIGHT[1])
    conic = 0.06 * np.cos(2 * (th - la))
    lip = chrome(np.clip((r - r0) / (r1 - r0), 0, 1), rx, ry, 0.62) + conic
    olip = chrome(np.clip((r - r2) / (r3 - r2), 0, 1), rx, ry, 0.55) + conic
    # Liquid channel: deep teal with an inner glow, lit from the top left.
    c = np.clip((r - r1) / (r2 - r1), 0, 1)
    tubes = np.clip(np.sin(c * np.pi), 0, 1)
    ang = angular_noise(rng, 4096, 24)
    flick = ang[((th / (2 * np.pi)) % 1 * 4096).astype(int) % 4096]
    deep, mid = rgb("#03272C"), rgb("#0F767B")
    g = np.clip(0.15 + 0.55 * tubes ** 2 + 0.10 * flick - 0.12 * litdir, 0, 1)
    liq = deep * (1 - g[..., None]) + mid * g[..., None]
    # Glass cover: thin reflections along the inner side, stronger at the top left.
    gl = np.exp(-((c - 0.18) / 0.05) ** 2) * np.clip(-litdir, 0, 1) ** 2
    liq += (0.28 * gl)[..., None] * np.array([0.75, 1, 1])
    liq += (0.06 * np.exp(-((c - 0.80) / 0.06) ** 2) * np.clip(litdir, 0, 1))[..., None] * np.array([0.4, 1, 1])
    liq *= (1 - 0.6 * np.exp(-(c / 0.08) ** 2) - 0.6 * np.exp(-((1 - c) / 0.08) ** 2))[..., None]
    steel = lambda l: np.stack([l * 0.95, l, l * 1.02], -1)
    col = np.where((r < r1)[..., None], steel(lip), np.where((r < r2)[..., None], liq, steel(olip)))
    # Dark seams at the borders.
    for rb, wdt, k in ((r1, 0.8, 0.6), (r2, 0.8, 0.6), (r0 + 0.5, 0.7, 0.5), (r3 - 0.5, 0.6, 0.4)):
        col *= (1 - k * np.exp(-((r - rb) / wdt) ** 2))[..., None]
    # Bubbles in the channel, drawn in image pixels.
    sx, sy = 1144 / 436.0, 1156 / 436.0
    brng = np.random.default_rng(2718)
    chan = ((r > r1 + 1) & (r < r2 - 1)).astype(np.float32)
    for i in range(190):
        a = brng.uniform(0, 2 * np.pi)
        rad = brng.uniform(r1 + 4, r2 - 4)
        br = 0.9 + 3.4 * brng.random() ** 2.5
        br = min(br, (r2 - r1) / 2 - 2.5)
        bx = 624.0 + rad * math.sin(a) * sx
        by = 625.0 - rad * math.cos(a) * sy
        stamp_bubble(col, chan, bx, by, br * sx, np.array([0.75, 1.0, 1.0]), 0.6 + 0.4 * brng.random())
    alpha = np.clip((r - r0) * 2.6, 0, 1) * np.clip((r3 - r) * 2.6, 0, 1)
    rgba = np.concatenate([to8(col), to8(alpha)[..., None]], -1)
    Image.fromarray(rgba, "RGBA").save(os.path.join(out, "knob_ring.png"), optimize=True)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "resources"
    which = sys.argv[2:] or ["chassis", "face", "ring"]
    if "chassis" in which:
        chassis(out)
    if "face" in which:
        knob_face(out)
    if "ring" in which:
        knob_ring(out)


if __name__ == "__main__":
    main()
