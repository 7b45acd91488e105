#!/usr/bin/env python3
"""Writes the bundled key maps of the Aurora 80 and the PMO P75 under res/.

    python3 scripts/gen_keymaps_aurora80.py [output folder, default: res/]

Both links take LED n from frame slot n, and keys are numbered in reading
order from 0 (row by row, left to right). Unit form, as gen_keymaps.py writes
it, with the LED count of the whole frame as "leds".

  aurora80_map     ANSI tenkeyless (87 keys, slots 0 to 86) and a light bar
                   of 24 LEDs along the front edge (87 to 110): "leds" 111.
  aurora80_strip   the blend table of that bar ("map": [[LED, [[slot,
                   weight], ...]], ...]): each bar LED mixes the three keys
                   nearest to it, as gen_strip_zones.py weighs them.
  pmo_p75_map      a 75 % board with a knob in the top right corner (the
                   knob has no LED): Esc and F1 to F12 on the top row, the
                   65 % body with Del, PgUp and PgDn down the right edge;
                   80 keys (slots 0 to 79). LEDs 80 to 106 run round the
                   case and light no key: "leds" 107.
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gen_keymaps as gm  # noqa: E402
import gen_strip_zones as strips  # noqa: E402

BAR_LEDS = 24


def unit_map(name, keys, leds):
    entries = gm.unit_entries(keys, list(range(len(keys))), name, count=len(keys), slot_limit=leds)
    return gm.dump_unit(entries)[:-2] + f',\n"leds": {leds}\n}}'


def aurora80():
    keys = gm.tenkeyless()
    if len(keys) != 87:
        raise SystemExit("aurora80: the tenkeyless layout must have 87 keys")
    return keys


def aurora80_strip(keys):
    slots = strips.slotted(keys)
    loop = strips.Loop(strips.box_of(keys))
    p0, p1 = loop.edge(2)  # the front edge, right to left
    _, places = strips.seg(len(keys), BAR_LEDS, p0, p1)
    rows = [[led, strips.blend(loop.point(t, out), slots)] for led, t, out in places]
    body = ",\n  ".join(json.dumps(r, separators=(", ", ": ")) for r in rows)
    return '{\n"map": [\n  ' + body + "\n]\n}"


def pmo_p75():
    keys = [gm.Key("Esc", 0, 0)]
    keys += gm.run(0, 1.25, ["F1", "F2", "F3", "F4"])
    keys += gm.run(0, 5.5, ["F5", "F6", "F7", "F8"])
    keys += gm.run(0, 9.75, ["F9", "F10", "F11", "F12"])
    keys += gm.main_block(short_right_shift=True)
    keys += gm.run(5, 10, ["RAlt", "Fn", "RCtrl"])
    keys.append(gm.Key("↑", 14, 4))
    keys += gm.run(5, 13, ["←", "↓", "→"])
    for row, name in zip((1, 2, 3), ("Del", "PgUp", "PgDn")):
        keys.append(gm.Key(name, 15, row))
    if len(keys) != 80:
        raise SystemExit(f"pmo_p75: {len(keys)} keys, expected 80")
    return keys


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(HERE), "res")
    os.makedirs(folder, exist_ok=True)
    keys = aurora80()
    gm.write(folder, "aurora80_map.json", unit_map("aurora80_map", keys, len(keys) + BAR_LEDS))
    gm.write(folder, "aurora80_strip.json", aurora80_strip(keys))
    gm.write(folder, "pmo_p75_map.json", unit_map("pmo_p75_map", pmo_p75(), 107))


if __name__ == "__main__":
    main()
