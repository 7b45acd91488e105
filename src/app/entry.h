#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ovik {

// The line printed when there is no display to open windows on.
inline constexpr std::string_view kNoDisplayLine =
    "Ovik 需要图形界面才能运行:没有可用的显示(DISPLAY 和 WAYLAND_DISPLAY 都未设置)";

// Can the tray application open a display? Yes when the Qt platform chosen
// (the "-platform" argument, else QT_QPA_PLATFORM) needs no display server
// (offscreen, minimal and the like), else when DISPLAY or WAYLAND_DISPLAY is
// set. `env` reads an environment variable (null when unset).
[[nodiscard]] bool displayAvailable(const std::vector<std::string>& args,
                                    const std::function<const char*(const char*)>& env);

}  // namespace ovik
