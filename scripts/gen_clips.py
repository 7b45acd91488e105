#!/usr/bin/env python3
"""Draws the GIF clips that ship with Ovik into res/gifs/, with credits.txt.

Every clip is drawn here from formulas: small looping animations whose file
names the clip list turns into display names. Two clips show a drawn keyboard
(164 x 60 drawing units, keys where the drawn-keyboard region table puts
them) whose keys light up; the player samples those key by key.

Python 3 standard library only: the GIF writer (median-cut palette, LZW)
is below. The output is deterministic; run again after editing a clip:

    python3 scripts/gen_clips.py            # writes res/gifs/
    python3 scripts/gen_clips.py --out DIR
"""

import argparse
import colorsys
import math
import os
import struct
import sys

# --------------------------------------------------------------------------
# GIF writing


def median_cut(counts, size):
    """A palette of at most `size` colours for the {(r, g, b): count} map."""
    boxes = [list(counts.items())]
    while len(boxes) < size:
        # Split the box with the widest channel range (weighted by pixels).
        best, best_score, best_ch = None, -1, 0
        for i, box in enumerate(boxes):
            if len(box) < 2:
                continue
            for ch in range(3):
                vals = [c[ch] for c, _ in box]
                spread = max(vals) - min(vals)
                weight = sum(n for _, n in box)
                score = spread * math.sqrt(weight)
                if score > best_score:
                    best, best_score, best_ch = i, score, ch
        if best is None or best_score <= 0:
            break
        box = sorted(boxes.pop(best), key=lambda e: e[0][best_ch])
        total = sum(n for _, n in box)
        acc, cut = 0, 1
        for j, (_, n) in enumerate(box):
            acc += n
            if acc * 2 >= total:
                cut = max(1, min(len(box) - 1, j + 1))
                break
        boxes.append(box[:cut])
        boxes.append(box[cut:])
    palette = []
    for box in boxes:
        total = sum(n for _, n in box)
        palette.append(tuple(round(sum(c[ch] * n for c, n in box) / total) for ch in range(3)))
    return palette


def nearest(palette, colour, cache):
    hit = cache.get(colour)
    if hit is None:
        r, g, b = colour
        hit = min(range(len(palette)),
                  key=lambda i: (palette[i][0] - r) ** 2 * 3 + (palette[i][1] - g) ** 2 * 4 +
                  (palette[i][2] - b) ** 2 * 2)
        cache[colour] = hit
    return hit


def lzw(indices, min_size=8):
    """GIF LZW of palette indices: the packed bytes, before sub-blocking."""
    clear, eoi = 1 << min_size, (1 << min_size) + 1
    out = bytearray()
    acc, nbits = 0, 0
    size = min_size + 1

    def emit(code):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    table = {}
    next_code = eoi + 1
    emit(clear)
    prefix = indices[0]
    for k in indices[1:]:
        key = (prefix, k)
        code = table.get(key)
        if code is not None:
            prefix = code
            continue
        emit(prefix)
        if next_code < 4096:
            # The reader widens its codes once the code it will assign next
            # no longer fits; it runs one entry behind the writer.
            if next_code >= (1 << size) and size < 12:
                size += 1
            table[key] = next_code
            next_code += 1
        else:
            emit(clear)
            table = {}
            next_code = eoi + 1
            size = min_size + 1
        prefix = k
    emit(prefix)
    if next_code >= (1 << size) and size < 12:
        size += 1
    emit(eoi)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def to_byte(c):
    return max(0, min(255, int(round(c * 255))))


def write_gif(path, width, height, frames, delay_cs):
    """frames: lists of (r, g, b) floats 0..1, row by row. Loops forever."""
    pixels = [[(to_byte(r), to_byte(g), to_byte(b)) for r, g, b in f] for f in frames]
    counts = {}
    for f in pixels:
        for c in f:
            counts[c] = counts.get(c, 0) + 1
    palette = median_cut(counts, 256)
    palette += [(0, 0, 0)] * (256 - len(palette))
    cache = {}

    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0xF7, 0, 0)
    for c in palette:
        out += bytes(c)
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop forever
    for f in pixels:
        idx = [nearest(palette, c, cache) for c in f]
        out += b"\x21\xF9\x04" + struct.pack("<BHBB", 0x04, delay_cs, 0, 0)
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        out += b"\x08" + sub_blocks(lzw(idx))
    out += b"\x3B"
    with open(path, "wb") as fh:
        fh.write(out)
    return len(out)


