#!/usr/bin/env python3
"""Draws the two frame-replay recordings that ship with Ovik into res/.

    res/ref_4color_frames.bin   four-colour stripes flowing across the board
    res/ref_sunset_frames.bin   a sunset light band with a travelling wave

Both animations are computed here from formulas, one LED per key of the
six-row reference grid (columns 0 to 16, rows 0 to 5). Each is exactly
periodic over its loop and the file holds the loop plus the frames that the
player cross-fades into the loop's head, so the loop point never jumps.

File layout (little-endian):
    "ORF1", frame count (u16), LED count (u16), frames per second (u8),
    one reserved byte (0), then per LED its column and row (u8 each),
    then every frame: per LED red, green, blue (u8 each).

Python 3 standard library only; the output is deterministic:

    python3 scripts/gen_replays.py            # writes res/
    python3 scripts/gen_replays.py --out DIR
"""

import argparse
import math
import os
import struct
import sys

# The reference grid: for every row the columns that hold a key.
GRID_COLUMNS = [
    list(range(0, 16)),                       # Esc, F1..F12, PrtSc, ScrLk, Pause
    list(range(0, 17)),                       # digits row with Ins/Home/PgUp
    list(range(0, 17)),                       # Tab row with Del/End/PgDn
    list(range(0, 13)),                       # Caps row up to Enter
    list(range(0, 12)) + [14],                # Shift row and the Up arrow
    [0, 1, 2, 6, 10, 11, 12, 13, 14, 15, 16],  # bottom row and the arrows
]


def grid_leds():
    """(column, row) of every LED, row by row from the top."""
    return [(c, r) for r, cols in enumerate(GRID_COLUMNS) for c in cols]


def to_byte(v):
    """A channel 0..1 to a byte, rounded half up and clamped."""
    return max(0, min(255, int(math.floor(v * 255.0 + 0.5))))


def smooth(e):
    e = max(0.0, min(1.0, e))
    return e * e * (3.0 - 2.0 * e)


def mix(a, b, w):
    return tuple(x + (y - x) * w for x, y in zip(a, b))


# --------------------------------------------------------------------------
# The four-colour stripes: diagonal bands of four colours drifting to the
# right; each colour swells and fades on its own beat. Everything repeats
# after LOOP_4C seconds (four whole bands pass, every beat divides the loop).

FOURC_FPS = 20
FOURC_LOOP = 200          # frames in the loop: 10 s
FOURC_SEAM = 24           # extra frames recorded after the loop end
FOURC_COLOURS = [
    (1.00, 0.62, 0.10),   # amber
    (0.05, 0.78, 0.72),   # teal
    (0.55, 0.25, 1.00),   # violet
    (1.00, 0.22, 0.40),   # coral
]


def four_colour(t, col, row):
    period = FOURC_LOOP / FOURC_FPS
    v = 4.0 * t / period - 0.75 * col + 0.9 * row
    band = math.floor(v)
    k = int(band) % 4
    nxt = (k + 1) % 4
    blend = smooth((v - band - 0.6) / 0.4)

    def lit(j):
        beats = (1, 2, 1, 2)[j]
        glow = 0.72 + 0.28 * math.cos(2 * math.pi * (beats * t / period + j / 4.0))
        return tuple(ch * glow for ch in FOURC_COLOURS[j])

    return mix(lit(k), lit(nxt), blend)


# --------------------------------------------------------------------------
# The sunset band: deep red along the function keys warming to gold along the
# bottom row, a long wave rolling along the board and a slow shimmer.

SUNSET_FPS = 10
SUNSET_LOOP = 240         # frames in the loop: 24 s
SUNSET_SEAM = 60
SUNSET_STOPS = [
    (0.16, 0.02, 0.04),
    (0.36, 0.05, 0.05),
    (0.58, 0.12, 0.04),
    (0.78, 0.26, 0.03),
    (0.92, 0.45, 0.04),
    (0.99, 0.66, 0.08),
    (1.00, 0.84, 0.22),
]


def gradient(stops, v):
    v = max(0.0, min(1.0, v)) * (len(stops) - 1)
    i = min(int(v), len(stops) - 2)
    return mix(stops[i], stops[i + 1], v - i)


def sunset(t, col, row):
    period = SUNSET_LOOP / SUNSET_FPS
    wave = 0.7 * math.sin(2 * math.pi * (col / 18.0 + t / period))
    level = (row + wave + 0.4) / 6.2
    shimmer = 0.92 + 0.08 * math.sin(2 * math.pi * (3 * t / period + col / 7.0 - row / 5.0))
    return tuple(ch * shimmer for ch in gradient(SUNSET_STOPS, level))


# --------------------------------------------------------------------------


def recording(look, fps, loop, seam):
    """The bytes of one replay file: `loop` frames plus `seam` more."""
    leds = grid_leds()
    frames = loop + seam
    out = bytearray(struct.pack("<4sHHBB", b"ORF1", frames, len(leds), fps, 0))
    for col, row in leds:
        out += bytes((col, row))
    for f in range(frames):
        # Frame loop + k equals frame k: the animation is periodic.
        t = (f % loop) / fps
        for col, row in leds:
            out += bytes(to_byte(ch) for ch in look(t, col, row))
    assert len(out) == 10 + 2 * len(leds) + 3 * len(leds) * frames
    return bytes(out)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--out", default=os.path.join(here, "..", "res"))
    args = parser.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    files = {
        "ref_4color_frames.bin": recording(four_colour, FOURC_FPS, FOURC_LOOP, FOURC_SEAM),
        "ref_sunset_frames.bin": recording(sunset, SUNSET_FPS, SUNSET_LOOP, SUNSET_SEAM),
    }
    for name, data in files.items():
        with open(os.path.join(args.out, name), "wb") as fh:
            fh.write(data)
        print(f"{name}: {len(data)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
