#include "lights/page_list.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <map>

#include "effects/ambient_groups.h"
#include "effects/effect_families.h"
#include "platform/settings.h"

namespace ovik::page {

namespace {

bool matches(const std::string& candidate, const std::string& q) {
    if (q.empty()) return true;
    return QString::fromStdString(candidate).toLower().contains(QString::fromStdString(q));
}

}  // namespace

const std::vector<ReactiveEffect>& EffectList::allReactives() {
    static const std::vector<ReactiveEffect> list = [] {
        std::vector<ReactiveEffect> out = ReactiveEffect::all();
        const auto& amb = ReactiveEffect::ambientAll();
        out.insert(out.end(), amb.begin(), amb.end());
        return out;
    }();
    return list;
}

EffectList::EffectList(ListInput in) : in_(std::move(in)) {
    if (in_.reactives == nullptr) in_.reactives = &allReactives();
}

std::string EffectList::normalised(const std::string& search) {
    return QString::fromStdString(search).trimmed().toLower().toStdString();
}

std::optional<int64_t> EffectList::ambientLookup(const std::string& name) const {
    const auto& list = *in_.reactives;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].ambient && list[i].name == name) return static_cast<int64_t>(i);
    }
    return std::nullopt;
}

std::optional<int64_t> EffectList::keyLookup(const std::string& name) const {
    const auto& list = *in_.reactives;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i].ambient && list[i].name == name) return static_cast<int64_t>(i);
    }
    return std::nullopt;
}

std::string EffectList::chosenVariant(const std::string& prefix) const {
    if (in_.playingName) {
        auto f = family(*in_.playingName);
        if (f && f->prefix == prefix) return *in_.playingName;
    }
    std::vector<std::string> variants;
    for (const auto& e : *in_.reactives) {
        auto f = family(e.name);
        if (f && f->prefix == prefix) variants.push_back(e.name);
    }
    if (auto stored = platform::settings().text(in_.prefix + "palette." + prefix)) {
        if (std::find(variants.begin(), variants.end(), *stored) != variants.end()) return *stored;
    }
    for (const auto& g : ambientGroups()) {
        for (const auto& n : g.names) {
            auto f = family(n);
            if (f && f->prefix == prefix &&
                std::find(variants.begin(), variants.end(), n) != variants.end()) {
                return n;
            }
        }
    }
    return variants.empty() ? std::string() : variants.front();
}

std::vector<Section> EffectList::makeSections(const std::string& q) const {
    std::vector<Section> out;
    std::set<int64_t> used;
    std::set<std::string> grouped;
    std::vector<int64_t> paletteHits;
    for (const auto& g : ambientGroups()) {
        Section s{g.title, {}};
        std::set<int64_t> inSection;
        auto add = [&](int64_t i) {
            if (inSection.insert(i).second) s.rows.push_back(Row::reactive(i));
        };
        for (const auto& name : g.names) {
            grouped.insert(name);
            if (auto f = family(name)) {
                if (matches(f->title, q) || matches(g.title, q)) {
                    if (auto i = ambientLookup(chosenVariant(f->prefix))) add(*i);
                } else {
                    for (const auto& e : *in_.reactives) {
                        auto ef = family(e.name);
                        if (!ef || ef->prefix != f->prefix || !matches(e.name, q)) continue;
                        if (auto i = ambientLookup(e.name)) {
                            if (std::find(paletteHits.begin(), paletteHits.end(), *i) ==
                                paletteHits.end()) {
                                paletteHits.push_back(*i);
                            }
                        }
                        break;
                    }
                }
            } else if (matches(name, q) || matches(g.title, q)) {
                if (auto i = ambientLookup(name)) add(*i);
            }
        }
        for (const Row& r : s.rows) used.insert(r.index);
        out.push_back(std::move(s));
    }
    if (!q.empty() && !paletteHits.empty()) {
        Section s{"配色里有「" + q + "」", {}};
        for (int64_t i : paletteHits) {
            used.insert(i);
            s.rows.push_back(Row::reactive(i));
        }
        out.push_back(std::move(s));
    }
    const auto& list = *in_.reactives;
    Section other{"其他", {}};
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& e = list[i];
        if (!e.ambient || used.count(static_cast<int64_t>(i)) || grouped.count(e.name) ||
            family(e.name) || !matches(e.name, q)) {
            continue;
        }
        other.rows.push_back(Row::reactive(static_cast<int64_t>(i)));
    }
    out.push_back(std::move(other));
    std::set<int64_t> usedKeys;
    for (const auto& g : ReactiveEffect::reactiveGroups()) {
        Section s{"按键 · " + g.title, {}};
        for (const auto& name : g.names) {
            if (!q.empty() && !matches(name, q) && !matches(g.title, q) && !matches("按键", q)) {
                continue;
            }
            if (auto i = keyLookup(name)) {
                usedKeys.insert(*i);
                s.rows.push_back(Row::reactive(*i));
            }
        }
        out.push_back(std::move(s));
    }
    Section keyOther{"按键 · 其他", {}};
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].ambient || usedKeys.count(static_cast<int64_t>(i)) ||
            !matches(list[i].name, q)) {
            continue;
        }
        keyOther.rows.push_back(Row::reactive(static_cast<int64_t>(i)));
    }
    out.push_back(std::move(keyOther));
    return out;
}

