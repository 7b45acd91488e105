/*
 * Builds one software-mode controller per EV model on first use, hands them out by board id and
 * registers both lookups with EvModes. Separately it looks for the makers' lighting programs: a
 * source of names, /proc unless another was set, is matched by Lio87Proto::officialHits, and the
 * result is remembered for the usage hints. The remembered result and the name source are shared
 * between threads under one mutex. A hint reads the last remembered result and starts no scan, so
 * officialRunning() has to run first for a program to appear in it.
 */
#include "drivers/ev/ev_registry.h"

#include <cctype>
#include <filesystem>
#include <mutex>

#include "boards/ev_modes.h"
#include "drivers/ev/ev_models.h"
#include "platform/bounded_file.h"

namespace ovik {

namespace {

std::shared_ptr<EvSoftModeImpl> make(const EvLayout& L, const EvStream& s, const char* key,
                                     const char* name, EvSoftModeImpl::Finder find) {
    return std::make_shared<EvSoftModeImpl>(L, s, key, name, std::move(find));
}

std::mutex seenLock;  // guards seen() and programs()
// The reference outlives the call, so a caller must hold seenLock for as long as it uses it, not
// just while fetching it. The same goes for programs().
std::optional<std::string>& seen() {
    static std::optional<std::string> s;
    return s;
}
EvRegistry::Programs& programs() {
    static EvRegistry::Programs p;
    return p;
}

// The last part of a path written with either kind of separator: programs
// run through a compatibility layer show Windows paths.
std::string baseName(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The kernel ends a comm file with a newline, which would defeat the exact name comparison in
// officialHits.
std::string trimEnd(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\0')) s.pop_back();
    return s;
}

}  // namespace

// The function-local static is built once even when threads race here, and the reference stays
// valid until static destruction. The other five accessors work the same way.
const std::shared_ptr<EvSoftModeImpl>& EvRegistry::lio87() {
    static const auto m = make(EvLayout::lio87(), EvStream::lio87(), "lio87.pendingMode", "Lio87",
                               [] { return Lio87::iface(); });
    return m;
}
const std::shared_ptr<EvSoftModeImpl>& EvRegistry::v75x() {
    static const auto m = make(EvLayout::v75x(), EvStream::v75x(), "v75x.pendingMode", "V75X",
                               [] { return AtkV75x::iface(); });
    return m;
}
const std::shared_ptr<EvSoftModeImpl>& EvRegistry::v98() {
    static const auto m = make(EvLayout::v98(), EvStream::v98(), "vgn98.pendingMode", "V98Pro",
                               [] { return Vgn98::iface(false); });
    return m;
}
const std::shared_ptr<EvSoftModeImpl>& EvRegistry::crush80() {
    static const auto m = make(EvLayout::crush80(), EvStream::crush80(), "crush80.pendingMode",
                               "Crush 80", [] { return Crush80::iface(); });
    return m;
}
const std::shared_ptr<EvSoftModeImpl>& EvRegistry::z87() {
    static const auto m = make(EvLayout::z87(), EvStream::z87(), "z87.pendingMode", "Z87",
                               [] { return AtkZ87::iface(false); });
    return m;
}
const std::shared_ptr<EvSoftModeImpl>& EvRegistry::z87v2() {
    // This model has its own layout and pending key but shares the Z87's stream facts; EvStream
    // has no z87v2 entry.
    static const auto m = make(EvLayout::z87v2(), EvStream::z87(), "z87v2.pendingMode", "Z87Pro V2",
                               [] { return AtkZ87::iface(true); });
    return m;
}

const std::vector<std::shared_ptr<EvSoftModeImpl>>& EvRegistry::all() {
    static const std::vector<std::shared_ptr<EvSoftModeImpl>> list = {lio87(),   v75x(), v98(),
                                                                      crush80(), z87(),  z87v2()};
    return list;
}

// Matches whole board ids, which differ from the layout tags: "geekelite-lio87" finds the
// controller whose tag is "lio87", while "vgn98v2" falls through to null although "vgn98" is
// known.
std::shared_ptr<EvSoftModeImpl> EvRegistry::of(const std::string& id) {
    if (id == "geekelite-lio87") return lio87();
    if (id == "atk-v75x") return v75x();
    if (id == "vgn98") return v98();
    if (id == "wobkey-crush80") return crush80();
    if (id == "atk-z87") return z87();
    if (id == "atk-z87v2") return z87v2();
    return nullptr;
}

void EvRegistry::install() {
    static std::once_flag once;
    // Repeated or concurrent calls register once; a late caller waits until the first registration
    // has finished.
    std::call_once(once, [] {
        EvModes::install(
            [](const std::string& id) -> std::shared_ptr<EvSoftMode> { return of(id); },
            [] {
                std::vector<std::shared_ptr<EvSoftMode>> out;
                // A vector of derived pointers does not convert to a vector of base pointers, so
                // the elements are converted one by one. They still share ownership with all().
                for (const auto& m : all()) out.push_back(m);
                return out;
            });
    });
}

const std::string& EvRegistry::hint() {
    static const std::string h =
        "用之前先退出官方驱动 / ATK HUB(任务管理器里也别有 game-power-service.exe、"
        "AudioRecord.exe),不然两边抢着写灯会闪";
    return h;
}

std::vector<std::string> EvRegistry::procPrograms(const std::string& procRoot) {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code overloads keep an unreadable directory from throwing: the loop ends and the
    // names gathered so far are returned, possibly none.
    for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        // Process directories are named by number alone, so "1234" is kept and "self" or "meminfo"
        // is skipped.
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; })) {
            continue;
        }
        const auto comm = platform::readBoundedFile(it->path() / "comm", 4096);
        // Linux cuts comm to 15 characters, so "game-power-service.exe" arrives as
        // "game-power-serv" and matches nothing. The program file pushed below covers such long
        // names.
        out.push_back(comm ? trimEnd(comm.bytes) : std::string());
        // The first argument names the program file, also for programs run
        // through a compatibility layer, whose own file is the loader's.
        const auto cmd = platform::readBoundedFile(it->path() / "cmdline", 64 * 1024);
        std::string arg0;
        // Arguments in cmdline are separated by NUL bytes, so building from c_str() stops after
        // the first. Kernel threads have an empty cmdline and give an empty name, which matches no
        // program.
        if (cmd) arg0 = std::string(cmd.bytes.c_str());
        out.push_back(baseName(arg0));
    }
    return out;
}

