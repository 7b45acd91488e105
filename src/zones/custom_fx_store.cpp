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
#include "platform/files/bounded_file.h"
#include "platform/files/data_dir.h"
#include "platform/files/start_read.h"
#include "platform/files/store_damage.h"
#include "platform/threads/thread_check.h"
#include "presets/preset_codec.h"
#include "presets/preset_store.h"

namespace ovik {

CustomFxStore::CustomFxStore(std::filesystem::path file) : file_(std::move(file)) {
    writer_.file = file_;
    writer_.cap = maxBytes;
    writer_.fullText = fullText();
}

std::string CustomFxStore::fullText() {
    return "分区灯效已经存满了（文件最多 " + std::to_string(maxBytes >> 20) + " MB）";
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
    auto* st = new CustomFxStore(platform::dataDir() / "customfx.json");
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
    bool replaced = false;
    if (replacing) {
        for (auto& e : defs_) {
            if (e.name == *replacing) {
                e = d;
                replaced = true;
                break;
            }
        }
    }
    if (!replaced) defs_.insert(defs_.begin(), d);
    return d;
}

std::string CustomFxStore::put(const CustomDef& in, const std::optional<std::string>& replacing) {
    platform::assertMainThread();
    std::vector<CustomDef> before = defs_;
    const CustomDef d = place(in, replacing);
    if (save().error == fullText()) {
        // Refused: the store keeps what it had, as its file does.
        defs_ = std::move(before);
        return d.name;
    }
    if (replacing && onReplaced) onReplaced(*replacing, d);
    return d.name;
}

CustomFxStore::Stored CustomFxStore::store(const CustomDef& in,
                                           const std::optional<std::string>& replacing) {
    platform::assertMainThread();
    std::vector<CustomDef> before = defs_;
    Stored out;
    const CustomDef d = place(in, replacing);
    out.name = d.name;
    out.write = save();
    if (!out.ok()) {
        // What is not on disk is not kept: the lists would offer an effect
        // that is gone at the next start, and the presets would follow a
        // rename that never happened. The version moved on with the save,
        // so no list keeps the refused definition either.
        defs_ = std::move(before);
        return out;
    }
    if (replacing && onReplaced) onReplaced(*replacing, d);
    return out;
}

void CustomFxStore::remove(const std::string& name) {
    platform::assertMainThread();
    std::erase_if(defs_, [&](const CustomDef& d) { return d.name == name; });
    (void)save();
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

void CustomFxStore::adoptImport(const std::vector<CustomDef>& installed,
                                std::vector<CustomDef> written, int startedAt,
                                const StoreWriter& writer, const StoreFile::WriteResult& write) {
    platform::assertMainThread();
    takeWriter(writer);
    if (version() == startedAt) {
        defs_ = std::move(written);
        writeProblem_ = write.ok() ? std::nullopt : std::optional(write.error);
        if (write.ok()) ++writes_;
        std::lock_guard g(lock_);
        ++version_;
        return;
    }
    // Changed meanwhile: what changed stays and the imported ones go in.
    std::vector<CustomDef> before = defs_;
    for (const auto& d : installed) (void)installInto(defs_, d);
    if (save().error == fullText()) defs_ = std::move(before);
}

void CustomFxStore::renameZoneEffect(const std::string& from, const std::string& to) {
    platform::assertMainThread();
    if (from == to) return;
    bool changed = false;
    for (auto& d : defs_) {
        for (auto& z : d.zones) {
            if (z.effect == from) {
                z.effect = to;
                changed = true;
            }
        }
    }
    if (changed) (void)save();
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

void CustomFxStore::takeWriter(const StoreWriter& w) {
    if (writer_.takeBack(w) && damage_ && damage_->partial) {
        damage_->copy = writer_.copied;
        noteDamage();
    }
}

void CustomFxStore::load() {
    defs_.clear();
    // What is kept from here on is what the file holds.
    writeProblem_.reset();
    const DocumentsLoad loaded =
        loadDocuments(writer_, damage_, "分区灯效", [this](const QJsonValue& v) {
            auto p = PresetCodec::preset(v);
            if (p && p->base.kind == "custom" && p->custom) {
                defs_.push_back(*p->custom);
                return true;
            }
            // A preset of another kind is no zoned effect: not damage.
            return p.has_value();
        });
    if (loaded.damageChanged) noteDamage();
    if (loaded.read) {
        std::lock_guard g(lock_);
        ++version_;
    }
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

StoreFile::WriteResult CustomFxStore::save() {
    StoreWriter w = writer_;
    const StoreFile::WriteResult r = w.write(encode(defs_).toStdString());
    takeWriter(w);
    if (r.ok()) {
        ++writes_;
        if (damage_) StoreFile::damageSeen(damageKey);
    }
    writeProblem_ = r.ok() ? std::nullopt : std::optional(r.error);
    std::lock_guard g(lock_);
    ++version_;
    return r;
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