const ReactiveEffect* EffectList::effect(const Row& row) const {
    if (row.kind != Row::Kind::reactive || row.index < 0 ||
        static_cast<size_t>(row.index) >= in_.reactives->size()) {
        return nullptr;
    }
    return &(*in_.reactives)[static_cast<size_t>(row.index)];
}

std::optional<std::string> EffectList::favoriteKey(const Row& row) const {
    const ReactiveEffect* e = effect(row);
    if (e == nullptr) return std::nullopt;
    if (auto f = family(e->name)) return "fam:" + f->prefix;
    return e->name;
}

std::vector<Row> EffectList::rowsOfKeys(const std::vector<std::string>& keys) const {
    std::vector<Row> out;
    for (const auto& k : keys) {
        std::optional<int64_t> i;
        if (k.starts_with("fam:")) {
            i = ambientLookup(chosenVariant(k.substr(4)));
        } else {
            const auto& list = *in_.reactives;
            for (size_t j = 0; j < list.size() && !i; ++j) {
                if (list[j].name == k) i = static_cast<int64_t>(j);
            }
        }
        if (i && std::find(out.begin(), out.end(), Row::reactive(*i)) == out.end()) {
            out.push_back(Row::reactive(*i));
        }
    }
    return out;
}

std::vector<Row> EffectList::rows() const {
    const std::string q = normalised(in_.search);
    const auto sections = makeSections({});
    std::vector<Row> out;
    if (!q.empty() || in_.view != "全部") {
        std::vector<Row> allowed;
        if (in_.view == "收藏") {
            allowed = rowsOfKeys(in_.favorites);
        } else if (in_.view == "最近") {
            allowed = rowsOfKeys(in_.recents);
        } else {
            for (const auto& s : sections)
                allowed.insert(allowed.end(), s.rows.begin(), s.rows.end());
        }
        std::vector<Row> candidates;
        if (!q.empty()) {
            for (const auto& s : makeSections(q)) {
                candidates.insert(candidates.end(), s.rows.begin(), s.rows.end());
            }
        } else {
            candidates = allowed;
        }
        const std::set<Row> allowedSet(allowed.begin(), allowed.end());
        std::set<Row> taken;
        for (const Row& r : candidates) {
            if (allowedSet.count(r) && taken.insert(r).second) out.push_back(r);
        }
        if (out.empty()) {
            out.push_back(Row::hint(!q.empty() ? "没有匹配的灯效，试试其他关键词或重置筛选"
                                               : "当前筛选没有灯效，试试重置筛选"));
        }
        return out;
    }
    for (const auto& s : sections) {
        if (s.rows.empty()) continue;
        out.push_back(Row::header(s.title));
        if (!in_.collapsed.count(s.title)) out.insert(out.end(), s.rows.begin(), s.rows.end());
    }
    return out;
}

std::optional<Row> EffectList::currentRow() const {
    if (!in_.playingName) return std::nullopt;
    const auto& list = *in_.reactives;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].name == *in_.playingName) return Row::reactive(static_cast<int64_t>(i));
    }
    return std::nullopt;
}

std::vector<std::string> readStrings(const std::string& key) {
    const QVariant v = platform::settings().value(key);
    std::vector<std::string> out;
    // The INI store reads a list of one back as plain text.
    if (v.typeId() == QMetaType::QString) {
        if (!v.toString().isEmpty()) out.push_back(v.toString().toStdString());
        return out;
    }
    if (v.typeId() != QMetaType::QStringList && v.typeId() != QMetaType::QVariantList) return out;
    for (const QString& s : v.toStringList()) out.push_back(s.toStdString());
    return out;
}

void writeStrings(const std::string& key, const std::vector<std::string>& list) {
    QStringList l;
    for (const auto& s : list) l << QString::fromStdString(s);
    platform::settings().setValue(key, l);
}

}  // namespace ovik::page
