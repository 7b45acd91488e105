#!/usr/bin/env python3
"""Writes the bundled key maps of the EV-protocol keyboards under res/.

    python3 scripts/gen_keymaps_ev.py [output folder, default: res/]

These keyboards light LED n from frame slot n (the stream carries the frame
bytes unchanged), so keys are numbered in reading order from 0. The maps are in the unit
form (positions in key units, gen_keymaps.py's dump_unit), which is what
the keyboards' key-map loader reads: a "rect" there is not read, and every
key would take the whole layout. Two maps state their LED count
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


def unit_map(name, keys, count, leds=None, skip=()):
    """The map in the unit form the keyboards' loader reads, keys in reading
    order taking slots from 0 and passing over `skip`."""
    free = [s for s in range(feature.SLOT_LIMIT + len(skip)) if s not in skip]
    limit = leds if leds is not None else feature.SLOT_LIMIT
    entries = gm.unit_entries(keys, free, name, count=count, slot_limit=limit, by_slot=False)
    t = {"keys": entries, "extra": []}
    if leds is not None:
        t["leds"] = leds
    return t


def dump(t):
    text = gm.dump_unit(t["keys"])
    if "leds" in t:
        text = text[:-2] + f',\n"leds": {t["leds"]}\n}}'
    return text


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(HERE), "res")
    os.makedirs(folder, exist_ok=True)
    rainy = unit_map("wobkey_rainy75_map", feature.s75(), 83)
    caps = next(e for e in rainy["keys"] if e["name"] == "Caps Lock")
    if caps["slot"] != 45:
        raise SystemExit("wobkey_rainy75_map: Caps Lock is not on LED 45")
    maps = [
        ("vgn98v1_map", unit_map("vgn98v1_map", feature.c98(), 98, leds=105, skip={78, 79, 81})),
        ("vgn98v2_map", unit_map("vgn98v2_map", feature.c98(), 98)),
        ("lio87_map", unit_map("lio87_map", feature.tkl87(), 87, leds=None)),
        ("wobkey_rainy75_map", rainy),
        ("crush80_map", unit_map("crush80_map", feature.tkl87(), 87)),
        ("atk_v75x_map", unit_map("atk_v75x_map",
                                  [k for k in feature.s75() if k.name not in ("PrtSc", "Home", "End")],
                                  80, leds=None)),
        ("atk_z87_map", unit_map("atk_z87_map", feature.tkl87(), 87, leds=128)),
    ]
    for name, t in maps:
        gm.write(folder, name + ".json", dump(t))


if __name__ == "__main__":
    main()
