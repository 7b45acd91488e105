#include "player/mono_filter.h"

#include <QCoreApplication>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "log/lights_log.h"
#include "boards/white_level.h"
#include "effects/render_context.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/settings.h"
#include "platform/threads/thread_check.h"
#include "platform/threads/thread_util.h"
#include "platform/session/version.h"

namespace ovik {

namespace {

constexpr int kEffectFrames = 40;
constexpr double kEffectT0 = 1'000'000;
constexpr double kEffectStep = 0.1;
constexpr size_t kClipFramesWanted = 60;

double stddev(const std::vector<double>& v) {
    if (v.empty()) return 0;
    double mean = 0;
    for (double x : v) mean += x;
    mean /= static_cast<double>(v.size());
    double sq = 0;
    for (double x : v) sq += (x - mean) * (x - mean);
    return std::sqrt(sq / static_cast<double>(v.size()));
}

bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            return true;
        default:
            return false;
    }
}

// The cached scores under `key`; empty when missing or not a map from names to
// numbers (a wrong shape is dropped as a whole).
std::map<std::string, double> loadCache(const std::string& key) {
    const QVariant v = platform::settings().value(key);
    if (v.typeId() != QMetaType::QVariantMap) return {};
    std::map<std::string, double> out;
    const QVariantMap m = v.toMap();
    for (auto it = m.cbegin(); it != m.cend(); ++it) {
        if (!isNumber(it.value())) return {};
        out[it.key().toStdString()] = it.value().toDouble();
    }
    return out;
}

void storeCache(const std::string& key, const std::map<std::string, double>& scores) {
    QVariantMap m;
    for (const auto& [k, s] : scores) m.insert(QString::fromStdString(k), s);
    platform::settings().setValue(key, m);
}

std::string clipPath(const std::string& url) {
    const QString u = QString::fromStdString(url);
    if (u.startsWith(QStringLiteral("file:"))) return QUrl(u).toLocalFile().toStdString();
    return url;
}

}  // namespace

const std::set<std::string>& MonoFilter::keep() {
    static const std::set<std::string> names{"纯白"};
    return names;
}

MonoFilter& MonoFilter::shared() {
    static MonoFilter filter;
    return filter;
}

void MonoFilter::setHooks(Hooks hooks) {
    std::lock_guard lock(lock_);
    hooks_ = std::move(hooks);
}

MonoFilter::Hooks MonoFilter::hooksCopy() const {
    std::lock_guard lock(lock_);
    return hooks_;
}

int MonoFilter::level(uint8_t r, uint8_t g, uint8_t b) {
    return whiteLevel(r, g, b);
}

double MonoFilter::score(const std::vector<Frame>& frames, const KeySlots& keys) {
    if (frames.empty() || keys.empty()) return 0;
    // levels[f][k]: white level of key k in frame f.
    std::vector<std::vector<double>> levels(frames.size(), std::vector<double>(keys.size(), 0));
    for (size_t f = 0; f < frames.size(); ++f) {
        const Frame& fr = frames[f];
        for (size_t k = 0; k < keys.size(); ++k) {
            const int64_t s = keys[k].slot;
            if (s < 0 || s >= static_cast<int64_t>(fr.size() / 3)) continue;
            const auto p = static_cast<size_t>(s) * 3;
            levels[f][k] = level(fr[p], fr[p + 1], fr[p + 2]);
        }
    }
    double spatial = 0;
    for (const auto& row : levels) spatial += stddev(row);
    spatial /= static_cast<double>(frames.size());

    double temporal = 0;
    if (frames.size() > 1) {
        std::vector<double> column(frames.size());
        for (size_t k = 0; k < keys.size(); ++k) {
            for (size_t f = 0; f < frames.size(); ++f) column[f] = levels[f][k];
            temporal += stddev(column);
        }
        temporal /= static_cast<double>(keys.size());
    }
    return std::max(spatial, temporal);
}

std::vector<Frame> MonoFilter::render(const ReactiveEffect& effect, const KeySlots& keys) {
    std::vector<Frame> frames;
    frames.reserve(kEffectFrames);
    const Presses noPresses;
    const HeldSlots noHeld;
    const Transform plain;
    for (int i = 0; i < kEffectFrames; ++i) {
        const double t = kEffectT0 + kEffectStep * i;
        if (effect.renderT) {
            frames.push_back(effect.renderT(t, 1.0, keys, plain));
        } else if (effect.render) {
            frames.push_back(effect.render(t, noPresses, noHeld, 1.0, keys));
        } else {
            frames.emplace_back();
        }
    }
    return frames;
}

std::vector<Frame> MonoFilter::clipFrames(const Effect& clip, const KeySlots& keys) {
    std::vector<Frame> all = clip.sample(Transform{}, keys, false);
    const size_t n = all.size();
    const size_t step = n < kClipFramesWanted ? 1 : n / kClipFramesWanted;
    if (step == 1) return all;
    std::vector<Frame> picked;
    picked.reserve(n / step + 1);
    for (size_t i = 0; i < n; i += step) picked.push_back(std::move(all[i]));
    return picked;
}

std::string MonoFilter::gifKey(const Effect& clip) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(clipPath(clip.url), ec);
    return "gif:" + clip.name + ":" + std::to_string(ec ? 0 : size);
}

std::vector<ReactiveEffect> MonoFilter::candidates() const {
    const Hooks h = hooksCopy();
    std::vector<ReactiveEffect> out;
    if (!h.catalogue) return out;
    for (ReactiveEffect& e : h.catalogue()) {
        if (e.ambient && !e.music && !e.screen && keep().count(e.name) == 0) {
            out.push_back(std::move(e));
        }
    }
    return out;
}

