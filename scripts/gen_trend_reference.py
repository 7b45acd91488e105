#!/usr/bin/env python3
"""Writes the reference colours of the trend scenes for `ovik --trend-selftest`.

    tests/data/fx.expected.json

Every scene is computed here from its formulas, point by point, independently
of the program's own code: a scene of the program that drifts from its
formulas shows as channels over the 0.5/255 limit. The file holds

    "boards": name -> {"g": [x0, x1, y0, y1, W, H, cx], "keys": [[x, y], ...]}
    "cases":  [{"id", "board", "t", "aud" (music scenes), "rgb": [r, g, b, ...]}]

with key positions in key units (a key rectangle divided by the layout's
unit) and colours limited to 0..1.

Two boards: the K99 layout of res/k99_map.json, and a small grid of four
rows of six keys, so that the narrow-layout branches (four snow flakes, a
low bounce) are covered too.

Python 3 standard library only; the output is deterministic:

    python3 scripts/gen_trend_reference.py            # writes tests/data/
    python3 scripts/gen_trend_reference.py --out FILE
"""

import argparse
import json
import math
import os
import sys

TAU = 6.283185307179586
WHITE = (1.0, 1.0, 1.0)

# ---------------------------------------------------------------- helpers


def clamp(x, lo=0.0, hi=1.0):
    if x != x:  # not a number
        return lo
    v = x if x >= lo else lo
    return min(v, hi)


def clamp01(x):
    return clamp(x, 0.0, 1.0)


def sm(a, b, x):
    c = (x - a) / (b - a) if b != a else float("nan")
    c = 0.0 if c != c else clamp01(c)
    return c * c * (3 - 2 * c)


def ss(x):
    c = clamp01(x)
    return c * c * c * (c * (6 * c - 15) + 10)


def fract(x):
    return x - math.floor(x)


def mix(a, b, w):
    return tuple(a[i] + (b[i] - a[i]) * w for i in range(3))


def add(a, b, k=1.0):
    return tuple(a[i] + k * b[i] for i in range(3))


def sc(c, k):
    return tuple(v * k for v in c)


def mx(a, b):
    return tuple(a[i] if a[i] > b[i] else b[i] for i in range(3))


def ramp(stops, x):
    c = 0.0 if x != x else clamp01(x)
    n = len(stops)
    p = c * (n - 1)
    i = min(int(math.floor(p)), n - 2)
    f = p - i
    return tuple(stops[i][k] + (stops[i + 1][k] - stops[i][k]) * f for k in range(3))


def s2l(x):
    return x / 12.92 if x <= 0.04045 else ((x + 0.055) / 1.055) ** 2.4


def l2s(x):
    return 12.92 * x if x <= 0.0031308 else 1.055 * max(x, 0.0) ** (1 / 2.4) - 0.055


def cbrt(x):
    return math.copysign(abs(x) ** (1.0 / 3.0), x)


def to_lab(c):
    r, g, b = (s2l(v) for v in c)
    l = 0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b
    m = 0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b
    s = 0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b
    l, m, s = cbrt(l), cbrt(m), cbrt(s)
    return (
        0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
        1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
        0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s,
    )


def from_lab(lab):
    L, a, b = lab
    l = L + 0.3963377774 * a + 0.2158037573 * b
    m = L - 0.1055613458 * a - 0.0638541728 * b
    s = L - 0.0894841775 * a - 1.2914855480 * b
    l, m, s = l * l * l, m * m * m, s * s * s
    r = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s
    g = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s
    bb = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s
    return tuple(clamp01(l2s(v)) for v in (r, g, bb))


def lab_mix3(labs, w0, w1, w2, k):
    S = w0 + w1 + w2 + 1e-9
    w = (w0, w1, w2)
    L = sum(w[i] * labs[i][0] for i in range(3)) / S
    a = sum(w[i] * labs[i][1] for i in range(3)) / S
    b = sum(w[i] * labs[i][2] for i in range(3)) / S
    if k > 0:
        C = sum(w[i] * math.hypot(labs[i][1], labs[i][2]) for i in range(3)) / S
        f = (C / (math.hypot(a, b) + 1e-6) - 1) * k + 1
        a, b = f * a, f * b
    return from_lab((L, a, b))


