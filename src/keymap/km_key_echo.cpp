/*
 * Matches presses seen at the keyboards against key-downs handed to the desktop and writes a line
 * when they do not fit together. The tap's pressed() and the listener thread's listen() both feed
 * hidPress(), which keeps a short history under lock_. handedOn() leads to sysDown(), which
 * searches that history at once and, finding nothing, has orphanCheck() search again half a second
 * later. Findings go out through log(), which takes lock_ itself and so must be called with it
 * free.
 */
#include "keymap/km_key_echo.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "log/lights_log.h"
#include "keymap/km_tables.h"
#include "platform/input/keytap_codes.h"
#include "platform/threads/main_queue.h"
#include "platform/session/ovik_run.h"
#include "platform/threads/thread_util.h"

namespace ovik {

namespace {

// The spare trigger keys (F13 to F20): the remapping's own traffic.
bool isTrigger(int64_t usage) {
    return usage >= 0x68 && usage <= 0x6F;
}

// The first `n` characters of UTF-8 text.
std::string firstChars(const std::string& s, size_t n) {
    size_t i = 0;
    size_t count = 0;
    while (i < s.size() && count < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the character's length, so i moves from one character start to the
        // next: for "键码 0x" and n = 4 it goes 3, 6, 7, 8.
        i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++count;
    }
    return s.substr(0, std::min(i, s.size()));
}

std::string format(const char* fmt, double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

std::string exeName(int pid) {
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec || path.filename().empty()) return "?";
    return path.filename().string();
}

}  // namespace

KeyEcho::KeyEcho(Env env) : env_(std::move(env)), alive_(std::make_shared<bool>(true)) {}

// stopping_ is set before wake() so that listen() finds it true once next() returns, and the join
// keeps the thread from touching members that are being destroyed.
KeyEcho::~KeyEcho() {
    stopping_.store(true);
    if (listener_) listener_->wake();
    if (listenThread_.joinable()) listenThread_.join();
}

KeyEcho& KeyEcho::shared() {
    static KeyEcho* e = [] {
        Env env;
        env.uptime = [] {
            return std::chrono::duration<double>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
        env.later = [](double s, std::function<void()> fn) {
            platform::dispatchMainAfter(s, std::move(fn));
        };
        env.write = [](const std::string& line) { LightsLog::write(line); };
        env.processName = exeName;
        env.listener = []() -> std::unique_ptr<platform::KeySource> {
            const platform::KeyTapBackends b = platform::keyTapBackends();
            return b.listener ? b.listener() : nullptr;
        };
        return new KeyEcho(std::move(env));
    }();
    return *e;
}

bool KeyEcho::start(const std::vector<std::string>& args) {
    if (platform::OvikRun::snapshot()) return false;
    for (const std::string& a : args) {
        if (a.starts_with("--")) return false;
    }
    // exchange() lets just one caller through, so a second start() returns true without a second
    // thread; a start refused above leaves the flag unset and can be tried again.
    if (started_.exchange(true)) return true;
    if (env_.write) env_.write("[按键诊断] 已开:只在按键来源异常时记录");
    if (env_.listener) listener_ = env_.listener();
    if (listener_) listenThread_ = std::thread([this] { listen(); });
    return true;
}

void KeyEcho::listen() {
    platform::setCurrentThreadName("key-echo");
    std::string error;
    if (!listener_->open(error)) {
        if (env_.write) {
            env_.write("[按键诊断] 读不了键盘的事件节点(" + error +
                       "),没被改键接管的键盘查不了双链路和连击");
        }
        return;
    }
    while (!stopping_.load()) {
        const std::optional<platform::RawKey> k = listener_->next(-1);
        // In evdev terms 1 is a fresh press, 0 a release and 2 an autorepeat; a repeat let through
        // could pass for chatter. An empty result goes back to the loop condition, where stopping_
        // is read.
        if (!k || k->kind != platform::RawKey::Kind::key || k->value != 1) continue;
        const std::optional<platform::TakenKeyboard> kb = listener_->keyboard(k->device);
        const platform::KeyCodeRow* row = platform::KeyCodes::byEvdev(k->code);
        if (kb && row != nullptr) hidPress(row->usage, deviceLabel(*kb));
    }
    listener_->close();
}

// hidPress() tells keyboards apart by this text, so the location keeps two of one model distinct.
// Ids 0x12 and 0xABCD at location 0x5 give "(0012:ABCD@5)" after the name.
std::string KeyEcho::deviceLabel(const platform::TakenKeyboard& k) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "(%04X:%04X@%X)", static_cast<unsigned>(k.vendor),
                  static_cast<unsigned>(k.product), static_cast<unsigned>(k.location));
    return (k.name.empty() ? std::string("?") : k.name) + buf;
}

std::string KeyEcho::keyName(int64_t usage) {
    for (const KMKeys::K& k : KMKeys::table()) {
        if (k.usage == usage) return k.name;
    }
    char buf[24];
    std::snprintf(buf, sizeof buf, "键码 0x%02X", static_cast<unsigned>(usage));
    return buf;
}

