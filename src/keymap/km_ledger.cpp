#include "keymap/km_ledger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>

#include "keymap/km_planner.h"
#include "keymap/km_tables.h"
#include "log/lights_log.h"
#include "platform/files/settings.h"
#include "platform/input/key_mapping_store.h"
#include "platform/session/ovik_run.h"

namespace ovik {

using Pair = KMMapping::Pair;
using PairDict = std::map<std::string, std::vector<Pair>>;

namespace {

constexpr const char* kOwnedKey = "keymap.owned";
constexpr const char* kDisplacedKey = "keymap.displaced";
constexpr const char* kTrigEverKey = "keymap.trigEver";
constexpr const char* kTriggersKey = "keymap.triggers";

// The records live in the settings store as JSON text; anything of another
// shape reads as empty.
QJsonDocument settingJson(const char* key) {
    const auto text = platform::settings().text(key);
    if (!text) return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(*text));
}

void setSettingJson(const char* key, const QJsonDocument& doc) {
    platform::settings().set(key, doc.toJson(QJsonDocument::Compact).toStdString());
}

std::optional<int64_t> wholeOf(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const qint64 a = v.toInteger(0);
    if (a != v.toInteger(1)) return std::nullopt;
    return a;
}

PairDict readPairDict(const char* key) {
    PairDict out;
    const QJsonDocument doc = settingJson(key);
    if (!doc.isObject()) return out;
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!it.value().isArray()) continue;
        std::vector<Pair> pairs;
        for (const QJsonValue& e : it.value().toArray()) {
            const QJsonArray a = e.toArray();
            if (!e.isArray() || a.size() != 2) continue;
            const auto s = wholeOf(a.at(0));
            const auto d = wholeOf(a.at(1));
            if (s && d) pairs.push_back(Pair{*s, *d});
        }
        out[it.key().toStdString()] = std::move(pairs);
    }
    return out;
}

void writePairDict(const char* key, const PairDict& dict) {
    QJsonObject o;
    for (const auto& [k, pairs] : dict) {
        QJsonArray a;
        for (const Pair& p : pairs) a.append(QJsonArray{qint64(p.src), qint64(p.dst)});
        o.insert(QString::fromStdString(k), a);
    }
    setSettingJson(key, QJsonDocument(o));
}

KMAllocation readAllocation() {
    KMAllocation out;
    const QJsonDocument doc = settingJson(kTriggersKey);
    if (!doc.isObject()) return out;
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!it.value().isObject()) continue;
        const QJsonObject inner = it.value().toObject();
        auto& entry = out[it.key().toStdString()];
        for (auto jt = inner.begin(); jt != inner.end(); ++jt) {
            const auto k = kmParseKey(jt.key().toStdString());
            const auto t = wholeOf(jt.value());
            if (k && t) entry[*k] = *t;
        }
    }
    return out;
}

void writeAllocation(const KMAllocation& a) {
    QJsonObject o;
    for (const auto& [p, entry] : a) {
        QJsonObject inner;
        for (const auto& [k, t] : entry) inner.insert(QString::number(k), qint64(t));
        o.insert(QString::fromStdString(p), inner);
    }
    setSettingJson(kTriggersKey, QJsonDocument(o));
}

std::string hex(uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
    return buf;
}

std::string signature(std::vector<Pair> pairs) {
    std::sort(pairs.begin(), pairs.end());
    std::string s;
    for (const Pair& p : pairs) {
        if (!s.empty()) s += ",";
        s += p.signature();
    }
    return s;
}

std::string joined(const std::vector<std::string>& parts, const std::string& sep) {
    std::string s;
    for (const auto& p : parts) {
        if (!s.empty()) s += sep;
        s += p;
    }
    return s;
}

std::vector<Pair> fromStore(const std::vector<platform::KeyMappingPair>& v) {
    std::vector<Pair> out;
    out.reserve(v.size());
    for (const auto& p : v) out.push_back(Pair{p.src, p.dst});
    return out;
}

}  // namespace

KMLedger::KMLedger(std::shared_ptr<platform::KeyMappingStore> mappings)
    : mappings_(std::move(mappings)) {
    if (!mappings_) mappings_ = platform::keyMappingStore();
    trigMemory_ = readAllocation();
}

