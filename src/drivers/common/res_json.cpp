/*
 * Reads a resource document through KeyMap and passes it on only when its top level is an object.
 */
#include "drivers/common/res_json.h"

namespace ovik::ResJson {

std::optional<QJsonObject> object(const std::string& name, const KeyMap::Finder& finder) {
    const auto doc = KeyMap::readDocument(name, finder);
    if (!doc || !doc->isObject()) return std::nullopt;
    return doc->object();
}

}  // namespace ovik::ResJson
