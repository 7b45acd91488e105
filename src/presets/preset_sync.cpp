/*
 * Ties saved presets to stored zoned effects by name and content: one function rewrites presets in
 * memory after a rename, the other only looks up a name.
 */
#include "presets/preset_sync.h"

namespace ovik::PresetSync {

bool customRenamed(std::vector<OvikPreset>& presets, const std::string& oldName,
                   const CustomDef& def) {
    bool changed = false;
    for (OvikPreset& p : presets) {
        // A preset with no copy of its own, or with a differing one, keeps the old name.
        if (p.base.kind != "custom" || p.base.effect != oldName || oldName == def.name ||
            !p.custom || !p.custom->sameContent(def)) {
            continue;
        }
        p.base.effect = def.name;
        p.custom->name = def.name;
        changed = true;
    }
    return changed;
}

std::optional<std::string> resolveCustom(const OvikPreset& p, const std::vector<CustomDef>& defs) {
    const std::string& e = p.base.effect;
    if (p.custom) {
        for (const CustomDef& d : defs) {
            if (d.name == e && d.sameContent(*p.custom)) return d.name;
        }
        for (const CustomDef& d : defs) {
            if (d.sameContent(*p.custom)) return d.name;
        }
        // A def that shares only the name e is not used here.
        return std::nullopt;
    }
    for (const CustomDef& d : defs) {
        if (d.name == e) return d.name;
    }
    return std::nullopt;
}

}  // namespace ovik::PresetSync