class Box:
    def __init__(self, x0, x1, y0, y1):
        self.x0, self.x1, self.y0, self.y1 = x0, x1, y0, y1
        self.W = max(x1 - x0, 1.0)
        self.H = max(y1 - y0, 1.0)
        self.cx = (x0 + x1) / 2

    def my(self):
        return (self.y0 + self.y1) / 2

    def pt(self, x, y):
        return x - self.cx, 1.1 * (y - self.my())

    def as_list(self):
        return [self.x0, self.x1, self.y0, self.y1, self.W, self.H, self.cx]


class Aud:
    def __init__(self, raw):
        self.raw = raw
        self.bass, self.mid, self.high, self.kick = raw[16], raw[17], raw[18], raw[19]

    def b(self, i):
        return self.raw[i]


# ---------------------------------------------------------------- scenes

LOFI_LABS = [to_lab(c) for c in ((0.95, 0.52, 0.64), (0.64, 0.58, 0.96), (0.52, 0.78, 0.92))]
LOFI_PATH = [(1, 0, 1, 1.2), (1, 2.1, -1, 0.3), (-1, 4.2, 1, 2.4)]
WC_LABS = [to_lab(c) for c in ((1.0, 0.26, 0.55), (1.0, 0.6, 0.18), (0.5, 0.3, 1.0))]
WC_PATH = [(1, 3.6, 1, 0.3), (1, 1.2, 2, 3.9), (1, 5.6, -1, 2.0)]
SUN_RAMP = [(1, 0.1, 0.5), (1, 0.42, 0.15), (1, 0.82, 0.22)]
BALL_COLS = [(1, 0.5, 0.06), (0.05, 0.72, 1)]
ORB_COLS = [(0, 0.8, 1), (1, 0.1, 0.65), (0.42, 0.24, 1)]
ORB_PATH = [(1, 0, 2, 0.4), (-1, 2.1, 1, 1.7), (1, 4.2, -2, 3.3)]
EYE_RAMP = [(1, 0.88, 0.38), (1, 0.55, 0.03), (0.95, 0.2, 0), (0.4, 0.025, 0), (0.16, 0.008, 0)]
FIRE_PALS = [
    [(0, 0, 0), (0, 0.02, 0.22), (0.02, 0.2, 0.9), (0.2, 0.65, 1), (0.75, 0.95, 1), (1, 1, 1)],
    [(0, 0, 0), (0.16, 0, 0.24), (0.55, 0.04, 0.85), (1, 0.28, 0.85), (1, 0.75, 1), (1, 1, 1)],
    [(0, 0, 0), (0, 0.18, 0.03), (0.08, 0.7, 0.08), (0.55, 1, 0.15), (0.95, 1, 0.6), (1, 1, 1)],
]


def lofi_frame(t, g):
    tau = TAU * t / 40
    bx = [g.cx + 0.34 * g.W * math.sin(fx * tau + px) for fx, px, _, _ in LOFI_PATH]
    by = [g.my() + 0.3 * g.H * math.sin(fy * tau + py) for _, _, fy, py in LOFI_PATH]
    s = 0.32 * g.W

    def at(x, y):
        w = []
        for i in range(3):
            q = math.exp(-((x - bx[i]) ** 2 + (1.3 * (y - by[i])) ** 2) / (s * s))
            w.append(q * q)
        return sc(lab_mix3(LOFI_LABS, w[0], w[1], w[2], 0.6), 0.62)

    return at


def watercolor_frame(t, g):
    tau = TAU * t * 0.0625
    bx = [g.cx + 0.32 * g.W * math.sin(fx * tau + px) for fx, px, _, _ in WC_PATH]
    by = [g.my() + 0.35 * g.H * math.sin(fy * tau + py) for _, _, fy, py in WC_PATH]
    s = 0.3 * g.W

    def at(x, y):
        wx = x + 1.5 * math.sin(0.33 * y + tau)
        wy = y + 0.7 * math.sin(0.28 * x - tau)
        w = []
        for i in range(3):
            q = math.exp(-((wx - bx[i]) ** 2 + (1.6 * (wy - by[i])) ** 2) / (s * s))
            w.append(q * q)
        return sc(lab_mix3(WC_LABS, w[0], w[1], w[2], 1), 0.92)

    return at


