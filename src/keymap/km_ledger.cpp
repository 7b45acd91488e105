/*
 * Puts remapping pairs into each keyboard's system mapping and keeps the records needed to take
 * them out again. A pass loads the records once, asks the planner what each service should hold,
 * merges that with what the keyboard has now, writes the merged list if it differs, reads it back
 * and saves the records that changed. The quit path merges in the same way with a smaller wanted
 * list, or an empty one. Services with the same device key share one record, so both paths track
 * the keys they have already met. Records of keyboards that are not present stay as they were
 * read.
 */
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
    // Text that is not valid JSON gives a null document, which is neither an object nor an array,
    // so the readers below fall back to empty results without a check of their own.
    if (!text) return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(*text));
}

void setSettingJson(const char* key, const QJsonDocument& doc) {
    platform::settings().set(key, doc.toJson(QJsonDocument::Compact).toStdString());
}

// toInteger returns its default when the number is not whole, so two different defaults expose
// that case: 2.5 gives 0 and then 1 and is rejected, while 7 gives 7 both times.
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
            // Bad elements are dropped one by one and the rest of the list survives:
            // [[4,5],[6],[7,1.5]] yields the single pair 4 to 5.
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
            // JSON member names are text, so the key number written by writeAllocation is parsed
            // back here; an entry is skipped when either its name or its value does not read as a
            // number.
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

// Sorts its own copy, so two lists with the same pairs in another order give the same text. The
// refusal memory in verifyFailed_ relies on that when it compares passes.
std::string signature(std::vector<Pair> pairs) {
    std::sort(pairs.begin(), pairs.end());
    std::string s;
    for (const Pair& p : pairs) {
        if (!s.empty()) s += ",";
        s += p.signature();
    }
    return s;
}

std::vector<Pair> fromStore(const std::vector<platform::KeyMappingPair>& v) {
    std::vector<Pair> out;
    out.reserve(v.size());
    for (const auto& p : v) out.push_back(Pair{p.src, p.dst});
    return out;
}

std::vector<Pair> entryOf(const PairDict& d, const std::string& key) {
    const auto it = d.find(key);
    return it == d.end() ? std::vector<Pair>{} : it->second;
}

// An empty list removes the key instead of storing it. A record with nothing left then compares
// equal to one that never had the key, and hasOwnedPairs can simply test whether the dictionary is
// empty.
void setEntry(PairDict& d, const std::string& key, const std::vector<Pair>& pairs) {
    if (pairs.empty()) {
        d.erase(key);
    } else {
        d[key] = pairs;
    }
}

// Our own pairs that the keyboard still holds stay ours, even when it
// refused to let them go: a later apply or the quit clean-up must still
// know to take them out.
std::vector<Pair> stillOurs(std::vector<Pair> mine, const std::vector<Pair>& ownedBefore,
                            const std::vector<Pair>& held) {
    // With `mine` {A}, `ownedBefore` {A, B, C} and `held` {A, B}, the result is {A, B}: B is added
    // because the keyboard still has it, C is gone, and A is not entered twice.
    for (const Pair& p : ownedBefore) {
        const bool in = std::find(held.begin(), held.end(), p) != held.end();
        if (in && std::find(mine.begin(), mine.end(), p) == mine.end()) mine.push_back(p);
    }
    return mine;
}

}  // namespace

KMLedger::KMLedger(std::shared_ptr<platform::KeyMappingStore> mappings)
    : mappings_(std::move(mappings)) {
    if (!mappings_) mappings_ = platform::keyMappingStore();
    // Loads the allocation saved by an earlier run, so the trigger keys it handed out are known
    // before the first pass.
    trigMemory_ = readAllocation();
}

std::vector<KMService> KMLedger::services(const platform::KeyMappingStore& store) {
    std::vector<KMService> out;
    // Snapshot runs touch no keyboard.
    if (platform::OvikRun::snapshot()) return out;
    for (const auto& s : store.services()) {
        if (!s.keyboard) continue;
        // Both numbers must be zero for the service to be dropped; a zero vendor with a nonzero
        // product still passes.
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
    // The clock brackets the store call alone, not the conversion above, and seconds become
    // milliseconds: 0.004 is reported as 4. `now` is called even when `wrote` is empty.
    const double t0 = timing.now();
    mappings_->setMapping(id, v);
    if (timing.wrote) timing.wrote((timing.now() - t0) * 1000.0);
}

// Memory and settings change together, so the constructor of the next run reads back what this run
// last used.
void KMLedger::rememberAllocation(const KMAllocation& alloc) {
    trigMemory_ = alloc;
    writeAllocation(trigMemory_);
}

bool KMLedger::hasOwnedPairs() const {
    return !readPairDict(kOwnedKey).empty();
}

// Builds the set of trigger usages ever used by joining the stored ones, those in `used` and those
// found as targets in `owned`. The set only grows, which lets a merge still recognise a trigger
// that the current allocation no longer contains.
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
            // Recorded targets carry a page in their high bits, while the set holds bare usages,
            // so only the low 16 bits are kept: 0x700000068 becomes 0x68.
            if (KMMapping::isTrigger(p.dst)) out.insert(p.dst & 0xFFFF);
        }
    }
    // Without a stored set, the last allocation is the remaining source of earlier triggers, so it
    // seeds the first one.
    if (!exists) {
        for (const auto& [pid, entry] : trigMemory_) {
            for (const auto& [k, t] : entry) out.insert(t);
        }
    }
    // A missing setting is written even when the set is empty; from then on `exists` is true and
    // the seeding above does not run again.
    if (out == prior && exists) return out;
    QJsonArray a;
    for (const int64_t u : out) a.append(qint64(u));
    setSettingJson(kTrigEverKey, QJsonDocument(a));
    return out;
}

