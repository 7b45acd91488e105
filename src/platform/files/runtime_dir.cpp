#include "platform/files/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace ovik::platform {

namespace fs = std::filesystem;

namespace {

// Creates `dir` for the user alone when it is missing (its parent must
// exist) and answers whether it is then a private folder of the user's. A
// folder someone else made first, or a link put there, is not taken over.
bool makePrivate(const fs::path& dir, uid_t uid) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return privateFolder(dir, uid);
}

}  // namespace

bool privateFolder(const fs::path& dir, uid_t uid) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0;
}

std::optional<fs::path> pickRuntimeDir(const char* xdg, uid_t uid, const fs::path& tmpBase,
                                       const fs::path& cacheBase) {
    if (xdg != nullptr && *xdg != '\0') {
        const fs::path dir(xdg);
        if (dir.is_absolute() && privateFolder(dir, uid)) return dir;
    }
    const fs::path tmp = tmpBase / ("ovik-" + std::to_string(uid));
    if (makePrivate(tmp, uid)) return tmp;
    if (!cacheBase.empty() && cacheBase.is_absolute()) {
        std::error_code ec;
        fs::create_directories(cacheBase, ec);
        const fs::path cache = cacheBase / "ovik-run";
        if (makePrivate(cache, uid)) return cache;
    }
    return std::nullopt;
}

std::optional<fs::path> runtimeDir() {
    static const std::optional<fs::path> dir = [] {
        fs::path cache;
        if (const char* c = std::getenv("XDG_CACHE_HOME"); c != nullptr && *c == '/') {
            cache = c;
        } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
            cache = fs::path(home) / ".cache";
        }
        return pickRuntimeDir(std::getenv("XDG_RUNTIME_DIR"), ::geteuid(), "/tmp", cache);
    }();
    return dir;
}

}  // namespace ovik::platform
