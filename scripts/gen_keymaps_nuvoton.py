#!/usr/bin/env python3
"""Writes the bundled key maps of the Nuvoton-chip keyboards under res/.

    python3 scripts/gen_keymaps_nuvoton.py [output folder, default: res/ beside this script's parent]

Reuses the layouts and unit geometry of gen_keymaps.py. The output is
deterministic, so regenerating leaves git clean unless the layouts change.

LED order
---------
The controller lights 132 LEDs on a grid of 6 rows of 22: the LED of row r,
column c is 22 r + c. A row's keys take its columns left to right (by the row
a key starts in), one column each, except the wide keys, which sit over
several LEDs:

    Backspace 35, 36          \\ 57, 58          CapsLock 66, 67
    Enter 79, 80              Left Shift 88, 89  Right Shift 100, 101, 102
    Space 113 to 119

A wide key's slot is the first of its LEDs (the space bar's is the middle
one, 116); its other LEDs are "extra" pairs [LED, slot] that show its colour.
Every key slot stays below 128, the slots of an effect frame. The three wide
keys' names are the controller's own ("CapsLock", "Left Shift", "Right
Shift").

Files
-----
cmk87_map.json        template form ({"template": [W, H], "keys": [{"slot",
                      "name", "rect", "code"}], "extra": [...]}) on the 34 x 37
                      key grid of gen_keymaps.py: ANSI tenkeyless, 87 keys.
fl980_map.json        unit form ({"keys": [{"slot", "name", "code", "x", "y",
                      "w", "h"}], "extra": [...]}): the 1800 arrangement with
                      four keys above the pad, 98 keys.
nuvoton_models.json   the table of the generic Nuvoton keyboards: "models"
                      (model id -> {"name", "layout"}; none is known yet, so a
                      keyboard is shown by its model id with the "Full"
                      layout) and "layouts" (name -> {"keys": [[name, LED, x,
                      y, code], ...]}): "Full" (ANSI full size without Menu,
                      103 keys), "TKL" and "98". A key there is one unit
                      square; x is the middle of the real key less half a
                      unit, y its row, in key units.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gen_keymaps as base  # noqa: E402

COLUMNS, ROWS = 22, 6
FRAME_SLOTS = 128

RENAME = {"Caps Lock": "CapsLock", "LShift": "Left Shift", "RShift": "Right Shift"}

# The wide keys and their LEDs; the index of the LED that is the key's slot.
WIDE = {
    "Backspace": ([35, 36], 0),
    "\\": ([57, 58], 0),
    "CapsLock": ([66, 67], 0),
    "Enter": ([79, 80], 0),
    "Left Shift": ([88, 89], 0),
    "Right Shift": ([100, 101, 102], 0),
    "Space": ([113, 114, 115, 116, 117, 118, 119], 3),
}


def renamed(keys):
    for k in keys:
        k.name = RENAME.get(k.name, k.name)
    return keys


def number(keys, what):
    """(key, slot) in reading order, and the extra pairs."""
    placed, extra = [], []
    for row in range(ROWS):
        col = 0
        for k in sorted((k for k in keys if k.row == row), key=lambda k: k.x):
            first = COLUMNS * row + col
            if k.name in WIDE:
                leds, own = WIDE[k.name]
                if leds[0] != first:
                    raise SystemExit(f"{what}: {k.name} would start at LED {first}, not {leds[0]}")
                slot = leds[own]
                extra += [[led, slot] for led in leds if led != slot]
                col += len(leds)
            else:
                slot = first
                col += 1
            if col > COLUMNS:
                raise SystemExit(f"{what}: row {row} needs more than {COLUMNS} LEDs")
            if slot >= FRAME_SLOTS:
                raise SystemExit(f"{what}: {k.name} at LED {slot}, outside the frame")
            placed.append((k, slot))
    if len(placed) != len(keys):
        raise SystemExit(f"{what}: a key starts in no row")
    return placed, sorted(extra)


def full_layout():
    return [k for k in base.full_size() if k.name != "Menu"]


def compact98():
    return base.compact_1800(base.F98_TOP_EXTRAS)


def cmk87():
    placed, extra = number(renamed(base.tenkeyless()), "cmk87_map")
    width = max(base.half_up((k.x + k.w) * base.UNIT_X) for k, _ in placed)
    height = max(base.half_up(base.ORIGIN_Y + (k.y + k.h) * base.UNIT_Y) for k, _ in placed)
    entries = [{"slot": s, "name": k.name, "rect": base.canvas_rect(k, 0, base.ORIGIN_Y),
                "code": k.code} for k, s in placed]
    entries.sort(key=lambda e: e["slot"])
    base.check(entries, "cmk87_map", count=87, slot_limit=FRAME_SLOTS)
    return ("{\n"
            f'"template": {json.dumps([width, height])},\n'
            f'"keys": {base.dump_list(entries)},\n'
            f'"extra": {json.dumps(extra)}\n'
            "}")


def fl980():
    placed, extra = number(renamed(compact98()), "fl980_map")
    entries = [{"slot": s, "name": k.name, "code": k.code, "x": base.num(k.x),
                "y": base.num(k.y), "w": base.num(k.w), "h": base.num(k.h)} for k, s in placed]
    entries.sort(key=lambda e: e["slot"])
    base.check(entries, "fl980_map", count=98, slot_limit=FRAME_SLOTS)
    lines = [json.dumps(e, ensure_ascii=False, separators=(", ", ": ")) for e in entries]
    return ('{\n"keys": [\n  ' + ",\n  ".join(lines) + "\n],\n"
            f'"extra": {json.dumps(extra)}\n' + "}")


def layout(keys, what, count):
    placed, _ = number(renamed(keys), what)
    if len(placed) != count:
        raise SystemExit(f"{what}: {len(placed)} keys, expected {count}")
    rows = sorted(([k.name, s, base.num(k.x + (k.w - 1) / 2), base.num(k.y), k.code]
                   for k, s in placed), key=lambda e: e[1])
    return rows


def models():
    layouts = {
        "Full": layout(full_layout(), "Full", 103),
        "TKL": layout(base.tenkeyless(), "TKL", 87),
        "98": layout(compact98(), "98", 98),
    }
    parts = []
    for name, rows in layouts.items():
        lines = [json.dumps(r, ensure_ascii=False, separators=(", ", ": ")) for r in rows]
        parts.append(f'  {json.dumps(name)}: {{"keys": [\n    ' + ",\n    ".join(lines) + "\n  ]}")
    return '{\n"models": {},\n"layouts": {\n' + ",\n".join(parts) + "\n}\n}"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "res")
    os.makedirs(folder, exist_ok=True)
    base.write(folder, "cmk87_map.json", cmk87())
    base.write(folder, "fl980_map.json", fl980())
    base.write(folder, "nuvoton_models.json", models())


if __name__ == "__main__":
    main()
