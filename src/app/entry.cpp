#include "app/entry.h"

#include <cstddef>

namespace ovik {

bool displayAvailable(const std::vector<std::string>& args,
                      const std::function<const char*(const char*)>& env) {
    const auto set = [&env](const char* name) {
        const char* v = env(name);
        return v != nullptr && *v != '\0';
    };
    // Qt takes "-platform NAME" (or "--platform NAME") over the environment.
    std::string platform;
    for (size_t i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "-platform" || args[i] == "--platform") {
            platform = args[i + 1];
            break;
        }
    }
    if (platform.empty() && set("QT_QPA_PLATFORM")) platform = env("QT_QPA_PLATFORM");
    // A list ("wayland;xcb") is tried in order; one entry that needs no
    // display server is enough. Options follow a colon ("offscreen:size=…").
    size_t start = 0;
    while (!platform.empty() && start <= platform.size()) {
        size_t end = platform.find(';', start);
        if (end == std::string::npos) end = platform.size();
        std::string name = platform.substr(start, end - start);
        name = name.substr(0, name.find(':'));
        if (!name.empty() && !name.starts_with("xcb") && !name.starts_with("wayland")) return true;
        start = end + 1;
    }
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace ovik
