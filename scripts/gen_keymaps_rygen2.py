#!/usr/bin/env python3
"""Writes the bundled key maps of the RyGen2 boards under res/.

    python3 scripts/gen_keymaps_rygen2.py [output folder, default: res/]

The RyGen2 link sends LEDs 0 to 125 from frame slots 0 to 125, so keys are
numbered in reading order from 0 and every slot stays below 126. Unit form,
as gen_keymaps.py writes it.

  fl_air108b_map     ANSI full size with four media keys above the number
                     pad: 108 keys.
  vk99v2_map         the 1800 arrangement with five keys above the pad
                     (gen_keymaps.compact_1800): 99 keys.
  vk87v2_map,
  vk87maxv2_map      ANSI tenkeyless: 87 keys.
  vk75max_map,
  vk75_map           75 % (gen_keymaps.seventy_five): 83 keys.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gen_keymaps as gm  # noqa: E402

LEDS = 126

# Media keys above the pad: keyboard-page usages where the page has one.
gm.USAGE.update({"Mute": 127, "Vol+": 128, "Vol-": 129, "Calc": 0})

MAPS = [
    ("fl_air108b_map", lambda: gm.full_size(media=["Mute", "Vol-", "Vol+", "Calc"]), 108),
    ("vk99v2_map", lambda: gm.compact_1800(gm.K99_TOP_EXTRAS), 99),
    ("vk87v2_map", gm.tenkeyless, 87),
    ("vk87maxv2_map", gm.tenkeyless, 87),
    ("vk75max_map", gm.seventy_five, 83),
    ("vk75_map", gm.seventy_five, 83),
]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(HERE), "res")
    os.makedirs(folder, exist_ok=True)
    for name, layout, count in MAPS:
        keys = layout()
        entries = gm.unit_entries(keys, list(range(count)), name, count=count, slot_limit=LEDS)
        gm.write(folder, name + ".json", gm.dump_unit(entries))


if __name__ == "__main__":
    main()
