#include "keymap/keymap_engine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "boards/board.h"
#include "log/lights_log.h"
#include "keymap/km_capture.h"
#include "keymap/km_config_file.h"
#include "keymap/km_layer_hint.h"
#include "keymap/km_lifecycle.h"
#include "keymap/km_perf.h"
#include "keymap/km_performer.h"
#include "keymap/km_tables.h"
#include "keymap/km_tap.h"
#include "keymap/km_tap_control.h"
#include "platform/files/bounded_file.h"
#include "platform/files/data_dir.h"
#include "platform/input/input_access.h"
#include "platform/input/key_mapping_store.h"
#include "platform/threads/main_queue.h"
#include "platform/session/ovik_run.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/settings.h"
#include "platform/files/store_damage.h"
#include "platform/files/store_file.h"
#include "platform/threads/thread_check.h"
#include "platform/session/will_terminate.h"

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

struct KeymapEngine::ServicePass {
    std::map<std::string, std::vector<std::string>> profileLines;
    std::vector<std::string> changeLines;
    std::vector<std::string> detailLines;
    bool written = false;
    bool swaps = false;  // a keyboard present got plain swaps of ours
};

struct KeymapEngine::Outcome {
    std::string reason;
    bool quiet = true;
    KMAllocation alloc;
    ServicePass pass;
    std::vector<Issue> issues;
    // The profiles as they were applied: a later change must not show in
    // this apply's report.
    std::vector<KMProfile> profiles;
    std::string blocked;  // why remapping could not run, before the tap's answer
    bool accessChecked = false;
    double mainMs = 0;                    // main-thread time of the apply itself
    std::optional<std::string> tapError;  // the tap's answer, once it came
};

KeymapEngine::KeymapEngine(Hooks hooks, std::shared_ptr<platform::KeyMappingStore> store,
                           std::filesystem::path file, platform::Clock* writeClock)
    : hooks_(std::move(hooks)),
      store_(std::move(store)),
      shared_(std::make_shared<Shared>()),
      file_(std::move(file), writeClock) {
    // A write came back with another outcome than the last: the windows
    // look again. Main thread.
    file_.answered = [this] {
        if (onChange) onChange();
    };
    if (!store_) store_ = platform::keyMappingStore();
    trigMemory_ = readAllocation();
    shared_->plan = std::make_shared<const Plan>();
    shared_->config = std::make_shared<const KMConfig>(config_);
}

KeymapEngine::~KeymapEngine() {
    // Changes still waiting for their pause are written while the engine
    // that tells of the outcome is still whole.
    (void)flush();
}

std::optional<std::string> KeymapEngine::flush() {
    return file_.flush();
}

uint64_t KeymapEngine::fileWrites() const {
    return file_.fileWrites();
}

std::optional<std::string> KeymapEngine::writeProblem() const {
    return file_.writeProblem();
}

namespace {
std::atomic<KeymapEngine*> sharedEngine{nullptr};
std::atomic<platform::Clock*> sharedWriteClock{nullptr};
}  // namespace

void KeymapEngine::setSharedWriteClock(platform::Clock* clock) {
    sharedWriteClock.store(clock);
}

std::optional<std::string> KeymapEngine::flushShared() {
    KeymapEngine* e = sharedEngine.load();
    if (e == nullptr) return std::nullopt;
    return e->flush();
}

