#pragma once

// A large preset store as a user ends up with after importing a big file:
// 1,500 presets of about 2 KB each (about 3 MB as a preset file), with a
// handful of effects, overlays on every third and options on each. Shared by
// the tests and the benchmarks of the presets pop-over.
#include <cstdio>
#include <string>
#include <vector>

#include "presets/ovik_preset.h"

namespace ovik::testing_support {

inline std::vector<OvikPreset> bigPresets(size_t n = 1500) {
    static const char* const effects[] = {"极光", "波浪·彩虹", "涟漪", "呼吸·冷色"};
    std::vector<OvikPreset> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        OvikPreset p;
        char name[64];
        std::snprintf(name, sizeof name, "导入的组合 %04zu", i);
        p.name = name;
        p.created = "2026-01-01T00:00:00Z";
        p.base.kind = "reactive";
        p.base.effect = effects[i % 4];
        p.base.speed = 1 + double(i % 7) / 10;
        for (int k = 0; k < 13; ++k) {
            char key[16];
            std::snprintf(key, sizeof key, "opt%02d", k);
            p.base.opts[key] = std::string(40, char('a' + (i + size_t(k)) % 26));
        }
        if (i % 3 == 0) p.overlay.effect = "涟漪";
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace ovik::testing_support
