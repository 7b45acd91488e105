#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "effects/effect_families.h"
#include "effects/palettes.h"
#include "effects/reactive_effect.h"

namespace ovik {

// `--export-effects DIR`: renders the whole effect catalogue off-line on a
// key map and writes three files into DIR: every effect as a 96-frame loop
// ("effects.bin"), every key-press effect's answer to one press of "G"
// ("press.bin") and a JSON index naming, grouping and describing them
// ("effects.json"). Nothing touches a device.

// What the export reads of the catalogue. program() is the program's own;
// tests hand in small ones.
struct ExportCatalogue {
    std::span<const ReactiveEffect> ambient;   // the ambient looks
    std::span<const ReactiveEffect> reactive;  // the key-press effects
    std::vector<ReactiveEffect::Group> ambientGroups;
    std::vector<ReactiveEffect::Group> reactiveGroups;
    std::map<std::string, std::string, std::less<>> blurbs;
    std::vector<Palette> palettes;
    std::function<std::optional<Family>(std::string_view)> family;

    static ExportCatalogue program();
};

// Frame geometry of the files.
inline constexpr int kLoopFrames = 96;   // per entry in effects.bin, 12 a second
inline constexpr int kLoopSource = 126;  // rendered to make one loop
inline constexpr int kLoopFade = 30;     // loop frames blended with the tail
inline constexpr int kPressFrames = 50;  // per key-press entry in press.bin, 20 a second

// One exported effect.
struct ExportEntry {
    const ReactiveEffect* effect = nullptr;
    std::string title;
    std::string group;
    bool reactive = false;
};

// The entries in file order: the ambient groups' effects, then the key-press
// groups' effects; a name in two groups is two entries, a name the catalogue
// lacks none.
std::vector<ExportEntry> exportEntries(const ExportCatalogue& catalogue);

// The 96 loop frames of one entry, each keys.size() x 3 bytes, frame 0 first.
std::vector<uint8_t> loopFrames(const ReactiveEffect& effect, bool reactive, const KeySlots& keys);

// The 50 frames of one press of the first key named "G"; empty without one.
std::vector<uint8_t> pressFrames(const ReactiveEffect& effect, const KeySlots& keys);

// The whole export: writes the three files, prints the summary line on `out`
// and answers the exit status: 0, or 1 when `dir` is not an existing folder
// or a file could not be written, which is said on `err` (no summary line
// then, and files written before the failure stay).
int exportEffects(const std::filesystem::path& dir, const ExportCatalogue& catalogue,
                  const KeySlots& keys, std::ostream& out, std::ostream& err);

// The switch's body in the program: the K99 key map, the program's catalogue.
int exportEffectsSwitchBody(const std::vector<std::string>& args);

}  // namespace ovik
