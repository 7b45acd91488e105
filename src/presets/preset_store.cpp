/*
 * Holds the list of presets on the main thread and brings its changes to one JSON file through a
 * serial queue. Most changes alter the list first and then hand the whole of it to the writer;
 * addWhenWritten() writes first and takes the new list over only once the file has it. Outcomes
 * return to the main thread in written(), which tells watchers and waiting callers. items_, sizes_
 * and sizeSum_ must change together, and generation_ must move with them, because a pending import
 * uses it to see whether the list is still the one it started from.
 */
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

// The writer's side, and the store it tells on the main thread while the
// store is there.
struct PresetStore::Writes : ListWrites<OvikPreset> {
    using ListWrites::ListWrites;
    PresetStore* owner = nullptr;  // main thread only; none once the store went

    // Hands each outcome to the store on the main thread.
    static Told toldOnMain(const std::shared_ptr<Writes>& w) {
        // The closures hold only a weak pointer, so a late outcome does not keep the writer's side
        // alive. The owner is checked as well, since a queued job can hold Writes a little longer
        // than the store lives.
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

PresetStore::PresetStore(std::filesystem::path file, platform::SerialQueue* queue)
    : file_(std::move(file)), w_(std::make_shared<Writes>(&PresetStore::encode, "组合")) {
    w_->writer.file = file_;
    w_->writer.cap = maxBytes;
    w_->writer.fullText = fullText();
    w_->damageKey = damageKey;
    w_->damageWhat = damageWhat;
    w_->owner = this;
    if (queue == nullptr) {
        ownQueue_ = std::make_unique<platform::SerialQueue>("ovik.presets.own");
        queue = ownQueue_.get();
    }
    // Kept as a plain pointer: a queue passed in must outlive the store.
    queue_ = queue;
}

PresetStore::~PresetStore() {
    // Cleared before the queue is drained, so outcomes still on their way to the main thread find
    // no store to call.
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
    // The static takes the result of the start's read once; later calls return the same store,
    // which nothing here deletes.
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

const StoreFile::ListFrame& frame() {
    // Measured once, with the same encoder that writes the file, so the sizes follow the real
    // layout. The header includes appVersion(), so they hold as long as that text stays the same.
    static const StoreFile::ListFrame f = [] {
        OvikPreset q;
        q.base.effect = "x";
        return StoreFile::ListFrame::measure(PresetStore::encode, q);
    }();
    return f;
}

}  // namespace

// Serialises a whole document with just this preset and lets the frame work out the entry's share.
// That is costly for a long list, which is why sizes_ keeps the results and totals are plain sums.
size_t PresetStore::entryBytes(const OvikPreset& p) {
    return frame().entry(size_t(encode({p}).size()));
}

size_t PresetStore::bytesFor(size_t count, size_t entrySum) {
    return frame().file(count, entrySum);
}

size_t PresetStore::fileBytes() const {
    return bytesFor(items_.size(), sizeSum_);
}

// Takes the count and sum as they would be after the change, so callers can ask before touching
// anything. A file of exactly maxBytes still fits.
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
    // Moves even if the file holds the same presets, so an import under way does not install a
    // list built on the old items.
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
            // The return value tells loadDocuments whether the entry was usable; usable ones go
            // straight into items_ in file order.
            auto p = PresetCodec::preset(v);
            if (p) items_.push_back(std::move(*p));
            return p.has_value();
        });
        // Copied while the io lock is held, so save() can test the flag later without taking it.
        blocked_ = w_->writer.blocked;
    }
    sizes_.reserve(items_.size());
    for (const auto& p : items_) {
        // Measured from the preset as read, not from its text in the file: reading may clamp
        // numbers or drop values, and the next write has the repaired form.
        sizes_.push_back(entryBytes(p));
        sizeSum_ += sizes_.back();
    }
    if (loaded.damageChanged) noteDamage();
}

// Each write carries the whole list, not the single change. That is why a later write can stand in
// for an earlier one that failed.
void PresetStore::schedule() {
    (void)Writes::hand(w_, items_, *queue_, Writes::toldOnMain(w_));
}

