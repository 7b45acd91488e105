#include "light_show/light_show_store.h"

#include <QLocale>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <random>
#include <unordered_map>

#include "boards/key_map.h"
#include "log/lights_log.h"
#include "boards/render_board.h"
#include "effects/ambient_groups.h"
#include "effects/effect_families.h"
#include "effects/effect_list_key.h"
#include "platform/files/bounded_file.h"
#include "platform/threads/clock.h"
#include "platform/files/data_dir.h"
#include "platform/session/ovik_run.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/settings.h"
#include "platform/files/store_damage.h"
#include "platform/files/store_file.h"
#include "presets/preset_rules.h"

namespace ovik {

namespace {

constexpr size_t kFrameLen = size_t(KeyMap::slotCount) * 3;

// ------------------------------------------------------------ the document

// One write of the store file: the list as it stood at a save.
struct WriteJob {
    std::vector<ShowPtr> list;
    bool byUser = true;       // a change the user made (not the move from the settings)
    bool dropLegacy = false;  // the settings key goes once the file holds its shows
};

struct Store {
    std::mutex lk;  // guards saved, mergedCache, sizes, blocked
    std::optional<std::vector<ShowPtr>> saved;
    struct Merged {
        int key;
        EffectListKey input;
        std::vector<ReactiveEffect> list;
    };
    std::optional<Merged> mergedCache;
    std::atomic<int> version{0};
    // Bytes each stored show takes in the document, by object; the weak
    // pointer tells a reused address from the object that was measured.
    struct Size {
        std::weak_ptr<const ShowDef> of;
        size_t bytes = 0;
    };
    std::unordered_map<const ShowDef*, Size> sizes;
    // A damaged file could not be moved aside: nothing is written over it.
    bool blocked = false;

    // The writer: one file write at a time on the store's queue, the latest
    // list only (saves made meanwhile fold into one write).
    platform::SerialQueue queue{"ovik.shows"};
    std::mutex writeMu;  // guards pending, scheduled, problem; never held across I/O
    std::optional<WriteJob> pending;
    bool scheduled = false;
    std::optional<std::string> problem;  // why the last write failed

    std::mutex hookMu;  // guards renameHook
    std::function<void(const std::string&, const std::string&)> renameHook;

    std::mutex zoneLock;  // guards zoneCache
    struct Zones {
        int v;
        std::map<std::string, ReactiveEffect> m;
    };
    std::optional<Zones> zoneCache;

    std::mutex runLock;  // guards runs and lastSeed
    std::map<std::string, std::unique_ptr<ShowRun>> runs;
    struct LastSeed {
        std::string name;
        uint64_t seed = 0;
        double at = 0;
    } lastSeed;
    std::atomic<platform::Clock*> wall{nullptr};