void EvRegistry::setPrograms(Programs fn) {
    std::lock_guard hold(seenLock);
    programs() = std::move(fn);
}

std::vector<std::string> EvRegistry::officialRunning() {
    Programs fn;
    {
        std::lock_guard hold(seenLock);
        // The source is copied out and run without the lock. A scan of /proc would otherwise block
        // officialSeen(), and a source that called back into this class would lock the same mutex
        // twice.
        fn = programs();
    }
    const std::vector<std::string> hits = Lio87Proto::officialHits(fn ? fn() : procPrograms());
    std::string joined;
    for (const auto& h : hits) joined += (joined.empty() ? "" : "、") + h;
    std::lock_guard hold(seenLock);
    // A scan without hits clears the remembered text, so a hint stops naming a program once a
    // later scan no longer finds it.
    seen() = hits.empty() ? std::nullopt : std::optional<std::string>(joined);
    return hits;
}

std::optional<std::string> EvRegistry::officialSeen() {
    std::lock_guard hold(seenLock);
    return seen();
}

std::optional<std::string> EvRegistry::usageHint(const std::string& boardId) {
    const auto seenNow = officialSeen();
    const std::string suffix = seenNow ? "。刚才检测到在运行：" + *seenNow : std::string();
    // The Z87s are driven over their cable only.
    if (boardId.starts_with("atk-z87")) return "只支持插线；用前先退出 ATK HUB" + suffix;
    // Comes after the Z87 test, so the Z87 hint does not depend on install() having run.
    if (!EvModes::of(boardId)) return std::nullopt;
    return hint() + suffix;
}

}  // namespace ovik
