#!/usr/bin/env python3
"""Writes the bundled key maps of the QMK boards that stream colours over
Raw HID (Halo96 V2, NUT108, NUT65) under res/.

    python3 scripts/gen_keymaps_qmk.py [output folder, default: res/ beside this script's parent]

Reuses the layouts, key names and unit geometry of gen_keymaps.py. The output
is deterministic, so regenerating leaves git clean unless the layouts change.

File format (read by the QMK unit-map loader): one object,
    {"leds": N,                      (Halo96 only: LEDs the firmware drives)
     "keys": [{"slot", "name", "code", "x", "y", "w", "h"}, ...],
     "strip": {"start", "count", "groups": [[j, first, last], ...], "x": [...]}}
with positions and sizes in key units, the top row at y = 0. The program
stretches each layout onto the box of the K99 keys.

LED order
---------
The firmwares number their key LEDs the way QMK walks a keyboard: row by row
(the row a key starts in), left to right, from 0. A key's LED number is also
its frame slot. LEDs after the keys that light no key (indicators, a logo)
take the average key colour in the link, and the light strip follows them.

Boards
------
halo96v2_map      the 1800 arrangement with five keys above the pad (99 keys),
                  99 LEDs.
nut108_srgb_map   ANSI full size with four media keys above the pad (108
                  keys); LEDs 108 to 114 light no key; the strip is LEDs 115
                  to 229 in 21 groups along the front edge.
nut65_srgb_map    65 % with Esc in place of ` (68 keys); LEDs 68 to 70 light
                  no key; the strip is LEDs 71 to 150 in 15 groups along the
                  front edge.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gen_keymaps as base  # noqa: E402
from gen_keymaps import Key  # noqa: E402

# Media keys of the NUT108's top row: keyboard-page usages where the page has
# one, 0 where it does not.
base.USAGE.update({"Mute": 127, "Vol+": 128, "Vol-": 129, "Calc": 0})


def sixty_five():
    """65 %: the block with Esc for `, a right column and arrows; 16u wide."""
    keys = [k for k in base.sixty_five_body(["Home", "Del", "PgUp", "PgDn"]) if k.name != "`"]
    keys.append(Key("Esc", 0, 1))
    return keys


def qmk_keys(keys, what, count):
    """Reading order from LED 0."""
    return base.unit_entries(keys, list(range(count)), what, count, slot_limit=count)


def strip(start, count, groups, width):
    """`count` LEDs from `start` in `groups` runs of nearly equal length, left
    to right along the front edge; each group's position is its middle, in
    key units of a board `width` units wide."""
    out_groups, xs = [], []
    first = start
    for j in range(groups):
        n = count // groups + (1 if j < count % groups else 0)
        out_groups.append([j, first, first + n - 1])
        xs.append(base.num((j + 0.5) * width / groups))
        first += n
    if first != start + count:
        raise SystemExit("strip groups do not cover the strip")
    return {"start": start, "count": count, "groups": out_groups, "x": xs}


def dump(entries, leds=None, strip_obj=None):
    lines = [json.dumps(e, ensure_ascii=False, separators=(", ", ": ")) for e in entries]
    parts = []
    if leds is not None:
        parts.append(f'"leds": {leds}')
    parts.append('"keys": [\n  ' + ",\n  ".join(lines) + "\n]")
    if strip_obj is not None:
        parts.append('"strip": ' + json.dumps(strip_obj, separators=(", ", ": ")))
    return "{\n" + ",\n".join(parts) + "\n}"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "res")
    os.makedirs(folder, exist_ok=True)

    halo = qmk_keys(base.compact_1800(base.K99_TOP_EXTRAS), "halo96v2_map", 99)
    base.write(folder, "halo96v2_map.json", dump(halo, leds=len(halo)))

    nut108 = qmk_keys(base.full_size(media=["Mute", "Vol-", "Vol+", "Calc"]), "nut108_srgb_map", 108)
    base.write(folder, "nut108_srgb_map.json",
               dump(nut108, strip_obj=strip(115, 115, 21, 22.5)))

    nut65 = qmk_keys(sixty_five(), "nut65_srgb_map", 68)
    base.write(folder, "nut65_srgb_map.json", dump(nut65, strip_obj=strip(71, 80, 15, 16)))


if __name__ == "__main__":
    main()
