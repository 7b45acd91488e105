#!/usr/bin/env python3
"""Writes the light-strip zone files of the strip boards under res/.

    python3 scripts/gen_strip_zones.py [output folder, default: res/ beside this script's parent]

The files are ours: they place the strips from the boards' form factors, not
from any other program's data. The output is deterministic (same input, same
bytes), so regenerating leaves git clean unless the layouts change.

What a zone file holds
----------------------
One JSON object:
  "zones": [{"id", "name", "segs": [[first LED, last LED, loop pos of first,
            loop pos of last], ...]}, ...] in display order;
  "map":   [[LED, [[key slot, weight], ...]], ...]: the colour each strip LED
           takes from nearby keys when its zone follows the effect;
  "leds":  optional, the number of LEDs the link sends.

Both boards carry a light box along the back ("rear", 灯箱) and a light band
round the other three sides ("side", 灯带). Together they run once round the
keyboard: loop position 0 is the back left corner, the loop goes right along
the back, down the right side, right to left along the front and up the left
side back to 1. Positions are proportional to the length of the edges, so a
pattern that runs round the linked loop moves at one speed everywhere. The
back edge belongs to the light box, the three other edges to the band.

The boards
----------
centauri80_extra.json: the Centauri 80, an 80 % (ANSI tenkeyless) board, the
    layout of gen_keymaps.tenkeyless(). Its controller always takes a frame of
    136 LEDs for the key area; the strips follow from LED 136 on: the light box
    is one row of 40 LEDs (136..175, left to right), the band 14 LEDs down the
    right side (176..189), 40 along the front (190..229, right to left) and 14
    up the left side (230..243). The link sends 244 LEDs (no "leds": the
    highest LED decides).
made68v2_extra.json: the MADE68 V2, a 68-key (65 %) board: the ANSI block
    with Esc in place of the grave key, a right column of Del, PgUp, PgDn and
    End, and the arrows under a short right Shift. Its controller always takes
    285 LEDs: 68 key LEDs, then the strips. The light box has two rows of 48
    LEDs, wired as a snake: 68..115 left to right, then 116..163 back right to
    left, both spanning the whole back edge. The band has 23 LEDs down the
    right side (164..186), 75 along the front (187..261) and 23 up the left side
    (262..284). "leds" is 285.

Key slots
---------
The blend table names key slots in reading order (row by row, left to right,
from 0), the order gen_keymaps gives the MIX 87: the board's key maps
("centauri80_map", "made68v2_map") must number their keys the same way, with
the key LEDs below the first strip LED (a key map "leds" of at most 136 for
the Centauri 80, exactly 68 for the MADE68 V2, where the strips follow the keys
at once).

Each strip LED is placed just outside the key area at its loop position (the
two rows of the MADE68 V2 light box a little apart) and mixes the three
nearest keys, weighted by 1 / (d + 0.5)^2 (d in key units from the key's
centre), normalised, with three decimals.
"""

import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_keymaps as km  # noqa: E402  (the shared form factors)

NEAREST = 3
MARGIN = 0.45  # key units between the key area and a strip
ROW_GAP = 0.3  # between the two rows of a double light box
POS_DIGITS = 4
WEIGHT_DIGITS = 3


# --- layouts -----------------------------------------------------------------

def sixty_eight():
    """The 68-key board: the ANSI block with Esc for the grave key, a right
    column and the arrows; five rows (1 to 5 of the shared row table)."""
    keys = [k for k in km.main_block(short_right_shift=True) if k.name != "`"]
    keys.append(km.Key("Esc", 0, 1))
    keys.append(km.Key("Del", 15, 1))
    keys.append(km.Key("PgUp", 15, 2))
    keys.append(km.Key("PgDn", 15, 3))
    keys.append(km.Key("↑", 14, 4))
    keys.append(km.Key("End", 15, 4))
    keys += km.run(5, 10, ["RAlt", "Fn", "RCtrl", "←", "↓", "→"])
    return keys


def slotted(keys):
    """(slot, centre x, centre y) in reading order."""
    return [(i, k.x + k.w / 2, k.y + k.h / 2) for i, k in enumerate(km.reading_order(keys))]


def box_of(keys):
    return (min(k.x for k in keys), min(k.y for k in keys),
            max(k.x + k.w for k in keys), max(k.y + k.h for k in keys))


# --- the loop round the keyboard ------------------------------------------------

class Loop:
    """Loop positions of the four edges of a box, proportional to length."""

    def __init__(self, box):
        x0, y0, x1, y1 = box
        self.x0, self.y0, self.x1, self.y1 = x0 - MARGIN, y0 - MARGIN, x1 + MARGIN, y1 + MARGIN
        w, h = self.x1 - self.x0, self.y1 - self.y0
        p = 2 * (w + h)
        self.w, self.h = w, h
        # Loop position at each corner: back left, back right, front right, front left.
        self.corner = [0.0, w / p, (w + h) / p, (2 * w + h) / p, 1.0]

    def edge(self, i):
        return round(self.corner[i], POS_DIGITS), round(self.corner[i + 1], POS_DIGITS)

    def point(self, t, outward=0.0):
        """The point at loop position t, pushed `outward` further out."""
        c = self.corner
        if t <= c[1]:
            f = (t - c[0]) / (c[1] - c[0])
            return self.x0 + f * self.w, self.y0 - outward
        if t <= c[2]:
            f = (t - c[1]) / (c[2] - c[1])
            return self.x1 + outward, self.y0 + f * self.h
        if t <= c[3]:
            f = (t - c[2]) / (c[3] - c[2])
            return self.x1 - f * self.w, self.y1 + outward
        f = (t - c[3]) / (c[4] - c[3])
        return self.x0 - outward, self.y1 - f * self.h


