// Keymap files come from the user's data folder and from imports: the reader
// must take any bytes calmly, and whatever it accepts must be written back
// and read again to the same configuration.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "keymap/km_config.h"
#include "keymap/km_config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    auto decoded = ovik::KMConfigFile::decode(bytes);
    if (!decoded) return 0;
    ovik::KMConfig& c = *decoded.config;
    const auto again = ovik::KMConfigFile::decode(ovik::KMConfigFile::encode(c));
    if (!again || !(*again.config == c)) std::abort();
    // Everything the engine and the windows do with a freshly read file.
    (void)c.appPaths();
    for (const auto& p : c.profiles) {
        for (const auto* map : {&p.base, &p.fn}) {
            for (const auto& [key, action] : *map) {
                (void)ovik::kmParseKey(key);
                (void)c.resolve(action);
                (void)action.title();
                (void)action.shortTitle();
                if (action.repeat) (void)action.repeat->title();
                if (action.macroId) (void)c.uses(*action.macroId);
            }
        }
    }
    if (c.macros) {
        for (const auto& m : *c.macros) {
            for (const auto& s : m.steps) (void)s.text();
        }
    }
    int n = 0;
    (void)c.migrateInlineMacros([&n] { return "f" + std::to_string(n++); });
    return 0;
}
