#include "boards/key_activity.h"

#include <limits>

#include "boards/lights_log.h"
#include "platform/settings.h"

namespace ovik {

KeyActivity::KeyActivity(platform::Clock& clock) : clock_(clock) {}

KeyActivity& KeyActivity::shared() {
    static KeyActivity activity;
    return activity;
}

void KeyActivity::start(const std::string& id, int /*vid*/, int /*pid*/) {
    // Only remembered for now. Idle time starts counting at the first input
    // rather than here: with no report listener yet, counting from the start
    // would hand a keyboard back while someone types on it.
    std::lock_guard g(lock_);
    started_.insert(id);
}

void KeyActivity::touch(const std::string& id) {
    const double now = clock_.now();
    double gap = 0;
    {
        std::lock_guard g(lock_);
        if (auto it = last_.find(id); it != last_.end()) gap = now - it->second;
        last_[id] = now;
    }
    if (gap > 30) {
        LightsLog::write("[" + id + "] 收到按键,距上次 " + std::to_string(int64_t(gap)) + " 秒");
    }
}

double KeyActivity::idle(const std::string& id) const {
    const double now = clock_.now();
    std::lock_guard g(lock_);
    auto it = last_.find(id);
    return it == last_.end() ? 0.0 : now - it->second;
}

double KeyActivity::limit(const std::string& id) {
    const double m = minutes(id);
    return m <= 0 ? std::numeric_limits<double>::infinity() : 60 * m;
}

double KeyActivity::minutes(const std::string& id) {
    return platform::settings().number(minutesKey(id), wireless(id) ? 2.0 : 0.0);
}

std::string KeyActivity::minutesKey(const std::string& id) {
    return id == "k99" ? "lights.idleMinutes" : "lights." + id + ".idleMinutes";
}

bool KeyActivity::wireless(const std::string& id) {
    return id == "k99" || id == "f98" || id == "g87v2rx" || id == "yunzii-al98pro-24g" ||
           id == "aula-nova98-24g";
}

}  // namespace ovik