# --------------------------------------------------------------------------
# Clips: colour(x, y, t) with x, y in 0..1 across the picture and t the loop
# phase 0..1, so the last frame runs into the first.

TAU = 2 * math.pi


def hsv(h, s, v):
    return colorsys.hsv_to_rgb(h % 1.0, max(0.0, min(1.0, s)), max(0.0, min(1.0, v)))


def mix(a, b, k):
    return tuple(a[i] + (b[i] - a[i]) * k for i in range(3))


def hexc(text):
    n = int(text.lstrip("#"), 16)
    return ((n >> 16) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255)


def ramp(stops, u):
    """Looping blend through the stops, u in turns."""
    u = (u % 1.0) * len(stops)
    i = int(u) % len(stops)
    return mix(stops[i], stops[(i + 1) % len(stops)], u - int(u))


def rainbow_wave(x, y, t):
    return hsv(x * 0.9 - t + 0.05 * math.sin(TAU * (y + t)), 1, 1)


def spin_rainbow_wave(x, y, t):
    a = math.atan2((y - 0.5), (x - 0.5) * 2.75) / TAU
    return hsv(a + t, 0.95, 1)


def gradient_sunset(x, y, t):
    stops = [hexc("#2A0845"), hexc("#C2185B"), hexc("#FF6F00"), hexc("#FFD54F")]
    u = 0.55 * (1 - y) + 0.25 * x + 0.2 * math.sin(TAU * t)
    return ramp(stops[:3] + stops[3:], u * 0.75)


def radial_rings(x, y, t):
    r = math.hypot((x - 0.5) * 2.75, y - 0.5)
    w = 0.5 + 0.5 * math.cos(TAU * (3 * r - 2 * t))
    return hsv(0.55 + 0.3 * r + t, 0.9, 0.15 + 0.85 * w ** 2)


def spectrum_cycle(x, y, t):
    return hsv(t + 0.08 * x, 1, 0.9 + 0.1 * math.cos(TAU * y))


def stripes_4color(x, y, t):
    stops = [hexc("#FF3D7F"), hexc("#FFC400"), hexc("#1DE9B6"), hexc("#2979FF")]
    f = (2 * x + 0.5 * y - t) * 4
    i = math.floor(f) % 4
    return stops[i]


def ocean(x, y, t):
    s = math.sin(TAU * (1.5 * x - t) + 2 * y) + math.sin(TAU * (x + 2 * t) - 3 * y)
    k = max(0.0, s / 2) ** 2
    return mix(mix(hexc("#00163D"), hexc("#0066B3"), 0.5 + 0.5 * math.sin(TAU * (y + t))),
               hexc("#A8F0FF"), k)


def lava(x, y, t):
    s = (math.sin(TAU * (x * 1.3 + t)) + math.sin(TAU * (y * 0.9 - t) + 4 * x) +
         math.sin(TAU * (x + y + t))) / 3
    u = 0.5 + 0.5 * s
    return ramp([hexc("#300000"), hexc("#B71C00"), hexc("#FF6A00"), hexc("#FFC24D"),
                 hexc("#B71C00")], u * 0.8)


def aurora(x, y, t):
    c = math.sin(TAU * (x - t) + 1.5 * math.sin(TAU * (0.5 * x + t)))
    band = math.exp(-((y - 0.45 - 0.2 * c) / 0.22) ** 2)
    col = mix(hexc("#2BFF88"), hexc("#8A2BFF"), 0.5 + 0.5 * math.sin(TAU * (x + t)))
    return tuple(ch * (0.08 + 0.92 * band) for ch in col)


def wave_horizontal(x, y, t):
    # Bands of colour rolling left to right, bent a little by the rows.
    w = 0.5 + 0.5 * math.sin(TAU * (2 * x - t) + 0.6 * math.sin(TAU * y))
    return hsv(0.55 + 0.25 * x - 0.1 * t, 0.9, 0.25 + 0.75 * w)


def wave_vertical(x, y, t):
    # The same roll from top to bottom.
    w = 0.5 + 0.5 * math.sin(TAU * (1.5 * y - t) + 0.8 * math.sin(TAU * x))
    return hsv(0.8 - 0.3 * y + 0.1 * t, 0.9, 0.25 + 0.75 * w)


def center_wave(x, y, t):
    # Rings leaving the middle of the board, the hue turning as they go.
    r = math.hypot((x - 0.5) * 2.75, y - 0.5)
    w = 0.5 + 0.5 * math.sin(TAU * (2.5 * r - t))
    return hsv(0.6 - 0.4 * r + t, 0.85, 0.1 + 0.9 * w ** 1.5)