void PresetStore::written(const StoreFile::WriteResult& r,
                          const std::optional<std::filesystem::path>& copied, uint64_t seq) {
    platform::assertMainThread();
    // The writer named the copy in the note already.
    if (copied && damage_ && damage_->partial) damage_->copy = copied;
    // What the user made now stands where the damaged file was.
    if (r.ok() && damage_) StoreFile::damageSeen(damageKey);
    // Walks over a copy because a watcher may add or remove watchers while it runs. The check
    // against the live map keeps one removed during this round from being called.
    const auto watchers = watchers_;
    for (const auto& [id, fn] : watchers) {
        if (watchers_.contains(id)) fn(r);
    }
    // A failed write still has a later one coming that holds the same
    // changes: they wait for it.
    if (seq == 0 || (!r.ok() && w_->newest() != seq)) return;
    // Remembers the newest outcome for whenWritten(). The number only rises, so a late outcome for
    // 5 does not replace that of 7.
    if (seq > toldSeq_) {
        toldSeq_ = seq;
        told_ = r;
    }
    // The callbacks due are moved out before any runs, because one may call whenWritten() and
    // change waiting_ under the iterator. With 4, 6 and 7 waiting, outcome 6 settles the first
    // two.
    std::vector<Waiting> due;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (it->seq <= seq) {
            due.push_back(std::move(*it));
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& d : due) d.done(r);
}

// Waits for the newest write asked for so far, not for later ones. When its outcome is already
// known, `done` runs before this returns.
void PresetStore::whenWritten(Written done) {
    platform::assertMainThread();
    if (!done) return;
    const uint64_t seq = w_->newest();
    if (seq <= toldSeq_) return done(told_);
    waiting_.push_back({seq, std::move(done)});
}

std::optional<std::string> PresetStore::writeProblem() const {
    return w_->lastProblem();
}

int PresetStore::writes() const {
    return w_->writeCount();
}

int PresetStore::watchWrites(std::function<void(const StoreFile::WriteResult&)> fn) {
    platform::assertMainThread();
    // Ids count up and are not handed out again, so an old id cannot remove a newer watcher.
    const int id = ++nextWatch_;
    watchers_.emplace(id, std::move(fn));
    return id;
}

void PresetStore::unwatchWrites(int id) {
    watchers_.erase(id);
}

std::optional<std::string> PresetStore::flush() {
    return Writes::flush(w_, *queue_, Writes::toldOnMain(w_));
}

// A result of "written" here means only that the list was handed over; the real outcome arrives in
// written(). When blocked, nothing is queued and the failure is returned at once.
StoreFile::WriteResult PresetStore::save() {
    if (blocked_) {
        const StoreFile::WriteResult r{StoreFile::WriteOutcome::failed,
                                       "读不出来的旧文件没能挪开，为了不覆盖它，什么都不往里写"};
        w_->refused(r.error);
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
    // One size per preset is required, or sizes_ would shift against items_. The overload called
    // here measures them anew and comes back with matching counts.
    if (sizes.size() != ps.size()) return add(ps);
    size_t sum = sizeSum_;
    for (const size_t s : sizes) sum += s;
    // Refused whole, before anything changes: the list stays as it was.
    if (auto no = refusal(items_.size() + ps.size(), sum)) return *no;
    // New presets go on top in their given order: X, Y added to A, B gives X, Y, A, B. The sizes
    // must go to the same places.
    items_.insert(items_.begin(), ps.begin(), ps.end());
    sizes_.insert(sizes_.begin(), sizes.begin(), sizes.end());
    sizeSum_ = sum;
    ++generation_;
    return save();
}

// The combined list is built here, written on the queue and adopted in importWritten(), so a
// failed write leaves the list in memory untouched. If the store goes meanwhile, `done` is not
// called.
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
    // While blocked, save() schedules nothing and only supplies the failure to report.
    if (blocked_) return done(save());
    std::vector<OvikPreset> list = ps;
    list.insert(list.end(), items_.begin(), items_.end());
    std::weak_ptr<Writes> weak = w_;
    // Both marks are taken along with the copy of the list. generation_ shows on return whether
    // the list changed; the write number goes to writeUnlessBehind(), whose empty result makes
    // importWritten() start over.
    const int startedAt = generation_;
    const uint64_t askedAt = w_->newest();
    auto job = [weak, ps = std::move(ps), bytes = std::move(bytes), list = std::move(list),
                startedAt, askedAt, done = std::move(done)]() mutable {
        const auto w = weak.lock();
        if (!w) return;
        std::optional<std::filesystem::path> copied;
        uint64_t holds = 0;
        const auto r = w->writeUnlessBehind(list, askedAt, copied, holds);
        platform::dispatchMain([weak, ps = std::move(ps), bytes = std::move(bytes),
                                list = std::move(list), startedAt, done = std::move(done), r,
                                copied, holds]() mutable {
            const auto w = weak.lock();
            if (w && w->owner) {
                w->owner->importWritten(std::move(ps), std::move(bytes), std::move(list), startedAt,
                                        r, copied, holds, std::move(done));
            }
        });
    };
    // Without a running queue the write happens on this thread, but its outcome still comes back
    // through the main queue.
    if (queue_->state() != platform::SerialQueue::State::Running) return job();
    queue_->async(std::move(job));
}

