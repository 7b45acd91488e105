#!/usr/bin/env python3
"""Writes res/ex60_map.json, the key map of the EX60.

    python3 scripts/gen_keymaps_ex60.py [output folder, default: res/ beside this script's parent]

Reuses the key usages, the ANSI block and the unit-map checks of
gen_keymaps.py; the output is deterministic.

The EX60 is a 60 % ANSI board (61 keys) with 130 LEDs: one under each key,
numbered in reading order from 0 (Esc = 0, right Ctrl = 60), and 69 more on a
ring round the case, LEDs 61 to 129. The ring starts at the top left corner
and runs clockwise, evenly spaced along the case edge half a unit outside the
keys. Each ring LED has no key of its own: it is written as an extra pair
[led, owner] and shows the colour of the key nearest to it.
"""

import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gen_keymaps as base  # noqa: E402

KEYS = 61
LEDS = 130
WIDTH = 15.0
HEIGHT = 5.0  # rows 1 to 5, the top row at y = 0 in the file
MARGIN = 0.5


def layout():
    keys = base.main_block(short_right_shift=False)
    keys = [k for k in keys if k.name != "`"]
    keys.append(base.Key("Esc", 0, 1))
    keys.append(base.Key("RAlt", 10, 5, w=1.25))
    keys.append(base.Key("Fn", 11.25, 5, w=1.25))
    keys.append(base.Key("Menu", 12.5, 5, w=1.25))
    keys.append(base.Key("RCtrl", 13.75, 5, w=1.25))
    return keys


def ring_points(count):
    """`count` points clockwise round the case from its top left corner."""
    x0, y0 = -MARGIN, -MARGIN
    w, h = WIDTH + 2 * MARGIN, HEIGHT + 2 * MARGIN
    perimeter = 2 * (w + h)
    out = []
    for i in range(count):
        d = perimeter * i / count
        if d < w:
            out.append((x0 + d, y0))
        elif d < w + h:
            out.append((x0 + w, y0 + d - w))
        elif d < 2 * w + h:
            out.append((x0 + w - (d - w - h), y0 + h))
        else:
            out.append((x0, y0 + h - (d - 2 * w - h)))
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "res")
    os.makedirs(folder, exist_ok=True)
    entries = base.unit_entries(layout(), list(range(KEYS)), "ex60_map", KEYS, KEYS)
    extra = []
    for i, (px, py) in enumerate(ring_points(LEDS - KEYS)):
        def dist(e):
            cx, cy = e["x"] + e["w"] / 2, e["y"] + e["h"] / 2
            return (math.hypot(cx - px, cy - py), e["slot"])
        extra.append([KEYS + i, min(entries, key=dist)["slot"]])
    lines = [json.dumps(e, ensure_ascii=False, separators=(", ", ": ")) for e in entries]
    pairs = ", ".join(f"[{led}, {owner}]" for led, owner in extra)
    text = '{\n"keys": [\n  ' + ",\n  ".join(lines) + '\n],\n"extra": [' + pairs + "]\n}"
    base.write(folder, "ex60_map.json", text)


if __name__ == "__main__":
    main()