KeymapEngine& KeymapEngine::shared() {
    static KeymapEngine* e = [] {
        Hooks h;
        h.trusted = [] { return platform::inputAccessGranted(); };
        h.accessProblem = [] { return platform::inputAccessProblem(); };
        // The event tap runs only while the plan has trigger keys: a user
        // without key mappings never has a keyboard taken over. Taking the
        // keyboards over, and looking at them first, happens on the tap's
        // own queue: it keeps the GUI thread waiting for half a second.
        h.tapWant = [](bool on, std::function<void(const std::string&)> answered) {
            KMTapControl::shared().want(on, std::move(answered));
        };
        h.tapClose = [] { KMTapControl::shared().close(); };
        h.offMain = [](std::function<void()> fn) { KMTapControl::shared().async(std::move(fn)); };
        h.toMain = [](std::function<void()> fn) { platform::dispatchMain(std::move(fn)); };
        h.applied = [](const std::string& why, double ms) { KMPerf::applied(why, ms); };
        h.wrote = [](double ms) { KMPerf::wrote(ms); };
        h.skippedRewrite = [] { KMPerf::skippedRewrite(); };
        h.tapRecording = [] { return static_cast<bool>(Tap::shared().recordSink()); };
        // The watches of sleep, session and devices start with the engine;
        // the periodic work follows whether there are mappings.
        h.configChanged = [] {
            startKeymapWatch(KeymapEngine::shared());
            if (KMLifecycle* w = keymapWatch()) w->refresh();
            // The timing counters watch the remapping path from the first
            // key mapping on; without one their once-a-second ping would
            // only wake the program for nothing.
            if (KeymapEngine::shared().hasAnyMapping()) KMPerf::start();
        };
        h.hotkeys = &KMHotkeys::shared();
        // The keyboards' layer hint follows every plan.
        h.layerHint = [](const std::shared_ptr<const Plan>& plan) {
            if (plan) {
                KMLayerHintTable::update(KeymapEngine::shared(), *plan, KeymapLayerHint::shared());
            }
        };
        h.stopMacros = [](const std::string& reason) {
            KMPerformer::shared().player().stopLoop(reason, false);
        };
        auto* made = new KeymapEngine(std::move(h), platform::keyMappingStore(),
                                      platform::dataDir() / "keymap.json",
                                      sharedWriteClock.load());
        sharedEngine.store(made);
        return made;
    }();
    return *e;
}

void KeymapEngine::start(std::vector<std::shared_ptr<const Board>> boards) {
    planner_.setBoards(std::move(boards));
    if (started_) return;
    started_ = true;
    load();
    if (KMHotkeyGuard* g = hooks_.hotkeys) {
        g->log = [](const std::string& line) { LightsLog::write(line); };
        g->recoverAfterCrash();
    }
    quitToken_ = platform::WillTerminate::observe([this] {
        if (hooks_.hotkeys) hooks_.hotkeys->forceRestore();
        quitRestore();
    });
    if (hooks_.configChanged) hooks_.configChanged();
    if (hasAnyMapping() || hasOwnedPairs()) apply("启动", false);
}