// What one pass keeps while it goes over the services: the records as read
// and as they become.
struct KMLedger::Sweep {
    // The two copies as read must not change during the pass: each service is merged against them,
    // and comparing them with the working copies at the end decides whether the settings are
    // written.
    PairDict ownedRead;
    PairDict displacedRead;
    PairDict owned;
    PairDict displaced;
    std::optional<std::set<int64_t>> ever;
    std::set<std::string> handled;
};

void KMLedger::servicePass(const KMPlanner& planner, bool active, bool trusted,
                           const KMAllocation& alloc, bool quiet,
                           const std::vector<KMService>& services, const Timing& timing,
                           Pass& pass) {
    Sweep sw;
    sw.ownedRead = readPairDict(kOwnedKey);
    sw.displacedRead = readPairDict(kDisplacedKey);
    sw.owned = sw.ownedRead;
    sw.displaced = sw.displacedRead;
    std::vector<int64_t> allocTriggers;
    for (const auto& [pid, entry] : alloc) {
        for (const auto& [k, t] : entry) allocTriggers.push_back(t);
    }
    // Runs before the first keyboard write, so the triggers about to be used are already on record
    // if the program ends in the middle of the pass.
    sw.ever = noteTriggers(allocTriggers, sw.ownedRead);

    for (const KMService& svc : services) {
        const KMPlanner::Wanted w = planner.wanted(svc.device, active, trusted, alloc);
        if (w.swaps) pass.swaps = true;
        writeService(svc, w, quiet, timing, sw, pass);
    }
    if (sw.owned != sw.ownedRead) writePairDict(kOwnedKey, sw.owned);
    if (sw.displaced != sw.displacedRead) writePairDict(kDisplacedKey, sw.displaced);
}

void KMLedger::writeService(const KMService& svc, const KMPlanner::Wanted& w, bool quiet,
                            const Timing& timing, Sweep& sw, Pass& pass) {
    const std::vector<Pair>& mine = w.pairs;
    const std::optional<KMProfile>& prof = w.profile;
    const std::string key = svc.device.key();
    const std::vector<Pair> ownedPairs = entryOf(sw.ownedRead, key);
    const std::vector<Pair> cur = readMapping(svc.id);
    // Uses the records as read, not the working copies. An earlier service with the same device
    // key may already have changed those, while this service can still hold the old pairs and
    // needs them recognised as ours.
    const auto r = KMMapping::merge(cur, mine, ownedPairs, entryOf(sw.displacedRead, key), sw.ever);
    const std::string sig = signature(r.merged);

    if (!r.same) {
        const auto vf = verifyFailed_.find(svc.idText);
        // Only a quiet pass gives up, and only when the merged list is the very one refused
        // before. A changed plan or changed foreign pairs give another signature and are tried
        // again, as is any pass that is not quiet. The displaced record is left alone here because
        // nothing was written.
        if (quiet && vf != verifyFailed_.end() && vf->second == sig) {
            if (timing.skippedRewrite) timing.skippedRewrite();
            setEntry(sw.owned, key, stillOurs(mine, ownedPairs, cur));
            sw.handled.insert(key);
            if (prof) {
                pass.profileLines[prof->id].push_back(svc.device.name + " 服务 " + svc.idText +
                                                      " " + std::to_string(mine.size()) +
                                                      " 条(系统不收,不再重写)");
            }
            return;
        }
        writeMapping(svc.id, r.merged, timing);
    }

    // The first service with this key starts a new list and later ones add to it. If the old
    // record is {X} and two services displace {A} and {B}, the new record is {A, B}; X stays only
    // if a merge returns it again.
    std::vector<Pair> disp =
        sw.handled.count(key) ? entryOf(sw.displaced, key) : std::vector<Pair>{};
    disp.insert(disp.end(), r.displaced.begin(), r.displaced.end());
    setEntry(sw.displaced, key, disp);
    sw.handled.insert(key);

    // Also runs when nothing had to be written, so a mismatch that the merge did not see is still
    // caught. The owned record follows what was read back, not what was asked for.
    const std::vector<Pair> rb = verifyService(svc, w, ownedPairs, sig, sw.ever, timing, pass);
    setEntry(sw.owned, key, stillOurs(mine, ownedPairs, rb));

    if (!r.same) {
        pass.changeLines.push_back(svc.device.name + "(" + svc.device.vp() +
                                   "):" + std::to_string(mine.size()) + " 条");
        pass.written = true;
    }
    if (prof) {
        pass.profileLines[prof->id].push_back(svc.device.name + " 服务 " + svc.idText + " " +
                                              std::to_string(mine.size()) + " 条" +
                                              (r.same ? "" : "(刚写)"));
        if (w.layerTrigger) {
            // The report rests on another read of the keyboard, so it says whether the layer pair
            // is there now rather than whether a write was attempted.
            const auto now = readMapping(svc.id);
            const bool in = std::find(now.begin(), now.end(), w.layerPair) != now.end();
            pass.changeLines.push_back(svc.device.name + " 服务 " + svc.idText + ":层键 " +
                                       KMKeys::name(w.layerKey) + " → " +
                                       KMKeys::name(*w.layerTrigger) + " " +
                                       (in ? "已写入" : "没写进去"));
        }
    }
}

