#!/usr/bin/env python3
"""Writes the bundled key maps of the 258A feature-report boards under res/.

    python3 scripts/gen_keymaps_feature.py [output folder, default: res/]

These keyboards take one lighting frame per feature report and light LED n
from frame slot n, with no table in between. So the slot of a key is simply
its LED number, and the maps number the keys in reading order: row by row
(by the row a key starts in), left to right, from 0. Every slot is below 126,
the number of LED cells a report carries.

All maps are in the template form that the program's template loader reads:
{"template": [W, H], "keys": [{"slot", "name", "rect": [x0, y0, x1, y1],
"code"}, ...], "extra": []}, drawn on the 34 x 37 key grid of
gen_keymaps.py, W units wide; the program centres them on the canvas. None
of these boards has LEDs without a key, so "extra" stays empty.

Form factors (the layout helpers come from gen_keymaps.py):
  tkl87   ANSI tenkeyless, 87 keys
  s75     the 75 % arrangement: F row with PrtSc and Del, the block with a
          short right Shift, arrows under it, Home / PgUp / PgDn / End in a
          column on the right (83 keys)
  c98     the 1800 arrangement with four keys above the pad (98 keys)
  c99     the 1800 arrangement with five keys above the pad (99 keys)
  s75k    s75 with a knob (no LED) in place of PrtSc (82 keys)
  c100    the 1800 arrangement with the F keys side by side and six keys above
          the pad and arrows (100 keys)
  c101    c100 with a short Backspace and Ins beside it (101 keys)

Boards whose heart figures alias a key (the key beside the space bar) get a
form no other board of these families uses: the effects keep such tables per
layout, and a layout is known by its key count and first key.
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gen_keymaps as gm  # noqa: E402

SLOT_LIMIT = 126


def tkl87():
    return gm.tenkeyless()


def s75():
    """The 75 % arrangement, 16 units wide."""
    return gm.seventy_five()


def s75k():
    """The 75 % arrangement with a knob (no LED) where PrtSc would be: 82 keys."""
    return [k for k in s75() if k.name != "PrtSc"]


def c100():
    """The 1800 arrangement with the F keys side by side and six keys above
    the pad and the arrows: 100 keys."""
    keys = [gm.Key("Esc", 0, 0)]
    keys += gm.run(0, 1, ["F%d" % i for i in range(1, 13)])
    keys += gm.run(0, 13, ["PrtSc", "Del", "Home", "End", "PgUp", "PgDn"])
    rest = [k for k in gm.compact_1800([]) if k.row != 0]
    return keys + rest


def c101():
    """c100 with a short Backspace and Ins beside it: 101 keys."""
    keys = c100()
    for k in keys:
        if k.name == "Backspace":
            k.w = 1.0
    keys.append(gm.Key("Ins", 14, 1))
    return keys


def c98():
    return gm.compact_1800(gm.F98_TOP_EXTRAS)


def c99():
    return gm.compact_1800(gm.K99_TOP_EXTRAS)


FORMS = {"tkl87": (tkl87, 87), "s75": (s75, 83), "s75k": (s75k, 82), "c98": (c98, 98),
         "c99": (c99, 99), "c100": (c100, 100), "c101": (c101, 101)}


def fn_beside_space(keys, slot):
    """Makes the key right of the space bar the Fn key (no usage) and gives it
    LED `slot`, trading places with the key that had it. The boards that need
    this carry a heart alias for that slot: their firmware lights the key
    right of the space bar from that LED but reports no usage for it, so heart
    figures take it for right Alt."""
    entries = keys
    space = next(e for e in entries if e["name"] == "Space")
    row_y = space["rect"][1]
    right = min((e for e in entries if e["rect"][1] == row_y and e["rect"][0] >= space["rect"][2]),
                key=lambda e: e["rect"][0])
    fn = next(e for e in entries if e["name"] == "Fn")
    if right is not fn:
        right["name"], fn["name"] = fn["name"], right["name"]
        right["code"], fn["code"] = fn["code"], right["code"]
    other = next(e for e in entries if e["slot"] == slot)
    other["slot"], right["slot"] = right["slot"], other["slot"]
    entries.sort(key=lambda e: e["slot"])
    if right["code"] != 0 or right["slot"] != slot:
        raise SystemExit("fn_beside_space: did not take")


def template_map(name, form, heart_tip_slot=None):
    """The template file of one form factor, keys in reading order."""
    build, count = FORMS[form]
    keys = gm.reading_order(build())
    entries = [{"slot": i, "name": k.name, "rect": gm.canvas_rect(k, 0, gm.ORIGIN_Y),
                "code": k.code} for i, k in enumerate(keys)]
    if heart_tip_slot is not None:
        fn_beside_space(entries, heart_tip_slot)
    gm.check(entries, name, count=count, slot_limit=SLOT_LIMIT)
    width = max(e["rect"][2] for e in entries)
    height = max(e["rect"][3] for e in entries)
    if width > gm.CANVAS_W or height > gm.CANVAS_H:
        raise SystemExit(f"{name}: does not fit the canvas")
    return {"template": [width, height], "keys": entries, "extra": []}


def dump_template(t):
    return ("{\n"
            f'"template": {json.dumps(t["template"])},\n'
            f'"keys": {gm.dump_list(t["keys"])},\n'
            f'"extra": {json.dumps(t["extra"])}\n'
            "}")


def write_all(folder, maps):
    os.makedirs(folder, exist_ok=True)
    for name, form, *tip in maps:
        gm.write(folder, name + ".json", dump_template(template_map(name, form, *tip)))


# Map name -> form factor (and the LED of the key beside the space bar where
# the board's heart alias names one), for the 258A:010C group and the K98.
MAPS = [
    ("f87pro_map", "tkl87"),
    ("aula_f99_map", "c99"),
    ("aula_f75_map", "s75"),
    ("leobog_hi98_map", "c98"),
    ("leobog_hi8_map", "tkl87"),
    ("sg75_map", "s75"),
    ("leobog_hi75_map", "s75"),
    ("lingbao_k98_map", "c101", 53),
    ("k99v2_map", "c99"),
    ("kx75_map", "s75"),
    ("ausdom_h75_map", "s75k", 53),
    ("mxrskey_scc100_map", "c100", 65),
    ("k98_map", "c98"),
]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(HERE), "res")
    write_all(folder, MAPS)


if __name__ == "__main__":
    main()
