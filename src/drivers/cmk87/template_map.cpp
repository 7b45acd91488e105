/*
 * Builds a TemplateMap from one loaded object; a failed load gives an empty one.
 */
#include "drivers/cmk87/template_map.h"

namespace ovik::CMK87 {

TemplateMap templateMap(const std::string& name) {
    const auto file = KeyMap::loadObject(name);
    if (!file) return {};
    return TemplateMap{KeyMap::fromTemplate(*file), KeyMap::extraOf(*file)};
}

}  // namespace ovik::CMK87
