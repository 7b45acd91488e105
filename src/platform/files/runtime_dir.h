#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace ovik::platform {

// The per-user folder of run-time files (the log, the state file, the
// instance lock and socket): "$XDG_RUNTIME_DIR" when it is a folder of the
// user's own that nobody else may enter; otherwise "/tmp/ovik-<uid>",
// created for the user alone (mode 0700) and used only when it is a real
// folder of the user's own with no rights for others; otherwise
// "<cache folder>/ovik-run" made the same way. None when no such folder can
// be had; run-time files are then not written.
std::optional<std::filesystem::path> runtimeDir();

// The choice itself, for given inputs. `xdg` is the environment value (null
// when unset); `cacheBase` is the user's cache folder (empty when unknown).
std::optional<std::filesystem::path> pickRuntimeDir(const char* xdg, uid_t uid,
                                                    const std::filesystem::path& tmpBase,
                                                    const std::filesystem::path& cacheBase);

// Is `dir` a real folder (not a link) owned by `uid` that nobody else may
// enter or change?
bool privateFolder(const std::filesystem::path& dir, uid_t uid);

}  // namespace ovik::platform
