#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace ovik::platform {

// What an archive may hold at most before it is refused.
struct UnpackLimits {
    uint64_t maxBytes = uint64_t(1) << 30;  // the files' sizes together
    size_t maxEntries = 20000;              // files and folders
    size_t maxPath = 1024;                  // bytes of one entry's path
};

struct UnpackResult {
    bool ok = false;
    std::string error;   // why not, for the log
    uint64_t bytes = 0;  // of the files written
    size_t entries = 0;  // files and folders written
};

// Unpacks a gzip-compressed tar archive into `dest`, a folder that exists
// and is empty. Only folders and regular files are taken, each checked
// before anything of it is written: a link of either kind, a device, a pipe,
// an absolute path, a ".." component, an entry that names an existing entry
// again, or an archive over `limits` ends the unpack with an error, leaving
// what was written so far for the caller to remove. Files are written 0644,
// or 0755 when the archive marks them executable for their owner; folders
// 0755. Owners, times and other mode bits in the archive are ignored.
// Blocks while it reads and writes: never on the main thread.
[[nodiscard]] UnpackResult unpackTarGz(const std::filesystem::path& archive,
                                       const std::filesystem::path& dest,
                                       const UnpackLimits& limits = {});

}  // namespace ovik::platform