    std::mutex thumbLock;  // guards thumbFrames
    std::map<std::string, Frame> thumbFrames;
};

Store& st() {
    static Store* s = new Store;
    return *s;
}

const std::vector<ShowPtr>& builtinDefs() {
    static const std::vector<ShowPtr> b = ShowCore::builtins();
    return b;
}

// The bytes of the document of `list`; lk held.
size_t showBytesLocked(const ShowPtr& d) {
    auto& sizes = st().sizes;
    const auto it = sizes.find(d.get());
    if (it != sizes.end() && it->second.of.lock() == d) return it->second.bytes;
    const size_t b = ShowCore::objBytes(*d);
    sizes[d.get()] = {d, b};
    return b;
}

size_t docBytesLocked(const std::vector<ShowPtr>& list) {
    size_t sum = 0;
    for (const auto& d : list) sum += showBytesLocked(d);
    return ShowCore::docBytes(list.size(), sum);
}

void note(const StoreFile::Damage& d) {
    StoreFile::noteDamage(LightShowStore::damageKey, LightShowStore::damageWhat, d);
}

// What the store file gave at the start.
struct FileRead {
    enum class Kind { missing, read, damaged } kind = Kind::missing;
    std::vector<ShowPtr> shows;
};

// Reads the store file. A file that is no store document is moved aside and
// named; one with shows that do not decode is copied aside whole and named,
// and its readable shows are kept. lk held.
FileRead readFile(bool& blocked) {
    const auto file = LightShowStore::file();
    const auto read = platform::readBoundedFile(file, LightShowStore::maxFileBytes);
    std::string why;
    if (!read) {
        if (read.problem == platform::FileProblem::missing) return {};
        why = read.problem == platform::FileProblem::tooLarge ? "文件过大"
                                                               : platform::describe(*read.problem);
    } else {
        auto doc = ShowCore::readDocument(read.bytes);
        if (doc.document) {
            if (doc.skipped > 0) {
                const std::string part = std::to_string(doc.skipped) + " 场读不出来，已跳过";
                // Copied once, not at every start that finds the file
                // unchanged; a link gives way at its copy all the same.
                if (!StoreFile::earlierCopy(file, read.bytes)) {
                    note({file, part, StoreFile::copyAside(file, part)});
                }
            }
            return {FileRead::Kind::read, std::move(doc.shows)};
        }
        why = "不是灯光秀文档";
    }
    const auto copy = StoreFile::keepAside(file, why);
    // Still in place: the next save must not destroy it.
    if (!copy) blocked = true;
    note({file, why, copy});
    return {FileRead::Kind::damaged, {}};
}

void scheduleLocked(WriteJob job);

// The shows once kept in the settings, under the store key. A text there
// that is no show document is moved under a dated key (kept for the user,
// never copied again at the next start) and named.
std::vector<ShowPtr> readLegacy(bool& fromSettings) {
    const std::string& k = LightShowStore::key();
    auto& s = platform::settings();
    const auto text = s.text(k);
    if (!text) return {};
    if (!ShowCore::isDocument(*text)) {
        const std::string stamp = k + StoreFile::damagedSuffix();
        std::string aside = stamp;
        for (int n = 2; s.contains(aside); ++n) aside = stamp + "-" + std::to_string(n);
        s.set(aside, *text);
        s.remove(k);
        LightsLog::write("[灯光秀] 存着的灯光秀读不出来，原样挪到了设置「" + aside + "」");
        note({s.file(), "设置「" + k + "」不是灯光秀文档",
              std::filesystem::path("设置「" + aside + "」")});
        return {};
    }
    fromSettings = true;
    return ShowCore::fromJSON(text);
}

// Whether `name` is `base` or a copy of it under a "(2)"-style name, as
// uniqueName gives it (its base cut to make room for the number).
bool isNameOrCopyOf(const std::string& name, const std::string& base) {
    if (name == base) return true;
    const size_t open = name.rfind(" (");
    if (open == std::string::npos || open == 0 || name.back() != ')') return false;
    const std::string number = name.substr(open + 2, name.size() - open - 3);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
        number.front() == '0' || number == "1") {
        return false;
    }
    return base.starts_with(name.substr(0, open));
}

// Whether `list` holds `old` already: under its name or as one of its
// "(n)" copies that an earlier start merged, with the same content.
bool holdsAlready(const std::vector<ShowPtr>& list, const ShowDef& old) {
    return std::any_of(list.begin(), list.end(), [&](const ShowPtr& d) {
        if (!isNameOrCopyOf(d->name, old.name)) return false;
        auto same = d->clone();
        same->name = old.name;
        same->builtin = old.builtin;
        return same->sameContent(old);
    });
}

// Adds to `list` (the file's shows) the shows of the settings key it lacks:
// a name it does not hold joins as it is; one it holds with other content
// joins under a free "(2)"-style name; one it holds as it is, under its name
// or as a copy an earlier start made, adds nothing. A built-in show's
// settings the file lacks join as they are; ones that differ from the
// file's are kept as a show of the user's under a "(2)"-style name, so
// neither build's change is lost. Logs what joined. True when anything did.
bool mergeLegacy(std::vector<ShowPtr>& list, const std::vector<ShowPtr>& legacy) {
    std::set<std::string> taken = LightShowStore::builtinNames();
    for (const auto& d : list) taken.insert(d->name);
    std::vector<std::string> added, renamed;
    for (const auto& old : legacy) {
        if (holdsAlready(list, *old)) continue;
        const auto same = std::find_if(list.begin(), list.end(),
                                       [&](const ShowPtr& d) { return d->name == old->name; });
        if (old->builtin && same == list.end()) {
            list.push_back(old);
            added.push_back("「" + old->name + "」");
            continue;
        }
        if (old->builtin) {
            auto c = old->clone();
            c->builtin = false;
            c->name = PresetCodec::uniqueName(old->name, taken);
            renamed.push_back("「" + old->name + "」→「" + c->name + "」");
            list.push_back(c);
        } else if (!taken.count(old->name)) {
            list.push_back(old);
            added.push_back("「" + old->name + "」");
        } else {
            auto c = old->clone();
            c->name = PresetCodec::uniqueName(old->name, taken);
            renamed.push_back("「" + old->name + "」→「" + c->name + "」");
            list.push_back(c);
        }
        taken.insert(list.back()->name);
    }
    const auto joined = [](const std::vector<std::string>& names) {
        std::string out;
        for (const auto& n : names) out += (out.empty() ? "" : "、") + n;
        return out;
    };
    if (added.empty() && renamed.empty()) {
        LightsLog::write("[灯光秀] 设置「" + LightShowStore::key() +
                         "」里的灯光秀文件里都有，删掉这个旧设置");
        return false;
    }
    std::string line = "[灯光秀] 设置「" + LightShowStore::key() + "」里还有旧版本存的灯光秀，并进了 " +
                       LightShowStore::file().string() + "：";
    if (!added.empty()) line += "加上 " + joined(added);
    if (!renamed.empty()) line += std::string(added.empty() ? "" : "；") + "同名但内容不同的改名存下 " + joined(renamed);
    LightsLog::write(line);
    return true;
}

std::vector<ShowPtr> loadSaved() {
    Store& st_ = st();
    bool fromSettings = false;
    auto fromFile = readFile(st_.blocked);
    std::vector<ShowPtr> list;
    auto& settings = platform::settings();
    const std::string& k = LightShowStore::key();
    if (fromFile.kind == FileRead::Kind::read) {
        list = std::move(fromFile.shows);
        // The key beside the file: a move that ended before the key went, or
        // an older build that ran since and saved there. Whatever of it the
        // file lacks joins the file, and the key goes once that is written.
        if (ShowCore::isDocument(settings.text(k).value_or(""))) {
            if (mergeLegacy(list, ShowCore::fromJSON(settings.text(k)))) {
                fromSettings = true;
            } else {
                settings.remove(k);
            }
        }
    } else if (!st_.blocked) {
        list = readLegacy(fromSettings);
    }
    const auto& bn = LightShowStore::builtinNames();
    std::erase_if(list, [&](const ShowPtr& d) { return d->builtin != (bn.count(d->name) > 0); });
    std::set<std::string> taken = bn;
    for (auto& d : list) {
        if (d->builtin) {
            for (const auto& b : builtinDefs()) {
                if (b->name == d->name && b->music != d->music) {
                    auto c = d->clone();
                    c->music = b->music;
                    d = c;
                }
            }
            continue;
        }
        if (taken.count(d->name)) {
            auto c = d->clone();
            c->name = PresetCodec::uniqueName(d->name, taken);
            d = c;
        }
        taken.insert(d->name);
    }
    // The shows of the settings move to the file once: the key goes after
    // the file was written, so a crash between the two loses nothing (the
    // file wins at the next start).
    if (fromSettings) scheduleLocked({list, false, true});
    return list;
}

std::vector<ShowPtr>& savedLocked() {
    Store& s = st();
    if (!s.saved) s.saved = loadSaved();
    return *s.saved;
}

// Writes what is pending until nothing is; on the store's queue.
void drain() {
    Store& s = st();
    for (;;) {
        WriteJob job;
        {
            std::lock_guard g(s.writeMu);
            if (!s.pending) {
                s.scheduled = false;
                return;
            }
            job = std::move(*s.pending);
            s.pending.reset();
        }
        const std::string bytes = ShowCore::toJSON(job.list);
        StoreFile::WriteResult r{StoreFile::WriteOutcome::failed, {}};
        if (bytes.size() > LightShowStore::maxFileBytes) {
            // Saves are measured before they change anything; a list this
            // large is never written, so the reader never refuses its file.
            r.error = "灯光秀太多，超过了 " + std::to_string(LightShowStore::maxFileBytes >> 20) + " MB";
        } else if (bytes.empty()) {
            r.error = "灯光秀没能写成文本";
        } else {
            r = StoreFile::writeAtomic(LightShowStore::file(), bytes);
        }
        if (!r.ok()) {
            LightsLog::write("[灯光秀] " + LightShowStore::file().string() + " 没能写进去：" + r.error);
        } else {
            if (job.dropLegacy) platform::settings().remove(LightShowStore::key());
            // What the user made now stands where the damaged file was.
            if (job.byUser) StoreFile::damageSeen(LightShowStore::damageKey);
        }
        std::lock_guard g(s.writeMu);
        s.problem = r.ok() ? std::nullopt : std::optional(r.error);
    }
}

// Hands the list to the writer; lk held (saves reach the writer in the
// order they were made).
void scheduleLocked(WriteJob job) {
    Store& s = st();
    // Pictures and self-tests of the snapshot switches leave the user's
    // shows as they found them.
    if (platform::OvikRun::snapshot()) return;
    if (s.blocked) {
        std::lock_guard g(s.writeMu);
        s.problem = "灯光秀文件读不出来也没能挪开，为了不覆盖它，改动没有存进去";
        return;
    }
    bool post = false;
    {
        std::lock_guard g(s.writeMu);
        // A save that comes while the settings' shows still wait to move
        // carries the move on.
        if (s.pending && s.pending->dropLegacy) job.dropLegacy = true;
        s.pending = std::move(job);
        post = !s.scheduled;
        s.scheduled = true;
    }
    if (post) s.queue.async(drain);
}

void saveLocked(std::vector<ShowPtr> list) {
    Store& s = st();
    scheduleLocked({list, true, false});
    s.saved = std::move(list);
    s.version.fetch_add(1);
    s.mergedCache.reset();
    if (s.sizes.size() > 2 * s.saved->size() + 64) {
        std::erase_if(s.sizes, [](const auto& kv) { return kv.second.of.expired(); });
    }
}

std::vector<ShowPtr> showsLocked() {
    std::vector<ShowPtr> out;
    const auto& saved = savedLocked();
    for (const auto& b : builtinDefs()) {
        ShowPtr pick = b;
        for (const auto& d : saved) {
            if (d->builtin && d->name == b->name) {
                pick = d;
                break;
            }
        }
        out.push_back(pick);
    }
    for (const auto& d : saved) {
        if (!d->builtin) out.push_back(d);
    }
    return out;
}

// ------------------------------------------------------------ playing

Frame renderSeg(const ReactiveEffect* e, double time, const KeySlots& keys, const Transform& tf) {
    if (!e) return Frame(kFrameLen, 0);
    if (e->renderT) return e->renderT(time, 1, keys, tf);
    return e->render(time, {}, {}, 1, keys);
}

const ReactiveEffect* segEffect(const ShowDef& d, int i) {
    if (i < 0 || size_t(i) >= d.segs.size()) return nullptr;
    const auto& m = LightShowStore::pickable(d.music);
    const auto it = m.find(d.segs[size_t(i)].effect);
    return it == m.end() ? nullptr : &it->second;
}

ShowCore::At clockLocked(const std::string& key, const ShowPtr& d, double now, double speed) {
    Store& s = st();
    if (s.runs.size() >= 33) {
        std::erase_if(s.runs, [&](const auto& kv) { return now - kv.second->lastNow >= 10; });
    }
    const auto it = s.runs.find(key);
    if (it != s.runs.end() && it->second->def->name == d->name) {
        ShowRun& r = *it->second;
        const double dt = now - r.lastNow;
        if (dt >= -0.05 && dt <= 3) {
            if (r.def != d) r.rebind(d);
            r.advance(dt * speed);
            r.lastNow = now;
            return r.state();
        }
    }
    platform::Clock* wc = s.wall.load();
    const double wall = (wc ? *wc : platform::Clock::system()).now();
    uint64_t seed;
    if (s.lastSeed.name == d->name && wall - s.lastSeed.at < 2) {
        seed = s.lastSeed.seed;
    } else {
        static std::random_device rd;
        do {
            seed = (uint64_t(rd()) << 32) ^ uint64_t(rd());
        } while (seed == 0);
    }
    s.lastSeed = {d->name, seed, wall};
    auto run = std::make_unique<ShowRun>(d, seed);
    run->lastNow = now;
    const auto at = run->state();
    s.runs[key] = std::move(run);
    return at;
}

Frame renderShow(const ShowPtr& d, double t, double speed, const KeySlots& keys,
                 const Transform& tf) {
    if (d->music) speed = 1;
    ShowCore::At at;
    const auto& board = RenderContext::board();
    if (board && t > 1e8) {
        std::string key = "lights." + *board;
        if (const auto& z = LightShowStore::zoneRun()) key += "|" + *z;
        std::lock_guard g(st().runLock);
        at = clockLocked(key, d, t, speed);
    } else {
        ShowCore::Rng rng{17};
        const auto plan = ShowCore::makePlan(*d, rng, -1, -1, 0);
        double T = 0;
        if (plan.total > 0) {
            T = std::fmod(std::fmod(t, 100000) * speed, plan.total);
            if (T < 0) T += plan.total;
        }
        at = ShowCore::state(*d, plan, nullptr, T);
    }
    if (at.a < 0) return Frame(kFrameLen, 0);
    Frame A = renderSeg(segEffect(*d, at.a), d->music ? t : at.ta, keys, tf);
    if (at.b < 0) return A;
    const Frame B = renderSeg(segEffect(*d, at.b), d->music ? t : at.tb, keys, tf);
    if (keys.empty()) return A;

    std::vector<double> hs;
    hs.reserve(keys.size());
    for (const auto& k : keys) hs.push_back(k.rect.h);
    std::sort(hs.begin(), hs.end());
    const double unit = std::max(hs[hs.size() / 2] * 1.03, 1.0);
    ShowCore::Geo g;
    g.x0 = g.y0 = INFINITY;
    g.x1 = g.y1 = -INFINITY;
    for (const auto& k : keys) {
        g.x0 = std::min(g.x0, k.rect.x / unit);
        g.x1 = std::max(g.x1, (k.rect.x + k.rect.w) / unit);
        g.y0 = std::min(g.y0, k.rect.y / unit);
        g.y1 = std::max(g.y1, (k.rect.y + k.rect.h) / unit);
    }
    g.W = std::max(g.x1 - g.x0, 1.0);
    g.H = std::max(g.y1 - g.y0, 1.0);
    g.cx = (g.x0 + g.x1) / 2;

    Frame out = A;
    for (const auto& k : keys) {
        if (k.slot < 0 || k.slot >= KeyMap::slotCount) continue;
        double x = k.rect.midX() / unit, y = k.rect.midY() / unit;
        if (tf.flipH) x = g.x0 + g.x1 - x;
        if (tf.flipV) y = g.y0 + g.y1 - y;
        const auto [w, glow] = ShowCore::trans(at.tr, at.p, x, y, double(k.slot), g);
        for (size_t c = 0; c < 3; ++c) {
            const size_t i = size_t(k.slot) * 3 + c;
            if (i >= A.size() || i >= B.size() || i >= out.size()) continue;
            // In byte units: the same mix as on 0..1, without the rounding
            // noise of scaling there and back.
            const double a = A[i], b = B[i];
            double v = a + (b - a) * w;
            if (v < glow * 255) v = glow * 255;
            out[i] = uint8_t(std::clamp(std::round(v), 0.0, 255.0));
        }
    }
    return out;
}

thread_local std::optional<std::string> t_zoneRun;

}  // namespace

