#include "platform/threads/thread_check.h"
#include "presets/preset_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/files/bounded_file.h"
#include "platform/files/data_dir.h"
#include "platform/files/start_read.h"
#include "platform/files/store_damage.h"
#include "platform/session/version.h"
#include "presets/preset_codec.h"
#include "presets/preset_sync.h"

namespace ovik {

PresetStore::PresetStore(std::filesystem::path file) : file_(std::move(file)) {
    writer_.file = file_;
    writer_.cap = maxBytes;
    writer_.fullText = fullText();
}

namespace {

PresetStore* readShared() {
    auto* st = new PresetStore(platform::dataDir() / "presets.json");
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

void PresetStore::noteDamage() {
    if (damage_) StoreFile::noteDamage(damageKey, damageWhat, *damage_);
}

void PresetStore::load() {
    items_.clear();
    ++generation_;
    // What is kept from here on is what the file holds.
    writeProblem_.reset();
    const DocumentsLoad loaded = loadDocuments(writer_, damage_, "组合", [this](const QJsonValue& v) {
        auto p = PresetCodec::preset(v);
        if (p) items_.push_back(std::move(*p));
        return p.has_value();
    });
    if (loaded.damageChanged) noteDamage();
}

void PresetStore::takeWriter(const StoreWriter& w) {
    if (writer_.takeBack(w) && damage_ && damage_->partial) {
        damage_->copy = writer_.copied;
        noteDamage();
    }
}

StoreFile::WriteResult PresetStore::write(const QByteArray& bytes) {
    StoreWriter w = writer_;
    const auto r = w.write(bytes.toStdString());
    takeWriter(w);
    // What the user made now stands where the damaged file was.
    if (r.ok() && damage_) StoreFile::damageSeen(damageKey);
    return r;
}

StoreFile::WriteResult PresetStore::save() {
    const StoreFile::WriteResult r = write(encode(items_));
    writeProblem_ = r.ok() ? std::nullopt : std::optional(r.error);
    return r;
}

StoreFile::WriteResult PresetStore::add(const OvikPreset& p) {
    return add(std::vector<OvikPreset>{p});
}

StoreFile::WriteResult PresetStore::add(const std::vector<OvikPreset>& ps) {
    platform::assertMainThread();
    std::vector<OvikPreset> next = ps;
    next.insert(next.end(), items_.begin(), items_.end());
    const QByteArray bytes = encode(next);
    // Refused whole, before anything changes: the list stays as it was.
    if (!writer_.fits(size_t(bytes.size()))) return {StoreFile::WriteOutcome::failed, fullText()};
    items_ = std::move(next);
    ++generation_;
    const StoreFile::WriteResult r = write(bytes);
    writeProblem_ = r.ok() ? std::nullopt : std::optional(r.error);
    return r;
}

void PresetStore::adoptImport(const std::vector<OvikPreset>& imported,
                              std::vector<OvikPreset> written, int startedAt,
                              const StoreWriter& writer, const StoreFile::WriteResult& write) {
    platform::assertMainThread();
    takeWriter(writer);
    if (generation_ == startedAt) {
        items_ = std::move(written);
        ++generation_;
        writeProblem_ = write.ok() ? std::nullopt : std::optional(write.error);
        return;
    }
    // Changed meanwhile (another page saved): what it did stays, the
    // imported presets go on top, and the whole list is written again.
    (void)add(imported);
}

StoreFile::WriteResult PresetStore::rename(int index, const std::string& name) {
    platform::assertMainThread();
    const StoreFile::WriteResult nothing{StoreFile::WriteOutcome::written, {}};
    if (index < 0 || index >= int(items_.size())) return nothing;
    const std::string clean = PresetCodec::cleanName(name);
    if (clean.empty() || clean == items_[size_t(index)].name) return nothing;
    auto taken = names();
    taken.erase(items_[size_t(index)].name);
    const std::string before = items_[size_t(index)].name;
    items_[size_t(index)].name = PresetCodec::uniqueName(clean, taken);
    ++generation_;
    const auto r = save();
    if (r.error == fullText()) items_[size_t(index)].name = before;
    return r;
}

StoreFile::WriteResult PresetStore::remove(int index) {
    platform::assertMainThread();
    if (index < 0 || index >= int(items_.size())) return {StoreFile::WriteOutcome::written, {}};
    items_.erase(items_.begin() + index);
    ++generation_;
    return save();
}

void PresetStore::syncCustom(const std::string& oldName, const CustomDef& def) {
    platform::assertMainThread();
    load();
    if (PresetSync::customRenamed(items_, oldName, def)) {
        ++generation_;
        (void)save();
    }
}

void PresetStore::relinkCustom(int index, const std::string& name) {
    platform::assertMainThread();
    if (index < 0 || index >= int(items_.size())) return;
    OvikPreset& p = items_[size_t(index)];
    if (p.base.kind != "custom" || p.base.effect == name) return;
    p.base.effect = name;
    if (p.custom) p.custom->name = name;
    ++generation_;
    (void)save();
}

}  // namespace ovik
