#!/usr/bin/env python3
"""Writes the bundled key maps of the SMART875 VIA, HOLA87, ikbc 108S and GTS68
boards under res/.

    python3 scripts/gen_keymaps_smart875.py [output folder, default: res/]

A unit map ({"keys": [{"slot", "name", "code", "x", "y", "w", "h"}, ...],
"extra": []}, read by the unit key-map loader); layouts, usages and output
come from gen_keymaps.py, and the output is deterministic.

The SMART875 shows one colour for all its keys, so its slots only name the
keys whose colours are mixed into it: reading order from 0. The GTS68's slots
are its LED indices.

smart875via_map   75 %, 83 keys
ausdom_hola87_map ANSI tenkeyless, 87 keys on LEDs 0 to 86 in reading order
                  (108 LEDs on the wire)
ikbc_108s_map     ANSI full size, 104 keys on LEDs 0 to 103 in reading order
                  (108 LEDs on the wire)
gts68_map         65 %, 68 keys (Esc in place of the grave key) on LEDs 0 to
                  67 in reading order; LEDs 68 and 69 sit under the space bar
                  and show its colour (extra pairs)
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gen_keymaps as base  # noqa: E402


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "res")
    os.makedirs(folder, exist_ok=True)
    keys = base.seventy_five()
    entries = base.unit_entries(keys, list(range(len(keys))), "smart875via_map", 83, 128)
    base.write(folder, "smart875via_map.json", base.dump_unit(entries))

    keys = base.tenkeyless()
    entries = base.unit_entries(keys, list(range(len(keys))), "ausdom_hola87_map", 87, 108)
    text = base.dump_unit(entries).replace('"extra": []', '"extra": [],\n"leds": 108')
    base.write(folder, "ausdom_hola87_map.json", text)

    keys = base.full_size()
    entries = base.unit_entries(keys, list(range(len(keys))), "ikbc_108s_map", 104, 108)
    text = base.dump_unit(entries).replace('"extra": []', '"extra": [],\n"leds": 108')
    base.write(folder, "ikbc_108s_map.json", text)

    keys = base.sixty_five_body(["Del", "PgUp", "PgDn", "End"])
    keys = [base.Key("Esc", 0, 1) if k.name == "`" else k for k in keys]
    entries = base.unit_entries(keys, list(range(len(keys))), "gts68_map", 68, 140)
    space = next(e["slot"] for e in entries if e["name"] == "Space")
    text = base.dump_unit(entries).replace('"extra": []', f'"extra": [[68,{space}],[69,{space}]]')
    base.write(folder, "gts68_map.json", text)


if __name__ == "__main__":
    main()
