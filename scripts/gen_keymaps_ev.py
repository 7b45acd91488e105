#!/usr/bin/env python3
"""Writes the bundled key maps of the EV-protocol keyboards under res/.

    python3 scripts/gen_keymaps_ev.py [output folder, default: res/]

These keyboards light LED n from frame slot n (the stream carries the frame
bytes unchanged), so keys are numbered in reading order from 0, in the
template form of gen_keymaps_feature.py. Two maps state their LED count
("leds"), because their streams carry more LEDs than they have keys:

  vgn98v1_map   the 1800 arrangement with four keys above the pad; LEDs 78,
                79 and 81 have no key of their own (the driver copies the
                colours of keys 13, 14 and 29 into them), so keys skip those
                slots; 105 LEDs
  atk_z87_map   tenkeyless; 128 LEDs

The Rainy75's Caps Lock key must sit on LED 45 (its driver lights it while
Caps Lock is on); the V75X stream carries 80 LEDs, so its 75 % map leaves out
the three keys of its right column that have no LED (PrtSc, Home, End).
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gen_keymaps as gm  # noqa: E402
import gen_keymaps_feature as feature  # noqa: E402


def entries_of(keys, skip=()):
    out = []
    slot = 0
    for k in gm.reading_order(keys):
        while slot in skip:
            slot += 1
        out.append({"slot": slot, "name": k.name, "rect": gm.canvas_rect(k, 0, gm.ORIGIN_Y),
                    "code": k.code})
        slot += 1
    return out


def template(name, keys, count, leds=None, skip=()):
    entries = entries_of(keys, skip)
    limit = leds if leds is not None else feature.SLOT_LIMIT
    gm.check(entries, name, count=count, slot_limit=limit)
    width = max(e["rect"][2] for e in entries)
    height = max(e["rect"][3] for e in entries)
    if width > gm.CANVAS_W or height > gm.CANVAS_H:
        raise SystemExit(f"{name}: does not fit the canvas")
    t = {"template": [width, height], "keys": entries, "extra": []}
    if leds is not None:
        t["leds"] = leds
    return t


def dump(t):
    text = ("{\n"
            f'"template": {json.dumps(t["template"])},\n'
            f'"keys": {gm.dump_list(t["keys"])},\n'
            f'"extra": {json.dumps(t["extra"])}')
    if "leds" in t:
        text += f',\n"leds": {t["leds"]}'
    return text + "\n}"


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(HERE), "res")
    os.makedirs(folder, exist_ok=True)
    rainy = template("wobkey_rainy75_map", feature.s75(), 83)
    caps = next(e for e in rainy["keys"] if e["name"] == "Caps Lock")
    if caps["slot"] != 45:
        raise SystemExit("wobkey_rainy75_map: Caps Lock is not on LED 45")
    maps = [
        ("vgn98v1_map", template("vgn98v1_map", feature.c98(), 98, leds=105, skip={78, 79, 81})),
        ("vgn98v2_map", template("vgn98v2_map", feature.c98(), 98)),
        ("lio87_map", template("lio87_map", feature.tkl87(), 87, leds=None)),
        ("wobkey_rainy75_map", rainy),
        ("crush80_map", template("crush80_map", feature.tkl87(), 87)),
        ("atk_v75x_map", template("atk_v75x_map",
                                  [k for k in feature.s75() if k.name not in ("PrtSc", "Home", "End")],
                                  80, leds=None)),
        ("atk_z87_map", template("atk_z87_map", feature.tkl87(), 87, leds=128)),
    ]
    for name, t in maps:
        gm.write(folder, name + ".json", dump(t))


if __name__ == "__main__":
    main()
