#!/usr/bin/env python3
"""Writes the bundled key maps of the K70 RGB MK.2 and the K100 RGB under res/.

    python3 scripts/gen_keymaps_corsair.py [output folder, default: res/]

The maps have a form of their own: {"template": [W, H], "hwLeds": N,
"keys": [{"slot", "led", "name", "rect": [x0, y0, x1, y1], "code"}],
"blend": [[led, [[slot, weight], ...]], ...]}. Slots are numbered in reading
order from 0 (row by row, left to right), so they run 0 .. keys-1 without a
gap. Layouts and usages come from gen_keymaps.py; the output is
deterministic.

Geometry
--------
ANSI full size drawn with 1u = 28 x 37 canvas units (the K100 with 27 x 37,
its macro column makes it wider), from (4, 4); the program centres the
layout on the 655-wide canvas by the template width.

LED order
---------
corsair_k70mk2_map   104 keys. 144 LEDs on a grid of 24 columns by 6 rows,
    numbered column by column: LED = 6 x column + row, the column being the
    key's left edge in key units rounded half up. Two LEDs under the space
    bar (columns 6 and 8 of the bottom row) show the space bar's colour, and
    the logo LED (column 23, row 0) mixes Num / and Num * half and half.
corsair_k100_map     110 keys: the full-size block moved 1.5u right of a
    column of six macro keys G1 .. G6. 156 LEDs: a grid of 24 columns by 6
    rows numbered row by row (LED = 24 x row + column), then a light bar of
    12 LEDs (144 .. 155) over the function row, each mixing the two function
    row keys nearest to it, the nearer one weighing more.
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gen_keymaps as gm  # noqa: E402

ORIGIN = 4


def rect(x, row, w, h, unit_x):
    y = gm.ROW_Y[row]
    return [gm.half_up(ORIGIN + x * unit_x), gm.half_up(ORIGIN + y * gm.UNIT_Y),
            gm.half_up(ORIGIN + (x + w) * unit_x), gm.half_up(ORIGIN + (y + h) * gm.UNIT_Y)]


class Cap:
    """A key of the layout with its place in key units."""

    def __init__(self, name, code, x, row, w=1.0, h=1.0):
        self.name, self.code, self.x, self.row, self.w, self.h = name, code, x, row, w, h


def full_size(shift):
    return [Cap(k.name, k.code, k.x + shift, k.row, k.w, k.h) for k in gm.full_size()]


def entries_of(caps, unit_x, led_of):
    ordered = sorted(caps, key=lambda c: (c.row, c.x))
    out = []
    for slot, c in enumerate(ordered):
        out.append({"slot": slot, "led": led_of(c), "name": c.name,
                    "rect": rect(c.x, c.row, c.w, c.h, unit_x), "code": c.code})
    return out


def check(entries, what, count, hw_leds):
    gm.check(entries, what, count=count, slot_limit=128)
    leds = [e["led"] for e in entries]
    if len(set(leds)) != len(leds):
        raise SystemExit(f"{what}: two keys share an LED")
    if min(leds) < 0 or max(leds) >= hw_leds:
        raise SystemExit(f"{what}: LED outside 0..{hw_leds - 1}")


def dump(t):
    lines = [json.dumps(e, ensure_ascii=False, separators=(", ", ": ")) for e in t["keys"]]
    blends = [json.dumps(b, separators=(", ", ": ")) for b in t["blend"]]
    return ("{\n"
            f'"template": {json.dumps(t["template"])},\n'
            f'"hwLeds": {t["hwLeds"]},\n'
            '"keys": [\n  ' + ",\n  ".join(lines) + "\n],\n"
            '"blend": [\n  ' + ",\n  ".join(blends) + "\n]\n"
            "}")


def slot_of(entries, name):
    return next(e["slot"] for e in entries if e["name"] == name)


def k70():
    unit_x = 28
    caps = full_size(0)
    entries = entries_of(caps, unit_x, lambda c: 6 * gm.half_up(c.x) + c.row)
    check(entries, "corsair_k70mk2_map", 104, 144)
    used = {e["led"] for e in entries}
    space = slot_of(entries, "Space")
    blend = [[6 * col + 5, [[space, 1.0]]] for col in (6, 8) if 6 * col + 5 not in used]
    logo = 6 * 23
    if logo in used:
        raise SystemExit("corsair_k70mk2_map: the logo LED carries a key")
    blend.append([logo, [[slot_of(entries, "Num /"), 0.5], [slot_of(entries, "Num *"), 0.5]]])
    width = max(e["rect"][2] for e in entries)
    height = max(e["rect"][3] for e in entries)
    return {"template": [width, height], "hwLeds": 144, "keys": entries, "blend": blend}


def k100():
    unit_x = 27
    caps = full_size(1.5)
    for row in range(6):
        caps.append(Cap(f"G{row + 1}", 0, 0, row))
    entries = entries_of(caps, unit_x, lambda c: 24 * c.row + gm.half_up(c.x))
    check(entries, "corsair_k100_map", 110, 156)
    # The light bar: 12 LEDs spread over the function row's width.
    top = sorted((e for e in entries if e["rect"][1] == ORIGIN), key=lambda e: e["rect"][0])
    left, right = top[0]["rect"][0], top[-1]["rect"][2]
    blend = []
    for i in range(12):
        at = left + (right - left) * (i + 0.5) / 12
        near = sorted(top, key=lambda e: abs((e["rect"][0] + e["rect"][2]) / 2 - at))[:2]
        d = [abs((e["rect"][0] + e["rect"][2]) / 2 - at) for e in near]
        total = d[0] + d[1]
        w0 = 0.5 if total == 0 else round(d[1] / total, 3)
        blend.append([144 + i, [[near[0]["slot"], w0], [near[1]["slot"], round(1 - w0, 3)]]])
    width = max(e["rect"][2] for e in entries)
    height = max(e["rect"][3] for e in entries)
    return {"template": [width, height], "hwLeds": 156, "keys": entries, "blend": blend}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(HERE), "res")
    os.makedirs(folder, exist_ok=True)
    gm.write(folder, "corsair_k70mk2_map.json", dump(k70()))
    gm.write(folder, "corsair_k100_map.json", dump(k100()))


if __name__ == "__main__":
    main()
