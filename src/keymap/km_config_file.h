#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "keymap/km_config.h"
#include "platform/files/bounded_file.h"

namespace ovik {

// The JSON form of the keymap configuration, as "keymap.json" holds it and as
// export files carry it. Reading is all or nothing: a missing required
// member or a member of the wrong JSON type fails the whole text, and nothing
// of it is kept. Unknown members are ignored; optional members may be null.
namespace KMConfigFile {

// The largest keymap file read and written (a few hundred keys and macros
// are a few hundred kilobytes).
inline constexpr size_t maxBytes = platform::fileCap::keyMap;

struct Decoded {
    std::optional<KMConfig> config;
    std::string error;  // why it did not decode, in words for the log or the user

    explicit operator bool() const { return config.has_value(); }
};

// Any bytes in; never throws.
Decoded decode(const std::string& bytes);

// Pretty-printed, members of every object sorted by name, absent optionals
// left out, required members always written (empty "base", "fn", "profiles"
// and "steps" included).
std::string encode(const KMConfig& config);

}  // namespace KMConfigFile

}  // namespace ovik
