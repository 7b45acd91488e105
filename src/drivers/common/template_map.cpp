/*
 * Builds the key slots and extra LEDs from one parsed file, so both come from the same read.
 */
#include "drivers/common/template_map.h"

namespace ovik::KeyTemplate {

Map load(const std::string& name) {
    const auto file = KeyMap::loadObject(name);
    if (!file) return {};
    return Map{KeyMap::fromTemplate(*file), KeyMap::extraOf(*file)};
}

}  // namespace ovik::KeyTemplate