std::vector<KMService> KMLedger::services(const platform::KeyMappingStore& store) {
    std::vector<KMService> out;
    // Snapshot runs touch no keyboard.
    if (platform::OvikRun::snapshot()) return out;
    for (const auto& s : store.services()) {
        if (!s.keyboard) continue;
        if (s.vendorId == 0 && s.productId == 0) continue;
        KMDevice d{s.vendorId, s.productId, s.locationId, {}};
        d.name = s.product ? *s.product : d.vp();
        out.push_back(KMService{s.id, s.hasId ? hex(s.id) : "?", std::move(d)});
    }
    return out;
}

std::vector<Pair> KMLedger::readMapping(uint64_t id) const {
    return fromStore(mappings_->mapping(id));
}

void KMLedger::writeMapping(uint64_t id, const std::vector<Pair>& pairs,
                            const Timing& timing) const {
    std::vector<platform::KeyMappingPair> v;
    v.reserve(pairs.size());
    for (const Pair& p : pairs) v.push_back({p.src, p.dst});
    const double t0 = timing.now();
    mappings_->setMapping(id, v);
    if (timing.wrote) timing.wrote((timing.now() - t0) * 1000.0);
}

void KMLedger::rememberAllocation(const KMAllocation& alloc) {
    trigMemory_ = alloc;
    writeAllocation(trigMemory_);
}

bool KMLedger::hasOwnedPairs() const {
    return !readPairDict(kOwnedKey).empty();
}

std::set<int64_t> KMLedger::noteTriggers(const std::vector<int64_t>& used, const PairDict& owned) {
    auto& st = platform::settings();
    const bool exists = st.contains(kTrigEverKey);
    std::set<int64_t> prior;
    const QJsonDocument doc = settingJson(kTrigEverKey);
    if (doc.isArray()) {
        for (const QJsonValue& v : doc.array()) {
            if (const auto u = wholeOf(v)) prior.insert(*u);
        }
    }
    std::set<int64_t> out = prior;
    out.insert(used.begin(), used.end());
    for (const auto& [key, pairs] : owned) {
        for (const Pair& p : pairs) {
            if (KMMapping::isTrigger(p.dst)) out.insert(p.dst & 0xFFFF);
        }
    }
    if (!exists) {
        for (const auto& [pid, entry] : trigMemory_) {
            for (const auto& [k, t] : entry) out.insert(t);
        }
    }
    if (out == prior && exists) return out;
    QJsonArray a;
    for (const int64_t u : out) a.append(qint64(u));
    setSettingJson(kTrigEverKey, QJsonDocument(a));
    return out;
}

