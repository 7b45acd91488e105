#include "zones/custom_fx_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "boards/key_map.h"
#include "light_show/light_show_store.h"
#include "log/lights_log.h"
#include "platform/files/bounded_file.h"
#include "platform/files/data_dir.h"
#include "platform/files/start_read.h"
#include "platform/files/store_damage.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "platform/threads/thread_check.h"
#include "presets/preset_codec.h"
#include "presets/preset_store.h"

namespace ovik {

std::string CustomFxStore::fullText() {
    return "分区灯效已经存满了（文件最多 " + std::to_string(maxBytes >> 20) + " MB）";
}

// The writer's side, and the store it tells on the main thread while the
// store is there.
struct CustomFxStore::Writes : ListWrites<CustomDef> {
    using ListWrites::ListWrites;
    CustomFxStore* owner = nullptr;  // main thread only; none once the store went

    // Hands each outcome to the store on the main thread.
    static Told toldOnMain(const std::shared_ptr<Writes>& w) {
        std::weak_ptr<Writes> weak = w;
        return [weak](const StoreFile::WriteResult& r,
                      const std::optional<std::filesystem::path>& copied, uint64_t seq) {
            platform::dispatchMain([weak, r, copied, seq] {
                const auto w = weak.lock();
                if (w && w->owner) w->owner->written(r, copied, seq);
            });
        };
    }
};

namespace {

StoreFile::WriteResult blockedResult() {
    return {StoreFile::WriteOutcome::failed,
            "读不出来的旧文件没能挪开，为了不覆盖它，什么都不往里写"};
}

}  // namespace

CustomFxStore::CustomFxStore(std::filesystem::path file, platform::SerialQueue* queue)
    : file_(std::move(file)), w_(std::make_shared<Writes>(&CustomFxStore::encode, "分区")) {
    w_->writer.file = file_;
    w_->writer.cap = maxBytes;
    w_->writer.fullText = fullText();
    w_->damageKey = damageKey;
    w_->damageWhat = damageWhat;
    w_->owner = this;
    if (queue == nullptr) {
        ownQueue_ = std::make_unique<platform::SerialQueue>("ovik.customfx.own");
        queue = ownQueue_.get();
    }
    queue_ = queue;
}

CustomFxStore::~CustomFxStore() {
    w_->owner = nullptr;
    // Every change made reaches the file before the store's own queue goes.
    ownQueue_.reset();
}

namespace {

// Zones that play a show follow it when it is saved under a new name, from
// the first save on, whether or not the zoned effects were looked at yet.
const bool g_followShows = [] {
    LightShowStore::setRenameHook([](const std::string& from, const std::string& to) {
        CustomFxStore::shared().renameZoneEffect(from, to);
    });
    return true;
}();

}  // namespace

namespace {

CustomFxStore* readShared() {
    auto* st = new CustomFxStore(platform::dataDir() / "customfx.json",
                                 &platform::sharedQueue("ovik.customfx"));
    st->onReplaced = [](const std::string& old, const CustomDef& d) {
        PresetStore::shared().syncCustom(old, d);
    };
    st->load();
    return st;
}

// The start's read of the one store, once loadShared() asked for it.
platform::StartRead<CustomFxStore> startRead{readShared};

}  // namespace

void CustomFxStore::loadShared() {
    startRead.begin("ovik.customfx");
}

CustomFxStore& CustomFxStore::shared() {
    static CustomFxStore* s = startRead.take();
    return *s;
}

std::set<std::string> CustomFxStore::names() const {
    std::set<std::string> n;
    for (const auto& d : defs_) n.insert(d.name);
    return n;
}

std::optional<CustomDef> CustomFxStore::def(const std::string& name) const {
    for (const auto& d : defs_) {
        if (d.name == name) return d;
    }
    return std::nullopt;
}

CustomDef CustomFxStore::place(const CustomDef& in, const std::optional<std::string>& replacing) {
    auto taken = names();
    if (replacing) taken.erase(*replacing);
    CustomDef d = in;
    d.name = PresetCodec::uniqueName(in.name.empty() ? "我的分区灯效" : in.name, taken);
    const size_t size = entryBytes(d);
    if (replacing) {
        for (size_t i = 0; i < defs_.size(); ++i) {
            if (defs_[i].name != *replacing) continue;
            defs_[i] = d;
            sizeSum_ = sizeSum_ - sizes_[i] + size;
            sizes_[i] = size;
            return d;
        }
    }
    defs_.insert(defs_.begin(), d);
    sizes_.insert(sizes_.begin(), size);
    sizeSum_ += size;
    return d;
}

std::string CustomFxStore::put(const CustomDef& in, const std::optional<std::string>& replacing) {
    platform::assertMainThread();
    std::vector<CustomDef> before = defs_;
    std::vector<size_t> sizesBefore = sizes_;
    const size_t sumBefore = sizeSum_;
    const CustomDef d = place(in, replacing);
    if (refusal(defs_.size(), sizeSum_)) {
        // Refused: the store keeps what it had, as its file does.
        defs_ = std::move(before);
        sizes_ = std::move(sizesBefore);
        sizeSum_ = sumBefore;
        return d.name;
    }
    (void)save();
    if (replacing && onReplaced) onReplaced(*replacing, d);
    return d.name;
}

CustomFxStore::Stored CustomFxStore::store(const CustomDef& in,
                                           const std::optional<std::string>& replacing,
                                           Written done) {
    platform::assertMainThread();
    std::optional<CustomDef> before = replacing ? def(*replacing) : std::nullopt;
    std::vector<CustomDef> list = defs_;
    std::vector<size_t> sizesBefore = sizes_;
    const size_t sumBefore = sizeSum_;
    Stored out;
    const CustomDef d = place(in, replacing);
    out.name = d.name;
    if (auto no = refusal(defs_.size(), sizeSum_)) {
        defs_ = std::move(list);
        sizes_ = std::move(sizesBefore);
        sizeSum_ = sumBefore;
        out.write = *no;
        return out;
    }
    out.write = {StoreFile::WriteOutcome::written, {}};
    const uint64_t seq = schedule();
    changed();
    waiting_.push_back({seq, d, std::move(before), replacing, std::move(done)});
    return out;
}

void CustomFxStore::remove(const std::string& name) {
    platform::assertMainThread();
    const size_t n = defs_.size();
    for (size_t i = defs_.size(); i-- > 0;) {
        if (defs_[i].name != name) continue;
        sizeSum_ -= sizes_[i];
        sizes_.erase(sizes_.begin() + long(i));
        defs_.erase(defs_.begin() + long(i));
    }
    if (defs_.size() != n) (void)save();
}

std::optional<std::string> CustomFxStore::duplicate(const std::string& name) {
    platform::assertMainThread();
    auto d = def(name);
    if (!d) return std::nullopt;
    d->name = d->name + " 副本";
    return put(*d, std::nullopt);
}

std::string CustomFxStore::install(const CustomDef& d) {
    platform::assertMainThread();
    if (const auto have = def(d.name); have && have->sameContent(d)) return d.name;
    return put(d, std::nullopt);
}

std::string CustomFxStore::installInto(std::vector<CustomDef>& defs, const CustomDef& in) {
    for (const auto& e : defs) {
        if (e.name == in.name) {
            if (e.sameContent(in)) return in.name;
            break;
        }
    }
    std::set<std::string> taken;
    for (const auto& e : defs) taken.insert(e.name);
    CustomDef d = in;
    d.name = PresetCodec::uniqueName(in.name.empty() ? "我的分区灯效" : in.name, taken);
    defs.insert(defs.begin(), d);
    return d.name;
}

void CustomFxStore::renameZoneEffect(const std::string& from, const std::string& to) {
    platform::assertMainThread();
    if (from == to) return;
    std::vector<CustomDef> next = defs_;
    std::vector<size_t> sizes = sizes_;
    size_t sum = sizeSum_;
    bool any = false;
    for (size_t i = 0; i < next.size(); ++i) {
        bool here = false;
        for (auto& z : next[i].zones) {
            if (z.effect == from) {
                z.effect = to;
                here = true;
            }
        }
        if (!here) continue;
        any = true;
        sum = sum - sizes[i] + entryBytes(next[i]);
        sizes[i] = entryBytes(next[i]);
    }
    if (!any) return;
    if (refusal(next.size(), sum)) {
        LightsLog::write("[分区] 灯光秀「" + from + "」改名后分区灯效跟着改会超出 " +
                         std::to_string(maxBytes >> 20) + " MB，分区灯效没有跟着改");
        return;
    }
    defs_ = std::move(next);
    sizes_ = std::move(sizes);
    sizeSum_ = sum;
    (void)save();
}

std::optional<std::string> CustomFxStore::displayName(const std::string& n) {
    const std::string p = prefix;
    if (!n.starts_with(p)) return std::nullopt;
    return n.substr(p.size());
}

const std::vector<ReactiveEffect>& CustomFxStore::zoneEffects() {
    static const std::vector<ReactiveEffect> list = [] {
        std::vector<ReactiveEffect> l;
        for (const auto& e : ReactiveEffect::ambientAll()) {
            if (e.ambient && !e.screen) l.push_back(e);
        }
        return l;
    }();
    return list;
}

namespace {

const std::map<std::string, ReactiveEffect>& zoneByName() {
    static const std::map<std::string, ReactiveEffect> m = [] {
        std::map<std::string, ReactiveEffect> r;
        for (const auto& e : CustomFxStore::zoneEffects()) r.emplace(e.name, e);
        return r;
    }();
    return m;
}

// The zone plans of one published effect, one per board key layout. A plan
// depends on every key's slot, usage and name, so a layout is known by all of
// them: two boards that agree on a few keys but differ elsewhere never share
// a plan. A box holds a handful of layouts at most (one per board that plays
// the effect), so they are compared in turn, without building a key per frame.
struct PlanBox {
    struct Entry {
        std::vector<ZKey> layout;
        std::shared_ptr<const ZoneCore::Plan> plan;
    };
    std::mutex lock;  // guards plans
    std::vector<Entry> plans;
};

bool sameLayout(const std::vector<ZKey>& layout, const KeySlots& keys) {
    return std::equal(layout.begin(), layout.end(), keys.begin(), keys.end(),
                      [](const ZKey& z, const KeySlot& k) {
                          return z.slot == k.slot && z.code == k.code && z.name == k.name;
                      });
}

std::shared_ptr<const ZoneCore::Plan> planFor(PlanBox& box, const CustomDef& d,
                                              const KeySlots& keys) {
    std::lock_guard g(box.lock);
    for (const auto& e : box.plans) {
        if (sameLayout(e.layout, keys)) return e.plan;
    }
    auto layout = CustomFxStore::zkeys(keys);
    auto plan = std::make_shared<const ZoneCore::Plan>(d, layout);
    box.plans.push_back({std::move(layout), plan});
    return plan;
}

// Renders every used run of the plan and composes the board frame.
Frame renderZoned(const CustomDef& d, const ZoneCore::Plan& plan, double t, double s,
                  const KeySlots& keys, const Transform* tf, const Presses& presses,
                  const HeldSlots& held) {
    const auto used = plan.used();
    std::vector<Frame> frames(plan.renders.size());
    for (size_t j = 0; j < plan.renders.size(); ++j) {
        if (!used[j]) continue;
        const auto& run = plan.renders[j];
        const auto e = CustomFxStore::zoneEffect(run.effect);
        if (!e) continue;
        const bool show = LightShowStore::displayName(run.effect).has_value();
        if (show) {
            size_t z = j;
            for (size_t i = 0; i < plan.zoneFrame.size(); ++i) {
                if (plan.zoneFrame[i] == int(j)) {
                    z = i;
                    break;
                }
            }
            LightShowStore::setZoneRun(d.name + "#" + std::to_string(z));
        }
        const double speed = run.speed * s;
        if (e->renderT) {
            frames[j] = e->renderT(t, speed, keys, tf ? *tf : Transform{});
        } else {
            frames[j] = e->render(t, presses, held, speed, keys);
        }
        if (show) LightShowStore::setZoneRun(std::nullopt);
    }
    Frame out(size_t(KeyMap::slotCount) * 3, 0);
    plan.compose(frames, out);
    return out;
}

}  // namespace

std::optional<ReactiveEffect> CustomFxStore::zoneEffect(const std::string& name) {
    const auto it = zoneByName().find(name);
    if (it != zoneByName().end()) return it->second;
    return LightShowStore::zoneEffect(name);
}

bool CustomFxStore::zoneKnown(const std::string& name) {
    return zoneByName().count(name) > 0 || LightShowStore::zoneEffect(name).has_value();
}

std::vector<ZKey> CustomFxStore::zkeys(const KeySlots& keys) {
    std::vector<ZKey> out;
    out.reserve(keys.size());
    for (const auto& k : keys) out.push_back({k.slot, k.code, k.name});
    return out;
}

ReactiveEffect CustomFxStore::makeEffect(const CustomDef& def) {
    auto box = std::make_shared<PlanBox>();
    auto d = std::make_shared<const CustomDef>(def);
    bool music = false;
    for (const auto& z : def.zones) {
        const auto it = zoneByName().find(z.effect);
        if (it != zoneByName().end()) {
            if (it->second.music) {
                music = true;
                break;
            }
            continue;
        }
        if (const auto e = LightShowStore::zoneEffect(z.effect); e && e->music) {
            music = true;
            break;
        }
    }
    ReactiveEffect e;
    e.name = prefix + def.name;
    e.ambient = true;
    e.music = music;
    e.screen = false;
    e.renderT = [box, d](double t, double s, const KeySlots& keys, const Transform& tf) {
        const auto plan = planFor(*box, *d, keys);
        return renderZoned(*d, *plan, t, s, keys, &tf, {}, {});
    };
    e.render = [box, d](double t, const Presses& presses, const HeldSlots& held, double s,
                        const KeySlots& keys) {
        const auto plan = planFor(*box, *d, keys);
        return renderZoned(*d, *plan, t, s, keys, nullptr, presses, held);
    };
    return e;
}

int CustomFxStore::version() const {
    std::lock_guard g(lock_);
    return version_;
}

std::vector<ReactiveEffect> CustomFxStore::effects() {
    std::lock_guard g(lock_);
    if (cache_ && cache_->v == version_) return cache_->list;
    std::vector<ReactiveEffect> list;
    for (const auto& d : defs_) list.push_back(makeEffect(d));
    cache_ = Cache{version_, list};
    return list;
}

std::vector<ReactiveEffect> CustomFxStore::merged(const std::vector<ReactiveEffect>& list) {
    const int v = version();
    {
        std::lock_guard g(lock_);
        if (mergedCache_ && mergedCache_->v == v && mergedCache_->input.matches(list)) {
            return mergedCache_->list;
        }
    }
    std::vector<ReactiveEffect> result = list;
    for (auto& e : effects()) result.push_back(std::move(e));
    std::lock_guard g(lock_);
    mergedCache_ = Merged{v, EffectListKey::of(list), result};
    return result;
}

void CustomFxStore::noteDamage() {
    if (damage_) StoreFile::noteDamage(damageKey, damageWhat, *damage_);
}

namespace {

const StoreFile::ListFrame& docFrame() {
    static const StoreFile::ListFrame f = [] {
        CustomDef d;
        d.name = "x";
        return StoreFile::ListFrame::measure(CustomFxStore::encode, d);
    }();
    return f;
}

}  // namespace

size_t CustomFxStore::entryBytes(const CustomDef& d) {
    return docFrame().entry(size_t(encode({d}).size()));
}

size_t CustomFxStore::bytesFor(size_t count, size_t entrySum) {
    return docFrame().file(count, entrySum);
}

size_t CustomFxStore::fileBytes() const {
    return bytesFor(defs_.size(), sizeSum_);
}

std::optional<StoreFile::WriteResult> CustomFxStore::refusal(size_t count, size_t entrySum) const {
    // The reader refuses what passes the cap: such a file is never asked for.
    if (bytesFor(count, entrySum) > maxBytes) {
        return StoreFile::WriteResult{StoreFile::WriteOutcome::failed, fullText()};
    }
    if (blocked_) return blockedResult();
    return std::nullopt;
}

void CustomFxStore::measure() {
    sizes_.clear();
    sizes_.reserve(defs_.size());
    sizeSum_ = 0;
    for (const auto& d : defs_) {
        sizes_.push_back(entryBytes(d));
        sizeSum_ += sizes_.back();
    }
}

void CustomFxStore::load() {
    // What was asked to be written is in the file first.
    (void)flush();
    defs_.clear();
    {
        // What is kept from here on is what the file holds.
        std::lock_guard g(w_->mu);
        w_->problem.reset();
    }
    DocumentsLoad loaded;
    {
        std::lock_guard io(w_->io);
        loaded = loadDocuments(w_->writer, damage_, "分区灯效", [this](const QJsonValue& v) {
            auto p = PresetCodec::preset(v);
            if (p && p->base.kind == "custom" && p->custom) {
                defs_.push_back(*p->custom);
                return true;
            }
            // A preset of another kind is no zoned effect: not damage.
            return p.has_value();
        });
        blocked_ = w_->writer.blocked;
    }
    measure();
    if (loaded.damageChanged) noteDamage();
    changed();
}

QByteArray CustomFxStore::encode(const std::vector<CustomDef>& defs) {
    std::vector<OvikPreset> ps;
    const std::string now = PresetCodec::nowISO();
    for (const auto& d : defs) {
        OvikPreset p;
        p.name = d.name;
        p.created = now;
        p.base.kind = "custom";
        p.base.effect = d.name;
        p.custom = d;
        ps.push_back(std::move(p));
    }
    return PresetCodec::encode(ps, PresetStore::appVersion(), true);
}

void CustomFxStore::changed() {
    std::lock_guard g(lock_);
    ++version_;
}

uint64_t CustomFxStore::schedule() {
    return Writes::hand(w_, defs_, *queue_, Writes::toldOnMain(w_));
}

StoreFile::WriteResult CustomFxStore::save() {
    platform::assertMainThread();
    if (blocked_) {
        const StoreFile::WriteResult r = blockedResult();
        w_->refused(r.error);
        return r;
    }
    (void)schedule();
    changed();
    return {StoreFile::WriteOutcome::written, {}};
}

void CustomFxStore::written(const StoreFile::WriteResult& r,
                            const std::optional<std::filesystem::path>& copied, uint64_t seq) {
    platform::assertMainThread();
    // The writer named the copy in the note already.
    if (copied && damage_ && damage_->partial) damage_->copy = copied;
    // What the user made now stands where the damaged file was.
    if (r.ok() && damage_) StoreFile::damageSeen(damageKey);
    const uint64_t asked = w_->newest();
    // A failed write still has a later one coming that holds the same
    // saves: they wait for it.
    const bool settled = r.ok() || asked == seq;
    std::vector<Waiting> due;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (it->seq <= seq && settled) {
            due.push_back(std::move(*it));
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
    // A failed write's saves are taken back newest first: a save that
    // replaced an earlier one of the same write gives that one back, which
    // then goes too.
    if (!r.ok()) std::reverse(due.begin(), due.end());
    bool back = false;
    for (auto& s : due) {
        if (r.ok()) {
            if (s.replacing && onReplaced) onReplaced(*s.replacing, s.stored);
            continue;
        }
        // What is not on disk is not kept: the lists would offer an effect
        // that is gone at the next start, and the presets would follow a
        // rename that never happened. Only the saved definition goes, and
        // only while it is still as it was saved.
        for (size_t i = 0; i < defs_.size(); ++i) {
            if (!(defs_[i] == s.stored)) continue;
            bool nameFree = s.before.has_value();
            for (size_t j = 0; nameFree && j < defs_.size(); ++j) {
                if (j != i && defs_[j].name == s.before->name) nameFree = false;
            }
            if (nameFree) {
                defs_[i] = *s.before;
            } else {
                defs_.erase(defs_.begin() + long(i));
            }
            back = true;
            break;
        }
    }
    if (back) {
        measure();
        changed();
    }
    for (auto& s : due) {
        if (s.done) s.done(r);
    }
}

std::optional<std::string> CustomFxStore::writeProblem() const {
    return w_->lastProblem();
}

int CustomFxStore::writes() const {
    return w_->writeCount();
}

std::optional<std::string> CustomFxStore::flush() {
    return Writes::flush(w_, *queue_, Writes::toldOnMain(w_));
}

void CustomFxStore::importWhenWritten(std::vector<CustomDef> installed,
                                      std::vector<CustomDef> written, int startedAt, Written done) {
    platform::assertMainThread();
    if (blocked_) {
        if (done) done(save());
        return;
    }
    // A list taken before the latest change would put the file back behind it.
    if (version() != startedAt) return importAgain(installed, std::move(done));
    std::weak_ptr<Writes> weak = w_;
    const uint64_t askedAt = w_->newest();
    auto job = [weak, installed = std::move(installed), list = std::move(written), startedAt,
                askedAt, done = std::move(done)]() mutable {
        const auto w = weak.lock();
        if (!w) return;
        std::optional<std::filesystem::path> copied;
        uint64_t holds = 0;
        const auto r = w->writeUnlessBehind(list, askedAt, copied, holds);
        platform::dispatchMain([weak, installed = std::move(installed), list = std::move(list),
                                startedAt, done = std::move(done), r, copied, holds]() mutable {
            const auto w = weak.lock();
            if (w && w->owner) {
                w->owner->importWritten(installed, std::move(list), startedAt, r, copied, holds,
                                        std::move(done));
            }
        });
    };
    if (queue_->state() != platform::SerialQueue::State::Running) return job();
    queue_->async(std::move(job));
}

void CustomFxStore::importAgain(const std::vector<CustomDef>& installed, Written done) {
    std::vector<CustomDef> list = defs_;
    for (const auto& d : installed) (void)installInto(list, d);
    size_t sum = 0;
    for (const auto& d : list) sum += entryBytes(d);
    if (auto no = refusal(list.size(), sum)) {
        if (done) done(*no);
        return;
    }
    importWhenWritten(installed, std::move(list), version(), std::move(done));
}

void CustomFxStore::importWritten(const std::vector<CustomDef>& installed,
                                  std::vector<CustomDef> list, int startedAt,
                                  const std::optional<StoreFile::WriteResult>& r,
                                  const std::optional<std::filesystem::path>& copied,
                                  uint64_t holds, Written done) {
    platform::assertMainThread();
    // The saves of the list this write held in its place hear of it; no
    // other save waits on it.
    if (r) written(*r, copied, holds);
    if (r && !r->ok()) {
        // Not in the file, so not kept: the import says none came in.
        if (done) done(*r);
        return;
    }
    if (!r || version() != startedAt) {
        // Changed meanwhile: what changed stays, the imported ones go in,
        // and the import is told once the file holds that list.
        return importAgain(installed, std::move(done));
    }
    // The written list is the one the import took with the installed
    // definitions in front: only those are measured.
    const size_t added = list.size() - defs_.size();
    defs_ = std::move(list);
    std::vector<size_t> sizes;
    sizes.reserve(defs_.size());
    for (size_t i = 0; i < added; ++i) sizes.push_back(entryBytes(defs_[i]));
    sizes.insert(sizes.end(), sizes_.begin(), sizes_.end());
    sizes_ = std::move(sizes);
    sizeSum_ = 0;
    for (const size_t s : sizes_) sizeSum_ += s;
    changed();
    if (done) done(*r);
}

std::vector<ReactiveEffect> withStoredEffects(const std::vector<ReactiveEffect>& list) {
    CustomFxStore& s = CustomFxStore::shared();
    return LightShowStore::merged(s.merged(list), s.version());
}

std::optional<ReactiveEffect> storedEffect(const std::string& name) {
    if (const auto show = LightShowStore::displayName(name)) {
        for (const auto& d : LightShowStore::shows()) {
            if (LightShowStore::effectName(*d) == name) return LightShowStore::make(*d);
        }
        return std::nullopt;
    }
    if (const auto n = CustomFxStore::displayName(name)) {
        if (const auto d = CustomFxStore::shared().def(*n)) return CustomFxStore::makeEffect(*d);
    }
    return std::nullopt;
}

}  // namespace ovik
