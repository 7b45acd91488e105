#include "platform/files/data_dir.h"

#include <QStandardPaths>
#include <mutex>
#include <optional>
#include <system_error>
#include "build_paths.h"

namespace ovik::platform {

namespace {

namespace fs = std::filesystem;

std::mutex g_dirMu;  // guards g_dataDir and g_created
std::optional<fs::path> g_dataDir;
bool g_created = false;

fs::path defaultDataDir() {
    // GenericDataLocation is ~/.local/share whatever the application's name
    // is; our folder is "Ovik" beneath it.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) base = QStringLiteral(".");
    return fs::path(base.toStdString()) / "Ovik";
}

// Creates the folder when missing, readable by its owner only: it holds the
// user's presets, shows and calibration.
void ensureFolder(const fs::path& dir) {
    std::error_code ec;
    const bool existed = fs::exists(dir, ec);
    fs::create_directories(dir, ec);
    if (!existed && !ec) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
}

}  // namespace

fs::path dataDir() {
    std::lock_guard lock(g_dirMu);
    if (!g_dataDir) g_dataDir = defaultDataDir();
    if (!g_created) {
        ensureFolder(*g_dataDir);
        g_created = true;
    }
    return *g_dataDir;
}

void setDataDir(const fs::path& dir) {
    std::lock_guard lock(g_dirMu);
    g_dataDir = dir;
    g_created = false;
}

fs::path resDir() {
    // Never destroyed: background work (a clip scan) may still ask while the
    // process ends and its statics go.
    static const fs::path* const dir = new fs::path([] {
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        if (ec) return fs::path(OVIK_RES_DIR);
        return pickResDir(exe, OVIK_BUILD_DIR, OVIK_RES_DIR);
    }());
    return *dir;
}

fs::path pickResDir(const fs::path& exe, const fs::path& buildDir, const fs::path& buildRes) {
    std::error_code ec;
    const fs::path bin = exe.parent_path();
    const fs::path beside = bin / "res";
    const fs::path installed = (bin / ".." / "share" / "ovik" / "res").lexically_normal();
    if (fs::is_directory(beside, ec)) return beside.lexically_normal();
    if (fs::is_directory(installed, ec)) return installed;
    // Only programs inside the build tree (the tests and benchmarks in its
    // sub-folders) use the build tree's resources. An installed copy that
    // lost its own must fail to find them, not quietly read a build tree
    // that may change or vanish.
    // The executable's path has its links resolved; resolve the build
    // tree's too before comparing.
    fs::path build = fs::weakly_canonical(buildDir, ec);
    if (ec) build = buildDir;
    const fs::path rel = exe.lexically_normal().lexically_relative(build.lexically_normal());
    if (!rel.empty() && *rel.begin() != "..") return buildRes;
    return installed;
}

}  // namespace ovik::platform