def synthwave(t, x, y, g):
    hz = g.y0 + 0.5 * g.H
    dx, _ = g.pt(x, y)
    if y < hz:
        hh = hz - y
        Rs = 1.05 * (hz - g.y0)
        rr = math.hypot(0.5 * dx, hh)
        u = clamp01(hh / Rs)
        v = clamp01(hh / (hz - g.y0))
        sky = mix((0.22, 0.02, 0.3), (0.03, 0.005, 0.1), v)
        disc = sm(Rs + 0.45, Rs - 0.45, rr)
        band = abs(fract(0.25 * t + 2 * u) - 0.5)
        cut = sm(0.62, 0.38, u) * sm(0.16, 0.07, band)
        sun = ramp(SUN_RAMP, u)
        k = disc * (1 - 0.9 * cut)
        c = mix(sky, sun, k)
        glow = 0.3 * math.exp(-max(rr - Rs, 0) / 1.3)
        gl = (1 - disc) * glow
        return add(c, (1, 0.1, 0.55), gl)
    d = y - hz
    z = 2.4 / (d + 0.45)
    w = 2.4 / (d + 0.45) ** 2
    q = fract(0.5 * t + z)
    line = math.exp(-((min(q, 1 - q) / w / 0.42) ** 2)) * (0.35 + 0.65 * sm(0.2, 2.2, d))
    base = mix((0.28, 0.02, 0.32), (0.03, 0, 0.07), sm(0, 2.2, d))
    return mx(base, sc((1, 0.08, 0.68), line))


def tunnel(t, x, y, g):
    dx, dy = g.pt(x, y)
    u = abs(dx / (0.5 * g.W))
    v = abs(dy / (0.55 * g.H))
    d = (u ** 4 + v ** 4) ** 0.25
    Lg = math.log(d + 0.03)
    ring = max(0.0, 0.5 + 0.5 * math.cos(TAU * (0.8 * t - 1.3 * Lg))) ** 2.2
    w = 0.5 - 0.5 * math.cos(TAU * (t / 10 - 0.3 * Lg))
    colour = mix((0, 0.75, 1), (1, 0.08, 0.8), w)
    k = sm(0.03, 0.32, d) * (0.05 + 0.95 * ring) * (0.35 + 0.65 * sm(0.05, 0.85, d))
    return sc(colour, k)


def balls_frame(t, g):
    hgt = g.H - 1.5
    floor = g.y1 - 0.9
    left = g.x0 + 1.2
    span = (g.x1 - 1.2) - left

    def tri(p):
        return 1 - abs(1 - 2 * fract(p))

    balls = []
    for i in range(2):
        if i == 0:
            ph = fract(t / 1.5)
            by = floor - 4 * hgt * ph * (1 - ph)
            bx = left + tri(t / 12) * span
        else:
            ph = fract(0.5 * t)
            by = floor - 0.85 * 4 * hgt * ph * (1 - ph)
            bx = left + tri(2 * t / 12 + 0.37) * span
        m = min(ph, 1 - ph) / 0.05
        squash = math.exp(-m * m)
        sx = 1 + 0.35 * squash
        sy = 1 - 0.3 * squash
        glow = max(math.exp(-(1 - ph) / 0.1), math.exp(-ph / 0.28))
        balls.append((bx, by, sx, sy, glow))

    def at(x, y):
        fa = sm(g.y1 - 1.8, g.y1 - 0.4, y)
        fk = 0.5 * sm(g.y1 - 1.4, g.y1, y)
        c = add((0.01, 0.006, 0.03), (0.06, 0.03, 0.12), fk)
        for i, (bx, by, sx, sy, glow) in enumerate(balls):
            C = BALL_COLS[i]
            refl = 0.85 * glow * fa * math.exp(-(((x - bx) / 4.2) ** 2))
            e = 1.1 * ((y - by) - 0.3 * (1 - sy)) / sy
            d2 = ((x - bx) / sx) ** 2 + e * e
            hl = 0.35 * math.exp(-2 * d2)
            core = min(1.35 * math.exp(-d2 / 2.8), 1)
            c = add(mx(c, sc(mix(C, WHITE, hl), core)), C, refl)
        return c

    return at