def gradient_purple_cyan(x, y, t):
    stops = [hexc("#7B2FF7"), hexc("#00E5FF")]
    u = 0.5 + 0.5 * math.sin(TAU * (0.8 * x + 0.3 * y - t))
    return mix(stops[0], stops[1], u)


def water_caustics(x, y, t):
    # Bright threads where three drifting ripples meet, over deep water.
    a = math.sin(TAU * (2.2 * x + 0.7 * y + t)) + math.sin(TAU * (-1.3 * x + 1.9 * y - t))
    a += math.sin(TAU * (0.9 * x - 2.4 * y + 2 * t))
    k = max(0.0, 1 - abs(a) / 1.2) ** 3
    base = mix(hexc("#001A33"), hexc("#006B8F"), 0.5 + 0.5 * math.sin(TAU * (x - y + t)))
    return mix(base, hexc("#DFFBFF"), k)


CLIPS = [
    # name, colour function, frames, delay (1/100 s)
    ("rainbow-wave", rainbow_wave, 30, 5),
    ("spin-rainbow-wave", spin_rainbow_wave, 30, 5),
    ("gradient-sunset", gradient_sunset, 24, 8),
    ("radial-rings", radial_rings, 30, 5),
    ("spectrum-cycle", spectrum_cycle, 30, 8),
    ("stripes-4color", stripes_4color, 24, 5),
    ("ocean", ocean, 30, 6),
    ("lava", lava, 30, 7),
    ("aurora", aurora, 30, 6),
    ("wave-horizontal", wave_horizontal, 30, 5),
    ("wave-vertical", wave_vertical, 30, 5),
    ("center-wave", center_wave, 30, 5),
    ("gradient-purple-cyan", gradient_purple_cyan, 30, 7),
    ("water-caustics", water_caustics, 30, 6),
]

# The picture size of the plain clips: the key map's aspect (655 x 240) at a
# size small enough to ship.
W, H = 44, 16

# --------------------------------------------------------------------------
# Drawn-keyboard clips. Key places in drawing units: row centre line y, then
# (HID usage, first column, last column); the key covers rows y - 2 .. y + 3.

KEY_ROWS = [
    (18, [(53, 6, 11), (30, 13, 19), (31, 21, 27), (32, 29, 35), (33, 37, 43), (34, 45, 51),
          (35, 53, 59), (36, 61, 66), (37, 69, 74), (38, 76, 82), (39, 85, 90), (45, 92, 98),
          (46, 100, 106), (42, 108, 120)]),
    (26, [(43, 6, 14), (20, 17, 22), (26, 25, 30), (8, 32, 38), (21, 40, 46), (23, 48, 54),
          (28, 56, 61), (24, 64, 69), (12, 72, 77), (18, 79, 85), (19, 87, 93), (47, 95, 101),
          (48, 103, 109), (49, 111, 120)]),
    (34, [(57, 6, 16), (4, 19, 24), (22, 27, 32), (7, 34, 40), (9, 42, 48), (10, 50, 56),
          (11, 58, 63), (13, 66, 71), (14, 74, 79), (15, 82, 87), (51, 90, 95), (52, 98, 103),
          (40, 105, 120)]),
    (42, [(225, 6, 20), (29, 22, 28), (27, 30, 35), (6, 38, 43), (25, 46, 51), (5, 54, 59),
          (17, 61, 67), (16, 69, 75), (54, 77, 83), (55, 85, 91), (56, 93, 98), (229, 100, 113),
          (82, 116, 123)]),
    (50, [(224, 6, 12), (227, 15, 22), (226, 24, 31), (44, 34, 82), (230, 85, 90),
          (228, 100, 106), (80, 109, 114), (81, 116, 122), (79, 124, 130)]),
]

DW, DH = 164, 60
BODY = (0.07, 0.07, 0.085)      # stays below the drawing threshold when sampled
KEY_OFF = (0.03, 0.03, 0.04)
OUTLINE = (0.62, 0.62, 0.66)    # bright: read as drawing, never as light


def keys():
    for y, row in KEY_ROWS:
        for code, x0, x1 in row:
            yield code, x0, x1, y


def in_heart(u, v):
    return (u * u + v * v - 1) ** 3 - u * u * v ** 3 <= 0


def heart_scale(x, y):
    """The size of the heart, centred on the letter block, whose outline runs
    through drawing point (x, y): below 1 inside the unit heart."""
    u = (x - 63) / 30
    v = (34 - y) / 17 + 0.25
    lo, hi = 0.0, 8.0
    for _ in range(30):
        mid = (lo + hi) / 2
        if in_heart(u / mid, v / mid):
            hi = mid
        else:
            lo = mid
    return hi