def seg(first, count, p_start, p_end, outward=0.0, reverse=False):
    """A segment of `count` LEDs numbered from `first` along the span p_start
    to p_end; with `reverse` the numbers run from the span's end back to its
    start. Returns the file's segment and (LED, loop position, outward) of each
    LED, placed exactly as the program derives them from the segment."""
    last = first + count - 1
    pa, pb = (p_end, p_start) if reverse else (p_start, p_end)
    places = []
    for i in range(count):
        t = 0.5 if count == 1 else i / (count - 1)
        places.append((first + i, pa + t * (pb - pa), outward))
    return [first, last, pa, pb], places


# --- blend ------------------------------------------------------------------------

def blend(point, keys):
    px, py = point
    near = sorted((math.hypot(px - cx, py - cy), slot) for slot, cx, cy in keys)[:NEAREST]
    raw = [(slot, 1.0 / (d + 0.5) ** 2) for d, slot in near]
    total = sum(w for _, w in raw)
    pairs = [[slot, round(w / total, WEIGHT_DIGITS)] for slot, w in raw]
    # The rounded weights still sum to exactly 1: the rest goes to the nearest key.
    rest = round(1.0 - sum(w for _, w in pairs), WEIGHT_DIGITS)
    pairs[0][1] = round(pairs[0][1] + rest, WEIGHT_DIGITS)
    return pairs


def build(keys, rear, side, leds=None):
    """rear, side: lists of (first LED, count, edge index or None for the back
    edge span, outward, reverse)."""
    slots = slotted(keys)
    loop = Loop(box_of(keys))
    zones, rows, used = [], [], set()
    for zid, name, parts in (("rear", "灯箱", rear), ("side", "灯带", side)):
        segs = []
        for first, count, edge, outward, reverse in parts:
            p0, p1 = loop.edge(edge)
            segment, places = seg(first, count, p0, p1, outward, reverse)
            segs.append(segment)
            for led, t, out in places:
                if led in used:
                    raise SystemExit(f"LED {led} twice")
                used.add(led)
                rows.append([led, blend(loop.point(t, out), slots)])
        zones.append({"id": zid, "name": name, "segs": segs})
    rows.sort(key=lambda r: r[0])
    lowest = min(used)
    if lowest < len(slots):
        raise SystemExit("a strip LED overlaps the key LEDs")
    if sorted(used) != list(range(lowest, max(used) + 1)):
        raise SystemExit("the strip LEDs leave a gap")
    out = {}
    if leds is not None:
        if leds < max(used) + 1:
            raise SystemExit("'leds' below the highest strip LED")
        out["leds"] = leds
    out["zones"] = zones
    out["map"] = rows
    return out


def centauri80():
    keys = km.tenkeyless()
    if len(keys) != 87:
        raise SystemExit("the tenkeyless layout must have 87 keys")
    # (first LED, count, edge, outward, reverse); edges: 0 back, 1 right, 2 front, 3 left.
    rear = [(136, 40, 0, 0.0, False)]
    side = [(176, 14, 1, 0.0, False), (190, 40, 2, 0.0, False), (230, 14, 3, 0.0, False)]
    return build(keys, rear, side)


def made68v2():
    keys = sixty_eight()
    if len(keys) != 68:
        raise SystemExit("the 68-key layout must have 68 keys")
    rear = [(68, 48, 0, 0.0, False), (116, 48, 0, ROW_GAP, True)]
    side = [(164, 23, 1, 0.0, False), (187, 75, 2, 0.0, False), (262, 23, 3, 0.0, False)]
    return build(keys, rear, side, leds=285)


# --- output -------------------------------------------------------------------------

def dump(obj):
    """The zones and map one entry per line: readable diffs, stable bytes."""
    parts = []
    if "leds" in obj:
        parts.append(f'"leds": {obj["leds"]}')
    zones = ",\n  ".join(json.dumps(z, ensure_ascii=False, separators=(", ", ": "))
                         for z in obj["zones"])
    parts.append(f'"zones": [\n  {zones}\n]')
    rows = ",\n  ".join(json.dumps(r, separators=(", ", ": ")) for r in obj["map"])
    parts.append(f'"map": [\n  {rows}\n]')
    return "{\n" + ",\n".join(parts) + "\n}"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "res")
    os.makedirs(folder, exist_ok=True)
    km.write(folder, "centauri80_extra.json", dump(centauri80()))
    km.write(folder, "made68v2_extra.json", dump(made68v2()))


if __name__ == "__main__":
    main()
