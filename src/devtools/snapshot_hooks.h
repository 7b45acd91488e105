#pragma once

#include <string>

#include "app/shell_hooks.h"

namespace ovik {

class F98Panel;

// The shell's developer hooks: the "--f98-snapshot" and "--k20-snapshot"
// pictures and the mouse follower's sample values for snapshots, set on
// `hooks` for the same speaker, panel and follower the product's hooks use.
void addSnapshotHooks(ShellHooks& hooks);

// The program's hooks: the product's with the developer hooks on top.
[[nodiscard]] ShellHooks programHooks();

// The panel's window laid out at its natural size and written as a PNG
// file, without being shown; false when it could not be written.
[[nodiscard]] bool writeF98PanelPicture(F98Panel& panel, const std::string& path);

}  // namespace ovik
