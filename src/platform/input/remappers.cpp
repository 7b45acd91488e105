/*
 * Finds known key remappers by comparing each process's short name under `proc` with a constant
 * table. runningRemappers() first gathers the matches in a set, then walks the table to build the
 * answer. Directories or processes that can't be read shorten the result instead of raising an
 * error.
 */
#include "platform/input/remappers.h"

#include <unistd.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "platform/files/bounded_file.h"

namespace ovik::platform {

namespace {

// A process table is never this large; past it the scan stops.
constexpr int kMaxProcesses = 1 << 16;
// The executable name the system keeps: at most 15 bytes and a line feed.
constexpr size_t kCommCap = 64;

bool allDigits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

namespace {

constexpr RemapperName kRemappers[] = {
    {"keyd", "keyd"},
    {"kmonad", "KMonad"},
    {"kanata", "kanata"},
    {"xremap", "xremap"},
    {"evremap", "evremap"},
    // input-remapper's service and reader, cut to 15 bytes.
    {"input-remapper-", "input-remapper"},
    {"udevmon", "interception-tools"},
    {"keymapperd", "keymapper"},
    {"makima", "makima"},
};

}  // namespace

std::span<const RemapperName> knownRemappers() {
    return kRemappers;
}

std::vector<std::string> runningRemappers(const std::filesystem::path& proc) {
    std::set<std::string> seen;
    std::error_code ec;
    // With an error code the constructor does not throw on a path that can't be opened; the loop
    // is then skipped and the result is empty.
    std::filesystem::directory_iterator it(proc, ec);
    const std::string self = std::to_string(::getpid());
    int n = 0;
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (++n > kMaxProcesses) break;
        const std::string pid = it->path().filename().string();
        if (!allDigits(pid) || pid == self) continue;
        const FileRead r = readBoundedFile(it->path() / "comm", kCommCap);
        // A process may exit between the listing and this read, so a failed read just skips it.
        if (!r) continue;
        std::string comm = r.bytes;
        while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.pop_back();
        for (const RemapperName& k : knownRemappers()) {
            if (comm == k.process) seen.insert(k.process);
        }
    }
    std::vector<std::string> out;
    // The set drops duplicates but sorts by process name. Walking the table restores its order:
    // with kanata and keyd running, "keyd" comes first.
    for (const RemapperName& k : knownRemappers()) {
        if (seen.count(k.process)) out.push_back(k.shown);
    }
    return out;
}

}  // namespace ovik::platform