def snow_frame(t, g):
    N = max(4, int(math.floor(g.W / 3.3 + 0.5)))
    sx = [g.x0 + (i + 0.5) * g.W / N + 0.7 * math.sin(2.3 * i + 6 * math.pi * t / 14)
          for i in range(N)]
    sy = [(g.y0 - 1.9) + fract(fract(0.618 * i + 0.31) + 2 * t / 14) * (g.H + 3.8)
          for i in range(N)]
    fall = 1 - sm(8.6, 9.6, t) + sm(13, 14, t)
    melt = sm(9.8, 13.6, t)
    depth = (1 - melt) * 2.4 * ss((t - 0.8) / 8.2)

    def at(x, y):
        flake = min(1.3 * max(math.exp(-((x - sx[i]) ** 2 + (y - sy[i]) ** 2) / 0.9)
                              for i in range(N)), 1)
        bump = 1 + 0.08 * math.sin(1.2 * (x - g.x0) + 2.0) + 0.16 * math.sin(0.5 * (x - g.x0) + 0.7)
        e = depth * bump - (g.y1 - y)
        sd = sm(1.6, 0.1, e)
        mask = sm(0, 0.3, depth) * sm(-0.35, 0.35, e)
        v = (y - g.y0) / g.H
        snow = sc(mix(mix((0.22, 0.45, 1), (0.92, 0.96, 1), sd), (0.12, 0.3, 1), 0.6 * melt),
                  1 - 0.3 * melt)
        sky = (0.005 + 0.015 * v, 0.015 + 0.045 * v, 0.07 + 0.15 * v)
        base = mix(sky, snow, mask)
        fv = (1 - mask) * fall * flake
        flake_colour = sc(mix((0.25, 0.5, 1), (0.92, 0.96, 1), fv), fv)
        return mx(base, flake_colour)

    return at


def orbs_frame(t, g):
    samples = []
    for i in range(3):
        fx, px, fy, py = ORB_PATH[i]
        trail = []
        for j in range(18):
            o = (t - 0.09 * j) * TAU / 12
            X = g.cx + 0.37 * g.W * math.sin(fx * o + px)
            Y = g.my() + 0.3 * g.H * math.sin(fy * o + py)
            trail.append((X, Y, 0.9 ** j, 3.2 * (1 - j / 30)))
        samples.append(trail)

    def at(x, y):
        acc = (0.006, 0.008, 0.03)
        for i in range(3):
            best = 0.0
            head = 0.0
            for j, (X, Y, weight, radius) in enumerate(samples[i]):
                d2 = (x - X) ** 2 + (1.15 * (y - Y)) ** 2
                if j == 0:
                    head = math.exp(-d2)
                best = max(best, math.exp(-d2 / radius) * weight)
            m = max(0.0, best)
            acc = add(acc, mix(ORB_COLS[i], WHITE, 0.3 * head), m)
        return acc

    return at


def police(t, x, y, g):
    red_c = (1, 0.02, 0.04)
    blue_c = (0.05, 0.2, 1)
    dx, _ = g.pt(x, y)
    s = sm(-0.9, 0.9, dx)
    base = mix(sc(red_c, 0.06), sc(blue_c, 0.07), s)
    if t < 4:
        f = fract(t)

        def p(z):
            return math.exp(-((z / 0.075) ** 2))

        red = (1 - s) * min(1, p(f - 0.2) + p(f - 0.41))
        blue = s * min(1, p(f - 0.62) + p(f - 0.83))
    else:
        u = t - 4
        env = sm(0, 0.35, u) * (1 - sm(3.4, 3.95, u))
        a = TAU * u
        w = 0.2 * g.W
        b1 = math.exp(-(((x - (g.cx + 0.4 * g.W * math.sin(a))) / w) ** 2))
        b2 = math.exp(-(((x - (g.cx - 0.4 * g.W * math.sin(a))) / w) ** 2))
        red = env * b1 * (0.3 + 0.7 * (0.5 + 0.5 * math.cos(a)))
        blue = env * b2 * (0.3 + 0.7 * (0.5 - 0.5 * math.cos(a)))
    return add(add(base, red_c, red), blue_c, blue)