void KeyEcho::pressed(const platform::TakenKeyboard& keyboard, uint16_t code) {
    if (!started_.load(std::memory_order_relaxed)) return;
    if (const platform::KeyCodeRow* row = platform::KeyCodes::byEvdev(code)) {
        hidPress(row->usage, deviceLabel(keyboard));
    }
}

void KeyEcho::handedOn(uint16_t code, bool synthetic) {
    if (!started_.load(std::memory_order_relaxed)) return;
    // A keyboard's own press handed on (turned by the key mapping or not)
    // came from that keyboard by construction: checking it would only write
    // the user's typing into the log.
    if (!synthetic) return;
    if (const platform::KeyCodeRow* row = platform::KeyCodes::byEvdev(code)) {
        sysDown(row->usage, 0, true);
    }
}

void KeyEcho::hidPress(int64_t usage, const std::string& dev) {
    if (usage < 0x04 || usage > 0xE7) return;
    const double now = env_.uptime();
    // The finding is carried out of the locked block because log() locks the same non-recursive
    // mutex.
    enum class Found { nothing, chatter, dual } found = Found::nothing;
    Press last;
    double dt = 0;
    {
        std::lock_guard g(lock_);
        std::erase_if(hid_, [&](const Press& p) { return now - p.t > kKeep; });
        for (auto it = hid_.rbegin(); it != hid_.rend(); ++it) {
            if (it->usage != usage) continue;
            last = *it;
            dt = now - last.t;
            // Only the newest press of the key counts. After one at 10.00, a press at 10.05 is
            // chatter on the same keyboard and a double link on another; at 10.02 another keyboard
            // passes unreported.
            if (last.dev == dev && dt < kChatter) {
                found = Found::chatter;
            } else if (last.dev != dev && dt > kSameMoment) {
                found = Found::dual;
            }
            break;
        }
        hid_.push_back({now, usage, dev});
    }
    if (found == Found::dual) {
        log("dual", keyName(usage) + " 先从 " + last.dev + " 按下," + format("%.2f", dt) +
                        " 秒后又从 " + dev + " 按下一次(两条链路各报了一次)");
    } else if (found == Found::chatter) {
        log("chatter", keyName(usage) + " 在 " + dev + " 上 " + format("%.0f", dt * 1000.0) +
                           " 毫秒内按下两次(键轴连击 / 抖动,硬件或固件)");
    }
}

// Looks both ways in time, since the two sides may report in either order: for t = 20.0 a press at
// 19.6 or 20.4 matches, one at 20.5 does not.
bool KeyEcho::pressedNear(int64_t usage, double t) const {
    for (const Press& p : hid_) {
        if (p.usage == usage && std::abs(p.t - t) < kOrphanWait) return true;
    }
    return false;
}

void KeyEcho::sysDown(int64_t usage, int pid, bool ovik) {
    if (usage <= 0 || isTrigger(usage)) return;
    const double t = env_.uptime();
    {
        // The usual case, a keyboard's press handed on, is settled at once.
        std::lock_guard g(lock_);
        if (pressedNear(usage, t)) return;
    }
    if (!env_.later) return;
    std::weak_ptr<bool> alive = alive_;
    // The job keeps t, the moment of the key-down, so the second search centres on it and not on
    // the time the job runs. By then a press reported after the key-down has had time to arrive.
    env_.later(kOrphanWait, [this, alive, usage, t, pid, ovik] {
        if (alive.expired()) return;
        orphanCheck(usage, t, pid, ovik);
    });
}

void KeyEcho::orphanCheck(int64_t usage, double t, int pid, bool ovik) {
    {
        std::lock_guard g(lock_);
        if (pressedNear(usage, t)) return;
    }
    std::string source;
    if (ovik) {
        source = "Ovik 自己(改键 / 宏)";
    } else if (pid < 1) {
        source = "系统(没有进程号)";
    } else {
        source = "进程 " + std::to_string(pid) + "(" +
                 (env_.processName ? env_.processName(pid) : std::string("?")) + ")";
    }
    // Keys this program types (macros may type text, passwords among them)
    // are not named: one line says that it types at all.
    log("orphan", (ovik ? std::string(kOwnKey) : keyName(usage)) +
                      " 系统收到按下,但所有键盘的 HID 层都没按这个键 → 软件发的:" + source);
}

void KeyEcho::log(const std::string& kind, const std::string& message) {
    const double now = env_.uptime();
    // Own-key orphans all begin with the same eight characters, "某个键 系统收到", so they share one
    // entry and one line per ten seconds, whatever was typed.
    const std::string key = kind + firstChars(message, 8);
    {
        std::lock_guard g(lock_);
        const auto it = lastLog_.find(key);
        // A suppressed line leaves the old time in place, so a steady stream still gets a line
        // about every ten seconds.
        if (it != lastLog_.end() && now - it->second < kThrottle) return;
        lastLog_[key] = now;
    }
    if (env_.write) env_.write("[按键诊断] " + message);
}

}  // namespace ovik
