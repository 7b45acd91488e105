/*
 * Replaces the program's entries in an installed tree by renames and keeps the old ones in a
 * backup folder, so that the change can be reversed. One list of steps describes the swap:
 * swapIn() runs it forward, and swapBack() runs it backward with the two ends of each step
 * exchanged. Both go through run(), which undoes a list that fails part way. checkTree() moves
 * nothing and belongs before the swap.
 */
#include "app/update_swap.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace ovik::update {

namespace {

namespace fs = std::filesystem;

int systemRename(const fs::path& from, const fs::path& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

struct Step {
    fs::path from, to;
};

// Runs the steps in order; on a failure undoes the ones done, last first.
SwapResult run(const std::vector<Step>& steps, const Rename& rename) {
    const Rename& mv = rename ? rename : Rename(systemRename);
    for (size_t i = 0; i < steps.size(); ++i) {
        if (const int err = mv(steps[i].from, steps[i].to); err != 0) {
            SwapResult r;
            r.error = "替换失败(" + steps[i].to.string() + ": " + std::strerror(err) + ")";
            // If step 2 fails, steps 1 and 0 are undone; the failed step itself moved nothing. An
            // undo that fails is noted and the rest still run.
            for (size_t j = i; j-- > 0;) {
                if (mv(steps[j].to, steps[j].from) != 0) {
                    r.error += ",而且没能全部复原 " + steps[j].from.string();
                }
            }
            return r;
        }
    }
    return {true, {}};
}

// The old entry leaves before the new one arrives, because a rename cannot replace a folder that
// has files in it.
std::vector<Step> swapSteps(const fs::path& prefix, const fs::path& tree, const fs::path& backup) {
    std::vector<Step> steps;
    for (const fs::path& e : replacedEntries()) {
        steps.push_back({prefix / e, backup / e});
        steps.push_back({tree / e, prefix / e});
    }
    return steps;
}

}  // namespace

const std::vector<fs::path>& replacedEntries() {
    static const std::vector<fs::path> e{"bin/ovik", "share/ovik"};
    return e;
}

std::optional<std::string> checkTree(const fs::path& tree) {
    struct stat st {};
    const fs::path program = tree / "bin" / "ovik";
    // lstat does not follow links, so a symbolic link at bin/ovik is refused even when its target
    // is executable.
    if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0) {
        return "安装包里没有 Ovik";
    }
    const fs::path res = tree / "share" / "ovik" / "res";
    if (::lstat(res.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return "安装包不完整(缺少 share/ovik/res)";
    }
    std::error_code ec;
    if (fs::is_empty(res, ec) || ec) return "安装包不完整(share/ovik/res 是空的)";
    return std::nullopt;
}

SwapResult swapIn(const fs::path& prefix, const fs::path& tree, const fs::path& backup,
                  const Rename& rename) {
    std::error_code ec;
    for (const fs::path& e : replacedEntries()) {
        // A rename makes no parent folders, so backup/bin and backup/share must exist first.
        fs::create_directories((backup / e).parent_path(), ec);
        if (ec) return {false, "替换失败(" + backup.string() + ": " + ec.message() + ")"};
    }
    return run(swapSteps(prefix, tree, backup), rename);
}

bool swapBack(const fs::path& prefix, const fs::path& tree, const fs::path& backup,
              const Rename& rename) {
    std::vector<Step> steps = swapSteps(prefix, tree, backup);
    std::vector<Step> back(steps.rbegin(), steps.rend());
    for (Step& s : back) std::swap(s.from, s.to);
    return run(back, rename).ok;
}

}  // namespace ovik::update