// ------------------------------------------------------------ ShowRun

ShowRun::ShowRun(ShowPtr d, uint64_t s) : def(std::move(d)), seed(s), rng{s} {
    cur = ShowCore::makePlan(*def, rng, -1, -1, 0);
    next = nextOf(cur);
}

ShowCore::Plan ShowRun::nextOf(const ShowCore::Plan& p) {
    return ShowCore::makePlan(*def, rng, p.tr.empty() ? -1 : p.tr.back(),
                              p.order.empty() ? -1 : p.order.back(),
                              p.trLen.empty() ? 0 : p.trLen.back());
}

void ShowRun::advance(double dt) {
    if (!(dt > 0)) dt = 0;
    T += dt;
    if (!def->loop) return;
    while (cur.total > 0 && T >= cur.total) {
        T -= cur.total;
        cur = next;
        next = nextOf(cur);
    }
}

ShowCore::At ShowRun::state() const {
    return ShowCore::state(*def, cur, &next, T);
}

void ShowRun::rebind(ShowPtr d) {
    const bool same = d->planSig() == def->planSig();
    def = std::move(d);
    if (same) return;
    cur = ShowCore::makePlan(*def, rng, -1, -1, 0);
    next = nextOf(cur);
    if (T >= cur.total && cur.total > 0 && def->loop) T = std::fmod(T, cur.total);
}

