#!/usr/bin/env python3
"""Writes the bundled key maps of the ACE, G87 and GK102 keyboards under res/.

    python3 scripts/gen_keymaps_rk.py [output folder, default: res/]

The RK98's map (rk98_map) comes from gen_keymaps_g5.py: its link lights LED
n from frame slot n, exactly as the whole-frame boards there do.

Formats
-------
ACE maps are unit maps ({"keys": [{"slot", "name", "code", "x", "y", "w",
"h"}], "extra": []}, read by the unit key-map loader); the G87 and GK102 maps
are template maps ({"template", "keys" with "rect", "extra"}, read by the
template loader). Layouts, names, usages and checks come from gen_keymaps.py.

LED order
---------
ace75_map            75 % (83 keys), MCHOSE link; keys in reading order
                     from 0.
ace68*_map           68 keys (the 65 % arrangement with ` on the number
                     row and Del / PgUp / PgDn / End down the right edge),
                     MCHOSE link; reading order from 0. The six ACE 68 maps
                     share the layout; they stay separate files so that one
                     edition can change without the others.
g87v1_map,
g87v2_1k_map         ANSI tenkeyless (87 keys) on the whole-frame feature
                     link, which lights LED n from slot n: reading order
                     from 0.
gk102_map            ANSI full size (104 keys), whole-frame feature link:
                     reading order from 0. A full-size board is 22.5 units
                     wide, too wide for the 34-unit key grid on the canvas,
                     so its keys are 28 canvas units wide.
g87v2_map            ANSI tenkeyless on the MCHOSE link. The G87 V2 firmware
                     numbers its LEDs column by column, eight cells to a
                     column (LED = 8 x column + row): rows 0 to 5 are the key
                     rows, and the navigation block takes rows 6 and 7 of the
                     last three columns. The space bar lights from column 6
                     (LED 53); the cells beside it in its row (LEDs 45 and
                     61) are the two LEDs under the bar, which carry no key
                     and show the space bar's colour. Every LED is below 128.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gen_keymaps as gm  # noqa: E402
import gen_keymaps_feature as feature  # noqa: E402

MCHOSE_LIMIT = 128
G87V2_COLUMN = 8


def ace68():
    """68 keys: the 65 % body with Del, PgUp, PgDn, End down the right edge."""
    return gm.sixty_five_body(["Del", "PgUp", "PgDn", "End"])


UNIT_MAPS = [
    ("ace75_map", gm.seventy_five, 83),
    ("ace68_map", ace68, 68),
    ("ace68iii_map", ace68, 68),
    ("ace68v2_map", ace68, 68),
    ("ace68turbo_map", ace68, 68),
    ("ace68turbo16k_map", ace68, 68),
    ("ace68air2_map", ace68, 68),
]

TEMPLATE_MAPS = [
    ("g87v1_map", "tkl87"),
    ("g87v2_1k_map", "tkl87"),
]

# (column, row) of every G87 V2 key on its firmware's LED grid.
G87V2_CELLS = {}
for i, name in enumerate(["Esc"] + ["F%d" % n for n in range(1, 13)] + ["PrtSc", "ScrLk", "Pause"]):
    G87V2_CELLS[name] = (i, 0)
for i, name in enumerate(["`"] + list("1234567890") + ["-", "=", "Backspace"]):
    G87V2_CELLS[name] = (i, 1)
for i, name in enumerate(["Tab"] + list("QWERTYUIOP") + ["[", "]", "\\"]):
    G87V2_CELLS[name] = (i, 2)
for i, name in enumerate(["Caps Lock"] + list("ASDFGHJKL") + [";", "'"]):
    G87V2_CELLS[name] = (i, 3)
G87V2_CELLS["Enter"] = (13, 3)
for i, name in enumerate(["LShift"] + list("ZXCVBNM") + [",", ".", "/"]):
    G87V2_CELLS[name] = (i, 4)
G87V2_CELLS.update({
    "RShift": (12, 4), "↑": (14, 4),
    "LCtrl": (0, 5), "LWin": (1, 5), "LAlt": (2, 5), "Space": (6, 5),
    "RAlt": (9, 5), "Fn": (10, 5), "Menu": (11, 5), "RCtrl": (12, 5),
    "←": (13, 5), "↓": (14, 5), "→": (15, 5),
    "Ins": (13, 6), "Home": (14, 6), "PgUp": (15, 6),
    "Del": (13, 7), "End": (14, 7), "PgDn": (15, 7),
})
G87V2_SPACE_SIDES = (45, 61)


def g87v2_led(name):
    col, row = G87V2_CELLS[name]
    return G87V2_COLUMN * col + row


def build_g87v2():
    keys = gm.reading_order(gm.tenkeyless())
    entries = [{"slot": g87v2_led(k.name), "name": k.name,
                "rect": gm.canvas_rect(k, 0, gm.ORIGIN_Y), "code": k.code} for k in keys]
    entries.sort(key=lambda e: e["slot"])
    gm.check(entries, "g87v2_map", count=87, slot_limit=MCHOSE_LIMIT)
    slots = {e["slot"]: e["name"] for e in entries}
    if slots.get(53) != "Space" or any(s in slots for s in G87V2_SPACE_SIDES):
        raise SystemExit("g87v2_map: the space bar must light from LED 53, with 45 and 61 free")
    width = max(e["rect"][2] for e in entries)
    height = max(e["rect"][3] for e in entries)
    return {"template": [width, height], "keys": entries, "extra": []}


GK102_UNIT_X = 28


def build_gk102():
    keys = gm.reading_order(gm.full_size())
    entries = []
    for i, k in enumerate(keys):
        rect = [gm.half_up(k.x * GK102_UNIT_X), gm.half_up(gm.ORIGIN_Y + k.y * gm.UNIT_Y),
                gm.half_up((k.x + k.w) * GK102_UNIT_X),
                gm.half_up(gm.ORIGIN_Y + (k.y + k.h) * gm.UNIT_Y)]
        entries.append({"slot": i, "name": k.name, "rect": rect, "code": k.code})
    gm.check(entries, "gk102_map", count=104, slot_limit=feature.SLOT_LIMIT)
    width = max(e["rect"][2] for e in entries)
    height = max(e["rect"][3] for e in entries)
    if width > gm.CANVAS_W or height > gm.CANVAS_H:
        raise SystemExit("gk102_map: does not fit the canvas")
    return {"template": [width, height], "keys": entries, "extra": []}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(HERE), "res")
    os.makedirs(folder, exist_ok=True)
    for name, build, count in UNIT_MAPS:
        keys = build()
        entries = gm.unit_entries(keys, list(range(len(keys))), name, count, MCHOSE_LIMIT)
        gm.write(folder, name + ".json", gm.dump_unit(entries))
    feature.write_all(folder, TEMPLATE_MAPS)
    gm.write(folder, "gk102_map.json", feature.dump_template(build_gk102()))
    gm.write(folder, "g87v2_map.json", feature.dump_template(build_g87v2()))


if __name__ == "__main__":
    main()
