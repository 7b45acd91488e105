#!/usr/bin/env python3
"""Writes the bundled key map of the KZZI i98 under res/.

    python3 scripts/gen_keymaps_kzzi.py [output folder, default: res/]

The i98's colour report carries 126 LED slots and lights LED n from frame
slot n; its 98 keys (the 1800 arrangement with four keys above the pad, the
c98 form of gen_keymaps_feature.py) take slots in reading order from 0. The
map states the 126 slots as "leds". Unit form, as its loader reads it.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gen_keymaps as gm  # noqa: E402
import gen_keymaps_ev as ev  # noqa: E402
import gen_keymaps_feature as feature  # noqa: E402


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(HERE), "res")
    gm.write(folder, "kzzi_i98_map.json", ev.dump(ev.unit_map("kzzi_i98_map", feature.c98(), 98,
                                                               leds=126)))


if __name__ == "__main__":
    main()