void KMLedger::servicePass(const KMPlanner& planner, bool active, bool trusted,
                           const KMAllocation& alloc, bool quiet,
                           const std::vector<KMService>& services, const Timing& timing,
                           Pass& pass) {
    const PairDict ownedRead = readPairDict(kOwnedKey);
    const PairDict displacedRead = readPairDict(kDisplacedKey);
    PairDict owned = ownedRead;
    PairDict displaced = displacedRead;
    std::vector<int64_t> allocTriggers;
    for (const auto& [pid, entry] : alloc) {
        for (const auto& [k, t] : entry) allocTriggers.push_back(t);
    }
    const std::optional<std::set<int64_t>> ever = noteTriggers(allocTriggers, ownedRead);
    std::set<std::string> handled;

    const auto setOwned = [&](const std::string& key, const std::vector<Pair>& pairs) {
        if (pairs.empty()) {
            owned.erase(key);
        } else {
            owned[key] = pairs;
        }
    };
    const auto entryOf = [](const PairDict& d, const std::string& key) {
        const auto it = d.find(key);
        return it == d.end() ? std::vector<Pair>{} : it->second;
    };
    // Our own pairs that the keyboard still holds stay ours, even when it
    // refused to let them go: a later apply or the quit clean-up must still
    // know to take them out.
    const auto stillOurs = [](std::vector<Pair> mine, const std::vector<Pair>& ownedBefore,
                              const std::vector<Pair>& held) {
        for (const Pair& p : ownedBefore) {
            const bool in = std::find(held.begin(), held.end(), p) != held.end();
            if (in && std::find(mine.begin(), mine.end(), p) == mine.end()) mine.push_back(p);
        }
        return mine;
    };

    for (const KMService& svc : services) {
        std::vector<Pair> mine;
        std::map<int64_t, int64_t> trigPlan;
        std::optional<KMProfile> prof;
        int64_t lk = 0;
        if (active) prof = planner.profileFor(svc.device);
        const std::map<int64_t, int64_t>* entry = nullptr;
        if (prof) {
            lk = planner.layerKey(*prof, planner.boardKeys(*prof));
            if (const auto a = alloc.find(prof->id); a != alloc.end()) entry = &a->second;
            const bool layerTaken = !prof->fn.empty() && entry && entry->count(lk);
            // Without the tap a swap would sit in the mapping and change
            // nothing: it is not written, and apply() says why.
            for (const auto& [k, action] : prof->base) {
                if (!trusted) break;
                if (action.type != "key" || !action.usage) continue;
                const auto u = kmParseKey(k);
                if (!u || *u == *action.usage) continue;
                if (*u == lk && layerTaken) continue;
                mine.push_back(KMMapping::pair(planner.real(*prof, *u), *action.usage));
                pass.swaps = true;
            }
            if (entry) {
                for (const auto& [o, t] : *entry) {
                    mine.push_back(KMMapping::pair(planner.real(*prof, o), t));
                    trigPlan[t] = planner.real(*prof, o);
                }
            }
        }
        const std::string key = svc.device.key();
        const std::vector<Pair> ownedPairs = entryOf(ownedRead, key);
        const std::vector<Pair> cur = readMapping(svc.id);
        const auto r = KMMapping::merge(cur, mine, ownedPairs, entryOf(displacedRead, key), ever);
        const std::string sig = signature(r.merged);

        if (!r.same) {
            const auto vf = verifyFailed_.find(svc.idText);
            if (quiet && vf != verifyFailed_.end() && vf->second == sig) {
                if (timing.skippedRewrite) timing.skippedRewrite();
                setOwned(key, stillOurs(mine, ownedPairs, cur));
                handled.insert(key);
                if (prof) {
                    pass.profileLines[prof->id].push_back(svc.device.name + " 服务 " + svc.idText +
                                                          " " + std::to_string(mine.size()) +
                                                          " 条(系统不收,不再重写)");
                }
                continue;
            }
            writeMapping(svc.id, r.merged, timing);
        }

        std::vector<Pair> disp = handled.count(key) ? entryOf(displaced, key) : std::vector<Pair>{};
        disp.insert(disp.end(), r.displaced.begin(), r.displaced.end());
        if (disp.empty()) {
            displaced.erase(key);
        } else {
            displaced[key] = disp;
        }
        handled.insert(key);

        std::vector<Pair> rb = readMapping(svc.id);
        auto check = KMMapping::verify(rb, mine, trigPlan, ever);
        if (check.ok()) {
            verifyFailed_.erase(svc.idText);
        } else {
            std::vector<std::string> texts;
            for (const Pair& p : check.missing) texts.push_back(p.display());
            for (const Pair& p : check.wrong) texts.push_back(p.display());
            pass.detailLines.push_back(svc.device.name + " 服务 " + svc.idText + " 读回不一致(缺 " +
                                       std::to_string(check.missing.size()) + " 条、对不上 " +
                                       std::to_string(check.wrong.size()) +
                                       " 条:" + joined(texts, "、") + "),重写");
            const auto r2 = KMMapping::merge(readMapping(svc.id), mine, ownedPairs, {}, ever);
            writeMapping(svc.id, r2.merged, timing);
            rb = readMapping(svc.id);
            check = KMMapping::verify(rb, mine, trigPlan, ever);
            if (check.ok()) {
                pass.detailLines.push_back(svc.device.name + " 服务 " + svc.idText + " 重写后一致");
                verifyFailed_.erase(svc.idText);
            } else {
                pass.detailLines.push_back(
                    svc.device.name + " 服务 " + svc.idText + " 重写后仍不一致(缺 " +
                    std::to_string(check.missing.size()) + "、对不上 " +
                    std::to_string(check.wrong.size()) + "),之后定时复查不再重写这个服务");
                verifyFailed_[svc.idText] = sig;
            }
            pass.written = true;
        }
        setOwned(key, stillOurs(mine, ownedPairs, rb));

        if (!r.same) {
            pass.changeLines.push_back(svc.device.name + "(" + svc.device.vp() +
                                       "):" + std::to_string(mine.size()) + " 条");
            pass.written = true;
        }
        if (prof) {
            pass.profileLines[prof->id].push_back(svc.device.name + " 服务 " + svc.idText + " " +
                                                  std::to_string(mine.size()) + " 条" +
                                                  (r.same ? "" : "(刚写)"));
            if (entry && entry->count(lk) && KMKeys::isModifier(lk)) {
                const int64_t t = entry->at(lk);
                const auto now = readMapping(svc.id);
                const Pair want = KMMapping::pair(planner.real(*prof, lk), t);
                const bool in = std::find(now.begin(), now.end(), want) != now.end();
                pass.changeLines.push_back(svc.device.name + " 服务 " + svc.idText + ":层键 " +
                                           KMKeys::name(lk) + " → " + KMKeys::name(t) + " " +
                                           (in ? "已写入" : "没写进去"));
            }
        }
    }
    if (owned != ownedRead) writePairDict(kOwnedKey, owned);
    if (displaced != displacedRead) writePairDict(kDisplacedKey, displaced);
}

