#include "boards/calibration.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <charconv>
#include <cmath>

#include "boards/extra_link.h"
#include "platform/files/bounded_file.h"
#include "platform/files/data_dir.h"

namespace ovik::Calibration {

namespace {

bool isModifier(int64_t code) {
    return code >= 224 && code <= 231;
}

// A member name of "slots": an optional sign, then decimal digits only.
std::optional<int64_t> parseSlotName(const std::string& s) {
    size_t i = 0;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        i = 1;
    }
    if (i == s.size()) return std::nullopt;
    for (size_t j = i; j < s.size(); ++j) {
        if (s[j] < '0' || s[j] > '9') return std::nullopt;
    }
    uint64_t magnitude = 0;
    const char* first = s.data() + i;
    const char* last = s.data() + s.size();
    auto [end, ec] = std::from_chars(first, last, magnitude);
    if (ec != std::errc() || end != last) return std::nullopt;
    if (negative) {
        if (magnitude > uint64_t(INT64_MAX) + 1) return std::nullopt;
        return magnitude == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(magnitude);
    }
    if (magnitude > uint64_t(INT64_MAX)) return std::nullopt;
    return int64_t(magnitude);
}

// A member value of "slots": a JSON number, fraction cut off. Numbers that
// no 64-bit integer holds are skipped like any other unusable value.
std::optional<int64_t> parseCode(const QJsonValue& v) {
    if (v.type() != QJsonValue::Double) return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<int64_t>(d);  // truncates toward 0
}

// Entries of the map in the order apply() and extras() walk them: first the
// entries that agree with the declared map (the first declared key on that
// slot has that code), then the others, each group by ascending slot.
std::vector<std::pair<int64_t, int64_t>> entryOrder(const Map& m, const KeySlots& declared) {
    std::map<int64_t, int64_t> firstCode;  // slot -> code of its first declared key
    for (const KeySlot& k : declared) firstCode.emplace(k.slot, k.code);
    std::vector<std::pair<int64_t, int64_t>> agree, other;
    for (const auto& [slot, code] : m) {
        auto it = firstCode.find(slot);
        if (it != firstCode.end() && it->second == code) {
            agree.emplace_back(slot, code);
        } else {
            other.emplace_back(slot, code);
        }
    }
    agree.insert(agree.end(), other.begin(), other.end());
    return agree;
}

}  // namespace

std::filesystem::path url(const std::string& id) {
    return platform::dataDir() / (id + "-calibration.json");
}

namespace {

// The map of a board's file, or none with why in `why` (left empty when there
// is simply no file, or the file was built into the declared map).
std::optional<Map> read(const std::string& id, const Traits& traits, std::string& why) {
    const platform::FileRead read =
        platform::readBoundedFile(url(id), platform::fileCap::calibration);
    if (!read) {
        if (read.problem && *read.problem != platform::FileProblem::missing) {
            why = platform::describe(*read.problem);
        }
        return std::nullopt;
    }

    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(read.bytes.data(), static_cast<qsizetype>(read.bytes.size())));
    if (!doc.isObject()) {
        why = "不是 JSON 对象";
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    const QJsonValue slotsMember = root.value(QStringLiteral("slots"));
    if (!slotsMember.isObject()) {
        why = "没有 slots 表";
        return std::nullopt;
    }

    // A calibration already built into the declared map must not be applied
    // twice; the stamp format sorts in time order.
    const QJsonValue time = root.value(QStringLiteral("time"));
    if (traits.foldedAt && time.isString()) {
        if (time.toString().toStdString() <= *traits.foldedAt) return std::nullopt;
    }

    Map map;
    const QJsonObject members = slotsMember.toObject();
    for (auto it = members.begin(); it != members.end(); ++it) {
        const auto slot = parseSlotName(it.key().toStdString());
        const auto code = parseCode(it.value());
        if (!slot || !code) continue;
        map[*slot] = *code;
    }
    if (map.empty()) {
        why = "没有一个能用的灯位";
        return std::nullopt;
    }
    return map;
}

}  // namespace

std::optional<Map> load(const std::string& id, const Traits& traits) {
    std::string why;
    return read(id, traits, why);
}

std::optional<std::string> problem(const std::string& id, const Traits& traits) {
    std::string why;
    if (read(id, traits, why) || why.empty()) return std::nullopt;
    return why;
}

