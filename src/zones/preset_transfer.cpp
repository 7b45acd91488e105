#include "zones/preset_transfer.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "zones/custom_fx_store.h"
#include "zones/zone_shows.h"
#include "platform/files/bounded_file.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/store_file.h"
#include "platform/threads/thread_check.h"
#include "presets/preset_store.h"
#include "presets/store_writer.h"

namespace ovik::PresetTransfer {

platform::SerialQueue& queue() {
    // Kept for the program's life: a transfer still running at quit ends
    // with the process, its writes atomic.
    static auto* q = new platform::SerialQueue("ovik.presets.transfer");
    return *q;
}

std::string proposedName(const std::string& base) {
    std::string n = base;
    for (char& c : n) {
        if (c == '/') c = '-';
    }
    return n + "." + PresetCodec::ext;
}

StoreFile::WriteResult writeShareFile(const std::filesystem::path& path, const QByteArray& bytes) {
    constexpr size_t cap = platform::fileCap::preset;
    if (size_t(bytes.size()) > cap) {
        StoreFile::WriteResult r;
        r.outcome = StoreFile::WriteOutcome::failed;
        // Rounded up, so that the size named is always past the cap.
        const double tenths =
            std::ceil(double(bytes.size()) * 10.0 / double(platform::fileCap::kMiB));
        char size[32];
        std::snprintf(size, sizeof size, "%.1f", tenths / 10.0);
        r.error = std::string("要导出的内容有 ") + size + " MB，超过了导入能读的 " +
                  std::to_string(cap / platform::fileCap::kMiB) + " MB";
        return r;
    }
    StoreFile::WriteOptions o;
    o.access = StoreFile::Access::shared;
    return StoreFile::writeAtomic(path, bytes.toStdString(), o);
}

bool exportPresets(const std::vector<OvikPreset>& presets, const std::string& file,
                   const ChoosePath& choose, platform::SerialQueue& q, Done done) {
    const auto path = choose ? choose(proposedName(file)) : std::nullopt;
    if (!path) return false;
    q.async([presets, path = *path, done = std::move(done)] {
        platform::assertNotMainThread();
        QByteArray bytes = PresetCodec::encode(presets, PresetStore::appVersion(), false);
        std::vector<CustomDef> defs;
        for (const auto& p : presets) {
            if (p.custom) defs.push_back(*p.custom);
        }
        bytes = ZoneShows::embed(bytes, defs);
        const auto w = writeShareFile(path, bytes);
        const Message m = w.ok() ? Message{"已导出 " + std::to_string(presets.size()) +
                                               " 个组合到「" + path.filename().string() + "」",
                                           false}
                                 : Message{"导出失败：" + w.error, true};
        platform::dispatchMain([done, m] {
            if (done) done(m);
        });
    });
    return true;
}

bool exportAll(const PresetStore& store, const ChoosePath& choose, platform::SerialQueue& q,
               Done done) {
    platform::assertMainThread();
    if (store.items().empty()) {
        if (done) done(Message{"还没有可导出的组合", true});
        return true;
    }
    return exportPresets(store.items(), "Ovik 灯效组合", choose, q, std::move(done));
}

namespace {

// The keyboard's answers to what the files ask, gathered on the main thread
// so that the queue can decode without touching the page.
struct Answers {
    std::map<std::pair<std::string, std::string>, std::optional<std::string>> base;
    std::map<std::string, bool> overlay;
};

struct ReadFile {
    std::string name;
    std::optional<QByteArray> data;  // none: unreadable
    std::optional<platform::FileProblem> problem;  // why, when unreadable
};

// What the import's message says of a file it could not read.
std::string unreadNote(const ReadFile& f) {
    switch (f.problem.value_or(platform::FileProblem::unreadable)) {
        case platform::FileProblem::tooLarge:
            return "「" + f.name + "」太大，超过了导入能读的 " +
                   std::to_string(platform::fileCap::preset / platform::fileCap::kMiB) + " MB";
        case platform::FileProblem::notRegular:
            return "「" + f.name + "」不是普通文件，没有读";
        case platform::FileProblem::missing:
        case platform::FileProblem::unreadable:
            break;
    }
    return "「" + f.name + "」读不出来";
}

// One import, carried from the queue to the main thread and back.
struct Run {
    std::vector<ReadFile> files;
    Answers answers;
    // What the stores held when the import took them (main thread).
    size_t presetBytes = 0;  // the preset store's file
    std::vector<CustomDef> defs;
    int defsAt = 0;
    std::set<std::string> taken;
    // The outcome (queue).
    std::vector<OvikPreset> imported;
    std::vector<size_t> importedBytes;  // what each imported preset takes in the file
    std::vector<CustomDef> installed;   // the definitions as stored
    std::vector<CustomDef> defsWritten;
    std::optional<StoreFile::WriteResult> presetWrite, customWrite;
    int customCount = 0, showCount = 0;
    // What passed a store's cap, with how much was wanted and kept.
    std::optional<std::string> full;
    int wanted = 0, fitted = 0, wantedDefs = 0, fittedDefs = 0;
    std::vector<std::string> notes;
    std::string text;
    bool warning = false;
};

// What one more entry adds to a document: its own text (measured alone)
// and the separator between two entries (measured once). The documents are
// indented alike throughout, so the sum is the size of the whole.
struct Costs {
    size_t emptyPresets = 0, presetSep = 0, emptyDefs = 0, defSep = 0;
    Costs() {
        OvikPreset p;
        p.base.effect = "x";
        emptyPresets = size_t(PresetStore::encode({}).size());
        const size_t one = size_t(PresetStore::encode({p}).size());
        presetSep = size_t(PresetStore::encode({p, p}).size()) - one - (one - emptyPresets);
        CustomDef d;
        d.name = "x";
        emptyDefs = size_t(CustomFxStore::encode({}).size());
        const size_t oneDef = size_t(CustomFxStore::encode({d}).size());
        defSep = size_t(CustomFxStore::encode({d, d}).size()) - oneDef - (oneDef - emptyDefs);
    }
    size_t preset(const OvikPreset& p) const {
        return size_t(PresetStore::encode({p}).size()) - emptyPresets + presetSep;
    }
    size_t def(const CustomDef& d) const {
        size_t showRefs = 0;
        for (const auto& z : d.zones) showRefs += ZoneShows::ref(z.effect) ? 1 : 0;
        // A show reference may come back renamed with " (n)".
        return size_t(CustomFxStore::encode({d}).size()) - emptyDefs + defSep + 8 * showRefs;
    }
};

// Decodes, fits, installs and writes: the queue's part of an import.
void runImport(Run& run) {
    const auto resolve = [&run](const std::string& kind,
                                const std::string& effect) -> std::optional<std::string> {
        const auto it = run.answers.base.find({kind, effect});
        return it == run.answers.base.end() ? std::nullopt : it->second;
    };
    const auto overlay = [&run](const std::string& name) {
        const auto it = run.answers.overlay.find(name);
        return it != run.answers.overlay.end() && it->second;
    };
    struct Decoded {
        const ReadFile* file;
        PresetCodec::ImportResult res;
    };
    std::vector<Decoded> decoded;
    auto taken = run.taken;
    auto& notes = run.notes;
    for (const auto& f : run.files) {
        if (!f.data) {
            notes.push_back(unreadNote(f));
            continue;
        }
        auto r = PresetCodec::decode(*f.data, taken, resolve, overlay,
                                     ZoneShows::zoneKnownForImport);
        if (std::holds_alternative<PresetCodec::ImportError>(r)) {
            notes.push_back("「" + f.name + "」不是 Ovik 灯效组合文件");
            continue;
        }
        auto& res = std::get<PresetCodec::ImportResult>(r);
        for (const auto& n : res.notes) notes.push_back(n);
        for (const auto& s : res.skipped) notes.push_back("跳过" + s);
        if (!res.customOnly) {
            for (const auto& p : res.presets) taken.insert(p.name);
        }
        decoded.push_back({&f, std::move(res)});
    }

    // What fits: the presets (and the zoned effects they carry) in the
    // order of the files, up to the first that would pass a store's cap.
    const Costs cost;
    size_t presetBytes = run.presetBytes;
    size_t defBytes = size_t(CustomFxStore::encode(run.defs).size());
    int& wanted = run.wanted;
    int& fitted = run.fitted;
    int& wantedDefs = run.wantedDefs;
    int& fittedDefs = run.fittedDefs;
    std::optional<std::string>& full = run.full;  // the store that ran out of room
    std::vector<CustomDef> probe = run.defs;
    for (auto& d : decoded) {
        size_t keep = 0;
        for (const auto& p : d.res.presets) {
            const bool isPreset = !d.res.customOnly;
            const bool hasDef = p.base.kind == "custom" && p.custom.has_value();
            if (!isPreset && !hasDef) {
                if (!full) ++keep;
                continue;
            }
            wanted += isPreset;
            wantedDefs += hasDef;
            if (full) continue;
            size_t dc = 0;
            if (hasDef) {
                const size_t n = probe.size();
                (void)CustomFxStore::installInto(probe, *p.custom);
                if (probe.size() != n) dc = cost.def(*p.custom);
            }
            const size_t pc = isPreset ? cost.preset(p) : 0;
            if (defBytes + dc > CustomFxStore::maxBytes) {
                full = CustomFxStore::fullText();
                continue;
            }
            if (presetBytes + pc > PresetStore::maxBytes) {
                full = PresetStore::fullText();
                continue;
            }
            defBytes += dc;
            presetBytes += pc;
            fitted += isPreset;
            fittedDefs += hasDef;
            ++keep;
        }
        d.res.presets.resize(keep);
    }

    // Shows first, then the zoned effects that run them, then the presets:
    // a stop between two leaves nothing pointing at what is not there yet.
    std::vector<CustomDef> defs = run.defs;
    for (auto& d : decoded) {
        auto& res = d.res;
        std::vector<CustomDef> carried;
        std::vector<size_t> owners;
        for (size_t i = 0; i < res.presets.size(); ++i) {
            if (res.presets[i].custom) {
                carried.push_back(*res.presets[i].custom);
                owners.push_back(i);
            }
        }
        if (!carried.empty()) run.showCount += ZoneShows::install(*d.file->data, carried, notes);
        for (size_t k = 0; k < carried.size(); ++k) res.presets[owners[k]].custom = carried[k];
        for (auto& p : res.presets) {
            if (p.base.kind != "custom" || !p.custom) continue;
            const size_t n = defs.size();
            const std::string stored = CustomFxStore::installInto(defs, *p.custom);
            p.base.effect = stored;
            p.custom->name = stored;
            if (defs.size() != n) run.installed.push_back(defs.front());
            ++run.customCount;
        }
        if (!res.customOnly) {
            for (auto& p : res.presets) run.imported.push_back(std::move(p));
        }
    }

    // The zoned effects' file is written on its store's queue, in order with
    // the store's other writes.
    if (!run.installed.empty()) run.defsWritten = std::move(defs);
    // Measured here, as they go in, so that the main thread need not.
    for (const auto& p : run.imported) run.importedBytes.push_back(PresetStore::entryBytes(p));
}

// The message, once the preset store took (or refused) the presets: it
// tells only what is in the stores now. Main thread.
void tell(Run& run) {
    auto& notes = run.notes;
    const bool defsKept = !run.customWrite || run.customWrite->ok();
    const bool presetsKept = run.presetWrite && run.presetWrite->ok();
    const int presetsIn = presetsKept ? int(run.imported.size()) : 0;
    const int customIn = defsKept ? run.customCount : 0;
    if (run.full) {
        if (run.fitted == 0 && run.fittedDefs == 0) {
            notes.push_back("一个也没导入：" + *run.full);
        } else {
            // Only what the files held is counted: a file of zoned effects
            // alone has no presets to speak of, and the other way round.
            std::vector<std::string> parts;
            if (run.wanted > 0) {
                parts.push_back(std::to_string(run.fitted) + " 个组合（共 " +
                                std::to_string(run.wanted) + " 个）");
            }
            if (run.wantedDefs > 0) {
                parts.push_back(std::to_string(run.fittedDefs) + " 个分区灯效（共 " +
                                std::to_string(run.wantedDefs) + " 个）");
            }
            std::string kept = "只导入了 ";
            for (size_t i = 0; i < parts.size(); ++i) kept += (i > 0 ? "和 " : "") + parts[i];
            notes.push_back(kept + "：" + *run.full);
        }
    }
    if (!defsKept) {
        notes.push_back("分区灯效没能写进文件（" + run.customWrite->error +
                        "），这次的分区灯效和组合都没有导入");
    }
    if (run.presetWrite && !run.presetWrite->ok()) {
        notes.push_back("灯效组合没能写进文件（" + run.presetWrite->error +
                        "），这次的组合都没有导入");
    }
    std::string text = "导入了 " + std::to_string(presetsIn) + " 个组合";
    if (customIn > 0) {
        text += "，" + std::to_string(customIn) + " 个分区灯效（在灯效列表「我的灯效」里）";
    }
    if (run.showCount > 0) text += "，" + std::to_string(run.showCount) + " 场灯光秀";
    for (const auto& n : notes) text += "\n" + n;
    run.text = text;
    run.warning = !((presetsIn > 0 || customIn > 0) && notes.empty());
}

// Every (kind, effect) and overlay the files ask about, found by decoding
// once with answers that let every preset through.
void gatherQuestions(Run& run, std::set<std::pair<std::string, std::string>>& base,
                     std::set<std::string>& overlays) {
    for (const auto& f : run.files) {
        if (!f.data) continue;
        (void)PresetCodec::decode(
            *f.data, {},
            [&base](const std::string& kind, const std::string& effect) {
                base.insert({kind, effect});
                return std::optional<std::string>(kind.empty() ? "reactive" : kind);
            },
            [&overlays](const std::string& name) {
                overlays.insert(name);
                return true;
            },
            ZoneShows::zoneKnownForImport);
    }
}

}  // namespace

bool importFiles(const std::optional<std::vector<std::filesystem::path>>& files,
                 PresetStore& presets, CustomFxStore& custom, const Host& host,
                 platform::SerialQueue& q, Done done) {
    platform::assertMainThread();
    if (!files) return false;
    auto run = std::make_shared<Run>();
    PresetStore* ps = &presets;
    CustomFxStore* cs = &custom;
    q.async([run, paths = *files, ps, cs, host, done, &q] {
        platform::assertNotMainThread();
        for (const auto& f : paths) {
            ReadFile rf{f.filename().string(), std::nullopt, std::nullopt};
            const auto read = platform::readBoundedFile(f, platform::fileCap::preset);
            if (read) {
                rf.data = QByteArray::fromStdString(read.bytes);
            } else {
                rf.problem = read.problem;
            }
            run->files.push_back(std::move(rf));
        }
        auto base = std::make_shared<std::set<std::pair<std::string, std::string>>>();
        auto overlays = std::make_shared<std::set<std::string>>();
        gatherQuestions(*run, *base, *overlays);
        platform::dispatchMain([run, base, overlays, ps, cs, host, done, &q] {
            platform::assertMainThread();
            // The keyboard answers; the stores are taken as they are now.
            for (const auto& k : *base) {
                run->answers.base[k] =
                    host.presetResolve ? host.presetResolve(k.first, k.second) : std::nullopt;
            }
            for (const auto& o : *overlays) {
                run->answers.overlay[o] = host.overlayKnown && host.overlayKnown(o);
            }
            run->presetBytes = ps->fileBytes();
            run->taken = ps->names();
            run->defs = cs->defs();
            run->defsAt = cs->version();
            q.async([run, ps, cs, host, done] {
                platform::assertNotMainThread();
                runImport(*run);
                platform::dispatchMain([run, ps, cs, host, done] {
                    const auto presets = [run, ps, host, done] {
                        if (run->showCount > 0 && host.lsChanged) host.lsChanged();
                        if (run->customCount > 0 && host.cfxChanged) host.cfxChanged();
                        const auto finish = [run, done] {
                            tell(*run);
                            if (done) done(Message{run->text, run->warning});
                        };
                        // The presets go in with one write on the preset
                        // store's queue, after their zoned effects are in
                        // their file; they stay only once the file holds them.
                        const bool defsKept = !run->customWrite || run->customWrite->ok();
                        if (run->imported.empty() || !defsKept) return finish();
                        ps->addWhenWritten(run->imported, run->importedBytes,
                                           [run, finish](const StoreFile::WriteResult& r) {
                                               run->presetWrite = r;
                                               finish();
                                           });
                    };
                    if (run->installed.empty()) return presets();
                    cs->importWhenWritten(run->installed, std::move(run->defsWritten), run->defsAt,
                                          [run, presets](const StoreFile::WriteResult& r) {
                                              run->customWrite = r;
                                              presets();
                                          });
                });
            });
        });
    });
    return true;
}

}  // namespace ovik::PresetTransfer
