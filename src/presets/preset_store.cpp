#include "presets/preset_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <mutex>
#include <optional>

#include "log/lights_log.h"
#include "platform/files/bounded_file.h"
#include "platform/files/data_dir.h"
#include "platform/files/start_read.h"
#include "platform/files/store_damage.h"
#include "platform/session/version.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "platform/threads/thread_check.h"
#include "presets/preset_codec.h"
#include "presets/preset_sync.h"

namespace ovik {

// The writer's side: what waits to be written and how the last write went,
// shared with the queue's work (which may outlive the store).
struct PresetStore::Writes {
    std::mutex mu;  // guards pending, scheduled, problem, writes; never held across I/O
    std::shared_ptr<const std::vector<OvikPreset>> pending;
    bool scheduled = false;
    std::optional<std::string> problem;  // why the last write failed
    int writes = 0;
    std::mutex io;  // guards writer: one write or load of the file at a time, held across it
    StoreWriter writer;
    PresetStore* owner = nullptr;  // main thread only; none once the store went
};

namespace {

StoreFile::WriteResult writeList(PresetStore::Writes& w, const std::vector<OvikPreset>& list,
                                 std::optional<std::filesystem::path>& copied);

// Writes what is pending until nothing is; on the store's queue, or in place
// by flush().
void drainWrites(const std::shared_ptr<PresetStore::Writes>& w,
                 const std::function<void(const StoreFile::WriteResult&,
                                          const std::optional<std::filesystem::path>&)>& told) {
    for (;;) {
        std::shared_ptr<const std::vector<OvikPreset>> list;
        {
            std::lock_guard g(w->mu);
            if (!w->pending) {
                w->scheduled = false;
                return;
            }
            list = std::move(w->pending);
            w->pending.reset();
        }
        std::optional<std::filesystem::path> copied;
        const StoreFile::WriteResult r = writeList(*w, *list, copied);
        told(r, copied);
    }
}

// Writes one list now (an import's); on the store's queue.
StoreFile::WriteResult writeList(PresetStore::Writes& w, const std::vector<OvikPreset>& list,
                                 std::optional<std::filesystem::path>& copied) {
    StoreFile::WriteResult r;
    {
        std::lock_guard io(w.io);
        r = w.writer.write(PresetStore::encode(list).toStdString());
        copied = w.writer.copied;
    }
    if (!r.ok()) LightsLog::write("[组合] " + w.writer.file.string() + " 没能写进去：" + r.error);
    std::lock_guard g(w.mu);
    w.problem = r.ok() ? std::nullopt : std::optional(r.error);
    if (r.ok()) ++w.writes;
    return r;
}

}  // namespace

PresetStore::PresetStore(std::filesystem::path file, platform::SerialQueue* queue)
    : file_(std::move(file)), w_(std::make_shared<Writes>()) {
    w_->writer.file = file_;
    w_->writer.cap = maxBytes;
    w_->writer.fullText = fullText();
    w_->owner = this;
    if (queue == nullptr) {
        ownQueue_ = std::make_unique<platform::SerialQueue>("ovik.presets.own");
        queue = ownQueue_.get();
    }
    queue_ = queue;
}

PresetStore::~PresetStore() {
    w_->owner = nullptr;
    // Every change made reaches the file before the store's own queue goes.
    ownQueue_.reset();
}

namespace {

PresetStore* readShared() {
    auto* st = new PresetStore(platform::dataDir() / "presets.json",
                               &platform::sharedQueue("ovik.presets"));
    st->load();
    return st;
}

// The start's read of the one store, once loadShared() asked for it.
platform::StartRead<PresetStore> startRead{readShared};

}  // namespace

void PresetStore::loadShared() {
    startRead.begin("ovik.presets");
}

PresetStore& PresetStore::shared() {
    static PresetStore* s = startRead.take();
    return *s;
}

std::string PresetStore::appVersion() {
    return ovik::version();
}

std::set<std::string> PresetStore::names() const {
    std::set<std::string> n;
    for (const auto& p : items_) n.insert(p.name);
    return n;
}

std::string PresetStore::fullText() {
    return "灯效组合已经存满了（文件最多 " + std::to_string(maxBytes >> 20) + " MB）";
}

QByteArray PresetStore::encode(const std::vector<OvikPreset>& items) {
    return PresetCodec::encode(items, appVersion(), false);
}

namespace {

// The file's bytes around its presets: an empty document, and the separator
// between two preset objects. Every preset object stands at the same depth
// of the document, so what one adds is its own text measured alone and one
// separator, the same between any two.
struct DocFrame {
    size_t empty = 0, sep = 0;
    DocFrame() {
        empty = size_t(PresetStore::encode({}).size());
        OvikPreset q;
        q.base.effect = "x";
        const size_t one = size_t(PresetStore::encode({q}).size());
        sep = size_t(PresetStore::encode({q, q}).size()) - one - (one - empty);
    }
};

const DocFrame& frame() {
    static const DocFrame f;
    return f;
}

}  // namespace

size_t PresetStore::entryBytes(const OvikPreset& p) {
    return size_t(encode({p}).size()) - frame().empty + frame().sep;
}

size_t PresetStore::bytesFor(size_t count, size_t entrySum) {
    // The sum counts one separator per preset; the last one has none.
    return count == 0 ? frame().empty : frame().empty + entrySum - frame().sep;
}

size_t PresetStore::fileBytes() const {
    return bytesFor(items_.size(), sizeSum_);
}

std::optional<StoreFile::WriteResult> PresetStore::refusal(size_t count, size_t entrySum) const {
    // The reader refuses what passes the cap: such a file is never asked for.
    if (bytesFor(count, entrySum) > maxBytes) {
        return StoreFile::WriteResult{StoreFile::WriteOutcome::failed, fullText()};
    }
    return std::nullopt;
}

void PresetStore::noteDamage() {
    if (damage_) StoreFile::noteDamage(damageKey, damageWhat, *damage_);
}

void PresetStore::load() {
    // What was asked to be written is in the file first.
    (void)flush();
    items_.clear();
    sizes_.clear();
    sizeSum_ = 0;
    ++generation_;
    {
        // What is kept from here on is what the file holds.
        std::lock_guard g(w_->mu);
        w_->problem.reset();
    }
    DocumentsLoad loaded;
    {
        std::lock_guard io(w_->io);
        loaded = loadDocuments(w_->writer, damage_, "组合", [this](const QJsonValue& v) {
            auto p = PresetCodec::preset(v);
            if (p) items_.push_back(std::move(*p));
            return p.has_value();
        });
        blocked_ = w_->writer.blocked;
    }
    sizes_.reserve(items_.size());
    for (const auto& p : items_) {
        sizes_.push_back(entryBytes(p));
        sizeSum_ += sizes_.back();
    }
    if (loaded.damageChanged) noteDamage();
}

void PresetStore::schedule() {
    auto list = std::make_shared<const std::vector<OvikPreset>>(items_);
    bool post = false;
    {
        std::lock_guard g(w_->mu);
        w_->pending = std::move(list);
        post = !w_->scheduled;
        w_->scheduled = true;
    }
    if (!post) return;
    std::weak_ptr<Writes> weak = w_;
    auto told = [weak](const StoreFile::WriteResult& r,
                       const std::optional<std::filesystem::path>& copied) {
        platform::dispatchMain([weak, r, copied] {
            const auto w = weak.lock();
            if (w && w->owner) w->owner->written(r, copied);
        });
    };
    if (queue_->state() != platform::SerialQueue::State::Running) {
        // The quit took the queue: what is left is written here.
        drainWrites(w_, told);
        return;
    }
    queue_->async([w = w_, told] { drainWrites(w, told); });
}

void PresetStore::written(const StoreFile::WriteResult& r,
                          const std::optional<std::filesystem::path>& copied) {
    platform::assertMainThread();
    if (copied && damage_ && damage_->partial && damage_->copy != copied) {
        damage_->copy = copied;
        noteDamage();
    }
    // What the user made now stands where the damaged file was.
    if (r.ok() && damage_) StoreFile::damageSeen(damageKey);
    const auto watchers = watchers_;
    for (const auto& [id, fn] : watchers) {
        if (watchers_.contains(id)) fn(r);
    }
}

std::optional<std::string> PresetStore::writeProblem() const {
    std::lock_guard g(w_->mu);
    return w_->problem;
}

int PresetStore::writes() const {
    std::lock_guard g(w_->mu);
    return w_->writes;
}

int PresetStore::watchWrites(std::function<void(const StoreFile::WriteResult&)> fn) {
    platform::assertMainThread();
    const int id = ++nextWatch_;
    watchers_.emplace(id, std::move(fn));
    return id;
}

void PresetStore::unwatchWrites(int id) {
    watchers_.erase(id);
}

std::optional<std::string> PresetStore::flush() {
    std::weak_ptr<Writes> weak = w_;
    const auto told = [weak](const StoreFile::WriteResult& r,
                             const std::optional<std::filesystem::path>& copied) {
        platform::dispatchMain([weak, r, copied] {
            const auto w = weak.lock();
            if (w && w->owner) w->owner->written(r, copied);
        });
    };
    // Work queued before this call runs first; a queue that takes no more
    // work leaves what is pending to be written here.
    if (!queue_->isCurrent()) (void)queue_->sync([] {});
    drainWrites(w_, told);
    return writeProblem();
}

StoreFile::WriteResult PresetStore::save() {
    if (blocked_) {
        const StoreFile::WriteResult r{StoreFile::WriteOutcome::failed,
                                       "读不出来的旧文件没能挪开，为了不覆盖它，什么都不往里写"};
        std::lock_guard g(w_->mu);
        w_->problem = r.error;
        return r;
    }
    schedule();
    return {StoreFile::WriteOutcome::written, {}};
}

StoreFile::WriteResult PresetStore::add(const OvikPreset& p) {
    return add(std::vector<OvikPreset>{p});
}

StoreFile::WriteResult PresetStore::add(const std::vector<OvikPreset>& ps) {
    std::vector<size_t> sizes;
    sizes.reserve(ps.size());
    for (const auto& p : ps) sizes.push_back(entryBytes(p));
    return add(ps, std::move(sizes));
}

StoreFile::WriteResult PresetStore::add(const std::vector<OvikPreset>& ps,
                                        std::vector<size_t> sizes) {
    platform::assertMainThread();
    if (sizes.size() != ps.size()) return add(ps);
    size_t sum = sizeSum_;
    for (const size_t s : sizes) sum += s;
    // Refused whole, before anything changes: the list stays as it was.
    if (auto no = refusal(items_.size() + ps.size(), sum)) return *no;
    items_.insert(items_.begin(), ps.begin(), ps.end());
    sizes_.insert(sizes_.begin(), sizes.begin(), sizes.end());
    sizeSum_ = sum;
    ++generation_;
    return save();
}

void PresetStore::addWhenWritten(std::vector<OvikPreset> ps, std::vector<size_t> bytes,
                                 std::function<void(const StoreFile::WriteResult&)> done) {
    platform::assertMainThread();
    if (bytes.size() != ps.size()) {
        bytes.clear();
        for (const auto& p : ps) bytes.push_back(entryBytes(p));
    }
    size_t sum = sizeSum_;
    for (const size_t s : bytes) sum += s;
    if (auto no = refusal(items_.size() + ps.size(), sum)) return done(*no);
    if (blocked_) return done(save());
    std::vector<OvikPreset> list = ps;
    list.insert(list.end(), items_.begin(), items_.end());
    std::weak_ptr<Writes> weak = w_;
    const int startedAt = generation_;
    auto job = [weak, ps = std::move(ps), bytes = std::move(bytes), list = std::move(list),
                startedAt, done = std::move(done)]() mutable {
        const auto w = weak.lock();
        if (!w) return;
        std::optional<std::filesystem::path> copied;
        const StoreFile::WriteResult r = writeList(*w, list, copied);
        platform::dispatchMain([weak, ps = std::move(ps), bytes = std::move(bytes),
                                list = std::move(list), startedAt, done = std::move(done), r,
                                copied]() mutable {
            const auto w = weak.lock();
            if (w && w->owner) {
                w->owner->importWritten(std::move(ps), std::move(bytes), std::move(list), startedAt,
                                        r, copied, done);
            }
        });
    };
    if (queue_->state() != platform::SerialQueue::State::Running) return job();
    queue_->async(std::move(job));
}

void PresetStore::importWritten(std::vector<OvikPreset> ps, std::vector<size_t> bytes,
                                std::vector<OvikPreset> list, int startedAt,
                                const StoreFile::WriteResult& r,
                                const std::optional<std::filesystem::path>& copied,
                                const std::function<void(const StoreFile::WriteResult&)>& done) {
    written(r, copied);
    if (!r.ok()) {
        // Not in the file, so not kept: the import says none came in.
        if (done) done(r);
        return;
    }
    if (generation_ == startedAt) {
        items_ = std::move(list);
        sizes_.insert(sizes_.begin(), bytes.begin(), bytes.end());
        for (const size_t s : bytes) sizeSum_ += s;
        ++generation_;
        if (done) done(r);
        return;
    }
    // Changed meanwhile (another page saved): what it did stays, the
    // imported presets go on top, and the whole list is written again.
    const StoreFile::WriteResult again = add(ps, std::move(bytes));
    if (done) done(again);
}

StoreFile::WriteResult PresetStore::rename(int index, const std::string& name) {
    platform::assertMainThread();
    const StoreFile::WriteResult nothing{StoreFile::WriteOutcome::written, {}};
    if (index < 0 || index >= int(items_.size())) return nothing;
    const size_t i = size_t(index);
    const std::string clean = PresetCodec::cleanName(name);
    if (clean.empty() || clean == items_[i].name) return nothing;
    auto taken = names();
    taken.erase(items_[i].name);
    OvikPreset renamed = items_[i];
    renamed.name = PresetCodec::uniqueName(clean, taken);
    const size_t size = entryBytes(renamed);
    // A longer name in a full store: refused, the name stays.
    if (auto no = refusal(items_.size(), sizeSum_ - sizes_[i] + size)) return *no;
    sizeSum_ = sizeSum_ - sizes_[i] + size;
    sizes_[i] = size;
    items_[i] = std::move(renamed);
    ++generation_;
    return save();
}

StoreFile::WriteResult PresetStore::remove(int index) {
    platform::assertMainThread();
    if (index < 0 || index >= int(items_.size())) return {StoreFile::WriteOutcome::written, {}};
    sizeSum_ -= sizes_[size_t(index)];
    sizes_.erase(sizes_.begin() + index);
    items_.erase(items_.begin() + index);
    ++generation_;
    return save();
}

void PresetStore::syncCustom(const std::string& oldName, const CustomDef& def) {
    platform::assertMainThread();
    // The list in memory is the file's and every change since: nothing to
    // read again.
    std::vector<OvikPreset> next = items_;
    if (!PresetSync::customRenamed(next, oldName, def)) return;
    std::vector<size_t> sizes;
    size_t sum = 0;
    for (const auto& p : next) {
        sizes.push_back(entryBytes(p));
        sum += sizes.back();
    }
    if (refusal(next.size(), sum)) {
        LightsLog::write("[组合] 分区灯效「" + oldName + "」改名后组合跟着改会超出 " +
                         std::to_string(maxBytes >> 20) + " MB，组合没有跟着改");
        return;
    }
    items_ = std::move(next);
    sizes_ = std::move(sizes);
    sizeSum_ = sum;
    ++generation_;
    (void)save();
}

void PresetStore::relinkCustom(int index, const std::string& name) {
    platform::assertMainThread();
    if (index < 0 || index >= int(items_.size())) return;
    const size_t i = size_t(index);
    OvikPreset p = items_[i];
    if (p.base.kind != "custom" || p.base.effect == name) return;
    p.base.effect = name;
    if (p.custom) p.custom->name = name;
    const size_t size = entryBytes(p);
    if (refusal(items_.size(), sizeSum_ - sizes_[i] + size)) return;
    sizeSum_ = sizeSum_ - sizes_[i] + size;
    sizes_[i] = size;
    items_[i] = std::move(p);
    ++generation_;
    (void)save();
}

}  // namespace ovik
