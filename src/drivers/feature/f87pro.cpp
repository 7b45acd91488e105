/*
 * Decides which keyboards behind the shared 258A:010C ids count as the F87 Pro and finds their
 * lighting interface. The search hands a candidate's model number to a rule, and isPresent is the
 * search with isModel as that rule, reduced to yes or no. The LEDs to write are gathered
 * separately, from the key template and the board's calibration.
 */
#include "drivers/feature/f87pro.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "boards/calibration.h"
#include "boards/lights_log.h"
#include "drivers/common/template_map.h"
#include "drivers/feature/by_model.h"
#include "drivers/feature/feature_iface.h"

namespace ovik::F87Pro {

namespace {

constexpr const char* kMap = "f87pro_map";
constexpr const char* kTag = "f87pro";

struct Unknown {
    std::mutex lock;  // guards logged
    std::set<int> logged;
};

Unknown& unknown() {
    static Unknown u;
    return u;
}

}  // namespace

const KeySlots& keys() {
    static const KeySlots k = KeyTemplate::load(kMap).keys;
    return k;
}

platform::HidDeviceRef iface(const std::string& tag, const ModelRule& rule) {
    // The lambda may hold rule by reference: featureInterface calls it during the search and does
    // not keep it.
    return featureInterface(
        vid, pid, tag, [&rule](const platform::HidDeviceRef& d) { return rule(BYModel::of(d)); });
}

platform::HidDeviceRef iface() {
    return iface(kTag, isModel);
}

const std::map<int, std::string>& models() {
    static const std::map<int, std::string> m = {
        {0x010B, "狼蛛 F87 Pro 一代"}, {0x0058, "狼蛛 F99 Pro"},   {0x00BA, "狼蛛 F108"},
        {0x00AA, "狼蛛 F65"},          {0x0174, "迈从 GX87 一代"},
    };
    return m;
}

bool isModel(std::optional<int> model) {
    if (!model) return true;
    if (models().count(*model)) return true;
    bool first = false;
    {
        Unknown& u = unknown();
        std::lock_guard g(u.lock);
        // insert reports true just the first time a number arrives, so repeated searches log one
        // line for it. A number that isOther accepts is recorded as well but stays silent.
        first = u.logged.insert(*model).second;
    }
    if (first && !BYModel::isOther(*model)) {
        char line[96];
        std::snprintf(line, sizeof line, "258A:010C 型号 0x%04X 还没适配,不推灯光", *model);
        LightsLog::write(line);
    }
    return false;
}

void forgetLoggedForTesting() {
    Unknown& u = unknown();
    std::lock_guard g(u.lock);
    u.logged.clear();
}

bool isPresent() {
    return iface() != nullptr;
}

F87Used::Set3 used(const std::string& id) {
    // Loaded here instead of through keys(), which keeps the keys alone, because the extra LEDs
    // are needed too.
    const KeyTemplate::Map templ = KeyTemplate::load(kMap);
    std::vector<int64_t> keyLeds, cal, extra;
    for (const KeySlot& k : templ.keys) keyLeds.push_back(k.slot);
    if (const auto measured = Calibration::load(id)) {
        for (const auto& [led, code] : *measured) cal.push_back(led);
    }
    // Adds the slots as calibrated: if a key moves from slot 5 to 9, 5 is still in keyLeds and 9
    // comes in here.
    for (const KeySlot& k : Calibration::apply(id, templ.keys)) cal.push_back(k.slot);
    for (const auto& [led, slot] : templ.extra) {
        extra.push_back(led);
        extra.push_back(slot);
    }
    for (const auto& [led, source] : Calibration::extras(id, templ.keys)) extra.push_back(led);
    return F87Used::unite(keyLeds, cal, extra);
}

}  // namespace ovik::F87Pro
