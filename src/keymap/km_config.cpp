#include "keymap/km_config.h"

#include <QString>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>

#include "keymap/km_tables.h"
#include "platform/threads/clock.h"

namespace ovik {

namespace {

// Texts are equal when they are canonically equivalent: "é" typed as one
// code point or as "e" plus a combining accent is the same name.
bool sameText(const std::string& a, const std::string& b) {
    if (a == b) return true;
    return QString::fromStdString(a).normalized(QString::NormalizationForm_C) ==
           QString::fromStdString(b).normalized(QString::NormalizationForm_C);
}

bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || sameText(*a, *b);
}

bool sameTexts(const std::optional<std::vector<std::string>>& a,
               const std::optional<std::vector<std::string>>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    if (a->size() != b->size()) return false;
    for (size_t i = 0; i < a->size(); ++i) {
        if (!sameText((*a)[i], (*b)[i])) return false;
    }
    return true;
}

std::string base36(uint64_t v) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    if (v == 0) return "0";
    std::string s;
    while (v > 0) {
        s.insert(s.begin(), kDigits[v % 36]);
        v /= 36;
    }
    return s;
}

}  // namespace

bool KMStep::operator==(const KMStep& o) const {
    return usage == o.usage && sameTexts(mods, o.mods) && delay == o.delay &&
           sameText(edge, o.edge);
}

bool KMRepeat::operator==(const KMRepeat& o) const {
    return sameText(mode, o.mode) && count == o.count;
}

std::optional<int64_t> KMRepeat::passes() const {
    if (mode != "count") return std::nullopt;
    if (!count || *count < 2) return 1;
    return std::min<int64_t>(*count, 999);
}

bool KMAction::operator==(const KMAction& o) const {
    return sameText(type, o.type) && usage == o.usage && sameTexts(mods, o.mods) &&
           sameText(media, o.media) && steps == o.steps && interval == o.interval &&
           sameText(path, o.path) && sameText(action, o.action) && sameText(macroId, o.macroId) &&
           repeat == o.repeat;
}

std::optional<std::string> KMAction::macroName() const {
    if (!macroId) return std::nullopt;
    return KMMacroNames::name(*macroId);
}

bool KMMacroDef::operator==(const KMMacroDef& o) const {
    return sameText(id, o.id) && sameText(name, o.name) && steps == o.steps &&
           interval == o.interval;
}

std::string KMMacroDef::newID(int64_t epochMs, int random) {
    return "m" + base36(uint64_t(std::max<int64_t>(epochMs, 0))) +
           base36(uint64_t(std::clamp(random, 0, 1295)));
}

std::string KMMacroDef::newID(const platform::Clock& clock) {
    static std::mutex m;  // guards the generator below
    static std::mt19937 gen{std::random_device{}()};
    int r = 0;
    {
        std::lock_guard lock(m);
        r = std::uniform_int_distribution<int>(0, 1295)(gen);
    }
    return newID(int64_t(clock.now() * 1000.0), r);
}

std::string KMMacroDef::newID() {
    return newID(platform::Clock::system());
}

int64_t kmEffectiveInterval(std::optional<int64_t> interval) {
    if (!interval || *interval <= 0) return kmDefaultInterval;
    return *interval;
}

bool KMProfile::operator==(const KMProfile& o) const {
    return sameText(id, o.id) && sameText(name, o.name) && vendorId == o.vendorId &&
           productId == o.productId && locationId == o.locationId && layerKey == o.layerKey &&
           base == o.base && fn == o.fn && sameText(layoutMode, o.layoutMode);
}

std::optional<int64_t> kmParseKey(const std::string& key) {
    size_t i = 0;
    bool neg = false;
    if (!key.empty() && (key[0] == '+' || key[0] == '-')) {
        neg = key[0] == '-';
        i = 1;
    }
    if (i >= key.size()) return std::nullopt;
    // Accumulate negatively so that the most negative value parses too.
    int64_t v = 0;
    for (; i < key.size(); ++i) {
        const char c = key[i];
        if (c < '0' || c > '9') return std::nullopt;
        const int d = c - '0';
        if (v < (INT64_MIN + d) / 10) return std::nullopt;
        v = v * 10 - d;
    }
    if (!neg) {
        if (v == INT64_MIN) return std::nullopt;
        v = -v;
    }
    return v;
}

std::string kmKeyText(int64_t usage) {
    return std::to_string(usage);
}

