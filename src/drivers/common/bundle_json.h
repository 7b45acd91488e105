#pragma once

#include <QJsonObject>
#include <cstdint>
#include <optional>
#include <string>

#include "boards/key_map.h"

namespace ovik::BundleJson {

// Bundle data files are small; anything larger is not one of ours.
inline constexpr uintmax_t kMaxBytes = uintmax_t{4} << 20;

// The top-level object of the bundle file `name` + ".json" (found like the
// key maps); none when it is missing, not a regular file, larger than
// kMaxBytes, unreadable, not JSON or not an object.
std::optional<QJsonObject> object(const std::string& name,
                                  const KeyMap::Finder& finder = KeyMap::find);

}  // namespace ovik::BundleJson