void KMLedger::handBack(const std::vector<KMService>& services, bool clearOnQuit,
                        const Timing& timing) {
    const PairDict ownedRead = readPairDict(kOwnedKey);
    const PairDict displacedRead = readPairDict(kDisplacedKey);
    PairDict owned = ownedRead;
    PairDict displaced = displacedRead;
    std::set<int64_t> triggerValues;
    for (const int64_t t : KMTrigger::pool()) triggerValues.insert(KMMapping::page | t);
    const std::optional<std::set<int64_t>> ever = noteTriggers({}, ownedRead);
    std::set<std::string> seen;
    const auto entryOf = [](const PairDict& d, const std::string& key) {
        const auto it = d.find(key);
        return it == d.end() ? std::vector<Pair>{} : it->second;
    };
    for (const KMService& svc : services) {
        const std::string key = svc.device.key();
        const std::vector<Pair> ownedPairs = entryOf(ownedRead, key);
        std::vector<Pair> keep;
        if (!clearOnQuit) {
            for (const Pair& p : ownedPairs) {
                if (!triggerValues.count(p.dst)) keep.push_back(p);
            }
        }
        const auto r = KMMapping::merge(readMapping(svc.id), keep, ownedPairs,
                                        entryOf(displacedRead, key), ever);
        std::vector<Pair> stillOurs;
        if (!r.same) {
            // A write the keyboard does not take is tried once more; pairs of
            // ours it still holds after that stay recorded as ours.
            for (int attempt = 0; attempt < 2; ++attempt) {
                writeMapping(svc.id, r.merged, timing);
                const auto rb = readMapping(svc.id);
                stillOurs.clear();
                for (const Pair& p : ownedPairs) {
                    const bool wanted = std::find(keep.begin(), keep.end(), p) != keep.end();
                    if (!wanted && std::find(rb.begin(), rb.end(), p) != rb.end()) {
                        stillOurs.push_back(p);
                    }
                }
                if (stillOurs.empty()) break;
            }
            if (!stillOurs.empty()) {
                LightsLog::write("[改键] 退出时 " + svc.device.name + " 服务 " + svc.idText +
                                 " 还留着 " + std::to_string(stillOurs.size()) +
                                 " 条本程序的映射,记下来下次再清");
            }
        }
        std::vector<Pair> rec = keep;
        rec.insert(rec.end(), stillOurs.begin(), stillOurs.end());
        if (rec.empty()) {
            owned.erase(key);
        } else {
            owned[key] = rec;
        }
        std::vector<Pair> disp = seen.count(key) ? entryOf(displaced, key) : std::vector<Pair>{};
        disp.insert(disp.end(), r.displaced.begin(), r.displaced.end());
        if (disp.empty()) {
            displaced.erase(key);
        } else {
            displaced[key] = disp;
        }
        seen.insert(key);
    }
    if (owned != ownedRead) writePairDict(kOwnedKey, owned);
    if (displaced != displacedRead) writePairDict(kDisplacedKey, displaced);
}

}  // namespace ovik