def flame(t, x, y, g, stops):
    nx = (x - g.x0) / g.W
    v = (g.y1 - y) / g.H
    phi = TAU * t / 12
    hgt = (0.34 + 0.42 * (0.5 + 0.5 * math.cos(TAU * 3.2 * nx + 1.1 * math.sin(3 * phi + 2.5 * nx)))
           + 0.07 * math.sin(4 * phi + 4 * nx))
    f = clamp01(1 - v / hgt) ** 0.75
    I = 0.8 * f * (0.88 + 0.12 * math.sin(TAU * 1.2 * v - 6 * phi))
    return ramp(stops, I)


def eye(t, x, y, g, aud):
    bass = aud.bass
    dx, dy = g.pt(x, y)
    u = dx / (0.46 * g.W)
    v = dy / (0.62 * g.H)
    q = 1 - u * u
    L = abs(v) / q if q > 0.001 else 9
    look = ss((t - 3.6) / 0.8) - ss((t - 2.4) / 0.8) + ss((t - 5.3) / 0.8) - ss((t - 6.5) / 0.8)
    sx = dx - 0.09 * g.W * look
    rr = math.hypot(sx, dy) / (0.5 * g.H)
    iris = ramp(EYE_RAMP, rr / 1.9)
    k = max(0.0, 1 - (dy / (0.48 * g.H)) ** 2)
    pupil = sm(1.25, 0.8, abs(sx) / (math.sqrt(k) * (0.45 + 0.54 * bass) + 0.001)) if k > 0 else 0.0
    lid = math.exp(-(((L - 1) / 0.26) ** 2)) if q > 0.02 else 0.0
    ring_f = 1 - 0.35 * math.exp(-(((rr - 1.08) / 0.16) ** 2))
    eye_mask = sm(1.02, 0.86, L)
    iris_mask = sm(1.06, 0.9, rr)
    c = sc(iris, eye_mask * ring_f * (1 - pupil * iris_mask))
    c = mx(c, sc((1, 0.45, 0.02), lid))
    aura = 0.14 * (1 - eye_mask) * math.exp(-2.2 * max(math.hypot(u, 0.8 * v) - 0.8, 0))
    c = mx(c, sc((1, 0.12, 0), aura))
    return sc(c, 0.82 + 0.28 * bass)


def rays(t, x, y, g, aud):
    bass = aud.bass
    dx, dy = g.pt(x, y)
    ex = dx / (0.5 * g.W)
    ey = dy / (0.55 * g.H)
    ang = math.atan2(ey, ex) / TAU
    s = fract(ang + t / 16) * 8
    k = int(math.floor(s))
    lvl = aud.b(2 * k) + aud.b(2 * k + 1)
    v = 0.3 * lvl
    off = abs(s - k - 0.5)
    rad = math.hypot(ex, ey)
    length = 0.55 + 1.6 * v
    beam = sm(0.44, 0.16, off) * sm(length + 0.1, length - 0.25, rad)
    h = 0.5 - 0.5 * math.cos(TAU * ang)
    colour = sc(mix((0, 0.78, 1), (1, 0.08, 0.72), h), 0.04 + 0.96 * beam)
    core = math.exp(-((rad / 0.3) ** 2)) * (0.35 + 0.65 * bass)
    return mx(colour, sc((0.9, 0.75, 1), core))


# ---------------------------------------------------------------- boards