// ------------------------------------------------------------ the store

namespace LightShowStore {

const std::string& key() {
    static const std::string k = [] {
        const char* env = std::getenv("OVIK_SHOWS_KEY");
        return std::string(env && *env ? env : "lights.shows");
    }();
    return k;
}

std::filesystem::path file() {
    static const std::string name = [] {
        if (key() == "lights.shows") return std::string("shows.json");
        // A store of its own: the key made a plain file name.
        std::string n = key();
        for (char& c : n) {
            if (c == '/') c = '_';
        }
        if (n.starts_with('.')) n = "_" + n;
        return n + ".json";
    }();
    return platform::dataDir() / name;
}

int version() {
    return st().version.load();
}

std::vector<ShowPtr> shows() {
    std::lock_guard g(st().lk);
    return showsLocked();
}

std::vector<std::shared_ptr<ShowDef>> savedShows() {
    std::lock_guard g(st().lk);
    std::vector<std::shared_ptr<ShowDef>> out;
    for (const auto& d : savedLocked()) out.push_back(d->clone());
    return out;
}

std::set<std::string> names() {
    std::set<std::string> n;
    for (const auto& d : shows()) n.insert(d->name);
    return n;
}

const std::set<std::string>& builtinNames() {
    static const std::set<std::string> n = [] {
        std::set<std::string> s;
        for (const auto& d : builtinDefs()) s.insert(d->name);
        return s;
    }();
    return n;
}

std::shared_ptr<ShowDef> newDef(bool music) {
    auto d = std::make_shared<ShowDef>();
    d->name = PresetCodec::uniqueName(music ? "我的音乐灯光秀" : "我的灯光秀", names());
    d->music = music;
    if (music) {
        d->segs = {{"频谱柱·光谱", 20}, {"镜像频谱·光谱", 20}};
    } else {
        d->segs = {{"流星破晓", 10}, {"星门跃迁", 10}};
    }
    return d;
}

std::string title(const std::string& effectName) {
    if (const auto f = family(effectName)) return f->title + "·" + f->palette;
    return effectName;
}

ShowPtr def(const std::optional<std::string>& name) {
    if (!name) return nullptr;
    // The first show of that name in the order of shows(), found without
    // making that list: lists of effects look every show of a full store
    // up by name, one at a time.
    std::lock_guard g(st().lk);
    const auto& saved = savedLocked();
    for (const auto& b : builtinDefs()) {
        if (b->name != *name) continue;
        for (const auto& d : saved) {
            if (d->builtin && d->name == *name) return d;
        }
        return b;
    }
    for (const auto& d : saved) {
        if (!d->builtin && d->name == *name) return d;
    }
    return nullptr;
}

std::shared_ptr<ShowDef> builtinDefault(const std::string& name) {
    for (const auto& b : builtinDefs()) {
        if (b->name == name) return b->clone();
    }
    return nullptr;
}

bool modified(const std::string& name) {
    std::lock_guard g(st().lk);
    for (const auto& d : savedLocked()) {
        if (d->builtin && d->name == name) return true;
    }
    return false;
}

std::optional<std::string> displayName(const std::optional<std::string>& n) {
    if (!n) return std::nullopt;
    for (const std::string p : {prefix, musicPrefix}) {
        if (n->starts_with(p)) return n->substr(p.size());
    }
    return std::nullopt;
}

std::string effectName(const ShowDef& d) {
    return (d.music ? musicPrefix : prefix) + d.name;
}

std::string effectName(const std::string& showName) {
    if (const auto d = def(showName)) return effectName(*d);
    return prefix + showName;
}

bool isMusic(const std::string& name) {
    const auto d = def(name);
    return d && d->music;
}

std::string kindName(bool music) {
    return music ? musicGroup : group;
}

void setRenameHook(std::function<void(const std::string&, const std::string&)> hook) {
    std::lock_guard g(st().hookMu);
    st().renameHook = std::move(hook);
}

std::string fullText() {
    return "灯光秀已经存满了，先删掉几场不用的再存";
}

std::optional<std::string> put(const ShowDef& in, const std::optional<std::string>& old) {
    auto copy = in.clone();
    if (copy->segs.empty()) {
        copy->segs.push_back({copy->music ? "频谱柱·光谱" : "流星破晓", 10});
    }
    std::set<std::string> taken = names();
    Store& s = st();
    std::unique_lock g(s.lk);
    auto list = savedLocked();
    // Refused before anything changes when the file would pass its limit.
    auto fits = [&] { return docBytesLocked(list) <= maxFileBytes; };
    if (old && builtinNames().count(*old)) {
        copy->name = *old;
        copy->builtin = true;
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const ShowPtr& d) { return d->builtin && d->name == *old; });
        if (it != list.end()) {
            *it = copy;
        } else {
            list.insert(list.begin(), copy);
        }
        for (const auto& b : builtinDefs()) {
            if (b->name == *old && ShowCore::toJSON({b}) == ShowCore::toJSON({copy})) {
                std::erase_if(list,
                              [&](const ShowPtr& d) { return d->builtin && d->name == *old; });
            }
        }
        if (!fits()) return std::nullopt;
        saveLocked(std::move(list));
        return *old;
    }
    copy->builtin = false;
    if (old) taken.erase(*old);
    std::string base = ShowCore::clean(copy->name);
    if (base.empty()) base = copy->music ? "我的音乐灯光秀" : "我的灯光秀";
    copy->name = PresetCodec::uniqueName(base, taken);
    bool replaced = false;
    if (old && !list.empty()) {
        for (auto& d : list) {
            if (!d->builtin && d->name == *old) {
                d = copy;
                replaced = true;
                break;
            }
        }
    }
    if (!replaced) list.push_back(copy);
    if (!fits()) return std::nullopt;
    saveLocked(std::move(list));
    g.unlock();
    if (old && copy->name != *old) {
        std::function<void(const std::string&, const std::string&)> hook;
        {
            std::lock_guard h(s.hookMu);
            hook = s.renameHook;
        }
        const std::string p = copy->music ? musicPrefix : prefix;
        if (hook) hook(p + *old, p + copy->name);
    }
    return copy->name;
}

