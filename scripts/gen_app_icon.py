#!/usr/bin/env python3
"""Draws the application icon: the ring and dot of the About window's logo,
light on a dark disc so that it reads on any panel or launcher background.

Writes res/icons/org.ovik.Ovik.svg and res/icons/org.ovik.Ovik-<size>.png for
the hicolor theme's sizes. The install puts them under share/icons/hicolor/,
the program loads them from its resources as its windows' icon.

The geometry is the About window's (src/app/style.cpp): an 18-unit grid, the
ring's centre line 2.4 units in from the edge, 2 units wide, a 3.4-unit dot
in the middle. The PNGs are drawn
here with an exact-distance anti-aliasing, needing nothing but Python.

Usage: scripts/gen_app_icon.py  (from anywhere; writes into the source tree)
"""
import math
import os
import struct
import zlib

ICON_ID = "org.ovik.Ovik"
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

GRID = 18.0
RING_INSET = 2.4      # the ring's centre line, in from the grid's edge
RING_WIDTH = 2.0
DOT_DIAMETER = 3.4

BACKDROP = (0x22, 0x26, 0x30)   # the disc behind the logo
INK = (0xF4, 0xF5, 0xF7)        # the ring and the dot

CENTRE = GRID / 2
RING_RADIUS = CENTRE - RING_INSET        # the ring's centre line
DOT_RADIUS = DOT_DIAMETER / 2
DISC_RADIUS = CENTRE


def hex_colour(c):
    return "#%02x%02x%02x" % c


def svg():
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<!-- Made by scripts/gen_app_icon.py; edit the script, not this file. -->
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 {GRID:g} {GRID:g}">
  <circle cx="{CENTRE:g}" cy="{CENTRE:g}" r="{DISC_RADIUS:g}" fill="{hex_colour(BACKDROP)}"/>
  <circle cx="{CENTRE:g}" cy="{CENTRE:g}" r="{RING_RADIUS:g}" fill="none" stroke="{hex_colour(INK)}" stroke-width="{RING_WIDTH:g}"/>
  <circle cx="{CENTRE:g}" cy="{CENTRE:g}" r="{DOT_RADIUS:g}" fill="{hex_colour(INK)}"/>
</svg>
"""


def coverage(distance_px):
    """How much of a pixel a shape covers whose edge lies `distance_px` away
    from the pixel's centre (negative: the centre is inside)."""
    return min(1.0, max(0.0, 0.5 - distance_px))


def pixels(size):
    unit = size / GRID  # pixels per grid unit
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            # The pixel's centre, in grid units.
            gx = (x + 0.5) / unit
            gy = (y + 0.5) / unit
            r = math.hypot(gx - CENTRE, gy - CENTRE)
            disc = coverage((r - DISC_RADIUS) * unit)
            ring = coverage((abs(r - RING_RADIUS) - RING_WIDTH / 2) * unit)
            dot = coverage((r - DOT_RADIUS) * unit)
            ink = max(ring, dot)
            colour = [round(b + (i - b) * ink) for b, i in zip(BACKDROP, INK)]
            row += bytes(colour) + bytes([round(disc * 255)])
        rows.append(bytes(row))
    return rows


def png(size):
    raw = b"".join(b"\x00" + row for row in pixels(size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "res", "icons")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, ICON_ID + ".svg"), "w", encoding="utf-8") as f:
        f.write(svg())
    for size in SIZES:
        with open(os.path.join(out, "%s-%d.png" % (ICON_ID, size)), "wb") as f:
            f.write(png(size))


if __name__ == "__main__":
    main()
