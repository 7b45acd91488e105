#include "devtools/fx_dump.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "boards/calibration.h"
#include "boards/key_map.h"
#include "drivers/common/hid_helpers.h"

namespace ovik {

namespace {

constexpr double kDefaultMoments[] = {1000, 1003.7, 1011.25, 1019.9, 1033.3};

std::optional<std::string> envText(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

// An optional sign followed by decimal digits, nothing else.
std::optional<long long> integerText(const std::string& s) {
    size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    if (i == s.size()) return std::nullopt;
    for (size_t j = i; j < s.size(); ++j) {
        if (s[j] < '0' || s[j] > '9') return std::nullopt;
    }
    long long v = 0;
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// A decimal number that is the whole text.
std::optional<double> numberText(const std::optional<std::string>& s) {
    if (!s || s->empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(s->c_str(), &end);
    if (end != s->c_str() + s->size()) return std::nullopt;
    return v;
}

// A shipped map's name, never a path: a name cannot reach outside the
// key-map folders.
bool plainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find("..") == std::string::npos;
}

// The keys of a shipped map of the form {"keys": [{"slot", "name", "code",
// "x", "y", "w", "h"}, ...]}; keys missing a member are left out.
KeySlots mapKeys(const std::string& name) {
    KeySlots keys;
    const auto file = KeyMap::loadObject(name);
    if (!file) return keys;
    for (const QJsonValue& v : file->value("keys").toArray()) {
        const QJsonObject o = v.toObject();
        const QJsonValue slot = o.value("slot"), label = o.value("name"), x = o.value("x"),
                         y = o.value("y"), w = o.value("w"), h = o.value("h");
        if (!slot.isDouble() || !label.isString() || !x.isDouble() || !y.isDouble() ||
            !w.isDouble() || !h.isDouble()) {
            continue;
        }
        keys.push_back(KeySlot{static_cast<int64_t>(slot.toDouble()),
                               label.toString().toStdString(),
                               static_cast<int64_t>(o.value("code").toDouble(0)),
                               Rect{x.toDouble(), y.toDouble(), w.toDouble(), h.toDouble()}});
    }
    return keys;
}

}  // namespace

FxDumpEnv FxDumpEnv::fromProcess() {
    return {envText("SNAP_MAP"), envText("SNAP_BOARD"), envText("FX_N"),
            envText("FX_T0"),    envText("FX_STEP"),    envText("FX_XY")};
}

std::vector<double> fxDumpMoments(const FxDumpEnv& env) {
    const std::optional<long long> n = env.n ? integerText(*env.n) : std::nullopt;
    if (!n) return {std::begin(kDefaultMoments), std::end(kDefaultMoments)};
    const double t0 = numberText(env.t0).value_or(1000);
    const double step = numberText(env.step).value_or(0.1);
    std::vector<double> moments;
    for (long long i = 0; i < *n; ++i) moments.push_back(t0 + step * static_cast<double>(i));
    return moments;
}

KeySlots fxDumpKeys(const FxDumpEnv& env, const KeyMap::Finder& finder) {
    if (env.snapMap) return plainName(*env.snapMap) ? mapKeys(*env.snapMap) : KeySlots{};
    if (env.snapBoard == "mad60q") {
        // The MAD60Q's keys as its board has them: the shipped map, rewritten
        // by the user's calibration of that board.
        KeySlots keys = Calibration::apply("mad60q", HidHelpers::map("mad60q_map", finder).keys);
        // Without its map in the resource folder the board has no keys to show; the
        // dump then renders on the K99 as for any other board.
        if (!keys.empty()) return keys;
    }
    return KeyMap::k99();
}

std::string shortestDecimal(double v) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, ec == std::errc() ? end : buf);
    if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

int fxDump(const std::string& name, std::span<const ReactiveEffect> ambient, const KeySlots& keys,
           const std::vector<double>& moments, bool centres, std::ostream& out) {
    const auto it = std::find_if(ambient.begin(), ambient.end(),
                                 [&](const ReactiveEffect& e) { return e.name == name; });
    if (it == ambient.end()) {
        out << "没有这个效果: " << name << std::endl;
        return 1;
    }
    if (centres) {
        std::string line;
        for (const KeySlot& k : keys) {
            if (!line.empty()) line += ' ';
            line += shortestDecimal(k.rect.midX()) + ' ' + shortestDecimal(k.rect.midY());
        }
        out << line << '\n';
    }
    for (double t : moments) {
        const Frame frame = it->render(t, {}, {}, 1, keys);
        std::string line;
        for (const KeySlot& k : keys) {
            for (int64_t c = 0; c < 3; ++c) {
                const int64_t at = k.slot * 3 + c;
                const bool inside = k.slot >= 0 && at < static_cast<int64_t>(frame.size());
                if (!line.empty()) line += ' ';
                line += std::to_string(inside ? frame[static_cast<size_t>(at)] : 0);
            }
        }
        out << line << '\n';
    }
    out.flush();
    return 0;
}

int fxDumpSwitchBody(const std::vector<std::string>& args) {
    const auto at = std::find(args.begin(), args.end(), "--fx-dump");
    if (at == args.end() || at + 1 == args.end()) return 0;
    const FxDumpEnv env = FxDumpEnv::fromProcess();
    return fxDump(*(at + 1), ReactiveEffect::ambientAll(), fxDumpKeys(env), fxDumpMoments(env),
                  env.xy == "1", std::cout);
}

}  // namespace ovik