def layout(rects):
    """Key centres in key units and the box, as the program lays a key list out."""
    heights = sorted(r[3] - r[1] for r in rects)
    unit = max(heights[len(heights) // 2] * 1.03, 1.0) if rects else 32.96
    if rects:
        box = Box(min(r[0] for r in rects) / unit, max(r[2] for r in rects) / unit,
                  min(r[1] for r in rects) / unit, max(r[3] for r in rects) / unit)
    else:
        box = Box(0, 1, 0, 1)
    keys = [[(r[0] + r[2]) / 2 / unit, (r[1] + r[3]) / 2 / unit] for r in rects]
    return box, keys


def k99_rects(root):
    with open(os.path.join(root, "res", "k99_map.json"), encoding="utf-8") as f:
        entries = json.load(f)
    return [e["rect"] for e in entries]


def grid_rects():
    # Four rows of six keys of 36 × 36 on a 38 pitch.
    return [[4 + 38 * c, 4 + 38 * r, 40 + 38 * c, 40 + 38 * r] for r in range(4) for c in range(6)]


# ---------------------------------------------------------------- cases

# Band levels and bass, mid, high, kick of the music scenes' input.
AUD_QUIET = [0.0] * 20
AUD_LOUD = [0.9, 0.8, 0.75, 0.6, 0.55, 0.5, 0.45, 0.4, 0.35, 0.3, 0.3, 0.25, 0.2, 0.2, 0.15, 0.1,
            0.85, 0.4, 0.2, 0.7]


def point_fn(case_id, t, g, aud):
    if case_id == "eye":
        return lambda x, y: eye(t, x, y, g, aud)
    if case_id == "rays":
        return lambda x, y: rays(t, x, y, g, aud)
    if case_id == "police":
        return lambda x, y: police(t, x, y, g)
    if case_id == "tunnel":
        return lambda x, y: tunnel(t, x, y, g)
    if case_id == "synthwave":
        return lambda x, y: synthwave(t, x, y, g)
    if case_id.startswith("flame"):
        stops = FIRE_PALS[int(case_id[-1])]
        return lambda x, y: flame(t, x, y, g, stops)
    frames = {"orbs": orbs_frame, "snow": snow_frame, "watercolor": watercolor_frame,
              "balls": balls_frame, "lofi": lofi_frame}
    return frames[case_id](t, g)


CASES = [
    # (id, board, t, audio)
    ("eye", "k99", 1.0, AUD_LOUD),
    ("eye", "k99", 3.3, AUD_QUIET),
    ("eye", "grid", 6.3, AUD_LOUD),
    ("rays", "k99", 2.5, AUD_LOUD),
    ("rays", "grid", 11.0, AUD_QUIET),
    ("police", "k99", 0.21, None),
    ("police", "k99", 5.3, None),
    ("police", "grid", 0.63, None),
    ("orbs", "k99", 0.0, None),
    ("orbs", "k99", 7.4, None),
    ("snow", "k99", 6.0, None),
    ("snow", "k99", 11.0, None),
    ("snow", "grid", 4.2, None),
    ("watercolor", "k99", 3.0, None),
    ("watercolor", "grid", 12.5, None),
    ("flame0", "k99", 2.0, None),
    ("flame1", "k99", 7.7, None),
    ("flame2", "grid", 5.1, None),
    ("balls", "k99", 0.0, None),
    ("balls", "k99", 4.6, None),
    ("balls", "grid", 2.2, None),
    ("tunnel", "k99", 1.7, None),
    ("tunnel", "grid", 8.9, None),
    ("synthwave", "k99", 2.9, None),
    ("synthwave", "grid", 6.4, None),
    ("lofi", "k99", 13.0, None),
    ("lofi", "grid", 31.0, None),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", default=os.path.join(root, "tests", "data", "fx.expected.json"))
    args = parser.parse_args()

    boards = {}
    for name, rects in (("k99", k99_rects(root)), ("grid", grid_rects())):
        box, keys = layout(rects)
        boards[name] = (box, keys)

    cases = []
    for case_id, board, t, audio in CASES:
        box, keys = boards[board]
        aud = Aud(audio) if audio is not None else None
        f = point_fn(case_id, t, box, aud)
        rgb = []
        for x, y in keys:
            rgb.extend(round(clamp01(v), 9) for v in f(x, y))
        case = {"id": case_id, "board": board, "t": t}
        if audio is not None:
            case["aud"] = audio
        case["rgb"] = rgb
        cases.append(case)

    doc = {
        "boards": {name: {"g": box.as_list(), "keys": keys}
                   for name, (box, keys) in boards.items()},
        "cases": cases,
    }
    os.makedirs(os.path.dirname(args.out), exist_ok=True)
    tmp = args.out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(doc, f, ensure_ascii=False, separators=(",", ":"))
        f.write("\n")
    os.replace(tmp, args.out)
    print(f"{args.out}: {len(cases)} cases", file=sys.stderr)


if __name__ == "__main__":
    main()