AddOutcome addShows(const std::vector<std::shared_ptr<ShowDef>>& shows) {
    AddOutcome out;
    if (shows.empty()) return out;
    std::set<std::string> taken = names();
    Store& s = st();
    std::lock_guard g(s.lk);
    auto list = savedLocked();
    size_t bytes = docBytesLocked(list);
    for (size_t i = 0; i < shows.size(); ++i) {
        auto c = shows[i]->clone();
        c->builtin = false;
        if (c->segs.empty()) c->segs.push_back({c->music ? "频谱柱·光谱" : "流星破晓", 10});
        std::string n = ShowCore::clean(c->name);
        if (n.empty()) n = c->music ? "我的音乐灯光秀" : "我的灯光秀";
        c->name = PresetCodec::uniqueName(n, taken);
        const ShowPtr d = c;
        const size_t more = showBytesLocked(d) + (list.empty() ? 0 : 1);
        if (bytes + more > maxFileBytes) {
            // The shows that fit come in, in order; the rest are refused.
            out.refused = shows.size() - i;
            break;
        }
        bytes += more;
        taken.insert(d->name);
        out.names.push_back(d->name);
        list.push_back(d);
    }
    if (!out.names.empty()) saveLocked(std::move(list));
    return out;
}

std::string fullText(size_t stored, size_t refused) {
    const std::string left = std::to_string(refused) + " 场没放下";
    if (stored == 0) return "一场也没导入：灯光秀已经存满了，" + left;
    return "只导入了 " + std::to_string(stored) + " 场：灯光秀已经存满了，另外 " + left;
}

