// Import, export and reset of the keymap window: keymap files of the whole
// configuration, imported whole or (for a file of another keyboard) onto the
// selected keyboard only. The files are read and written off the GUI thread.
#include <QDate>
#include <QFileDialog>
#include <QFileInfo>
#include <thread>

#include "log/lights_log.h"
#include "keymap/keymap_engine.h"
#include "keymapui/keymap_ui.h"
#include "keymapui/km_dialogs.h"
#include "platform/files/home_dir.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/settings.h"

namespace ovik {

namespace {

constexpr const char* kDirKey = "keymap.exportDir";

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Runs `work` away from the GUI thread (on the transfers' queue, or through
// `runner` when set) and hands its answer to `done` on the main thread,
// unless the window went away meanwhile.
template <typename T>
void offMain(const std::function<void(std::function<void()>)>& runner, std::weak_ptr<bool> alive,
             std::function<T()> work, std::function<void(T)> done) {
    auto job = [alive, work = std::move(work), done = std::move(done)]() mutable {
        T result = work();
        platform::dispatchMain(
            [alive, done = std::move(done), result = std::move(result)]() mutable {
                if (!alive.expired()) done(std::move(result));
            });
    };
    if (runner) return runner(std::move(job));
    platform::sharedQueue("ovik.km.transfer").async(std::move(job));
}

std::string displayName(const std::optional<KMTarget>& t) {
    if (!t || t->id == "*") return "所有键盘";
    return t->bareName();
}

void rememberFolder(const std::filesystem::path& file) {
    platform::settings().set(kDirKey, file.parent_path().string());
}

}  // namespace

std::filesystem::path KeymapUI::lastDir() const {
    if (const auto d = platform::settings().text(kDirKey)) {
        std::error_code ec;
        if (!d->empty() && std::filesystem::is_directory(*d, ec)) return *d;
    }
    const std::filesystem::path downloads = platform::homeDir() / "Downloads";
    std::error_code ec;
    return std::filesystem::is_directory(downloads, ec) ? downloads : platform::homeDir();
}

std::string KeymapUI::exportName(const std::string& mmdd) const {
    std::string name = displayName(target_);
    // Characters no file name may hold become blanks between the pieces.
    std::string clean;
    std::string piece;
    std::vector<std::string> pieces;
    for (char c : name) {
        if (std::string_view("/\\:*?\"<>|\n").find(c) != std::string_view::npos) {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    pieces.push_back(piece);
    for (size_t i = 0; i < pieces.size(); ++i) clean += (i == 0 ? "" : " ") + pieces[i];
    const size_t a = clean.find_first_not_of(" \t");
    const size_t b = clean.find_last_not_of(" \t");
    clean = a == std::string::npos ? std::string() : clean.substr(a, b - a + 1);
    return "Ovik-改键-" + clean + "-" + mmdd + ".json";
}

void KeymapUI::exportTapped() {
    const std::string name =
        exportName(QDate::currentDate().toString(QStringLiteral("MMdd")).toStdString());
    auto* dlg =
        new QFileDialog(owner(), QStringLiteral("导出改键"), qs((lastDir() / name).string()),
                        QStringLiteral("改键配置 (*.json)"));
    dlg->setObjectName(QStringLiteral("kmExportDialog"));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setOption(QFileDialog::DontUseNativeDialog, true);
    dlg->setAcceptMode(QFileDialog::AcceptSave);
    dlg->setDefaultSuffix(QStringLiteral("json"));
    dlg->selectFile(qs(name));
    std::weak_ptr<bool> alive = alive_;
    connect(dlg, &QFileDialog::fileSelected, this, [this, alive](const QString& file) {
        if (alive.expired() || file.isEmpty()) return;
        exportFile(file.toStdString());
    });
    dlg->open();
}

platform::SerialQueue& KeymapUI::exportQueue() {
    // Kept for the program's life: an export still running at quit ends with
    // the process, its write atomic.
    static auto* q = new platform::SerialQueue("ovik.keymap.export");
    return *q;
}

void KeymapUI::exportFile(const std::filesystem::path& file) {
    rememberFolder(file);
    std::optional<std::string> model = "所有键盘";
    std::optional<std::string> modelId;
    if (target_) {
        modelId = target_->id;
        if (target_->id != "*") model = target_->bareName();
    }
    const KMConfig config = KeymapEngine::shared().config();
    // Encoded and written on the export queue, never on the GUI thread.
    auto runner = jobRunner ? jobRunner : [](std::function<void()> job) {
        exportQueue().async(std::move(job));
    };
    offMain<std::string>(
        runner, alive_,
        [file, config, model, modelId] {
            std::string error;
            if (KeymapFile::exportConfig(file, config, model, modelId, &error))
                return std::string();
            return error.empty() ? std::string("写不进文件") : error;
        },
        [this, file](std::string error) {
            if (error.empty()) {
                LightsLog::write("[改键] 导出到 " + file.string());
                return;
            }
            KMDialogs::alert(owner(), QStringLiteral("导出失败"), qs(error));
        });
}

void KeymapUI::importTapped() {
    auto* dlg = new QFileDialog(owner(), QStringLiteral("导入改键"), qs(lastDir().string()),
                                QStringLiteral("改键配置 (*.json)"));
    dlg->setObjectName(QStringLiteral("kmImportDialog"));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setOption(QFileDialog::DontUseNativeDialog, true);
    dlg->setAcceptMode(QFileDialog::AcceptOpen);
    dlg->setFileMode(QFileDialog::ExistingFile);
    std::weak_ptr<bool> alive = alive_;
    connect(dlg, &QFileDialog::fileSelected, this, [this, alive](const QString& file) {
        if (alive.expired() || file.isEmpty()) return;
        importFile(file.toStdString());
    });
    dlg->open();
}

void KeymapUI::importFile(const std::filesystem::path& file) {
    rememberFolder(file);
    offMain<KeymapFile::Read>(
        jobRunner, alive_, [file] { return KeymapFile::readConfig(file); },
        [this](KeymapFile::Read read) {
            if (!read) {
                KMDialogs::alert(owner(), QStringLiteral("导入失败"), qs(read.error));
                return;
            }
            KMConfig cfg = *read.config;
            // What the import would take over: whole, or only this keyboard's.
            const bool whole = !cfg.modelId || !target_ || *cfg.modelId == target_->id;
            const std::string M = cfg.model ? *cfg.model : cfg.modelId.value_or("");
            const std::string T = displayName(target_);
            std::weak_ptr<bool> alive = alive_;
            auto keep = [this, alive, cfg, whole, M, T] {
                if (alive.expired()) return;
                if (whole) {
                    // A refused import is named in the window's warning.
                    if (KeymapEngine::shared().importConfig(cfg))
                        LightsLog::write("[改键] 导入了整套改键配置");
                    reloadTargetsKeep();
                    return;
                }
                const KMProfile* source = nullptr;
                for (const KMProfile& p : cfg.profiles) {
                    if (p.id == *cfg.modelId) {
                        source = &p;
                        break;
                    }
                }
                if (source == nullptr || !target_) {
                    KMDialogs::alert(owner(), qs("文件里没有 " + M + " 的改键"), QString());
                    return;
                }
                std::vector<KMMacroDef> bring;
                for (const KMActionMap* layer : {&source->base, &source->fn}) {
                    for (const auto& [k, a] : *layer) {
                        if (!a.macroId) continue;
                        const auto m = cfg.macro(a.macroId);
                        if (m && std::none_of(bring.begin(), bring.end(),
                                              [&](const KMMacroDef& d) { return d.id == m->id; })) {
                            bring.push_back(*m);
                        }
                    }
                }
                KMProfile p;
                p.id = target_->id;
                p.name = T;
                p.vendorId = target_->vid;
                p.productId = target_->pid;
                p.locationId = target_->loc;
                p.layerKey = source->layerKey;
                p.base = source->base;
                p.fn = source->fn;
                p.layoutMode = source->layoutMode;
                // The macros and the mapping are one change: the file either
                // holds both or neither is kept.
                const bool taken = KeymapEngine::shared().update([&bring, &p](KMConfig& c) {
                    if (!bring.empty()) {
                        std::vector<KMMacroDef> lib = c.macros.value_or(std::vector<KMMacroDef>{});
                        for (const KMMacroDef& m : bring) {
                            if (std::none_of(lib.begin(), lib.end(),
                                             [&](const KMMacroDef& d) { return d.id == m.id; })) {
                                lib.push_back(m);
                            }
                        }
                        c.macros = lib;
                    }
                    c.putProfile(p);
                });
                if (taken) LightsLog::write("[改键] 把文件里 " + M + " 的改键套用到 " + T);
                reloadTargetsKeep();
            };
            // Programs the file's keys would start are shown before anything
            // of it is kept.
            auto askApps = [this, alive, keep, paths = read.appPaths] {
                if (alive.expired()) return;
                if (paths.empty()) return keep();
                QString list;
                for (const std::string& p : paths) list += QStringLiteral("\n") + qs(p);
                KMDialogs::confirm(owner(), QStringLiteral("这个文件里有键会打开程序，要导入吗？"),
                                   QStringLiteral("导入后按这些键会启动：") + list,
                                   [keep](bool yes) {
                                       if (yes) keep();
                                   });
            };
            if (whole) return askApps();
            KMDialogs::confirm(
                owner(), qs("这个文件是 " + M + " 的改键，要套用到 " + T + " 吗？"),
                qs("只把文件里 " + M + " 的那套改键套到 " + T + " 上,别的键盘的设置不变。"),
                [askApps](bool yes) {
                    if (yes) askApps();
                });
        });
}

void KeymapUI::resetAllTapped() {
    if (!target_ || !KeymapEngine::shared().profile(target_->id)) return;
    const std::string id = target_->id;
    std::weak_ptr<bool> alive = alive_;
    KMDialogs::confirm(
        owner(), qs("把「" + target_->name + "」的改键全部还原?"),
        QStringLiteral("默认层和 Fn 层的映射都会清掉。"), [this, alive, id](bool yes) {
            if (!yes || alive.expired()) return;
            KeymapEngine::shared().update([&id](KMConfig& c) {
                std::erase_if(c.profiles, [&id](const KMProfile& p) { return p.id == id; });
            });
            reloadTargetsKeep();
        });
}

}  // namespace ovik
