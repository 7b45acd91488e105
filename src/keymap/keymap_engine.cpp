#include "keymap/keymap_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "boards/board.h"
#include "log/lights_log.h"
#include "keymap/km_apply_log.h"
#include "keymap/km_capture.h"
#include "keymap/km_config_file.h"
#include "keymap/km_layer_hint.h"
#include "keymap/km_lifecycle.h"
#include "keymap/km_perf.h"
#include "keymap/km_performer.h"
#include "keymap/km_tap.h"
#include "keymap/km_tap_control.h"
#include "platform/files/bounded_file.h"
#include "platform/files/data_dir.h"
#include "platform/input/input_access.h"
#include "platform/input/key_mapping_store.h"
#include "platform/threads/main_queue.h"
#include "platform/files/store_file.h"
#include "platform/threads/thread_check.h"
#include "platform/session/will_terminate.h"

namespace ovik {

namespace {

// Seconds on a monotonic clock, for timing.
double monotonicNow(const KeymapEngine::Hooks& hooks) {
    if (hooks.monotonic) return hooks.monotonic();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the ledger tells of its writes, through the hooks as they are now.
KMLedger::Timing timingOf(const KeymapEngine::Hooks& hooks) {
    return {[&hooks] { return monotonicNow(hooks); }, hooks.wrote, hooks.skippedRewrite};
}

std::vector<KMDevice> keyboardsOf(const std::vector<KeymapEngine::Service>& services) {
    std::vector<KMDevice> out;
    std::set<std::string> seen;
    for (const auto& s : services) {
        if (seen.insert(s.device.key()).second) out.push_back(s.device);
    }
    return out;
}

}  // namespace

KeymapEngine::KeymapEngine(Hooks hooks, std::shared_ptr<platform::KeyMappingStore> store,
                           std::filesystem::path file, platform::Clock* writeClock)
    : hooks_(std::move(hooks)),
      ledger_(std::move(store)),
      shared_(std::make_shared<Shared>()),
      file_(std::move(file), writeClock) {
    // A write came back with another outcome than the last: the windows
    // look again. Main thread.
    file_.answered = [this] {
        if (onChange) onChange();
    };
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
    return KMLedger::services(*ledger_.mappings());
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
    for (const auto& s : ledger_.mappings()->services()) n += s.keyboard ? 1 : 0;
    return n;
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
                problem = hooks_.accessProblem, store = ledger_.mappings(),
                toMain = hooks_.toMain] {
        Facts facts;
        facts.trusted = trusted ? trusted() : false;
        // Nothing turns a key without the tap: each mapping will say why.
        if (!facts.trusted && problem) facts.problem = problem();
        facts.services = KMLedger::services(*store);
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
    const double t0 = monotonicNow(hooks_);
    const bool trusted = facts.trusted;
    const bool active = config_.enabled && !recordingPause_;
    KMPlanner::Planned planned =
        planner_.plan(active, trusted, facts.problem, ledger_.trigMemory());
    std::vector<Issue>& issues = planned.issues;
    const std::shared_ptr<Plan>& plan = planned.plan;
    KMAllocation& alloc = planned.alloc;
    std::string& blocked = planned.blocked;
    std::vector<int64_t>& used = planned.used;
    if (planned.allocated && alloc != ledger_.trigMemory()) ledger_.rememberAllocation(alloc);

    auto outcome = std::make_shared<Outcome>();
    KMLedger::Pass& pass = outcome->pass;
    ledger_.servicePass(planner_, active, trusted, alloc, quiet, facts.services, timingOf(hooks_),
                        pass);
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
    outcome->mainMs = (monotonicNow(hooks_) - t0) * 1000.0;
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
        const double t0 = monotonicNow(hooks_);
        const std::string& tapError = *o->tapError;
        blocked_ = o->blocked.empty() ? tapError : o->blocked;
        accessChecked_ = o->accessChecked;
        log_.write(*o, tapError, planner_);
        if ((!o->quiet || o->pass.written) && onChange) onChange();
        if (hooks_.applied) {
            hooks_.applied(o->reason, o->mainMs + (monotonicNow(hooks_) - t0) * 1000.0);
        }
    }
}

// ---------------------------------------------------------------- quit

void KeymapEngine::quitRestore() {
    if (!hasAnyMapping() && !ledger_.hasOwnedPairs()) return;
    if (hooks_.tapClose) {
        hooks_.tapClose();
    } else if (hooks_.tapStop) {
        hooks_.tapStop();
    }
    ledger_.handBack(services(), config_.clearOnQuit, timingOf(hooks_));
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