void load() {
    st().queue.async([] {
        std::lock_guard g(st().lk);
        (void)savedLocked();
    });
}

void post(std::function<void()> fn) {
    st().queue.async(std::move(fn));
}

std::optional<std::string> flush() {
    Store& s = st();
    if (s.queue.isCurrent()) {
        drain();
    } else {
        (void)s.queue.sync([] {});
    }
    std::lock_guard g(s.writeMu);
    return s.problem;
}

std::optional<std::string> writeProblem() {
    std::lock_guard g(st().writeMu);
    return st().problem;
}

std::optional<StoreFile::UnseenDamage> damage() {
    {
        // The file is read (and a damaged one noted) at its first use: in the
        // program by load(), on the store's queue, before any window asks.
        std::lock_guard g(st().lk);
        (void)savedLocked();
    }
    return StoreFile::unseenDamage(damageKey);
}

namespace {

void removeWhere(const std::string& name, bool builtin) {
    std::lock_guard g(st().lk);
    auto list = savedLocked();
    const size_t before = list.size();
    std::erase_if(list, [&](const ShowPtr& d) { return d->builtin == builtin && d->name == name; });
    if (list.size() != before) saveLocked(std::move(list));
}

}  // namespace

void restore(const std::string& name) {
    removeWhere(name, true);
}

void remove(const std::string& name) {
    removeWhere(name, false);
}

// ------------------------------------------------------------ catalogue

const std::map<std::string, ReactiveEffect>& pickable(bool music) {
    static const std::map<std::string, ReactiveEffect> light = [] {
        std::set<std::string> excluded;
        for (const auto& g : ambientGroups()) {
            if (g.title == "音乐律动" || g.title == "屏幕取色") {
                excluded.insert(g.names.begin(), g.names.end());
            }
        }
        std::map<std::string, ReactiveEffect> m;
        for (const auto& e : ReactiveEffect::ambientAll()) {
            if (e.ambient && !e.music && !e.screen && !excluded.count(e.name)) m.emplace(e.name, e);
        }
        return m;
    }();
    static const std::map<std::string, ReactiveEffect> mus = [] {
        std::map<std::string, ReactiveEffect> m;
        for (const auto& e : ReactiveEffect::ambientAll()) {
            if (e.ambient && e.music && !e.screen) m.emplace(e.name, e);
        }
        return m;
    }();
    return music ? mus : light;
}

const std::vector<CatalogGroup>& catalog(bool music) {
    auto build = [](bool m) {
        std::vector<CatalogGroup> out;
        std::set<std::string> placed;
        const auto& dict = pickable(m);
        for (const auto& g : ambientGroups()) {
            CatalogGroup cg{g.title, {}};
            for (const auto& n : g.names) {
                if (dict.count(n) && placed.insert(n).second) cg.names.push_back(n);
            }
            if (!cg.names.empty()) out.push_back(std::move(cg));
        }
        return out;
    };
    static const std::vector<CatalogGroup> light = build(false);
    static const std::vector<CatalogGroup> mus = build(true);
    return music ? mus : light;
}

// ------------------------------------------------------------ effects

namespace {

// The effect that plays `show`, made of the definition itself: a show never
// changes once handed out, so the effect shares it unless it drops segments
// of effects a show cannot play, which takes a changed copy.
ReactiveEffect effectOf(ShowPtr show) {
    const auto& dict = pickable(show->music);
    std::vector<ShowDef::Seg> kept;
    for (const auto& s : show->segs) {
        if (dict.count(s.effect)) kept.push_back(s);
    }
    if (!kept.empty() && kept.size() < show->segs.size()) {
        auto d = show->clone();
        d->segs = std::move(kept);
        show = std::move(d);
    }
    ReactiveEffect e;
    e.name = effectName(*show);
    e.ambient = true;
    e.music = show->music;
    e.screen = false;
    e.renderT = [show](double t, double speed, const KeySlots& keys, const Transform& tf) {
        return renderShow(show, t, speed, keys, tf);
    };
    e.render = [show](double t, const Presses&, const HeldSlots&, double speed,
                      const KeySlots& keys) { return renderShow(show, t, speed, keys, {}); };
    return e;
}

// The effects of the shows the last list of them had, by definition: a
// change of the store makes effects for the shows it brought and keeps the
// others', which a full store's thousands of shows would otherwise all pay
// on every change.
struct MadeEffects {
    std::mutex mu;  // guards of
    std::unordered_map<const ShowDef*, std::pair<ShowPtr, ReactiveEffect>> of;
};

MadeEffects& made() {
    static MadeEffects* m = new MadeEffects;
    return *m;
}

}  // namespace

