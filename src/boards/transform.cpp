/*
 * Reads and writes a board's three orientation flags as separate booleans in the settings; saved()
 * and save() must agree on the key suffixes for a flag to survive the round trip.
 */
#include "boards/transform.h"

#include "platform/files/settings.h"

namespace ovik {

Transform Transform::saved(const std::string& prefix) {
    const auto& s = platform::settings();
    Transform t;
    t.flipH = s.boolean(prefix + "flipH", false);
    t.flipV = s.boolean(prefix + "flipV", false);
    t.reverse = s.boolean(prefix + "reverse", false);
    return t;
}

void Transform::save(const std::string& prefix) const {
    auto& s = platform::settings();
    s.set(prefix + "flipH", flipH);
    s.set(prefix + "flipV", flipV);
    s.set(prefix + "reverse", reverse);
}

}  // namespace ovik
