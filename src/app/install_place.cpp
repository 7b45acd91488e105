/*
 * Sorts a program's path into build tree, package, own prefix or unknown from the folders around
 * it, and turns that answer into the message that refuses a self-update. The running program's
 * place is worked out once from /proc/self/exe and kept. Whether the installed tree can be
 * replaced is a separate question, put to the disk again on each call.
 */
#include "app/install_place.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "build_paths.h"

namespace ovik {

namespace {

namespace fs = std::filesystem;

bool isDir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Compares whole path parts: /a/build2 is not inside /a/build, since the relative path is
// ../build2. The folder itself counts as inside. Links are resolved in the folder only, p is taken
// as spelt.
bool inside(const fs::path& p, const fs::path& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) base = folder;
    const fs::path rel = p.lexically_normal().lexically_relative(base.lexically_normal());
    return !rel.empty() && *rel.begin() != "..";
}

// The same existing folder, however it is spelt (a trailing slash, "..", a
// link on the way).
bool samePlace(const fs::path& a, const fs::path& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

}  // namespace

InstallPlace findInstallPlace(const fs::path& program, const fs::path& buildDir,
                              const fs::path& packagePrefix) {
    InstallPlace place;
    place.program = program;
    const fs::path bin = program.parent_path();
    std::error_code ec;
    // A build folder: the tree it was built in, or any folder laid out like
    // one (its cache file, the resources linked in beside the program).
    if (inside(program, buildDir) || fs::exists(bin / "CMakeCache.txt", ec) || isDir(bin / "res")) {
        place.kind = InstallPlace::Kind::buildTree;
        return place;
    }
    // For /home/u/.local/bin/ovik the prefix becomes /home/u/.local; for /usr/bin/ovik it is /usr,
    // which matches the package's.
    if (bin.filename() == "bin" && isDir(bin.parent_path() / "share" / "ovik" / "res")) {
        place.prefix = bin.parent_path();
        place.kind = samePlace(place.prefix, packagePrefix) ? InstallPlace::Kind::package
                                                            : InstallPlace::Kind::prefix;
        return place;
    }
    return place;
}

const InstallPlace& runningInstallPlace() {
    static const InstallPlace place = [] {
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        // An unreadable link gives kind unknown with empty paths, and that result is kept for the
        // life of the process too.
        if (ec) return InstallPlace{};
        return findInstallPlace(exe, OVIK_BUILD_DIR, kPackagePrefix);
    }();
    return place;
}

std::optional<std::string> whyNotReplaceable(const fs::path& prefix) {
    for (const fs::path& folder : {prefix, prefix / "bin", prefix / "share"}) {
        struct stat st {};
        // lstat does not follow links, so a link standing in for bin or share is refused even when
        // it leads to a folder of this user.
        const bool own =
            ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
        if (!own || ::access(folder.c_str(), W_OK | X_OK) != 0) {
            return "没有权限替换 " + folder.string();
        }
    }
    return std::nullopt;
}

std::optional<std::string> selfUpdateRefusal(const InstallPlace& place) {
    switch (place.kind) {
        case InstallPlace::Kind::prefix:
            return std::nullopt;
        case InstallPlace::Kind::package:
            return "这一份 Ovik 是用软件包装的，不能自己更新，请下载新的软件包来安装。";
        case InstallPlace::Kind::buildTree:
            return "这一份 Ovik "
                   "是从构建目录运行的，不能自己更新；请拉取新代码重新构建，或下载安装包。";
        case InstallPlace::Kind::unknown:
            break;
    }
    return "这一份 Ovik 不在安装好的目录里（bin/ovik 旁边没有 "
           "share/ovik/res），不能自己更新，请下载安装包。";
}

}  // namespace ovik
