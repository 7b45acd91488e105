// Import, export and reset of the keymap window: keymap files of the whole
// configuration, imported whole or (for a file of another keyboard) onto the
// selected keyboard only. The files are read and written off the GUI thread.
#include "keymapui/km_transfer.h"

#include <QCheckBox>
#include <QDate>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <thread>

#include "keymap/keymap_engine.h"
#include "keymapui/keymap_ui.h"
#include "keymapui/km_dialogs.h"
#include "keymapui/km_widgets.h"
#include "log/lights_log.h"
#include "platform/files/home_dir.h"
#include "platform/files/settings.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "ui/buttons.h"
#include "ui/cards.h"
#include "ui/theme.h"

namespace ovik {

namespace {

// Import and export share this one remembered folder.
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
    // Whether the window still exists is asked on the main thread just before `done`, not before
    // the work: an export under way is still written after the window closes, only its report is
    // dropped.
    auto job = [alive, work = std::move(work), done = std::move(done)]() mutable {
        T result = work();
        platform::dispatchMain(
            [alive, done = std::move(done), result = std::move(result)]() mutable {
                if (!alive.expired()) done(std::move(result));
            });
    };
    // A runner decides alone where the job runs. exportFile passes one in every case, so of the
    // two transfers only an import without a jobRunner reaches the shared queue.
    if (runner) return runner(std::move(job));
    platform::sharedQueue("ovik.km.transfer").async(std::move(job));
}

std::string displayName(const std::optional<KMTarget>& t) {
    if (!t || t->id == "*") return "所有键盘";
    return t->bareName();
}

// Called before the file is read or written, so the folder is remembered even when the transfer
// then fails.
void rememberFolder(const std::filesystem::path& file) {
    platform::settings().set(kDirKey, file.parent_path().string());
}

}  // namespace

// Reset, import, export and the quit option.
QWidget* KMTransfer::buildFoot() {
    softFoot_ = kmRow(10);
    // The titles are also what footButton searches by, so a changed text here must be changed for
    // its callers too.
    const std::pair<const char*, void (KMTransfer::*)()> foot[] = {
        {"这块键盘全部还原", &KMTransfer::resetAllTapped},
        {"导入…", &KMTransfer::importTapped},
        {"导出…", &KMTransfer::exportTapped},
    };
    for (const auto& [text, action] : foot) {
        auto* b = new PillButton(QString::fromUtf8(text));
        b->onClick = [this, action] { (this->*action)(); };
        kmRowLayout(softFoot_)->addWidget(b, 0, Qt::AlignTop);
    }
    auto* quitCol = new QWidget;
    auto* qc = new QVBoxLayout(quitCol);
    qc->setContentsMargins(0, 0, 0, 0);
    qc->setSpacing(3);
    quitBox_ = new QCheckBox(QStringLiteral("退出 Ovik 后，按键全部恢复原样"));
    quitBox_->setFont(Theme::systemFont(12));
    quitBox_->setFocusPolicy(Qt::NoFocus);
    // Here no key mapping outlives the program: the keyboards go back to
    // the desktop as they are the moment Ovik stops, so there is nothing to
    // keep and the box only says so.
    quitBox_->setChecked(true);
    quitBox_->setEnabled(false);
    qc->addWidget(quitBox_);
    quitNote_ =
        kmLabel(QStringLiteral("这台电脑上改键全靠 Ovik 接管键盘来做，没有能留在系统里的键位"
                               "表：退出 Ovik 时所有改键（连 A 键换成 B 键这种简单改键）都会"
                               "撤掉，键盘交还给系统，所以这一项总是勾着。"),
                Theme::secondaryLabel(), 11, QFont::Normal, true);
    quitNote_->setMaximumWidth(470);
    quitNote_->setMinimumWidth(420);
    qc->addWidget(quitNote_);
    kmRowLayout(softFoot_)->addWidget(quitCol, 0, Qt::AlignTop);
    kmRowLayout(softFoot_)->addStretch(1);
    return softFoot_;
}

