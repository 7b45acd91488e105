#!/usr/bin/env python3
"""Writes the bundled key maps of the Centauri 80 family under res/.

    python3 scripts/gen_keymaps_centauri.py [output folder, default: res/]

The Centauri 80, MADE68 V2 and MADE68 Ultra light LED n from frame slot n, so
keys are numbered in reading order from 0 -- the order the strip blend tables
of gen_strip_zones.py assume. Their controllers take a fixed key area, which
each map states as "leds":

  centauri80_map        ANSI tenkeyless (87 keys); a key area of 136 LEDs,
                        the strips follow from LED 136
  made68v2_map          the 68-key board of gen_strip_zones.py; 68 key LEDs,
                        the strips follow at once
  made68ultraplus_map   the same 68 keys, no strips

No LED of these boards lacks a key, so "extra" stays empty. Unit form, as
gen_keymaps.py writes it.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gen_keymaps as gm  # noqa: E402
import gen_strip_zones as strips  # noqa: E402


def unit_map(name, keys, leds):
    entries = gm.unit_entries(keys, list(range(len(keys))), name, count=len(keys), slot_limit=leds)
    text = gm.dump_unit(entries)
    return text[:-2] + f',\n"leds": {leds}\n}}'


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(HERE), "res")
    gm.write(folder, "centauri80_map.json", unit_map("centauri80_map", gm.tenkeyless(), 136))
    gm.write(folder, "made68v2_map.json", unit_map("made68v2_map", strips.sixty_eight(), 68))
    gm.write(folder, "made68ultraplus_map.json",
             unit_map("made68ultraplus_map", strips.sixty_eight(), 68))


if __name__ == "__main__":
    main()