ReactiveEffect make(const ShowDef& in) {
    return effectOf(in.clone());
}

std::vector<ReactiveEffect> effects() {
    const std::vector<ShowPtr> list = shows();
    MadeEffects& m = made();
    std::unordered_map<const ShowDef*, std::pair<ShowPtr, ReactiveEffect>> last;
    {
        std::lock_guard g(m.mu);
        last.swap(m.of);
    }
    std::vector<ReactiveEffect> out;
    out.reserve(list.size());
    std::unordered_map<const ShowDef*, std::pair<ShowPtr, ReactiveEffect>> now;
    now.reserve(list.size());
    for (const auto& d : list) {
        // The pair holds the definition, so its address is no other's meanwhile.
        auto it = last.find(d.get());
        if (it == last.end()) it = last.emplace(d.get(), std::pair(d, effectOf(d))).first;
        out.push_back(it->second.second);
        now.insert(last.extract(it));
    }
    std::lock_guard g(m.mu);
    m.of.swap(now);
    return out;
}

std::vector<ReactiveEffect> merged(const std::vector<ReactiveEffect>& list, int k) {
    Store& s = st();
    {
        std::lock_guard g(s.lk);
        if (s.mergedCache && s.mergedCache->key == k && s.mergedCache->input.matches(list)) {
            return s.mergedCache->list;
        }
    }
    std::vector<ReactiveEffect> result = list;
    for (auto& e : effects()) result.push_back(std::move(e));
    std::lock_guard g(s.lk);
    s.mergedCache = Store::Merged{k, EffectListKey::of(list), result};
    return result;
}

std::optional<ReactiveEffect> zoneEffect(const std::string& name) {
    if (!name.starts_with(prefix) && !name.starts_with(musicPrefix)) return std::nullopt;
    Store& s = st();
    const int v = version();
    {
        std::lock_guard g(s.zoneLock);
        if (s.zoneCache && s.zoneCache->v == v) {
            const auto it = s.zoneCache->m.find(name);
            if (it == s.zoneCache->m.end()) return std::nullopt;
            return it->second;
        }
    }
    std::map<std::string, ReactiveEffect> m;
    for (auto& e : effects()) m.emplace(e.name, std::move(e));
    std::lock_guard g(s.zoneLock);
    s.zoneCache = Store::Zones{v, std::move(m)};
    const auto it = s.zoneCache->m.find(name);
    if (it == s.zoneCache->m.end()) return std::nullopt;
    return it->second;
}

void setZoneRun(std::optional<std::string> zone) {
    t_zoneRun = std::move(zone);
}

const std::optional<std::string>& zoneRun() {
    return t_zoneRun;
}

std::vector<std::string> runKeys() {
    std::lock_guard g(st().runLock);
    std::vector<std::string> out;
    for (const auto& kv : st().runs) out.push_back(kv.first);
    return out;
}

void restart(const std::string& boardId) {
    std::lock_guard g(st().runLock);
    st().runs.erase("lights." + boardId);
}

std::optional<std::string> status(const std::string& boardId,
                                  const std::optional<ReactiveEffect>& effect,
                                  std::optional<int> solo) {
    if (!effect) return std::nullopt;
    const auto show = displayName(effect->name);
    if (!show) return std::nullopt;
    std::lock_guard g(st().runLock);
    const auto it = st().runs.find("lights." + boardId);
    if (it == st().runs.end()) return std::nullopt;
    const ShowRun& r = *it->second;
    if (r.def->name != *show || effectName(*r.def) != effect->name) return std::nullopt;
    const auto at = r.state();
    if (at.a < 0 || size_t(at.a) >= r.def->segs.size()) return std::nullopt;
    const std::string A = title(r.def->segs[size_t(at.a)].effect);
    const bool inTr = at.b >= 0 && size_t(at.b) < r.def->segs.size() && at.tr >= 0;
    const std::string trName =
        at.tr >= 0 && at.tr < 8 ? ShowCore::transInfo[size_t(at.tr)].name : "";
    char secs[64];
    std::snprintf(secs, sizeof secs, "%.1f", at.ta);
    if (!solo) {
        if (inTr) {
            const std::string B = title(r.def->segs[size_t(at.b)].effect);
            return "正在过渡：" + A + " → " + B + "（" + trName + "）";
        }
        return "正在放：第 " + std::to_string(at.pos + 1) + " 段 · " + A + " · " + secs + " 秒";
    }
    const std::string k = std::to_string(*solo + 1);
    if (at.b >= 0 && at.tr >= 0) {
        return "单段预览：第 " + k + " 段 · 循环回到开头（" + trName + "）";
    }
    return "单段预览：第 " + k + " 段 · " + A + " · " + secs + " 秒（循环）";
}

// ------------------------------------------------------------ thumbnails

namespace {

std::string shortest(double v) {
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.1f", v);
        return buf;
    }
    return QString::number(v, 'g', QLocale::FloatingPointShortest).toStdString();
}

}  // namespace