// Gives null before buildFoot has run or when no title is equal, the "…" included.
PillButton* KMTransfer::footButton(const QString& title) const {
    if (!softFoot_) return nullptr;
    for (PillButton* b : softFoot_->findChildren<PillButton*>()) {
        if (b->text() == title) return b;
    }
    return nullptr;
}

std::filesystem::path KMTransfer::lastDir() const {
    // A remembered folder counts only while it still is a directory: if it was deleted or its
    // drive removed, the dialog opens in Downloads, or in the home folder when there is none. The
    // error_code form keeps an unreadable path from throwing.
    if (const auto d = platform::settings().text(kDirKey)) {
        std::error_code ec;
        if (!d->empty() && std::filesystem::is_directory(*d, ec)) return *d;
    }
    const std::filesystem::path downloads = platform::homeDir() / "Downloads";
    std::error_code ec;
    return std::filesystem::is_directory(downloads, ec) ? downloads : platform::homeDir();
}

std::string KMTransfer::exportName(const std::string& mmdd) const {
    std::string name = displayName(ui_.target());
    // Characters no file name may hold become blanks between the pieces.
    std::string clean;
    std::string piece;
    std::vector<std::string> pieces;
    // Going byte by byte is fine for UTF-8, as the characters looked for are ASCII and do not
    // occur inside a longer sequence. "A/B:" splits into "A", "B" and an empty piece, joins to "A
    // B " and is trimmed to "A B".
    for (char c : name) {
        if (std::string_view("/\\:*?\"<>|\n").find(c) != std::string_view::npos) {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    // The loop stores a piece only at a separator, so the last one is added here; a name without
    // separators is this one piece.
    pieces.push_back(piece);
    for (size_t i = 0; i < pieces.size(); ++i) clean += (i == 0 ? "" : " ") + pieces[i];
    const size_t a = clean.find_first_not_of(" \t");
    const size_t b = clean.find_last_not_of(" \t");
    // A name of nothing but blanks and separators ends up empty, which substr could not handle
    // from npos.
    clean = a == std::string::npos ? std::string() : clean.substr(a, b - a + 1);
    return "Ovik-改键-" + clean + "-" + mmdd + ".json";
}

void KMTransfer::exportTapped() {
    // The date has month and day only: 3 April gives "0403".
    const std::string name =
        exportName(QDate::currentDate().toString(QStringLiteral("MMdd")).toStdString());
    auto* dlg =
        new QFileDialog(ui_.window(), QStringLiteral("导出改键"), qs((lastDir() / name).string()),
                        QStringLiteral("改键配置 (*.json)"));
    dlg->setObjectName(QStringLiteral("kmExportDialog"));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setOption(QFileDialog::DontUseNativeDialog, true);
    dlg->setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an ending gets one: "keys" is saved as "keys.json".
    dlg->setDefaultSuffix(QStringLiteral("json"));
    dlg->selectFile(qs(name));
    // open() returns at once and the file is chosen later, so the handler holds a weak pointer and
    // does nothing if the owner has gone by then.
    std::weak_ptr<bool> alive = alive_;
    QObject::connect(dlg, &QFileDialog::fileSelected, &ui_, [this, alive](const QString& file) {
        if (alive.expired() || file.isEmpty()) return;
        exportFile(file.toStdString());
    });
    dlg->open();
}

platform::SerialQueue& KMTransfer::exportQueue() {
    // Kept for the program's life: an export still running at quit ends with
    // the process, its write atomic.
    static auto* q = new platform::SerialQueue("ovik.keymap.export");
    return *q;
}

void KMTransfer::exportFile(const std::filesystem::path& file) {
    rememberFolder(file);
    // The file holds the whole configuration whatever is selected; these two only say which
    // keyboard it was exported for. importFile compares that id with its own selection to choose
    // between taking the file whole and taking one profile. With "*" selected the id is "*" and
    // the name stays as set here.
    std::optional<std::string> model = "所有键盘";
    std::optional<std::string> modelId;
    if (ui_.target()) {
        modelId = ui_.target()->id;
        if (ui_.target()->id != "*") model = ui_.target()->bareName();
    }
    // Copied on the GUI thread, so edits made while the file is being written do not get into it.
    const KMConfig config = KeymapEngine::shared().config();
    // Encoded and written on the export queue, never on the GUI thread.
    auto runner = ui_.jobRunner ? ui_.jobRunner : [](std::function<void()> job) {
        exportQueue().async(std::move(job));
    };
    offMain<std::string>(
        runner, alive_,
        [file, config, model, modelId] {
            std::string error;
            // An empty answer means success, so a failure that brings no text must be given one;
            // otherwise it would be logged as a finished export.
            if (KeymapFile::exportConfig(file, config, model, modelId, &error))
                return std::string();
            return error.empty() ? std::string("写不进文件") : error;
        },
        [this, file](std::string error) {
            if (error.empty()) {
                LightsLog::write("[改键] 导出到 " + file.string());
                return;
            }
            KMDialogs::alert(ui_.window(), QStringLiteral("导出失败"), qs(error));
        });
}

void KMTransfer::importTapped() {
    auto* dlg = new QFileDialog(ui_.window(), QStringLiteral("导入改键"), qs(lastDir().string()),
                                QStringLiteral("改键配置 (*.json)"));
    dlg->setObjectName(QStringLiteral("kmImportDialog"));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setOption(QFileDialog::DontUseNativeDialog, true);
    dlg->setAcceptMode(QFileDialog::AcceptOpen);
    // Only a file that exists can be picked, but whether it is a keymap file shows only when
    // importFile reads it.
    dlg->setFileMode(QFileDialog::ExistingFile);
    std::weak_ptr<bool> alive = alive_;
    QObject::connect(dlg, &QFileDialog::fileSelected, &ui_, [this, alive](const QString& file) {
        if (alive.expired() || file.isEmpty()) return;
        importFile(file.toStdString());
    });
    dlg->open();
}

// Runs in stages: the file is read off the GUI thread, then up to two questions are asked, and
// `keep` changes the configuration last. Answering no to either question leaves the configuration
// as it was.
void KMTransfer::importFile(const std::filesystem::path& file) {
    rememberFolder(file);
    offMain<KeymapFile::Read>(
        ui_.jobRunner, alive_, [file] { return KeymapFile::readConfig(file); },
        [this](KeymapFile::Read read) {
            if (!read) {
                KMDialogs::alert(ui_.window(), QStringLiteral("导入失败"), qs(read.error));
                return;
            }
            // Copied because the functions below outlive this call while a question is open. The
            // file is taken whole when it names no keyboard, when nothing is selected or when the
            // ids are equal. A single keyboard's id with its "@" location differs from its model's
            // id, so such a file counts as another keyboard's.
            KMConfig cfg = *read.config;
            // What the import would take over: whole, or only this keyboard's.
            const bool whole = !cfg.modelId || !ui_.target() || *cfg.modelId == ui_.target()->id;
            // The file's name for its keyboard, or the id when it has none; used in the messages
            // and the log.
            const std::string M = cfg.model ? *cfg.model : cfg.modelId.value_or("");
            const std::string T = displayName(ui_.target());
            std::weak_ptr<bool> alive = alive_;
            auto keep = [this, alive, cfg, whole, M, T] {
                // Asked again here, because the window may have closed while a question was open.
                if (alive.expired()) return;
                if (whole) {
                    // A refused import is named in the window's warning.
                    if (KeymapEngine::shared().importConfig(cfg))
                        LightsLog::write("[改键] 导入了整套改键配置");
                    ui_.reloadTargetsKeep();
                    return;
                }
                // Points into this function's own copy of the configuration. modelId is certain to
                // be set here, as a file without one was taken whole above.
                const KMProfile* source = nullptr;
                for (const KMProfile& p : cfg.profiles) {
                    if (p.id == *cfg.modelId) {
                        source = &p;
                        break;
                    }
                }
                if (source == nullptr || !ui_.target()) {
                    KMDialogs::alert(ui_.window(), qs("文件里没有 " + M + " 的改键"), QString());
                    return;
                }
                // Collects the macros the two layers refer to, each once even if several keys use
                // it. An id the file has no macro for is passed over, and the file's unused macros
                // are not brought along.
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
                // The identity comes from the selected keyboard and the mappings, layer key and
                // layout mode from the file, so the result applies here and not to the keyboard it
                // was exported for.
                KMProfile p;
                p.id = ui_.target()->id;
                p.name = T;
                p.vendorId = ui_.target()->vid;
                p.productId = ui_.target()->pid;
                p.locationId = ui_.target()->loc;
                p.layerKey = source->layerKey;
                p.base = source->base;
                p.fn = source->fn;
                p.layoutMode = source->layoutMode;
                // The macros and the mapping are one change: the file either
                // holds both or neither is kept.
                const bool taken = KeymapEngine::shared().update([&bring, &p](KMConfig& c) {
                    // With nothing to bring, the macro list is left untouched, an absent one
                    // included.
                    if (!bring.empty()) {
                        std::vector<KMMacroDef> lib = c.macros.value_or(std::vector<KMMacroDef>{});
                        for (const KMMacroDef& m : bring) {
                            // A macro whose id the library already has is not replaced, so keys of
                            // other profiles that use it keep their behaviour; the imported keys
                            // then run the library's version.
                            if (std::none_of(lib.begin(), lib.end(),
                                             [&](const KMMacroDef& d) { return d.id == m.id; })) {
                                lib.push_back(m);
                            }
                        }
                        c.macros = lib;
                    }
                    c.putProfile(p);
                });
                // Only a change the engine took is logged, but the list is rebuilt either way, so
                // the window shows what is really held.
                if (taken) LightsLog::write("[改键] 把文件里 " + M + " 的改键套用到 " + T);
                ui_.reloadTargetsKeep();
            };
            // Programs the file's keys would start are shown before anything
            // of it is kept.
            auto askApps = [this, alive, keep, paths = read.appPaths] {
                if (alive.expired()) return;
                // A file that starts no programs goes straight on without a second question.
                if (paths.empty()) return keep();
                QString list;
                for (const std::string& p : paths) list += QStringLiteral("\n") + qs(p);
                KMDialogs::confirm(
                    ui_.window(), QStringLiteral("这个文件里有键会打开程序，要导入吗？"),
                    QStringLiteral("导入后按这些键会启动：") + list, [keep](bool yes) {
                        if (yes) keep();
                    });
            };
            // A file for the selected keyboard skips the question about applying it to another
            // one. For a foreign file that question comes first, then the one about programs, so
            // up to two must be answered with yes.
            if (whole) return askApps();
            KMDialogs::confirm(
                ui_.window(), qs("这个文件是 " + M + " 的改键，要套用到 " + T + " 吗？"),
                qs("只把文件里 " + M + " 的那套改键套到 " + T + " 上,别的键盘的设置不变。"),
                [askApps](bool yes) {
                    if (yes) askApps();
                });
        });
}

void KMTransfer::resetAllTapped() {
    // A keyboard without a saved profile has nothing to reset, so no question is asked.
    if (!ui_.target() || !KeymapEngine::shared().profile(ui_.target()->id)) return;
    // The id is fixed before the question, so the reset hits the keyboard it named even if the
    // selection changes meanwhile.
    const std::string id = ui_.target()->id;
    std::weak_ptr<bool> alive = alive_;
    KMDialogs::confirm(
        ui_.window(), qs("把「" + ui_.target()->name + "」的改键全部还原?"),
        QStringLiteral("默认层和 Fn 层的映射都会清掉。"), [this, alive, id](bool yes) {
            if (!yes || alive.expired()) return;
            KeymapEngine::shared().update([&id](KMConfig& c) {
                // The profile goes as a whole, its layer key and layout mode with it. A keyboard
                // that is not plugged in was listed only through its profile, so it leaves the
                // list and reloadTargetsKeep ends on the first entry.
                std::erase_if(c.profiles, [&id](const KMProfile& p) { return p.id == id; });
            });
            ui_.reloadTargetsKeep();
        });
}

}  // namespace ovik
