// Preset files are shared between users: any bytes are either refused or
// read into presets whose numbers lie in their ranges, whose names are
// unique, and which, once written out, read back the same every time.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <variant>

#include "presets/preset_codec.h"

namespace {

using namespace ovik;

void inRange(double v, PresetCodec::Range r) {
    if (!(v >= r.lo && v <= r.hi)) std::abort();
}

void checkPreset(const OvikPreset& p) {
    inRange(p.base.speed, PresetCodec::speedR);
    inRange(p.base.brightness, PresetCodec::brightR);
    inRange(p.base.saturation, PresetCodec::satR);
    inRange(p.overlay.speed, PresetCodec::ovSpeedR);
    inRange(p.overlay.rise, PresetCodec::riseR);
    inRange(p.overlay.fall, PresetCodec::fallR);
    if (p.base.musicBg) inRange(p.base.musicBg->level, PresetCodec::bgLevelR);
    if (p.name.empty()) std::abort();
    if (p.custom && p.custom->zones.size() > static_cast<size_t>(CustomDef::maxZones)) {
        std::abort();
    }
}

const PresetCodec::ResolveBase keepBase = [](const std::string& kind, const std::string&) {
    return std::optional<std::string>(kind);
};
const PresetCodec::EffectKnown known = [](const std::string&) { return true; };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto r = PresetCodec::decode(bytes, {}, keepBase, known, known);
    const auto* got = std::get_if<PresetCodec::ImportResult>(&r);
    if (!got) return 0;
    std::set<std::string> names;
    for (const auto& p : got->presets) {
        checkPreset(p);
        if (!names.insert(p.name).second) std::abort();
    }
    if (got->presets.empty()) return 0;
    // Writing rounds numbers, so the first write fixes the presets and every
    // later round trip must keep them as they are.
    const auto roundTrip = [](const PresetCodec::ImportResult& in) {
        const auto r = PresetCodec::decode(PresetCodec::encode(in.presets, "fuzz", in.customOnly),
                                           {}, keepBase, known, known);
        const auto* out = std::get_if<PresetCodec::ImportResult>(&r);
        if (!out || out->presets.size() != in.presets.size()) std::abort();
        return *out;
    };
    const PresetCodec::ImportResult once = roundTrip(*got);
    const PresetCodec::ImportResult twice = roundTrip(once);
    for (size_t i = 0; i < once.presets.size(); ++i) {
        if (once.presets[i].name != got->presets[i].name) std::abort();
        if (!(twice.presets[i] == once.presets[i])) std::abort();
    }
    return 0;
}