Frame compositeFrame(const ShowDef& d, const KeySlots& keys, const std::string& board) {
    Frame black(kFrameLen, 0);
    if (keys.empty() || d.segs.empty()) return black;
    std::string ck =
        board + "|" + std::to_string(keys.size()) + "|" + (d.music ? "true" : "false") + "|";
    for (size_t i = 0; i < d.segs.size(); ++i) {
        if (i) ck += '\x01';
        ck += d.segs[i].effect + "@" + shortest(d.dur(i));
    }
    Store& s = st();
    {
        std::lock_guard g(s.thumbLock);
        const auto it = s.thumbFrames.find(ck);
        if (it != s.thumbFrames.end()) return it->second;
    }
    const auto& dict = pickable(d.music);
    std::vector<size_t> usable;
    for (size_t i = 0; i < d.segs.size(); ++i) {
        if (dict.count(d.segs[i].effect)) usable.push_back(i);
    }
    if (usable.empty()) return black;
    std::vector<size_t> chosen;
    const size_t M = usable.size();
    if (M > 6) {
        for (size_t j = 0; j < 6; ++j) {
            chosen.push_back(usable[std::min(M - 1, size_t((double(j) + 0.5) * double(M) / 6))]);
        }
    } else {
        chosen = usable;
    }
    const size_t N = chosen.size();
    const double base = d.music ? 1000 : 0;
    double heroScore = -1;
    Frame hero = black;
    std::string heroText;
    std::vector<Frame> strips;
    std::vector<double> cover;
    for (const size_t i : chosen) {
        const double len = std::max(d.dur(i), 1.0);
        const ReactiveEffect& e = dict.at(d.segs[i].effect);
        double best = -1, lit = 0;
        Frame segFrame = black;
        for (int k = 0; k < 8; ++k) {
            const double t = (k + 0.5) / 8 * len + base;
            const Frame f =
                e.renderT ? e.renderT(t, 1, keys, Transform{}) : e.render(t, {}, {}, 1, keys);
            size_t count = 0, litN = 0;
            double sumV = 0, sumC = 0, litSum = 0;
            for (const auto& key : keys) {
                if (key.slot < 0 || size_t(key.slot) * 3 + 2 >= f.size()) continue;
                const size_t p = size_t(key.slot) * 3;
                const int hi = std::max({f[p], f[p + 1], f[p + 2]});
                const int lo = std::min({f[p], f[p + 1], f[p + 2]});
                const double v = hi / 255.0, c = (hi - lo) / 255.0;
                ++count;
                sumV += v;
                sumC += c;
                if (hi > 63.75) {
                    ++litN;
                    litSum += (c + 0.25) * v;
                }
            }
            if (count == 0) continue;
            const double score = (sumC / double(count) + 0.25) * (sumV / double(count));
            if (score > best) {
                best = score;
                segFrame = f;
                lit = double(litN) / double(count);
            }
            const double hs =
                litN ? (double(litN) / double(count) + 0.15) * (litSum / double(litN)) : 0;
            if (hs > heroScore) {
                heroScore = hs;
                hero = f;
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.1f", t - base);
                heroText = d.segs[i].effect + " @" + buf + "s";
            }
        }
        strips.push_back(std::move(segFrame));
        cover.push_back(lit);
    }
    std::vector<double> sorted = cover;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.size() % 2
                              ? sorted[sorted.size() / 2]
                              : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
    if (std::getenv("SNAP_THUMBLOG")) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f", median);
        std::cout << "缩略图「" << d.name << "」点亮比例中位数 " << buf << " → "
                  << (median < 0.5 ? "整张 hero:" + heroText : "切 " + std::to_string(N) + " 条")
                  << std::endl;
    }
    Frame result = black;
    if (median < 0.5) {
        result = hero;
    } else {
        double x0 = INFINITY, x1 = -INFINITY;
        for (const auto& k : keys) {
            x0 = std::min(x0, k.rect.midX());
            x1 = std::max(x1, k.rect.midX());
        }
        const double span = std::max(x1 - x0, 1.0);
        const size_t L = N - 1;
        auto byte = [&](size_t s, size_t i) -> double {
            return i < strips[s].size() ? strips[s][i] : 0;
        };
        for (const auto& k : keys) {
            if (k.slot < 0 || size_t(k.slot) * 3 + 2 >= result.size()) continue;
            const double pos = (k.rect.midX() - x0) / span * double(N);
            const size_t kk = size_t(std::max(std::floor(pos), 0.0));
            const double f = pos - double(std::min(kk, L));
            size_t from = std::min(kk, L), to = from;
            double t = 0;
            if (kk < L && f > 0.875) {
                from = kk;
                to = kk + 1;
                t = (f - 0.875) * 4;
            } else if (from > 0 && f < 0.125) {
                to = from - 1;
                t = (0.125 - f) * 4;
            }
            const double w = t * t * (3 - 2 * t);
            for (size_t c = 0; c < 3; ++c) {
                const size_t i = size_t(k.slot) * 3 + c;
                const double S = byte(from, i), O = byte(to, i);
                result[i] = uint8_t(std::clamp(std::round(S + (O - S) * w), 0.0, 255.0));
            }
        }
    }
    std::lock_guard g(s.thumbLock);
    if (s.thumbFrames.size() > 64) s.thumbFrames.clear();
    s.thumbFrames[ck] = result;
    return result;
}

void setWallClockForTesting(platform::Clock* clock) {
    st().wall.store(clock);
}

void restartForTesting() {
    Store& s = st();
    (void)flush();
    {
        std::lock_guard g(s.lk);
        s.saved.reset();
        s.mergedCache.reset();
        s.sizes.clear();
        s.blocked = false;
    }
    {
        std::lock_guard g(s.writeMu);
        s.problem.reset();
    }
    s.version.fetch_add(1);
    {
        std::lock_guard g(s.runLock);
        s.runs.clear();
        s.lastSeed = {};
    }
    {
        std::lock_guard g(s.zoneLock);
        s.zoneCache.reset();
    }
    std::lock_guard g(s.thumbLock);
    s.thumbFrames.clear();
}

void resetForTesting() {
    restartForTesting();
    std::error_code ec;
    std::filesystem::remove(file(), ec);
}

}  // namespace LightShowStore

}  // namespace ovik
