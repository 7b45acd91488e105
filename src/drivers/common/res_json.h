#pragma once

#include <QJsonObject>
#include <cstdint>
#include <optional>
#include <string>

#include "boards/key_map.h"

namespace ovik::ResJson {

// The top-level object of the resource file `name` + ".json", found and read
// like the key maps (regular files within the key-map size cap only); none
// when it is missing, refused, not JSON or not an object.
std::optional<QJsonObject> object(const std::string& name,
                                  const KeyMap::Finder& finder = KeyMap::find);

}  // namespace ovik::ResJson
