#!/usr/bin/env python3
"""Draws the K20 GT speaker's built-in screen pictures into res/k20presets/.

The speaker's screen is a single-colour dot matrix of 256 x 32 dots. Every
picture here is drawn from our own shapes (rectangles, lines, circles,
polygons, a 5 x 7 letter set and seven-segment digits made below), in the
themes the speaker offers:

    theme 0  数字时钟   10 clock faces
    theme 1  音乐频谱    4 spectrum pictures
    theme 2  校园日常   10 school things
    theme 3  职场生活   10 office things
    theme 4  可爱萌宠   10 pets
    theme 5  电玩游戏   10 game things
    theme 6  赛博科技   10 tech patterns
    theme 7  网络热梗   10 net slang words
    theme 8  自定义图片  picture 0, the factory picture; picture 1 is the
                         user's own upload slot and has no built-in picture,
                         so choosing it never overwrites what the user sent.

Each picture is written twice, named theme<t>_<i>_<kind>.png:
    kind "send":    256 x 32 RGBA, lit dots opaque white, the rest fully
                    transparent (the program takes the alpha channel as the
                    dot value when it uploads a built-in picture);
    kind "preview": 256 x 32 RGB, lit dots white on black (the window tints
                    every bright pixel in the screen colour).

Python 3 standard library only; the output is deterministic:

    python3 scripts/gen_k20_presets.py            # writes res/k20presets/
    python3 scripts/gen_k20_presets.py --out DIR
"""

import argparse
import math
import os
import struct
import zlib

W, H = 256, 32

# --------------------------------------------------------------------------
# PNG writing


def png(path, width, height, rows, channels):
    """Writes 8-bit rows (lists of ints, `channels` per pixel) as a PNG."""
    color_type = {3: 2, 4: 6}[channels]
    raw = bytearray()
    for r in rows:
        raw.append(0)
        raw.extend(r)

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0))
    out += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    out += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(out)


# --------------------------------------------------------------------------
# A dot canvas and its shapes