def drawn_frames(light, count):
    """Frames of the drawn keyboard; light(code, cx, cy, t) -> colour or None."""
    frames = []
    for n in range(count):
        t = n / count
        img = [BODY] * (DW * DH)
        for code, x0, x1, y in keys():
            top, bottom = y - 3, y + 4
            cx, cy = (x0 + x1) / 2, y + 0.5
            fill = light(code, cx, cy, t) if n > 0 else None
            for yy in range(top, bottom + 1):
                for xx in range(x0 - 1, x1 + 2):
                    edge = yy in (top, bottom) or xx in (x0 - 1, x1 + 1)
                    img[yy * DW + xx] = OUTLINE if edge else (fill or KEY_OFF)
        frames.append(img)
    return frames


def typing_heart(code, cx, cy, t):
    # Keys inside the heart light one after another from the top of the
    # heart down, then the whole heart glows and fades.
    if heart_scale(cx, cy) >= 1:
        return None
    order = (cy - 18) / 32 + (cx - 30) / 400
    if t < 0.6:
        return hsv(0.95, 0.85, 1) if order < t / 0.55 else None
    glow = 0.5 + 0.5 * math.cos(TAU * (t - 0.6) / 0.4 * 2)
    return hsv(0.95 + 0.05 * glow, 0.8, 0.35 + 0.65 * glow)


def ripple_heart(code, cx, cy, t):
    # Heart-shaped rings spreading from the middle of the heart.
    size = heart_scale(cx, cy)
    w = math.exp(-((size - 2.2 * t) / 0.22) ** 2) + math.exp(-((size - 2.2 * t + 1.1) / 0.22) ** 2)
    if w < 0.05:
        return None
    return hsv(0.93 - 0.25 * size, 0.9, min(1.0, w))


# A lightning bolt's path across the drawing: (x, y) corners from the top
# row down to the space bar, zig-zagging.
BOLT = [(96, 14), (70, 27), (84, 30), (52, 42), (64, 44), (40, 56)]


def bolt_distance(cx, cy):
    best = 1e9
    for (x0, y0), (x1, y1) in zip(BOLT, BOLT[1:]):
        dx, dy = x1 - x0, y1 - y0
        k = max(0.0, min(1.0, ((cx - x0) * dx + (cy - y0) * dy) / (dx * dx + dy * dy)))
        best = min(best, math.hypot(cx - x0 - k * dx, cy - y0 - k * dy))
    return best


def thunder(code, cx, cy, t):
    # Two strikes a loop: the bolt's keys flash white-blue and the flash
    # spreads over the board as a fading violet glow; dark in between.
    for start in (0.05, 0.55):
        age = t - start
        if 0 <= age < 0.4:
            d = bolt_distance(cx, cy)
            if d < 5 and age < 0.12:
                return hsv(0.6, 0.25, 1.0)
            glow = math.exp(-d / 18) * max(0.0, 1 - age / 0.4)
            if glow > 0.08:
                return hsv(0.72, 0.8, glow)
    return None


DRAWN = [
    ("wenmira-01-typing-heart", typing_heart, 24, 8),
    ("wenmira-02-ripple-heart", ripple_heart, 20, 8),
    ("wenmira-03-thunder", thunder, 24, 6),
]

CREDIT = "Ovik 原创"


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=os.path.join(root, "res", "gifs"))
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)

    total = 0
    names = []
    for name, fn, count, delay in CLIPS:
        frames = []
        for n in range(count):
            t = n / count
            frames.append([fn((x + 0.5) / W, (y + 0.5) / H, t) for y in range(H) for x in range(W)])
        total += write_gif(os.path.join(args.out, name + ".gif"), W, H, frames, delay)
        names.append(name)
    for name, fn, count, delay in DRAWN:
        total += write_gif(os.path.join(args.out, name + ".gif"), DW, DH, drawn_frames(fn, count),
                           delay)
        names.append(name)

    with open(os.path.join(args.out, "credits.txt"), "w", encoding="utf-8") as fh:
        fh.write("# Who made each clip: one line per clip, its file name, an equals sign, the maker.\n")
        for name in names:
            fh.write(f"{name} = {CREDIT}\n")
    print(f"{len(names)} clips, {total} bytes in {args.out}", file=sys.stderr)


if __name__ == "__main__":
    main()
