/*
 * Derives the G610's key lists from the G813's and turns colours into white levels. The lists keep
 * the G813's slot numbers, and each is built on first use, then returned by reference for the rest
 * of the run.
 */
#include "drivers/logitech/g610_proto.h"

#include <algorithm>

#include "boards/white_level.h"
#include "drivers/logitech/g813_proto.h"

namespace ovik::G610 {

namespace {

bool isMedia(const KeySlot& k) {
    return k.name.starts_with("Media");
}

}  // namespace

const KeySlots& keys() {
    static const KeySlots built = [] {
        KeySlots out;
        for (const KeySlot& k : G813::keys()) {
            if (k.code >= 1 || k.name == "Fn" || isMedia(k)) out.push_back(k);
        }
        return out;
    }();
    return built;
}

const KeySlots& main() {
    static const KeySlots built = [] {
        KeySlots out;
        // Taken by value, since Fn's code is changed and the list behind keys() must not be.
        for (KeySlot k : keys()) {
            if (k.name == "Fn") {
                k.code = G610Proto::fnCode;
            } else if (k.code <= 0) {
                // Media keys drop out here by their code, not their name; Fn is tested first, so
                // its own code cannot drop it.
                continue;
            }
            out.push_back(std::move(k));
        }
        return out;
    }();
    return built;
}

std::vector<MediaKey> mediaOf(const KeySlots& all) {
    KeySlots found;
    for (const KeySlot& k : all) {
        if (isMedia(k)) found.push_back(k);
    }
    if (found.size() < G610Proto::mediaCodes.size()) return {};
    // Codes are paired by position: the leftmost slot gets mediaCodes[0], and slots beyond the
    // last code are ignored.
    std::stable_sort(found.begin(), found.end(),
                     [](const KeySlot& a, const KeySlot& b) { return a.rect.x < b.rect.x; });
    std::vector<MediaKey> out;
    for (size_t i = 0; i < G610Proto::mediaCodes.size(); ++i) {
        out.push_back({G610Proto::mediaCodes[i], found[i].slot});
    }
    return out;
}

const std::vector<MediaKey>& media() {
    static const std::vector<MediaKey> m = mediaOf(G813::keys());
    return m;
}

uint8_t level(uint8_t r, uint8_t g, uint8_t b) {
    // The single-colour filter of the player judges effects by the same rule.
    return whiteLevel(r, g, b);
}

Frame mono(std::span<const uint8_t> frame) {
    return whiteFrame(frame);
}

}  // namespace ovik::G610
