#!/usr/bin/env python3
"""Writes the bundled key map of the HP GT06 under res/.

    python3 scripts/gen_keymaps_hp.py [output folder, default: res/]

The HP GT06 names its 104 keys by key ids 1 to 104, and the driver shows key
id k from frame slot k; slot 0 has no key. Keys take their ids in reading
order from 1, except that the space bar is id 70 (the keyboard's LED table
answers for id 70 with the space bar's three LEDs), so it trades ids with the
key that reading order gives 70. Slots 105 and 106 are the two LEDs at the
top right (Calculator and Mute) that are not among the 104 keys; the map
states 107 LEDs. Unit form, as gen_keymaps.py writes it.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gen_keymaps as gm  # noqa: E402


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(HERE), "res")
    keys = gm.reading_order(gm.full_size())
    slots = list(range(1, 105))
    space = next(i for i, k in enumerate(keys) if k.name == "Space")
    slots[space], slots[69] = slots[69], slots[space]
    entries = gm.unit_entries(keys, slots, "hp_gt06_map", count=104, slot_limit=107)
    if sorted(e["slot"] for e in entries) != list(range(1, 105)):
        raise SystemExit("hp_gt06_map: key ids are not 1..104")
    if next(e for e in entries if e["name"] == "Space")["slot"] != 70:
        raise SystemExit("hp_gt06_map: the space bar is not key 70")
    text = gm.dump_unit(entries)
    gm.write(folder, "hp_gt06_map.json", text[:-2] + ',\n"leds": 107\n}')


if __name__ == "__main__":
    main()