// Returns the last read-back, which the caller needs to decide which pairs are still ours. A match
// clears any remembered refusal; a mismatch leads to exactly one rewrite and a second check, so a
// stubborn keyboard cannot hold up the pass in a loop.
std::vector<Pair> KMLedger::verifyService(const KMService& svc, const KMPlanner::Wanted& w,
                                          const std::vector<Pair>& ownedPairs,
                                          const std::string& sig,
                                          const std::optional<std::set<int64_t>>& ever,
                                          const Timing& timing, Pass& pass) {
    const std::vector<Pair>& mine = w.pairs;
    std::vector<Pair> rb = readMapping(svc.id);
    auto check = KMMapping::verify(rb, mine, w.trigPlan, ever);
    if (check.ok()) {
        verifyFailed_.erase(svc.idText);
        return rb;
    }
    std::vector<std::string> texts;
    for (const Pair& p : check.missing) texts.push_back(p.display());
    for (const Pair& p : check.wrong) texts.push_back(p.display());
    pass.detailLines.push_back(svc.device.name + " 服务 " + svc.idText + " 读回不一致(缺 " +
                               std::to_string(check.missing.size()) + " 条、对不上 " +
                               std::to_string(check.wrong.size()) + " 条:" + LightsLog::joined(texts, "、") +
                               "),重写");
    // Starts from a fresh read, so the rewrite builds on what the keyboard holds now and not on
    // the list merged earlier.
    const auto r2 = KMMapping::merge(readMapping(svc.id), mine, ownedPairs, {}, ever);
    writeMapping(svc.id, r2.merged, timing);
    rb = readMapping(svc.id);
    check = KMMapping::verify(rb, mine, w.trigPlan, ever);
    if (check.ok()) {
        pass.detailLines.push_back(svc.device.name + " 服务 " + svc.idText + " 重写后一致");
        verifyFailed_.erase(svc.idText);
    } else {
        pass.detailLines.push_back(svc.device.name + " 服务 " + svc.idText +
                                   " 重写后仍不一致(缺 " + std::to_string(check.missing.size()) +
                                   "、对不上 " + std::to_string(check.wrong.size()) +
                                   "),之后定时复查不再重写这个服务");
        // Stores the signature of the caller's merged list, because that is what writeService
        // compares on the next quiet pass.
        verifyFailed_[svc.idText] = sig;
    }
    pass.written = true;
    return rb;
}

// Merges each service with only the pairs that may stay as the wanted list, so the merge removes
// the other owned pairs and restores what they displaced. Keyboards not in `services` keep their
// records for a later run.
void KMLedger::handBack(const std::vector<KMService>& services, bool clearOnQuit,
                        const Timing& timing) {
    const PairDict ownedRead = readPairDict(kOwnedKey);
    const PairDict displacedRead = readPairDict(kDisplacedKey);
    PairDict owned = ownedRead;
    PairDict displaced = displacedRead;
    std::set<int64_t> triggerValues;
    // Pool entries are bare usages while pair targets include the page, so the page is added
    // before the two are compared below.
    for (const int64_t t : KMTrigger::pool()) triggerValues.insert(KMMapping::page | t);
    const std::optional<std::set<int64_t>> ever = noteTriggers({}, ownedRead);
    std::set<std::string> seen;
    for (const KMService& svc : services) {
        const std::string key = svc.device.key();
        const std::vector<Pair> ownedPairs = entryOf(ownedRead, key);
        std::vector<Pair> keep;
        if (!clearOnQuit) {
            // Pairs onto ordinary keys may outlive the program, but those onto triggers are left
            // out of `keep`. With `clearOnQuit` the list stays empty and everything of ours goes.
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
                // With owned {A, B}, `keep` {A} and a read-back of {A, B}, only B counts as left
                // over: A was meant to stay. B causes the second attempt and, if it is still
                // there, joins A in the record.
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
        // As in writeService, the first service with this key replaces the old displaced list and
        // later ones extend it.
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