std::string MonoFilter::cacheKey() const {
    const Hooks h = hooksCopy();
    const std::string version = h.version ? h.version() : ovik::version();
    const size_t count = h.catalogue ? h.catalogue().size() : 0;
    return "lights.monoScores." + version + "." + std::to_string(count);
}

bool MonoFilter::hasScore(const std::string& key) const {
    std::lock_guard lock(lock_);
    return scores_.count(key) != 0;
}

bool MonoFilter::hidden(const std::string& reactiveName) const {
    std::lock_guard lock(lock_);
    auto it = scores_.find(reactiveName);
    return it != scores_.end() && it->second < threshold;
}

bool MonoFilter::hidden(const Effect& gif) const {
    return hidden(gifKey(gif));
}

bool MonoFilter::busy() const {
    std::lock_guard lock(lock_);
    return job_ == Job::running;
}

namespace {

// The workers that score effects render them with the effects' own tables:
// when the application goes, they stop after the effect at hand and the
// application waits for them, so none renders while the process tears its
// tables down.
struct Workers {
    std::mutex mu;  // guards running
    std::condition_variable idle;
    int running = 0;
    std::atomic<bool> closing{false};
};

Workers& workers() {
    static Workers w;
    return w;
}

}  // namespace

void MonoFilter::stopWorkers() {
    Workers& w = workers();
    w.closing = true;
    std::unique_lock lock(w.mu);
    w.idle.wait(lock, [&w] { return w.running == 0; });
}

void MonoFilter::prepare(const std::string& prefix, const KeySlots& keys,
                         const std::vector<Clip>& gifs, std::function<void()> done) {
    platform::assertMainThread();
    const std::map<std::string, double> cached = loadCache(cacheKey());
    {
        std::lock_guard lock(lock_);
        // What this process has already scored wins over the cache.
        for (const auto& [k, s] : cached) scores_.emplace(k, s);
    }
    std::vector<ReactiveEffect> effects;
    for (ReactiveEffect& e : candidates()) {
        if (!hasScore(e.name)) effects.push_back(std::move(e));
    }
    std::vector<Clip> clips;
    for (const Clip& c : gifs) {
        if (c && !hasScore(gifKey(*c))) clips.push_back(c);
    }
    if (effects.empty() && clips.empty()) return;
    {
        std::lock_guard lock(lock_);
        if (job_ == Job::running) return;
        job_ = Job::running;
    }
    const Hooks hooks = hooksCopy();
    auto job = [this, prefix, keys, effects = std::move(effects), clips = std::move(clips),
                key = cacheKey(), hooks, done = std::move(done)]() mutable {
        runJob(prefix, keys, effects, clips, key, hooks, std::move(done));
    };
    if (hooks.background) {
        hooks.background(std::move(job));
    } else {
        // The scoring queue (at most one job runs at a time).
        Workers& w = workers();
        {
            std::lock_guard lock(w.mu);
            if (w.closing) {
                std::lock_guard own(lock_);
                job_ = Job::idle;
                return;
            }
            static std::once_flag watched;
            if (QCoreApplication::instance() != nullptr) {
                std::call_once(watched, [] { qAddPostRoutine(stopWorkers); });
            }
            ++w.running;
        }
        platform::sharedQueue("lights.mono").async([job = std::move(job), &w]() mutable {
            (void)platform::setCurrentThreadPriority(platform::ThreadPriority::batch);
            job();
            std::lock_guard lock(w.mu);
            --w.running;
            w.idle.notify_all();
        });
    }
}

void MonoFilter::runJob(const std::string& prefix, const KeySlots& keys,
                        const std::vector<ReactiveEffect>& effects, const std::vector<Clip>& clips,
                        const std::string& cacheKey, const Hooks& hooks,
                        std::function<void()> done) {
    // Effects read their options with this board's prefix while they render
    // here, as they would on its player thread.
    RenderContext::setOptPrefix(prefix);
    std::map<std::string, double> local;
    const std::atomic<bool>& closing = workers().closing;
    for (const ReactiveEffect& e : effects) {
        if (closing) break;
        local[e.name] = score(render(e, keys), keys);
    }
    for (const Clip& c : clips) {
        if (closing) break;
        local[gifKey(*c)] = score(clipFrames(*c, keys), keys);
    }
    RenderContext::setOptPrefix(std::nullopt);
    if (closing) {
        // Going away: what was scored is not stored, nothing more is said.
        std::lock_guard lock(lock_);
        job_ = Job::idle;
        return;
    }

    std::map<std::string, double> all;
    {
        std::lock_guard lock(lock_);
        for (const auto& [k, s] : local) scores_[k] = s;
        job_ = Job::idle;
        all = scores_;
    }
    storeCache(cacheKey, all);

    int hiddenCount = 0;
    QString list;
    for (const auto& [k, s] : local) {  // std::map: sorted by key
        if (s >= threshold) continue;
        if (hiddenCount++ > 0) list += QStringLiteral("、");
        list += QString::fromStdString(k) + QLatin1Char(' ') + QString::number(s, 'f', 1);
    }
    LightsLog::write("[mono] 算了 " + std::to_string(local.size()) + " 项,白光键盘上不列 " +
                     std::to_string(hiddenCount) + " 项:" + list.toStdString());

    if (!done) return;
    if (hooks.main) {
        hooks.main(std::move(done));
    } else {
        platform::dispatchMain(std::move(done));
    }
}

}  // namespace ovik
