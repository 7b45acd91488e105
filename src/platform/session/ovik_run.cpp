#include "platform/session/ovik_run.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <mutex>

#include "platform/files/bounded_file.h"

namespace ovik::platform::OvikRun {

namespace {

std::mutex g_argsMu;  // guards g_args and g_argsSet until the flags are computed
std::vector<std::string> g_args;
bool g_argsSet = false;

std::once_flag g_flagsOnce;
RunFlags g_flags;  // written once under g_flagsOnce, read-only afterwards

// Bit 0: an override is in force; bits 1-3: snapshot, soak, calibTest.
std::atomic<unsigned> g_override{0};

std::vector<std::string> procCmdline() {
    const std::string all = readBoundedFile("/proc/self/cmdline", fileCap::procText).bytes;
    std::vector<std::string> args;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

const RunFlags& stored() {
    std::call_once(g_flagsOnce, [] {
        std::lock_guard lock(g_argsMu);
        g_flags = flagsFor(g_argsSet ? g_args : procCmdline());
    });
    return g_flags;
}

RunFlags current() {
    const unsigned o = g_override.load(std::memory_order_acquire);
    if (o & 1u) return RunFlags{(o & 2u) != 0, (o & 4u) != 0, (o & 8u) != 0};
    return stored();
}

}  // namespace

const std::vector<std::string>& snapshotFlags() {
    static const std::vector<std::string> flags = {
        "--lights-snapshot",   "--hud-snapshot",        "--keymap-snapshot", "--app-snapshot",
        "--aurapage-snapshot", "--aura-snapshot",       "--canvas-snapshot", "--f98-snapshot",
        "--fxlook-selftest",   "--colorlist-selftest",  "--mem-selftest",    "--leak-soak",
        "--calib-selftest",    "--colorslots-snapshot", "--lights-collapse", "--k20-snapshot",
    };
    return flags;
}

RunFlags flagsFor(const std::vector<std::string>& args) {
    RunFlags f;
    const auto& snaps = snapshotFlags();
    for (const std::string& a : args) {
        for (const std::string& s : snaps) {
            if (a == s) f.snapshot = true;
        }
        if (a == "--leak-soak") f.soak = true;
        if (a == "--calib-selftest") f.calibTest = true;
    }
    return f;
}

void setArguments(std::vector<std::string> args) {
    std::lock_guard lock(g_argsMu);
    g_args = std::move(args);
    g_argsSet = true;
}

bool snapshot() {
    return current().snapshot;
}
bool soak() {
    return current().soak;
}
bool calibTest() {
    return current().calibTest;
}
bool fakeSend() {
    return current().fakeSend();
}

void overrideForTesting(std::optional<RunFlags> flags) {
    if (!flags) {
        g_override.store(0, std::memory_order_release);
        return;
    }
    const unsigned o =
        1u | (flags->snapshot ? 2u : 0u) | (flags->soak ? 4u : 0u) | (flags->calibTest ? 8u : 0u);
    g_override.store(o, std::memory_order_release);
}

// --- Probes

namespace {

// Calls fn(name) for each entry of a /proc folder but "." and "..", leaving
// out the descriptor of the listing itself; false when it cannot be read.
template <class Fn>
bool forEachEntry(const std::string& path, Fn fn) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return false;
    const std::string own = std::to_string(::dirfd(dir));
    const bool skipOwn = path == "/proc/self/fd";
    while (dirent* e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        if (skipOwn && name == own) continue;
        fn(name);
    }
    ::closedir(dir);
    return true;
}

}  // namespace

int entryCountIn(const std::string& dir) {
    int n = 0;
    if (!forEachEntry(dir, [&](std::string_view) { ++n; })) return -1;
    return n;
}

std::string breakdownIn(const std::string& fdDir) {
    FdCounts c;
    const bool ok = forEachEntry(fdDir, [&](std::string_view name) {
        const std::string link = fdDir + "/" + std::string(name);
        char buf[4096];
        const ssize_t len = ::readlink(link.c_str(), buf, sizeof buf);
        const std::string target = len > 0 ? std::string(buf, static_cast<size_t>(len)) : "";
        unsigned type = 0;
        struct stat st {};
        if (::stat(link.c_str(), &st) == 0) type = st.st_mode & S_IFMT;
        ++c.total;
        switch (classifyFd(target, type)) {
            case FdKind::Receive:
                ++c.receive;
                break;
            case FdKind::DeadName:
                ++c.deadName;
                break;
            case FdKind::PortSet:
                ++c.portSet;
                break;
            case FdKind::Send:
                ++c.send;
                break;
            case FdKind::Other:
                ++c.other;
                break;
        }
    });
    if (!ok) return "?";
    return breakdownText(c);
}

int portCount() {
    return entryCountIn("/proc/self/fd");
}
std::string portBreakdown() {
    return breakdownIn("/proc/self/fd");
}
int threadCount() {
    return entryCountIn("/proc/self/task");
}

double footprintMB() {
    const FileRead status = readBoundedFile("/proc/self/status", fileCap::procText);
    if (!status) return -1.0;
    const std::optional<long long> kib = vmRssKiB(status.bytes);
    if (!kib) return -1.0;
    return static_cast<double>(*kib) / 1024.0;
}

FdKind classifyFd(std::string_view target, unsigned fileType) {
    auto starts = [&](std::string_view p) { return target.substr(0, p.size()) == p; };
    auto ends = [&](std::string_view s) {
        return target.size() >= s.size() && target.substr(target.size() - s.size()) == s;
    };
    if (starts("socket:") || fileType == S_IFSOCK) return FdKind::Receive;
    if (ends(" (deleted)") && !starts("/memfd:")) return FdKind::DeadName;
    if (starts("anon_inode:")) return FdKind::PortSet;
    if (starts("pipe:") || fileType == S_IFIFO) return FdKind::Send;
    return FdKind::Other;
}

std::string breakdownText(const FdCounts& c) {
    std::string s = "文件描述符 " + std::to_string(c.total) + "(套接字 " +
                    std::to_string(c.receive) + " / 管道 " + std::to_string(c.send) +
                    " / 已删文件 " + std::to_string(c.deadName) + " / 事件句柄 " +
                    std::to_string(c.portSet);
    if (c.other >= 1) s += " / 其他 " + std::to_string(c.other);
    s += ")";
    return s;
}

std::optional<long long> vmRssKiB(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.substr(0, 6) != "VmRSS:") continue;
        line.remove_prefix(6);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        long long v = 0;
        auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), v);
        if (ec != std::errc() || p == line.data() || v < 0) return std::nullopt;
        std::string_view unit(p, static_cast<size_t>(line.data() + line.size() - p));
        while (!unit.empty() && unit.front() == ' ') unit.remove_prefix(1);
        if (unit != "kB") return std::nullopt;
        return v;
    }
    return std::nullopt;
}

}  // namespace ovik::platform::OvikRun