// A failed write is reported and ends the import; a good one with the list unchanged is adopted.
// Otherwise the import starts again on the current list, with the size check repeated, as that
// list may have grown.
void PresetStore::importWritten(std::vector<OvikPreset> ps, std::vector<size_t> bytes,
                                std::vector<OvikPreset> list, int startedAt,
                                const std::optional<StoreFile::WriteResult>& r,
                                const std::optional<std::filesystem::path>& copied,
                                uint64_t holds,
                                std::function<void(const StoreFile::WriteResult&)> done) {
    // The changes of the list this write held in its place hear of it.
    if (r) written(*r, copied, holds);
    if (r && !r->ok()) {
        // Not in the file, so not kept: the import says none came in.
        if (done) done(*r);
        return;
    }
    // If the import began at generation 12 and a rename made it 13, the written list lacks that
    // rename and must not replace items_.
    if (r && generation_ == startedAt) {
        items_ = std::move(list);
        // sizes_ still matches the old items, as the generation is the same, so putting the new
        // sizes in front matches the list just taken over.
        sizes_.insert(sizes_.begin(), bytes.begin(), bytes.end());
        for (const size_t s : bytes) sizeSum_ += s;
        ++generation_;
        if (done) done(*r);
        return;
    }
    // Changed meanwhile (another page saved): what it did stays, the
    // imported presets go on top, and the import is told once the file
    // holds that list.
    addWhenWritten(std::move(ps), std::move(bytes), std::move(done));
}

StoreFile::WriteResult PresetStore::rename(int index, const std::string& name) {
    platform::assertMainThread();
    const StoreFile::WriteResult nothing{StoreFile::WriteOutcome::written, {}};
    if (index < 0 || index >= int(items_.size())) return nothing;
    const size_t i = size_t(index);
    const std::string clean = PresetCodec::cleanName(name);
    if (clean.empty() || clean == items_[i].name) return nothing;
    auto taken = names();
    // Its own name counts as free: renaming "Sea (2)" to "Sea" while another "Sea" exists gives
    // "Sea (2)" again, not "Sea (3)".
    taken.erase(items_[i].name);
    OvikPreset renamed = items_[i];
    renamed.name = PresetCodec::uniqueName(clean, taken);
    // The new total is the old one less the old entry plus the new: 1000 - 200 + 230 = 1030. Only
    // this preset has to be measured.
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
    // The size is subtracted before its entry is erased. No cap check is needed, since the file
    // only shrinks.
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
    // Works on a copy, so a refusal further down leaves the list as it was. When no preset is
    // affected, nothing is written.
    if (!PresetSync::customRenamed(next, oldName, def)) return;
    std::vector<size_t> sizes;
    size_t sum = 0;
    // The rename may have touched several presets, so all are measured again instead of adjusting
    // single sizes.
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

// Points one preset at another definition name without touching the zones. The name is stored as
// given, while the next read passes it through cleanName(), so it must already be clean for the
// link to last.
void PresetStore::relinkCustom(int index, const std::string& name) {
    platform::assertMainThread();
    if (index < 0 || index >= int(items_.size())) return;
    const size_t i = size_t(index);
    OvikPreset p = items_[i];
    if (p.base.kind != "custom" || p.base.effect == name) return;
    p.base.effect = name;
    // Changed along with the base's effect, to keep the two names equal as preset() leaves them.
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