double KeymapEngine::now() const {
    if (hooks_.monotonic) return hooks_.monotonic();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---------------------------------------------------------------- configuration

std::shared_ptr<const KMConfig> KeymapEngine::published() const {
    std::lock_guard lock(shared_->planLock);
    return shared_->config;
}

void KeymapEngine::publish() {
    auto copy = std::make_shared<const KMConfig>(config_);
    std::lock_guard lock(shared_->planLock);
    shared_->config = std::move(copy);
}

void KeymapEngine::load() {
    // The tap and macro threads ask for names: they read the published copy,
    // never the configuration the main thread is changing.
    std::weak_ptr<Shared> weak = shared_;
    KMMacroNames::set([weak](const std::string& id) -> std::optional<std::string> {
        const auto s = weak.lock();
        if (!s) return std::nullopt;
        std::shared_ptr<const KMConfig> c;
        {
            std::lock_guard lock(s->planLock);
            c = s->config;
        }
        const auto m = c ? c->macro(id) : std::nullopt;
        if (!m) return std::nullopt;
        return m->name;
    });
    auto read = file_.read();
    if (!read) return;
    KMConfig c = std::move(*read);
    const int64_t moved = c.migrateInlineMacros();
    config_ = std::move(c);
    publish();
    if (moved >= 1) {
        (void)save();
        LightsLog::write("[改键] 老配置的 " + std::to_string(moved) + " 个宏挪进了宏库");
    }
}

bool KeymapEngine::save() {
    return file_.save(config_);
}

bool KeymapEngine::update(const std::function<void(KMConfig&)>& mutation) {
    KMConfig copy = config_;
    mutation(copy);
    std::erase_if(copy.profiles, [](const KMProfile& p) { return p.isBlank(); });
    if (copy == config_) return true;
    // A change the file could not hold is refused before anything changes:
    // kept in memory only, it would be gone at the next start.
    if (!file_.admit(copy)) {
        if (hooks_.configChanged) hooks_.configChanged();
        return false;
    }
    config_ = std::move(copy);
    publish();
    (void)save();
    if (hooks_.stopMacros) hooks_.stopMacros("改键设置变了");
    apply("配置改动", false);
    if (hooks_.configChanged) hooks_.configChanged();
    return true;
}

bool KeymapEngine::setProfile(const KMProfile& profile) {
    return update([&](KMConfig& c) { c.putProfile(profile); });
}

bool KeymapEngine::hasOwnedPairs() const {
    return !readPairDict(kOwnedKey).empty();
}

bool KeymapEngine::hasAnyMapping() const {
    return std::any_of(config_.profiles.begin(), config_.profiles.end(),
                       [](const KMProfile& p) { return !p.isEmpty(); });
}

bool KeymapEngine::importConfig(KMConfig imported) {
    imported.model.reset();
    imported.modelId.reset();
    (void)imported.migrateInlineMacros();
    return update([&](KMConfig& c) { c = imported; });
}

void KeymapEngine::pauseForRecording(bool on) {
    if (on == recordingPause_) return;
    recordingPause_ = on;
    if (on) {
        if (hooks_.stopMacros) hooks_.stopMacros("开始录键");
        // The mappings come off before this returns: a key pressed right
        // after must be recorded as the keyboard sends it, not as mapped.
        // The keyboards are those of the last look (a fresh one would keep
        // the old mappings on meanwhile).
        if (hooks_.offMain && lastFacts_) {
            applyWith(Request{"录键,暂停所有改键", false}, *lastFacts_);
        } else {
            apply("录键,暂停所有改键", false);
        }
    } else {
        apply("录键结束,恢复改键", false);
    }
}

void KeymapEngine::setConfigForSnapshot(const KMConfig& config,
                                        std::vector<std::shared_ptr<const Board>> boards) {
    config_ = config;
    planner_.setBoards(std::move(boards));
    publish();
}

void KeymapEngine::setBoards(std::vector<std::shared_ptr<const Board>> boards) {
    planner_.setBoards(std::move(boards));
}

std::shared_ptr<const KeymapEngine::Plan> KeymapEngine::plan() const {
    std::lock_guard lock(shared_->planLock);
    return shared_->plan;
}

// ---------------------------------------------------------------- keyboards

std::vector<KeymapEngine::Service> KeymapEngine::services() const {
    return listServices(*store_);
}

std::vector<KeymapEngine::Service> KeymapEngine::listServices(
    const platform::KeyMappingStore& store) {
    std::vector<Service> out;
    // Snapshot runs touch no keyboard.
    if (platform::OvikRun::snapshot()) return out;
    for (const auto& s : store.services()) {
        if (!s.keyboard) continue;
        if (s.vendorId == 0 && s.productId == 0) continue;
        KMDevice d{s.vendorId, s.productId, s.locationId, {}};
        d.name = s.product ? *s.product : d.vp();
        out.push_back(Service{s.id, s.hasId ? hex(s.id) : "?", std::move(d)});
    }
    return out;
}

std::vector<KMDevice> KeymapEngine::keyboardsOf(const std::vector<Service>& services) {
    std::vector<KMDevice> out;
    std::set<std::string> seen;
    for (const auto& s : services) {
        if (seen.insert(s.device.key()).second) out.push_back(s.device);
    }
    return out;
}

std::vector<KMDevice> KeymapEngine::lastKeyboards() const {
    return lastFacts_ ? keyboardsOf(lastFacts_->services) : std::vector<KMDevice>{};
}

void KeymapEngine::lookAtKeyboards() {
    platform::assertMainThread();
    if (!gathering_) gather();
}

int KeymapEngine::soakEnumerate() const {
    int n = 0;
    for (const auto& s : store_->services()) n += s.keyboard ? 1 : 0;
    return n;
}

std::vector<Pair> KeymapEngine::readMapping(uint64_t id) const {
    return fromStore(store_->mapping(id));
}

void KeymapEngine::writeMapping(uint64_t id, const std::vector<Pair>& pairs) const {
    std::vector<platform::KeyMappingPair> v;
    v.reserve(pairs.size());
    for (const Pair& p : pairs) v.push_back({p.src, p.dst});
    const double t0 = now();
    store_->setMapping(id, v);
    if (hooks_.wrote) hooks_.wrote((now() - t0) * 1000.0);
}

// ---------------------------------------------------------------- apply

void KeymapEngine::apply(const std::string& reason, bool quiet) {
    platform::assertMainThread();
    // Joined with a request still waiting: a loud one keeps its reason.
    if (requested_ && !requested_->quiet && quiet) {
        // The waiting request says more.
    } else {
        requested_ = Request{reason, requested_ ? requested_->quiet && quiet : quiet};
    }
    if (!gathering_) gather();
}

bool KeymapEngine::applyPending() const {
    return gathering_ || requested_.has_value() || !reports_.empty();
}

void KeymapEngine::gather() {
    gathering_ = true;
    // The job holds copies only: the engine may be gone when it runs.
    auto job = [alive = std::weak_ptr<bool>(alive_), this, trusted = hooks_.trusted,
                problem = hooks_.accessProblem, store = store_, toMain = hooks_.toMain] {
        Facts facts;
        facts.trusted = trusted ? trusted() : false;
        // Nothing turns a key without the tap: each mapping will say why.
        if (!facts.trusted && problem) facts.problem = problem();
        facts.services = listServices(*store);
        auto back = [alive, this, facts = std::move(facts)] {
            if (alive.expired()) return;
            gathering_ = false;
            lastFacts_ = facts;
            if (requested_) {
                const Request r = *requested_;
                requested_.reset();
                applyWith(r, facts);
            }
            if (onKeyboards) onKeyboards();
        };
        if (toMain) {
            toMain(std::move(back));
        } else {
            back();
        }
    };
    if (hooks_.offMain) {
        hooks_.offMain(std::move(job));
    } else {
        job();
    }
}

void KeymapEngine::applyWith(const Request& request, const Facts& facts) {
    const std::string& reason = request.reason;
    const bool quiet = request.quiet;
    const double t0 = now();
    const bool trusted = facts.trusted;
    const bool active = config_.enabled && !recordingPause_;
    KMPlanner::Planned planned = planner_.plan(active, trusted, facts.problem, trigMemory_);
    std::vector<Issue>& issues = planned.issues;
    const std::shared_ptr<Plan>& plan = planned.plan;
    KMAllocation& alloc = planned.alloc;
    std::string& blocked = planned.blocked;
    std::vector<int64_t>& used = planned.used;
    if (planned.allocated && alloc != trigMemory_) {
        trigMemory_ = alloc;
        writeAllocation(trigMemory_);
    }

    auto outcome = std::make_shared<Outcome>();
    ServicePass& pass = outcome->pass;
    servicePass(active, trusted, alloc, quiet, facts.services, pass);
    plan->swaps = pass.swaps;

    std::shared_ptr<const Plan> published = plan;
    {
        std::lock_guard lock(shared_->planLock);
        shared_->plan = published;
    }
    if (hooks_.layerHint) hooks_.layerHint(published);
    issues_ = issues;
    usedTriggers_ = std::move(used);

    // Swaps are carried out by the tap as well: it runs whenever a keyboard
    // present has a pair of ours or a trigger of its profile.
    bool tapWanted = published->swaps;
    for (const auto& [vk, trig] : published->triggers) {
        if (tapWanted) break;
        if (pass.profileLines.count(trig.profile)) tapWanted = true;
    }
    outcome->reason = reason;
    outcome->quiet = quiet;
    outcome->alloc = std::move(alloc);
    outcome->issues = std::move(issues);
    outcome->profiles = config_.profiles;
    outcome->blocked = std::move(blocked);
    outcome->accessChecked = active && hasAnyMapping();
    outcome->mainMs = (now() - t0) * 1000.0;
    reports_.push_back(outcome);

    const bool keep = hooks_.tapRecording && hooks_.tapRecording();
    if (hooks_.tapWant && (tapWanted || !keep)) {
        // The report waits for the tap's answer, and for those of the
        // applies before it.
        hooks_.tapWant(tapWanted, [alive = std::weak_ptr<bool>(alive_), this,
                                   outcome](const std::string& error) {
            if (alive.expired()) return;
            outcome->tapError = error;
            finishReports();
        });
        return;
    }
    std::string tapError;
    if (tapWanted) {
        if (hooks_.tapStart) hooks_.tapStart();
        if (hooks_.tapError) tapError = hooks_.tapError();
    } else if (!keep) {
        if (hooks_.tapStop) hooks_.tapStop();
    }
    outcome->tapError = tapError;
    finishReports();
}

void KeymapEngine::tapFailed(const std::string& why) {
    platform::assertMainThread();
    blocked_ = why;
    if (onChange) onChange();
}

void KeymapEngine::finishReports() {
    while (!reports_.empty() && reports_.front()->tapError) {
        const std::shared_ptr<Outcome> o = reports_.front();
        reports_.erase(reports_.begin());
        const double t0 = now();
        const std::string& tapError = *o->tapError;
        blocked_ = o->blocked.empty() ? tapError : o->blocked;
        accessChecked_ = o->accessChecked;
        report(*o, tapError);
        if ((!o->quiet || o->pass.written) && onChange) onChange();
        if (hooks_.applied) hooks_.applied(o->reason, o->mainMs + (now() - t0) * 1000.0);
    }
}

std::set<int64_t> KeymapEngine::noteTriggers(const std::vector<int64_t>& used,
                                             const PairDict& owned) {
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

void KeymapEngine::servicePass(bool active, bool trusted, const KMAllocation& alloc, bool quiet,
                               const std::vector<Service>& services, ServicePass& pass) {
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

    for (const Service& svc : services) {
        std::vector<Pair> mine;
        std::map<int64_t, int64_t> trigPlan;
        std::optional<KMProfile> prof;
        int64_t lk = 0;
        if (active) prof = profileFor(svc.device);
        const std::map<int64_t, int64_t>* entry = nullptr;
        if (prof) {
            lk = layerKey(*prof, boardKeys(*prof));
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
                mine.push_back(KMMapping::pair(real(*prof, *u), *action.usage));
                pass.swaps = true;
            }
            if (entry) {
                for (const auto& [o, t] : *entry) {
                    mine.push_back(KMMapping::pair(real(*prof, o), t));
                    trigPlan[t] = real(*prof, o);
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
                if (hooks_.skippedRewrite) hooks_.skippedRewrite();
                setOwned(key, stillOurs(mine, ownedPairs, cur));
                handled.insert(key);
                if (prof) {
                    pass.profileLines[prof->id].push_back(svc.device.name + " 服务 " + svc.idText +
                                                          " " + std::to_string(mine.size()) +
                                                          " 条(系统不收,不再重写)");
                }
                continue;
            }
            writeMapping(svc.id, r.merged);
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
            writeMapping(svc.id, r2.merged);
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
                const Pair want = KMMapping::pair(real(*prof, lk), t);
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

void KeymapEngine::report(const Outcome& o, const std::string& tapError) {
    const std::string& reason = o.reason;
    const bool quiet = o.quiet;
    const KMAllocation& alloc = o.alloc;
    const ServicePass& pass = o.pass;
    const std::vector<Issue>& issues = o.issues;
    // Pairs written while the tap cannot run turn no key: they are not
    // counted as applied.
    lastApply_ = reason + ":" +
                 (!tapError.empty()          ? "没生效(" + tapError + ")"
                  : pass.changeLines.empty() ? std::string("无变化")
                                             : joined(pass.changeLines, "、"));
    std::vector<std::string> issueParts{tapError};
    for (const Issue& i : issues) {
        issueParts.push_back(i.profile + "/" + std::to_string(i.usage) + "/" + i.why);
    }
    const std::string issueSig = joined(issueParts, ";");
    std::vector<std::string> tableLines;
    for (const auto& p : o.profiles) {
        const auto a = alloc.find(p.id);
        if (a == alloc.end()) continue;
        std::map<int64_t, int64_t> realEntry;
        for (const auto& [k, t] : a->second) realEntry[real(p, k)] = t;
        tableLines.push_back("配置 " + p.id + " 触发键表：" + KMTrigger::table(realEntry));
    }
    const std::string tableSig = joined(tableLines, "|");
    const bool silent =
        quiet && !pass.written && issueSig == lastIssueSig_ && tableSig == lastTableSig_;
    if (!silent) {
        std::string head = "[改键] " + lastApply_;
        if (!issues.empty()) {
            std::vector<std::string> parts;
            for (const Issue& i : issues) {
                parts.push_back(i.profile + " " + KMKeys::name(i.usage) + " " + i.why);
            }
            head += "  未生效 " + std::to_string(issues.size()) + " 个:" + joined(parts, ";");
        }
        LightsLog::write(head);
        for (const auto& l : tableLines) LightsLog::write("[改键]   " + l);
        for (const auto& p : o.profiles) {
            if (p.isEmpty()) continue;
            const auto it = pass.profileLines.find(p.id);
            const std::string lines = it == pass.profileLines.end()
                                          ? std::string("没有匹配的键盘服务")
                                      : !tapError.empty() ? "没生效(" + tapError + ")"
                                                          : joined(it->second, "、");
            LightsLog::write("[改键]   配置 " + p.id + "「" + p.name + "」→ " + lines);
        }
    }
    for (const auto& l : pass.detailLines) LightsLog::write("[改键]   " + l);
    lastIssueSig_ = issueSig;
    lastTableSig_ = tableSig;
}

// ---------------------------------------------------------------- quit

void KeymapEngine::quitRestore() {
    const PairDict ownedRead = readPairDict(kOwnedKey);
    if (!hasAnyMapping() && ownedRead.empty()) return;
    if (hooks_.tapClose) {
        hooks_.tapClose();
    } else if (hooks_.tapStop) {
        hooks_.tapStop();
    }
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
    for (const Service& svc : services()) {
        const std::string key = svc.device.key();
        const std::vector<Pair> ownedPairs = entryOf(ownedRead, key);
        std::vector<Pair> keep;
        if (!config_.clearOnQuit) {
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
                writeMapping(svc.id, r.merged);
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

// ---------------------------------------------------------------- files

namespace KeymapFile {

Read readConfig(const std::filesystem::path& path) {
    Read out;
    const auto read = platform::readBoundedFile(path, KMConfigFile::maxBytes);
    if (!read) {
        out.error = platform::describe(*read.problem);
        return out;
    }
    auto decoded = KMConfigFile::decode(read.bytes);
    if (!decoded) {
        out.error = decoded.error;
        return out;
    }
    if (decoded.config->format != "ovik-keymap") {
        out.error = "不是 Ovik 的改键配置文件";
        return out;
    }
    out.appPaths = decoded.config->appPaths();
    out.config = std::move(decoded.config);
    return out;
}

bool exportConfig(const std::filesystem::path& path, const KMConfig& config,
                  const std::optional<std::string>& model,
                  const std::optional<std::string>& modelId, std::string* error) {
    KMConfig c = config;
    c.model = model;
    c.modelId = modelId;
    const std::string bytes = KMConfigFile::encode(c);
    // An import reads up to the same cap: a file it would refuse is never made.
    if (bytes.size() > KMConfigFile::maxBytes) {
        if (error) {
            *error = "改键设置超过了 " + std::to_string(KMConfigFile::maxBytes >> 20) +
                     " MB，导入时读不了";
        }
        return false;
    }
    // A file to share: readable as the user's umask allows.
    StoreFile::WriteOptions shared;
    shared.access = StoreFile::Access::shared;
    const auto w = StoreFile::writeAtomic(path, bytes, shared);
    if (!w.ok() && error) *error = w.error;
    return w.ok();
}

}  // namespace KeymapFile

}  // namespace ovik