bool KMConfig::operator==(const KMConfig& o) const {
    return sameText(format, o.format) && version == o.version && enabled == o.enabled &&
           clearOnQuit == o.clearOnQuit && profiles == o.profiles && sameText(model, o.model) &&
           sameText(modelId, o.modelId) && macros == o.macros;
}

std::optional<KMMacroDef> KMConfig::macro(const std::optional<std::string>& id) const {
    if (!id || !macros) return std::nullopt;
    for (const auto& m : *macros) {
        if (sameText(m.id, *id)) return m;
    }
    return std::nullopt;
}

std::optional<KMAction> KMConfig::resolve(const KMAction& action) const {
    KMAction out = action;
    if (action.type == "macro" && action.macroId) {
        const auto m = macro(action.macroId);
        if (!m) return std::nullopt;
        out.steps = m->steps;
        out.interval = m->interval;
    }
    // An interval of zero or less (a hand-edited file) plays at the default
    // pace rather than as fast as events can be posted.
    if (out.type == "macro" && out.interval && *out.interval <= 0) out.interval.reset();
    return out;
}

int64_t KMConfig::migrateInlineMacros() {
    return migrateInlineMacros([] { return KMMacroDef::newID(); });
}

int64_t KMConfig::migrateInlineMacros(const std::function<std::string()>& newID) {
    std::vector<KMMacroDef> library = macros.value_or(std::vector<KMMacroDef>{});
    int64_t counter = 0;
    const bool many = profiles.size() >= 2;
    for (auto& p : profiles) {
        for (int layer = 0; layer < 2; ++layer) {
            KMActionMap& map = layer == 0 ? p.base : p.fn;
            const KMActionMap snapshot = map;
            for (const auto& [key, action] : snapshot) {
                if (action.type != "macro" || action.macroId) continue;
                const int64_t usage = kmParseKey(key).value_or(0);
                std::string name = KMKeys::name(usage);
                if (layer == 1) name += "(Fn 层)";
                name += " 的宏";
                if (many) name += " · " + p.name;
                const std::string id = newID() + std::to_string(counter);
                library.push_back(KMMacroDef{id, name, action.steps.value_or(std::vector<KMStep>{}),
                                             action.interval});
                KMAction ref;
                ref.type = "macro";
                ref.macroId = id;
                map[key] = ref;
                ++counter;
            }
        }
    }
    if (counter > 0) macros = std::move(library);
    return counter;
}

std::vector<std::pair<std::string, std::string>> KMConfig::uses(const std::string& id) const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& p : profiles) {
        for (const auto& [key, a] : p.base) {
            if (a.macroId && sameText(*a.macroId, id)) {
                out.emplace_back(p.name, KMKeys::name(kmParseKey(key).value_or(0)));
            }
        }
        for (const auto& [key, a] : p.fn) {
            if (a.macroId && sameText(*a.macroId, id)) {
                out.emplace_back(p.name, "Fn+" + KMKeys::name(kmParseKey(key).value_or(0)));
            }
        }
    }
    return out;
}

void KMConfig::putProfile(const KMProfile& p) {
    for (auto& have : profiles) {
        if (have.id == p.id) {
            have = p;
            return;
        }
    }
    profiles.push_back(p);
}

void KMConfig::deleteMacro(const std::string& id) {
    if (macros) {
        std::erase_if(*macros, [&](const KMMacroDef& m) { return sameText(m.id, id); });
    }
    const auto refers = [&](const auto& entry) {
        return entry.second.macroId && sameText(*entry.second.macroId, id);
    };
    for (auto& p : profiles) {
        std::erase_if(p.base, refers);
        std::erase_if(p.fn, refers);
    }
}

std::vector<std::string> KMConfig::appPaths() const {
    std::vector<std::string> out;
    for (const auto& p : profiles) {
        for (const KMActionMap* map : {&p.base, &p.fn}) {
            for (const auto& [key, a] : *map) {
                if (a.type == "app" && a.path) out.push_back(*a.path);
            }
        }
    }
    return out;
}

namespace KMMacroNames {

namespace {
std::mutex& slotMutex() {
    static std::mutex m;  // guards slot()
    return m;
}
Lookup& slot() {
    static Lookup l;
    return l;
}
}  // namespace

void set(Lookup lookup) {
    std::lock_guard lock(slotMutex());
    slot() = std::move(lookup);
}

Lookup get() {
    std::lock_guard lock(slotMutex());
    return slot();
}

std::optional<std::string> name(const std::string& id) {
    const Lookup l = get();
    if (!l) return std::nullopt;
    return l(id);
}

}  // namespace KMMacroNames

}  // namespace ovik