KeySlots apply(const std::string& id, const KeySlots& declared, const Traits& traits) {
    const auto loaded = load(id, traits);
    if (!loaded) return declared;
    const Map& m = *loaded;

    std::set<int64_t> declaredCodes;
    for (const KeySlot& k : declared) declaredCodes.insert(k.code);

    // Declared LEDs that carry a usage the declared map does not know (or a
    // modifier in another modifier's place): slot -> measured code.
    std::map<int64_t, int64_t> recoded;
    for (const KeySlot& k : declared) {
        auto it = m.find(k.slot);
        if (it == m.end()) continue;
        const int64_t c = it->second;
        if (c < 1 || c == k.code) continue;
        if (declaredCodes.count(c) && !(isModifier(c) && isModifier(k.code))) continue;
        recoded[k.slot] = c;
    }

    // Where each measured code was found: the agreeing slot first, else the
    // lowest one.
    std::map<int64_t, int64_t> placed;  // code -> slot
    for (const auto& [s, c] : entryOrder(m, declared)) {
        if (c < 1 || placed.count(c) || recoded.count(s)) continue;
        placed[c] = s;
    }

    std::set<int64_t> claimed;
    for (const auto& [c, s] : placed) claimed.insert(s);
    for (const auto& [s, c] : recoded) claimed.insert(s);

    KeySlots out;
    out.reserve(declared.size());
    for (const KeySlot& k : declared) {
        if (auto r = recoded.find(k.slot); r != recoded.end()) {
            KeySlot key = k;
            // A modifier under another modifier's usage keeps its declared
            // code; the difference becomes an alias.
            if (!(isModifier(r->second) && isModifier(k.code))) key.code = r->second;
            out.push_back(std::move(key));
        } else if (auto p = placed.find(k.code); k.code >= 1 && p != placed.end()) {
            KeySlot key = k;
            key.slot = p->second;
            out.push_back(std::move(key));
        } else if (claimed.count(k.slot)) {
            // Another key was found on this LED.
        } else {
            out.push_back(k);
        }
    }
    return out;
}

Aliases aliases(const std::string& id, const KeySlots& declared, const Traits& traits) {
    Aliases out;
    const auto loaded = load(id, traits);
    if (!loaded) return out;
    for (const KeySlot& k : declared) {
        auto it = loaded->find(k.slot);
        if (it == loaded->end()) continue;
        const int64_t c = it->second;
        if (isModifier(c) && isModifier(k.code) && c != k.code) out[c] = k.code;
    }
    return out;
}

Extras extras(const std::string& id, const KeySlots& templ, const Traits& traits) {
    Extras out;
    const auto loaded = load(id, traits);
    if (!loaded) return out;
    const Map& m = *loaded;

    std::map<int64_t, int64_t> declaredAt;  // slot -> code of its first declared key
    for (const KeySlot& k : templ) declaredAt.emplace(k.slot, k.code);
    std::set<int64_t> measured;
    for (const auto& [s, c] : m) {
        if (c >= 1) measured.insert(c);
    }

    std::map<int64_t, int64_t> primary;  // code -> slot where it was first found
    std::vector<int64_t> primaries;      // those slots, in walk order
    for (const auto& [s, c] : entryOrder(m, templ)) {
        if (c < 1 || primary.count(c)) continue;
        primary[c] = s;
        primaries.push_back(s);
    }

    for (const auto& [s, c] : m) {
        if (auto d = declaredAt.find(s); d != declaredAt.end()) {
            // The LED still belongs to its declared key unless that key was
            // found somewhere else.
            if (d->second < 1 || d->second == c || !measured.count(d->second)) continue;
        }
        if (c >= 1) {
            auto p = primary.find(c);
            if (p != primary.end() && p->second != s) out.emplace_back(s, p->second);
        } else if (c == -1) {
            if (traits.ownLeds.count(s) || primaries.empty()) continue;
            // An LED of a key that sends nothing: borrow the nearest key's colour.
            int64_t best = primaries.front();
            uint64_t bestGap = UINT64_MAX;
            for (int64_t g : primaries) {
                const uint64_t gap = g > s ? uint64_t(g) - uint64_t(s) : uint64_t(s) - uint64_t(g);
                if (gap < bestGap) {
                    best = g;
                    bestGap = gap;
                }
            }
            out.emplace_back(s, best);
        }
    }
    return out;
}

std::shared_ptr<FrameLink> wrap(const std::string& id, std::shared_ptr<FrameLink> link,
                                const KeySlots& templ, const Traits& traits) {
    Extras pairs = extras(id, templ, traits);
    if (pairs.empty()) return link;
    return std::make_shared<ExtraLink>(std::move(link), std::move(pairs));
}

}  // namespace ovik::Calibration
