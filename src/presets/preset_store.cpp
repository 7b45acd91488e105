#include "presets/preset_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/bounded_file.h"
#include "platform/data_dir.h"
#include "platform/version.h"
#include "presets/preset_codec.h"
#include "presets/preset_sync.h"

namespace ovik {

PresetStore::PresetStore(std::filesystem::path file) : file_(std::move(file)) {}

PresetStore& PresetStore::shared() {
    static PresetStore* s = [] {
        auto* st = new PresetStore(platform::dataDir() / "presets.json");
        st->load();
        return st;
    }();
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

void PresetStore::load() {
    items_.clear();
    blocked_ = false;
    // What is kept from here on is what the file holds.
    writeProblem_.reset();
    const auto read = platform::readBoundedFile(file_, platform::fileCap::preset);
    std::string why;
    if (!read) {
        if (read.problem == platform::FileProblem::missing) return;
        why = platform::describe(*read.problem);
    } else {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(read.bytes));
        if (!doc.isObject()) {
            why = "不是 JSON 对象";
        } else if (!doc.object().value("presets").isArray()) {
            why = "没有 presets 列表";
        } else {
            for (const QJsonValue& v : doc.object().value("presets").toArray()) {
                if (auto p = PresetCodec::preset(v)) items_.push_back(std::move(*p));
            }
            return;
        }
    }
    // Keep the user's file for them: the next save must not replace it.
    const auto copy = StoreFile::keepAside(file_, why);
    if (!copy) blocked_ = true;
    damage_ = StoreFile::Damage{file_, why, copy};
}

StoreFile::WriteResult PresetStore::save() {
    if (blocked_) return {StoreFile::WriteOutcome::failed, "damaged file still in place"};
    const QByteArray bytes = PresetCodec::encode(items_, appVersion(), false);
    StoreFile::WriteResult r{StoreFile::WriteOutcome::failed, "encoding failed"};
    if (!bytes.isEmpty()) r = StoreFile::writeAtomic(file_, bytes.toStdString());
    writeProblem_ = r.ok() ? std::nullopt : std::optional(r.error);
    return r;
}

StoreFile::WriteResult PresetStore::add(const OvikPreset& p) {
    items_.insert(items_.begin(), p);
    return save();
}

void PresetStore::add(const std::vector<OvikPreset>& ps) {
    items_.insert(items_.begin(), ps.begin(), ps.end());
    (void)save();
}

StoreFile::WriteResult PresetStore::rename(int index, const std::string& name) {
    const StoreFile::WriteResult nothing{StoreFile::WriteOutcome::written, {}};
    if (index < 0 || index >= int(items_.size())) return nothing;
    const std::string clean = PresetCodec::cleanName(name);
    if (clean.empty() || clean == items_[size_t(index)].name) return nothing;
    auto taken = names();
    taken.erase(items_[size_t(index)].name);
    items_[size_t(index)].name = PresetCodec::uniqueName(clean, taken);
    return save();
}

StoreFile::WriteResult PresetStore::remove(int index) {
    if (index < 0 || index >= int(items_.size())) return {StoreFile::WriteOutcome::written, {}};
    items_.erase(items_.begin() + index);
    return save();
}

void PresetStore::syncCustom(const std::string& oldName, const CustomDef& def) {
    load();
    if (PresetSync::customRenamed(items_, oldName, def)) (void)save();
}

void PresetStore::relinkCustom(int index, const std::string& name) {
    if (index < 0 || index >= int(items_.size())) return;
    OvikPreset& p = items_[size_t(index)];
    if (p.base.kind != "custom" || p.base.effect == name) return;
    p.base.effect = name;
    if (p.custom) p.custom->name = name;
    (void)save();
}

}  // namespace ovik
