/*
 * Turns presets into one file and reads such files back into the two stores. Export asks for a
 * path, encodes the presets, embeds the shows for their custom definitions and writes the result
 * atomically. Import decodes file by file, installs shows and custom effects as it goes, and holds
 * the presets back until the loop ends. Problems with single files collect as notes, which end up
 * in the one message returned.
 */
#include "customfx/preset_transfer.h"

#include "customfx/custom_fx_store.h"
#include "customfx/zone_shows.h"
#include "platform/bounded_file.h"
#include "presets/preset_store.h"
#include "platform/store_file.h"

namespace ovik::PresetTransfer {

std::string proposedName(const std::string& base) {
    std::string n = base;
    // Works byte by byte, which is sound for UTF-8 because no multi-byte character contains the
    // "/" byte: "A/B" becomes "A-B" before the extension is added.
    for (char& c : n) {
        if (c == '/') c = '-';
    }
    return n + "." + PresetCodec::ext;
}

std::optional<Message> exportPresets(const std::vector<OvikPreset>& presets,
                                     const std::string& file, const ChoosePath& choose) {
    // An empty chooser counts as a cancel.
    const auto path = choose ? choose(proposedName(file)) : std::nullopt;
    if (!path) return std::nullopt;
    QByteArray bytes = PresetCodec::encode(presets, PresetStore::appVersion(), false);
    std::vector<CustomDef> defs;
    for (const auto& p : presets) {
        if (p.custom) defs.push_back(*p.custom);
    }
    bytes = ZoneShows::embed(bytes, defs);
    const auto w = StoreFile::writeAtomic(*path, bytes.toStdString());
    if (!w.ok()) return Message{"导出失败：" + w.error, true};
    return Message{"已导出 " + std::to_string(presets.size()) + " 个组合到「" +
                       path->filename().string() + "」",
                   false};
}

std::optional<Message> exportAll(const PresetStore& store, const ChoosePath& choose) {
    if (store.items().empty()) return Message{"还没有可导出的组合", true};
    return exportPresets(store.items(), "Ovik 灯效组合", choose);
}

std::optional<Message> importFiles(const std::optional<std::vector<std::filesystem::path>>& files,
                                   PresetStore& presets, CustomFxStore& custom, const Host& host) {
    // An empty list is not a cancel: it skips the loop and returns a warning that 0 presets came
    // in.
    if (!files) return std::nullopt;
    std::vector<OvikPreset> imported;
    std::vector<std::string> notes;
    int customCount = 0, showCount = 0;
    for (const auto& f : *files) {
        const std::string name = f.filename().string();
        const auto read = platform::readBoundedFile(f, platform::fileCap::preset);
        if (!read) {
            notes.push_back("「" + name + "」读不出来");
            continue;
        }
        const QByteArray data = QByteArray::fromStdString(read.bytes);
        // The store gets the new presets only after the loop, so names from earlier files are
        // added here; otherwise two files could bring in the same name unnoticed.
        auto taken = presets.names();
        for (const auto& p : imported) taken.insert(p.name);
        auto r = PresetCodec::decode(data, taken, host.presetResolve, host.overlayKnown,
                                     ZoneShows::zoneKnownForImport);
        if (std::holds_alternative<PresetCodec::ImportError>(r)) {
            notes.push_back("「" + name + "」不是 Ovik 灯效组合文件");
            continue;
        }
        auto& res = std::get<PresetCodec::ImportResult>(r);
        for (const auto& n : res.notes) notes.push_back(n);
        for (const auto& s : res.skipped) notes.push_back("跳过" + s);
        std::vector<CustomDef> defs;
        // Remembers which preset each definition came from: with definitions on presets 0 and 2,
        // owners is {0, 2} and defs[1] goes back to preset 2.
        std::vector<size_t> owners;
        for (size_t i = 0; i < res.presets.size(); ++i) {
            if (res.presets[i].custom) {
                defs.push_back(*res.presets[i].custom);
                owners.push_back(i);
            }
        }
        showCount += ZoneShows::install(data, defs, notes);
        for (size_t k = 0; k < defs.size(); ++k) res.presets[owners[k]].custom = defs[k];
        for (auto& p : res.presets) {
            if (p.base.kind != "custom" || !p.custom) continue;
            const std::string stored = custom.install(*p.custom);
            // The preset and its definition must both carry the name the store returned.
            p.base.effect = stored;
            p.custom->name = stored;
            ++customCount;
        }
        // A customOnly file leaves its effects in the custom store, but its presets are dropped.
        if (!res.customOnly) {
            for (auto& p : res.presets) imported.push_back(std::move(p));
        }
    }
    if (!imported.empty()) presets.add(imported);
    // What came in but never reached its file is gone at the next start.
    const auto unwritten = [&](const char* what, const std::optional<std::string>& why) {
        if (why)
            notes.push_back(std::string(what) + "没能写进文件（" + *why +
                            "），导入的只在这次运行里有效");
    };
    if (!imported.empty()) unwritten("灯效组合", presets.writeProblem());
    if (customCount > 0) unwritten("分区灯效", custom.writeProblem());
    if (showCount > 0 && host.lsChanged) host.lsChanged();
    if (customCount > 0 && host.cfxChanged) host.cfxChanged();
    std::string text = "导入了 " + std::to_string(imported.size()) + " 个组合";
    if (customCount > 0) {
        text += "，" + std::to_string(customCount) + " 个分区灯效（在灯效列表「我的灯效」里）";
    }
    if (showCount > 0) text += "，" + std::to_string(showCount) + " 场灯光秀";
    for (const auto& n : notes) text += "\n" + n;
    const bool cameIn = !imported.empty() || customCount > 0;
    // Any note makes the message a warning, even when presets came in; shows alone do not count as
    // something imported.
    return Message{text, !(cameIn && notes.empty())};
}

}  // namespace ovik::PresetTransfer