class Canvas:
    def __init__(self):
        self.d = [[0] * W for _ in range(H)]

    def dot(self, x, y, on=1):
        x, y = int(round(x)), int(round(y))
        if 0 <= x < W and 0 <= y < H:
            self.d[y][x] = on

    def rect(self, x, y, w, h, on=1):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.dot(xx, yy, on)

    def frame(self, x, y, w, h):
        self.rect(x, y, w, 1)
        self.rect(x, y + h - 1, w, 1)
        self.rect(x, y, 1, h)
        self.rect(x + w - 1, y, 1, h)

    def line(self, x0, y0, x1, y1):
        x0, y0, x1, y1 = int(round(x0)), int(round(y0)), int(round(x1)), int(round(y1))
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.dot(x0, y0)
            if x0 == x1 and y0 == y1:
                break
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def circle(self, cx, cy, r, fill=False, on=1):
        for y in range(int(cy - r - 1), int(cy + r + 2)):
            for x in range(int(cx - r - 1), int(cx + r + 2)):
                d = math.hypot(x - cx, y - cy)
                if (fill and d <= r + 0.3) or (not fill and abs(d - r) < 0.55):
                    self.dot(x, y, on)

    def ellipse(self, cx, cy, rx, ry, fill=True, on=1):
        for y in range(int(cy - ry - 1), int(cy + ry + 2)):
            for x in range(int(cx - rx - 1), int(cx + rx + 2)):
                v = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
                if (fill and v <= 1.05) or (not fill and 0.75 <= v <= 1.15):
                    self.dot(x, y, on)

    def poly(self, pts, on=1):
        """A filled polygon (even-odd scanlines through pixel centres)."""
        ys = [p[1] for p in pts]
        for y in range(int(min(ys)), int(max(ys)) + 1):
            yc = y + 0.5
            xs = []
            for i in range(len(pts)):
                (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % len(pts)]
                if (y0 <= yc < y1) or (y1 <= yc < y0):
                    xs.append(x0 + (yc - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                for x in range(int(math.ceil(a - 0.5)), int(math.floor(b - 0.5)) + 1):
                    self.dot(x, y, on)

    def sprite(self, x, y, rows, scale=1):
        for j, r in enumerate(rows):
            for i, ch in enumerate(r):
                if ch == "#":
                    self.rect(x + i * scale, y + j * scale, scale, scale)

    def text(self, x, y, s, scale=1, gap=1):
        for ch in s:
            g = FONT.get(ch, FONT["?"])
            self.sprite(x, y, g, scale)
            x += (len(g[0]) + gap) * scale
        return x

    def text_width(self, s, scale=1, gap=1):
        return sum((len(FONT.get(c, FONT["?"])[0]) + gap) * scale for c in s) - gap * scale

    def text_c(self, cx, y, s, scale=1, gap=1):
        return self.text(int(cx - self.text_width(s, scale, gap) / 2), y, s, scale, gap)

    def invert(self):
        self.d = [[1 - v for v in r] for r in self.d]


# Our 5 x 7 letter set (3 wide for a few narrow signs).
FONT = {
    "A": [" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "B": ["#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "],
    "C": [" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "],
    "D": ["#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "],
    "E": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"],
    "F": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "],
    "G": [" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"],
    "H": ["#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "I": ["###", " # ", " # ", " # ", " # ", " # ", "###"],
    "J": ["  ###", "   # ", "   # ", "   # ", "#  # ", "#  # ", " ##  "],
    "K": ["#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"],
    "L": ["#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"],
    "M": ["#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"],
    "N": ["#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"],
    "O": [" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "P": ["#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "],
    "Q": [" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"],
    "R": ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
    "S": [" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "],
    "T": ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "],
    "U": ["#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "V": ["#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "],
    "W": ["#   #", "#   #", "#   #", "# # #", "# # #", "## ##", "#   #"],
    "X": ["#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"],
    "Y": ["#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "],
    "Z": ["#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"],
    "0": [" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "],
    "1": ["  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    "2": [" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"],
    "3": ["#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "],
    "4": ["   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "],
    "5": ["#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "],
    "6": ["  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "],
    "7": ["#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "],
    "8": [" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "],
    "9": [" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "],
    ":": [" ", "#", " ", " ", " ", "#", " "],
    ".": [" ", " ", " ", " ", " ", " ", "#"],
    "-": ["   ", "   ", "   ", "###", "   ", "   ", "   "],
    "+": ["     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "],
    "!": ["#", "#", "#", "#", "#", " ", "#"],
    "?": [" ### ", "#   #", "    #", "   # ", "  #  ", "     ", "  #  "],
    "/": ["    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#    "],
    "%": ["##  #", "##  #", "   # ", "  #  ", " #   ", "#  ##", "#  ##"],
    "x": ["     ", "     ", "#   #", " # # ", "  #  ", " # # ", "#   #"],
    " ": ["   ", "   ", "   ", "   ", "   ", "   ", "   "],
}

# Seven-segment digits: segments a (top) b c d e f g (middle), clockwise.
SEGS = {
    "0": "abcdef", "1": "bc", "2": "abged", "3": "abgcd", "4": "fgbc",
    "5": "afgcd", "6": "afgedc", "7": "abc", "8": "abcdefg", "9": "abcdfg",
}


def seg_digit(c, x, y, w, h, t, ch, hollow=False):
    """One seven-segment digit in a w x h box with strokes t thick."""
    half = h // 2
    parts = {
        "a": (x, y, w, t), "d": (x, y + h - t, w, t), "g": (x, y + half - t // 2, w, t),
        "f": (x, y, t, half), "b": (x + w - t, y, t, half),
        "e": (x, y + half, t, h - half), "c": (x + w - t, y + half, t, h - half),
    }
    for s in SEGS[ch]:
        px, py, pw, ph = parts[s]
        if hollow:
            c.frame(px, py, pw, ph)
        else:
            c.rect(px, py, pw, ph)


def seg_text(c, x, y, s, w=16, h=28, t=3, gap=5, hollow=False):
    for ch in s:
        if ch == ":":
            c.rect(x + 1, y + h // 3 - 1, t, t)
            c.rect(x + 1, y + 2 * h // 3 - 1, t, t)
            x += t + gap
        else:
            seg_digit(c, x, y, w, h, t, ch, hollow)
            x += w + gap
    return x


def seg_width(s, w=16, t=3, gap=5):
    return sum((t if ch == ":" else w) + gap for ch in s) - gap


# --------------------------------------------------------------------------
# The pictures, theme by theme. Each function draws on a fresh canvas.


def clocks():
    out = []

    def big(c):
        s = "12:34"
        seg_text(c, (W - seg_width(s)) // 2, 2, s)

    def seconds(c):
        s = "12:34:56"
        seg_text(c, (W - seg_width(s, 12, 2, 4)) // 2, 4, s, 12, 24, 2, 4)

    def with_date(c):
        seg_text(c, 8, 2, "09:15")
        c.rect(128, 4, 1, 24)
        c.text(140, 5, "05-20", 2)
        c.text(150, 22, "TUE", 1)

    def hollow(c):
        s = "20:48"
        seg_text(c, (W - seg_width(s, 18, 5)) // 2, 2, s, 18, 28, 5, 5, hollow=True)

    def dotted(c):
        c.text_c(W // 2, 2, "08:30", 4)

    def analog(c):
        cx, cy, r = 20, 16, 14
        c.circle(cx, cy, r)
        for k in range(12):
            a = k * math.pi / 6
            c.dot(cx + (r - 2) * math.sin(a), cy - (r - 2) * math.cos(a))
        c.line(cx, cy, cx + 6 * math.sin(math.radians(300)), cy - 6 * math.cos(math.radians(300)))
        c.line(cx, cy, cx + 10 * math.sin(math.radians(60)), cy - 10 * math.cos(math.radians(60)))
        seg_text(c, 60, 2, "10:10")

    def am(c):
        c.text(6, 4, "AM", 2)
        seg_text(c, 48, 2, "07:45")
        c.rect(6, 24, 30, 3)

    def framed(c):
        c.frame(0, 0, W, H)
        c.frame(2, 2, W - 4, H - 4)
        s = "23:59"
        seg_text(c, (W - seg_width(s, 14, 3)) // 2, 5, s, 14, 22, 3, 5)

    def weekday(c):
        c.text(8, 9, "MON", 2)
        c.rect(52, 4, 1, 24)
        seg_text(c, 64, 2, "10:10")
        for k in range(7):
            c.rect(200 + k * 7, 26, 5, 2 if k else 4)

    def ring_seconds(c):
        s = "16:20"
        seg_text(c, 8, 2, s, 14, 28, 2, 5)
        for k in range(60):
            x = 110 + (k % 30) * 4
            y = 8 if k < 30 else 20
            if k < 42:
                c.rect(x, y, 2, 4)
            else:
                c.dot(x, y + 2)

    for fn in (big, seconds, with_date, hollow, dotted, analog, am, framed, weekday, ring_seconds):
        c = Canvas()
        fn(c)
        out.append(c)
    return out


def spectra():
    out = []

    def level(i, n, phase):
        v = 0.55 + 0.3 * math.sin(i * 0.35 + phase) + 0.15 * math.sin(i * 1.7 + phase * 2)
        return max(0.08, min(1.0, v * (1.0 - 0.45 * i / n)))

    c = Canvas()  # bars from the bottom
    for i in range(64):
        h = int(level(i, 64, 0.3) * 30)
        c.rect(i * 4, H - h, 3, h)
    out.append(c)

    c = Canvas()  # mirrored about the middle
    for i in range(64):
        h = int(level(i, 64, 1.1) * 15)
        c.rect(i * 4, 16 - h, 3, h)
        c.rect(i * 4, 16, 3, h)
    out.append(c)

    c = Canvas()  # a wave
    prev = None
    for x in range(W):
        y = 16 + 11 * math.sin(x / 9.0) * math.cos(x / 41.0)
        if prev is not None:
            c.line(x - 1, prev, x, y)
        prev = y
    c.rect(0, 16, W, 1, 1)
    out.append(c)

    c = Canvas()  # bars with their peaks held above
    for i in range(32):
        h = int(level(i, 32, 2.0) * 24)
        c.rect(i * 8, H - h, 6, h)
        c.rect(i * 8, max(0, H - h - 4 - (i % 3)), 6, 1)
    out.append(c)
    return out


def book(c, x):
    c.poly([(x, 6), (x + 16, 9), (x + 16, 29), (x, 26)])
    c.poly([(x + 18, 9), (x + 34, 6), (x + 34, 26), (x + 18, 29)])
    for k in range(4):
        c.rect(x + 3, 12 + k * 3, 10, 1, 0)
        c.rect(x + 21, 12 + k * 3, 10, 1, 0)


def labelled(draw, word, icon_w=44):
    c = Canvas()
    draw(c, 6)
    c.text_c(icon_w + (W - icon_w) // 2, 9, word, 2)
    return c


def campus():
    def pencil(c, x):
        c.poly([(x, 24), (x + 26, 4), (x + 31, 9), (x + 5, 29)])
        c.poly([(x, 24), (x + 5, 29), (x - 3, 31)])
        c.line(x + 22, 7, x + 27, 12)

    def bag(c, x):
        c.rect(x + 2, 8, 28, 22)
        c.rect(x + 9, 3, 14, 2)
        c.rect(x + 9, 3, 2, 6)
        c.rect(x + 21, 3, 2, 6)
        c.rect(x + 6, 16, 20, 1, 0)
        c.rect(x + 14, 16, 4, 5, 0)

    def bell(c, x):
        c.poly([(x + 6, 24), (x + 10, 8), (x + 22, 8), (x + 26, 24)])
        c.circle(x + 16, 8, 5, fill=True)
        c.rect(x + 2, 24, 28, 3)
        c.circle(x + 16, 29, 2, fill=True)

    def cap(c, x):
        c.poly([(x, 12), (x + 18, 4), (x + 36, 12), (x + 18, 20)])
        c.rect(x + 8, 16, 20, 8)
        c.rect(x + 33, 12, 1, 12)
        c.rect(x + 31, 24, 5, 3)

    def ruler(c, x):
        c.rect(x, 22, 36, 8)
        for k in range(9):
            c.rect(x + 2 + k * 4, 22, 1, 3 if k % 2 else 5, 0)
        c.poly([(x + 4, 18), (x + 4, 2), (x + 24, 18)])
        c.poly([(x + 8, 14), (x + 8, 9), (x + 14, 14)], 0)

    def board(c, x):
        c.frame(x, 3, 38, 24)
        c.text(x + 6, 10, "A+", 2)
        c.rect(x + 8, 27, 2, 4)
        c.rect(x + 28, 27, 2, 4)

    def alarm(c, x):
        c.circle(x + 17, 17, 11)
        c.circle(x + 17, 17, 10)
        c.line(x + 17, 17, x + 17, 10)
        c.line(x + 17, 17, x + 22, 19)
        c.circle(x + 7, 6, 4, fill=True)
        c.circle(x + 27, 6, 4, fill=True)

    def ball(c, x):
        c.circle(x + 17, 16, 13)
        c.circle(x + 17, 16, 12)
        c.line(x + 4, 16, x + 30, 16)
        c.line(x + 17, 3, x + 17, 29)
        c.ellipse(x + 17, 16, 7, 13, fill=False)

    def notebook(c, x):
        c.frame(x + 4, 2, 28, 28)
        for k in range(5):
            c.rect(x + 9, 7 + k * 5, 19, 1)
        for k in range(6):
            c.circle(x + 4, 4 + k * 5, 1.5)

    rows = [(book, "STUDY"), (pencil, "HOMEWORK"), (bag, "SCHOOL"), (bell, "CLASS"),
            (cap, "GRADUATE"), (ruler, "MATH"), (board, "EXAM"), (alarm, "WAKE UP"),
            (ball, "P.E."), (notebook, "NOTES")]
    return [labelled(f, w) for f, w in rows]


def office():
    def coffee(c, x):
        c.rect(x + 4, 12, 22, 16)
        c.circle(x + 28, 19, 4)
        c.rect(x + 2, 28, 26, 2)
        for k in range(3):
            for y in range(3, 10):
                c.dot(x + 9 + k * 6 + round(math.sin(y * 1.2 + k)), y)

    def laptop(c, x):
        c.frame(x + 5, 3, 28, 19)
        c.rect(x + 8, 6, 22, 13)
        c.poly([(x + 1, 24), (x + 37, 24), (x + 34, 29), (x + 4, 29)])

    def case(c, x):
        c.rect(x + 2, 10, 34, 19)
        c.frame(x + 12, 4, 14, 7)
        c.rect(x + 2, 17, 34, 1, 0)
        c.rect(x + 16, 15, 6, 5)

    def calendar(c, x):
        c.frame(x + 2, 5, 34, 25)
        c.rect(x + 2, 5, 34, 6)
        c.rect(x + 9, 2, 2, 6)
        c.rect(x + 27, 2, 2, 6)
        for j in range(3):
            for i in range(5):
                c.rect(x + 5 + i * 6, 14 + j * 5, 3, 3)
        c.rect(x + 5 + 2 * 6, 14 + 1 * 5, 3, 3, 0)

    def chart(c, x):
        for k, h in enumerate((6, 11, 9, 16, 22)):
            c.rect(x + 2 + k * 7, 29 - h, 5, h)
        c.line(x + 2, 18, x + 14, 12)
        c.line(x + 14, 12, x + 22, 15)
        c.line(x + 22, 15, x + 34, 3)
        c.poly([(x + 30, 3), (x + 36, 1), (x + 35, 7)])

    def mail(c, x):
        c.frame(x + 2, 7, 34, 22)
        c.line(x + 2, 7, x + 19, 20)
        c.line(x + 36, 7, x + 19, 20)

    def bubbles(c, x):
        c.ellipse(x + 13, 11, 12, 8, fill=True)
        c.poly([(x + 6, 17), (x + 4, 24), (x + 12, 18)])
        c.ellipse(x + 27, 21, 10, 7, fill=False)
        c.ellipse(x + 27, 21, 9, 6, fill=False)

    def tie(c, x):
        c.poly([(x + 14, 2), (x + 24, 2), (x + 21, 8), (x + 17, 8)])
        c.poly([(x + 17, 8), (x + 21, 8), (x + 26, 26), (x + 19, 31), (x + 12, 26)])

    def battery(c, x):
        c.frame(x + 2, 9, 30, 15)
        c.rect(x + 32, 13, 3, 7)
        c.rect(x + 5, 12, 5, 9)

    def coin(c, x):
        c.circle(x + 17, 16, 13, fill=True)
        c.circle(x + 17, 16, 10, fill=False, on=0)
        c.rect(x + 16, 8, 2, 16, 0)
        c.rect(x + 12, 11, 10, 2, 0)
        c.rect(x + 12, 19, 10, 2, 0)

    rows = [(coffee, "COFFEE"), (laptop, "ONLINE"), (case, "OFFICE"), (calendar, "MEETING"),
            (chart, "KPI UP"), (mail, "MAIL"), (bubbles, "CALL"), (tie, "WORK"),
            (battery, "TIRED"), (coin, "PAYDAY")]
    return [labelled(f, w) for f, w in rows]


def pets():
    def cat(c, x):
        c.ellipse(x + 18, 19, 15, 11)
        c.poly([(x + 5, 13), (x + 7, 1), (x + 15, 9)])
        c.poly([(x + 31, 13), (x + 29, 1), (x + 21, 9)])
        c.rect(x + 11, 16, 3, 3, 0)
        c.rect(x + 22, 16, 3, 3, 0)
        c.rect(x + 17, 22, 2, 2, 0)
        for k in (-1, 1):
            c.line(x + 18 + k * 5, 23, x + 18 + k * 17, 21)
            c.line(x + 18 + k * 5, 24, x + 18 + k * 17, 26)

    def dog(c, x):
        c.ellipse(x + 18, 18, 12, 11)
        c.ellipse(x + 5, 14, 4, 9)
        c.ellipse(x + 31, 14, 4, 9)
        c.rect(x + 12, 14, 3, 3, 0)
        c.rect(x + 21, 14, 3, 3, 0)
        c.ellipse(x + 18, 22, 4, 3, on=0)
        c.rect(x + 17, 21, 3, 2)

    def paw(c, x):
        c.ellipse(x + 18, 21, 9, 7)
        for (dx, dy) in ((-10, 9), (-4, 4), (4, 4), (10, 9)):
            c.ellipse(x + 18 + dx, 5 + dy, 3, 4)

    def fish(c, x):
        c.ellipse(x + 15, 16, 13, 8)
        c.poly([(x + 26, 16), (x + 37, 7), (x + 37, 25)])
        c.rect(x + 7, 13, 3, 3, 0)
        c.line(x + 14, 10, x + 14, 22)

    def bunny(c, x):
        c.ellipse(x + 18, 22, 11, 9)
        c.ellipse(x + 12, 8, 3, 9)
        c.ellipse(x + 24, 8, 3, 9)
        c.rect(x + 13, 20, 2, 2, 0)
        c.rect(x + 22, 20, 2, 2, 0)

    def bird(c, x):
        c.circle(x + 16, 18, 11, fill=True)
        c.poly([(x + 27, 16), (x + 36, 18), (x + 27, 21)])
        c.rect(x + 19, 13, 3, 3, 0)
        c.poly([(x + 6, 18), (x + 16, 22), (x + 8, 27)], 0)

    def hamster(c, x):
        c.ellipse(x + 18, 18, 16, 12)
        c.circle(x + 6, 7, 4, fill=True)
        c.circle(x + 30, 7, 4, fill=True)
        c.rect(x + 11, 15, 3, 3, 0)
        c.rect(x + 22, 15, 3, 3, 0)
        c.ellipse(x + 18, 22, 3, 2, on=0)

    def heart_cat(c, x):
        c.circle(x + 11, 11, 8, fill=True)
        c.circle(x + 25, 11, 8, fill=True)
        c.poly([(x + 3, 13), (x + 33, 13), (x + 18, 30)])
        c.poly([(x + 9, 8), (x + 11, 14), (x + 15, 10)], 0)
        c.poly([(x + 27, 8), (x + 25, 14), (x + 21, 10)], 0)

    def bone(c, x):
        c.rect(x + 4, 15, 30, 3)
        c.poly([(x + 28, 16), (x + 37, 8), (x + 37, 24)])
        c.circle(x + 4, 16, 3, fill=True)
        for k in range(4):
            c.line(x + 9 + k * 5, 9, x + 9 + k * 5, 23)

    def peek(c, x):
        c.rect(x, 24, 40, 1)
        c.ellipse(x + 20, 31, 16, 11)
        c.poly([(x + 6, 24), (x + 9, 12), (x + 16, 21)])
        c.poly([(x + 34, 24), (x + 31, 12), (x + 24, 21)])
        c.rect(x + 13, 26, 3, 3, 0)
        c.rect(x + 24, 26, 3, 3, 0)

    rows = [(cat, "MEOW"), (dog, "WOOF"), (paw, "PAW"), (fish, "FISH"), (bunny, "HOP"),
            (bird, "TWEET"), (hamster, "NOM NOM"), (heart_cat, "LOVE"), (bone, "SNACK"),
            (peek, "PEEKABOO")]
    return [labelled(f, w) for f, w in rows]


def games():
    def pad(c, x):
        c.ellipse(x + 19, 17, 18, 11)
        c.rect(x + 7, 15, 9, 3, 0)
        c.rect(x + 10, 12, 3, 9, 0)
        c.circle(x + 27, 13, 2, fill=True, on=0)
        c.circle(x + 31, 18, 2, fill=True, on=0)

    def stick(c, x):
        c.rect(x + 4, 24, 30, 7)
        c.rect(x + 17, 9, 4, 15)
        c.circle(x + 19, 7, 6, fill=True)
        c.rect(x + 27, 21, 5, 3)

    def hearts(c, x):
        for k in range(3):
            hx = x + 2 + k * 13
            c.circle(hx + 3, 12, 3, fill=True)
            c.circle(hx + 8, 12, 3, fill=True)
            c.poly([(hx, 13), (hx + 11, 13), (hx + 5.5, 21)])

    def coin_count(c, x):
        c.ellipse(x + 14, 16, 9, 12)
        c.ellipse(x + 14, 16, 5, 8, on=0)
        c.rect(x + 13, 10, 2, 12)
        c.text(x + 27, 13, "x9", 1)

    def ship(c, x):
        c.poly([(x + 18, 2), (x + 26, 22), (x + 18, 18), (x + 10, 22)])
        c.poly([(x + 4, 28), (x + 12, 20), (x + 12, 26)])
        c.poly([(x + 32, 28), (x + 24, 20), (x + 24, 26)])
        c.rect(x + 17, 24, 2, 6)

    def sword(c, x):
        c.poly([(x + 4, 30), (x + 28, 6), (x + 32, 2), (x + 30, 8), (x + 6, 32)])
        c.line(x + 5, 21, x + 15, 31)
        c.line(x + 6, 21, x + 16, 31)

    def die(c, x):
        c.frame(x + 4, 3, 27, 27)
        c.frame(x + 5, 4, 25, 25)
        for (dx, dy) in ((8, 8), (22, 8), (15, 15), (8, 22), (22, 22)):
            c.circle(x + 4 + dx, 3 + dy, 2, fill=True)

    def trophy(c, x):
        c.poly([(x + 8, 3), (x + 30, 3), (x + 26, 17), (x + 12, 17)])
        c.circle(x + 7, 8, 4)
        c.circle(x + 31, 8, 4)
        c.rect(x + 17, 17, 4, 7)
        c.rect(x + 11, 24, 16, 5)

    def bars(c, x):
        c.text(x, 5, "HP", 1)
        c.frame(x + 14, 4, 24, 9)
        c.rect(x + 16, 6, 15, 5)
        c.text(x, 19, "MP", 1)
        c.frame(x + 14, 18, 24, 9)
        c.rect(x + 16, 20, 8, 5)

    def key(c, x):
        c.circle(x + 9, 16, 7)
        c.circle(x + 9, 16, 6)
        c.rect(x + 16, 15, 20, 3)
        c.rect(x + 29, 18, 2, 5)
        c.rect(x + 34, 18, 2, 4)

    rows = [(pad, "PRESS START"), (stick, "READY?"), (hearts, "LIFE"), (coin_count, "BONUS"),
            (ship, "LAUNCH"), (sword, "QUEST"), (die, "ROLL"), (trophy, "WINNER"),
            (bars, "BOSS"), (key, "UNLOCK")]
    return [labelled(f, w) for f, w in rows]


def cyber():
    out = []

    c = Canvas()  # circuit traces
    for k in range(12):
        y = 3 + (k * 7) % 26
        x0 = (k * 37) % 200
        c.line(x0, y, x0 + 30, y)
        c.line(x0 + 30, y, x0 + 38, y + 6 if y < 20 else y - 6)
        c.line(x0 + 38, y + 6 if y < 20 else y - 6, x0 + 60, y + 6 if y < 20 else y - 6)
        c.circle(x0, y, 2)
        c.circle(x0 + 60, y + 6 if y < 20 else y - 6, 1.5, fill=True)
    out.append(c)

    c = Canvas()  # a floor grid running to the horizon
    c.rect(0, 8, W, 1)
    for k in range(1, 7):
        c.rect(0, 8 + int(24 * (k / 6) ** 1.6), W, 1)
    for k in range(-16, 17):
        c.line(128 + k * 4, 8, 128 + k * 40, 40)
    c.circle(128, 8, 7, fill=True)
    c.rect(118, 8, 21, 8, 0)
    c.rect(0, 8, W, 1)
    out.append(c)

    c = Canvas()  # binary rain
    for col in range(42):
        for row in range(4):
            bit = (col * 7 + row * 3 + col * row) % 3 != 0
            c.text(col * 6 + 1, row * 8, "1" if bit else "0", 1)
    out.append(c)

    c = Canvas()  # hexagons
    for j in range(3):
        for i in range(18):
            cx = 8 + i * 15 + (7 if j % 2 else 0)
            cy = 5 + j * 11
            pts = [(cx + 7 * math.cos(math.radians(60 * a + 30)),
                    cy + 7 * math.sin(math.radians(60 * a + 30))) for a in range(6)]
            for a in range(6):
                c.line(pts[a][0], pts[a][1], pts[(a + 1) % 6][0], pts[(a + 1) % 6][1])
    out.append(c)

    c = Canvas()  # glitched word
    c.text_c(W // 2, 4, "CYBER", 4)
    for y, shift in ((7, 5), (16, -6), (22, 3)):
        row = c.d[y][:]
        c.d[y] = [row[(x - shift) % W] for x in range(W)]
    for y in range(0, H, 4):
        c.rect(0, y, W, 1, 0)
    out.append(c)

    c = Canvas()  # radar
    cx, cy = 128, 16
    for r in (5, 10, 15):
        c.ellipse(cx, cy, r * 3, r, fill=False)
    c.rect(cx - 48, cy, 97, 1)
    c.rect(cx, 0, 1, H)
    c.poly([(cx, cy), (cx + 44, cy - 12), (cx + 46, cy - 6)])
    c.circle(cx - 24, cy + 6, 1.5, fill=True)
    c.circle(cx + 30, cy - 9, 1.5, fill=True)
    out.append(c)

    c = Canvas()  # a chip
    c.rect(104, 6, 48, 20)
    c.frame(110, 10, 36, 12)
    c.rect(111, 11, 34, 10, 0)
    c.text(114, 12, "AI", 1)
    for k in range(8):
        c.rect(107 + k * 6, 1, 2, 5)
        c.rect(107 + k * 6, 26, 2, 5)
    for k in range(3):
        c.rect(96, 9 + k * 6, 8, 2)
        c.rect(152, 9 + k * 6, 8, 2)
    out.append(c)

    c = Canvas()  # waves of a signal
    for r in (6, 12, 18, 24):
        for a in range(-40, 41):
            t = math.radians(a)
            c.dot(40 + r * math.sin(t) * 1.6, 28 - r * math.cos(t))
    c.circle(40, 28, 2, fill=True)
    c.text(80, 9, "LINK OK", 2)
    out.append(c)

    c = Canvas()  # a robot
    c.frame(6, 6, 30, 22)
    c.rect(12, 12, 6, 5)
    c.rect(24, 12, 6, 5)
    c.rect(13, 22, 16, 2)
    c.rect(20, 1, 2, 5)
    c.circle(21, 1, 1.5, fill=True)
    c.rect(2, 13, 4, 8)
    c.rect(36, 13, 4, 8)
    c.text(60, 9, "HELLO HUMAN", 2)
    out.append(c)

    c = Canvas()  # a loading bar
    c.text(8, 4, "SYSTEM", 1)
    c.frame(8, 14, 200, 12)
    for k in range(28):
        c.rect(11 + k * 7, 17, 5, 6)
    c.text(214, 16, "87%", 1)
    out.append(c)
    return out


def slang():
    out = []

    def word(s, scale, deco):
        c = Canvas()
        c.text_c(W // 2, (H - 7 * scale) // 2, s, scale)
        deco(c)
        out.append(c)

    def stars(c):
        for (x, y) in ((14, 6), (236, 22), (30, 25), (222, 5)):
            c.rect(x - 2, y, 5, 1)
            c.rect(x, y - 2, 1, 5)

    def hearts(c):
        for x in (16, 228):
            c.circle(x, 12, 3, fill=True)
            c.circle(x + 6, 12, 3, fill=True)
            c.poly([(x - 3, 13), (x + 9, 13), (x + 3, 21)])

    def sparks(c):
        for x in (12, 240):
            for a in range(0, 360, 45):
                t = math.radians(a)
                c.line(x + 3 * math.cos(t), 16 + 3 * math.sin(t),
                       x + 8 * math.cos(t), 16 + 8 * math.sin(t))

    def rain(c):
        for k in range(14):
            x = 6 + (k * 17) % 244
            y = (k * 11) % 26
            c.rect(x, y, 1, 4)

    def box(c):
        c.frame(0, 0, W, H)

    def none(c):
        pass

    word("YYDS", 4, stars)
    word("666", 4, sparks)
    word("AWSL", 4, hearts)
    word("XSWL", 4, sparks)
    word("2333", 4, none)
    word("EMO", 4, rain)
    word("GG", 4, box)
    word("DDDD", 4, none)
    word("OMG!", 4, stars)
    word("NICE", 4, hearts)
    return out


def custom():
    c = Canvas()  # the factory picture: a speaker and the model's name
    c.rect(10, 4, 22, 25)
    c.circle(21, 11, 4, fill=True, on=0)
    c.circle(21, 21, 6, fill=True, on=0)
    c.circle(21, 21, 3, fill=True)
    c.text(48, 9, "K20 GT", 3)
    for k in range(3):
        c.ellipse(180, 16, 6 + 6 * k, 4 + 5 * k, fill=False)
    return [c]


THEMES = [clocks, spectra, campus, office, pets, games, cyber, slang, custom]
COUNTS = [10, 4, 10, 10, 10, 10, 10, 10, 1]


def write(canvas, folder, theme, index):
    base = os.path.join(folder, "theme%d_%d_" % (theme, index))
    send = [sum(([255, 255, 255, 255] if v else [0, 0, 0, 0] for v in row), []) for row in canvas.d]
    png(base + "send.png", W, H, send, 4)
    preview = [sum(([255, 255, 255] if v else [0, 0, 0] for v in row), []) for row in canvas.d]
    png(base + "preview.png", W, H, preview, 3)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=os.path.join(here, "..", "res", "k20presets"))
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    total = 0
    for t, (make, count) in enumerate(zip(THEMES, COUNTS)):
        pictures = make()
        assert len(pictures) == count, (t, len(pictures))
        for i, c in enumerate(pictures):
            write(c, args.out, t, i)
            total += 1
    print("%d pictures in %s" % (total, os.path.normpath(args.out)))


if __name__ == "__main__":
    main()
