// The on-board mode of the keymap window: the keymap kept in a K99 V3 read
// profile by profile, edited key by key as pending changes, saved with a
// backup and a read-back check, or restored from a backup. The keyboard work
// runs as jobs on a thread of their own; their results come back as a line
// of text under the keyboard. The marks before a result (✓, ⚠︎, ✗) are
// the text forms the desktop's fonts have.
#include "keymapui/km_hard_mode.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <cstdio>
#include <thread>

#include "boards/km_keys.h"
#include "log/lights_log.h"
#include "keymap/km_tables.h"
#include "keymap/mchose_keymap_flow.h"
#include "keymapui/keymap_ui.h"
#include "keymapui/km_dialogs.h"
#include "keymapui/km_editor.h"
#include "keymapui/km_widgets.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "platform/threads/thread_util.h"
#include "ui/buttons.h"
#include "ui/cards.h"
#include "ui/keyboard_view.h"
#include "ui/scroll_views.h"
#include "ui/theme.h"

namespace ovik {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Joins at most the first six messages with ";" so the result line stays short. Eight failures
// show six, and the text does not mention the other two.
std::string joinFailures(const std::vector<std::string>& f) {
    std::string out;
    for (size_t i = 0; i < f.size() && i < 6; ++i) out += (i == 0 ? "" : ";") + f[i];
    return out;
}

std::string printed(const KeySlot& k) {
    const std::string l = KeyboardView::label(k.name);
    if (!l.empty()) return l;
    // Keys without a printed label fall back to their name. The rfind with position 0 is a "starts
    // with" test, so all slots named "Light..." share one caption.
    return k.name.rfind("Light", 0) == 0 ? "灯区" : k.name;
}

}  // namespace

// Text for one stored entry, used for the caption on the key and in its tooltip. The type byte
// decides how code1 and code2 are read, so the same two codes mean different things under
// different types.
std::string KMHardMode::hardName(const MKKey& k) {
    switch (k.type) {
        case 0xF0:
            return "Fn / 特殊";
        case 0x00:
            return "空";
        case 0x10:
            // With no key in code2 the entry may be a modifier on its own, and it is then named
            // like a normal key. If modUsage finds no match, the general form below is used:
            // modifier symbols from code1 followed by the key in code2.
            if (k.code2 == 0) {
                if (const auto u = KMEditor::modUsage(k.code1)) return KMKeys::name(*u);
            }
            return KMMods::symbol(KMEditor::mods(k.code1)) + KMKeys::name(k.code2);
        case 0x30: {
            // code2 is the high byte and code1 the low one: code2 = 1 and code1 = 0x92 give 256 +
            // 146 = 402, or 0x192. A code missing from the media table is shown as that number.
            const int code = k.code2 * 256 + k.code1;
            for (const auto& m : KMEditor::hardMedia()) {
                if (m.code == code) return m.title;
            }
            char buf[24];
            std::snprintf(buf, sizeof buf, "媒体 0x%03X", code);
            return buf;
        }
        case 0x70:
            // Macros are stored counting from 0 and shown counting from 1, so code1 = 0 reads "宏
            // 1".
            return "宏 " + std::to_string(int(k.code1) + 1);
        default:
            return "特殊 " + std::to_string(int(k.type));
    }
}

// The on-board bar: the keyboard's own profile and layer, read and save.
QWidget* KMHardMode::buildHardBar() {
    hardBar_ = kmRow(8);
    profPop_ = new QComboBox;
    for (int i = 1; i <= 4; ++i) profPop_->addItem(QStringLiteral("板载配置 %1").arg(i));
    // The activated signal comes only from a choice by the user. The setCurrentIndex calls
    // elsewhere in this class therefore do not run hardProfileChanged again and raise no second
    // question.
    QObject::connect(profPop_, &QComboBox::activated, &ui_, [this] { hardProfileChanged(); });
    kmRowLayout(hardBar_)->addWidget(profPop_);
    hlayerPop_ = new QComboBox;
    // The position in this list is used directly as hLayer_, the index into the layers read from
    // the keyboard and the key of hChanges_. Reordering the items would show and edit the wrong
    // layer.
    hlayerPop_->addItems({QStringLiteral("Win 默认层"), QStringLiteral("Win Fn 层"),
                          QStringLiteral("Mac 默认层"), QStringLiteral("Mac Fn 层")});
    QObject::connect(hlayerPop_, &QComboBox::activated, &ui_, [this] { hardLayerChanged(); });
    kmRowLayout(hardBar_)->addWidget(hlayerPop_);
    readB_ = new PillButton(QStringLiteral("读取键盘里的键位"));
    readB_->onClick = [this] { hardRead(); };
    saveB_ = new PillButton(QStringLiteral("保存到键盘"));
    saveB_->onClick = [this] { hardSave(); };
    discardB_ = new PillButton(QStringLiteral("放弃改动"));
    discardB_->onClick = [this] { hardDiscard(); };
    restoreB_ = new PillButton(QStringLiteral("还原备份…"));
    restoreB_->onClick = [this] { hardRestore(); };
    for (QWidget* w : {static_cast<QWidget*>(readB_), static_cast<QWidget*>(saveB_),
                       static_cast<QWidget*>(discardB_), static_cast<QWidget*>(restoreB_)}) {
        kmRowLayout(hardBar_)->addWidget(w);
    }
    kmRowLayout(hardBar_)->addStretch(1);
    return hardBar_;
}

ThemedLabel* KMHardMode::buildHardLabel() {
    hardL_ = kmLabel({}, Theme::label(), 12, QFont::Normal, true);
    hardL_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return hardL_;
}

// Drops what was read and what is pending, without asking. The chosen profile and layer stay, and
// clearing hardReported_ lets the hint to read first appear again.
void KMHardMode::forget() {
    hUser_.reset();
    hDef_.reset();
    hChanges_.clear();
    hardReported_ = false;
}

void KeymapUI::setHardMode(bool on) {
    hardMode_ = on;
    // The segment is set here as well, so the header agrees with the mode even when the change did
    // not come from a click on it.
    header_.modeSeg()->setSelectedSegment(on ? 1 : 0);
    refresh();
}

namespace {

// Bounds-checked lookup that returns a copy. Nothing read yet, a layer outside the data and a slot
// outside the layer all give nullopt. The negative tests come before the casts, as a negative
// number cast to size_t would become huge.
std::optional<MKKey> entryOf(const std::optional<std::vector<std::vector<MKKey>>>& layers,
                             int layer, int64_t slot) {
    if (!layers || layer < 0 || size_t(layer) >= layers->size()) return std::nullopt;
    const auto& l = (*layers)[size_t(layer)];
    if (slot < 0 || size_t(slot) >= l.size()) return std::nullopt;
    return l[size_t(slot)];
}

}  // namespace

// Decides caption, colour and tooltip for one key of the shown layer. Called by the board through
// the function set in refreshHardCaps.
KMBoardView::Cap KMHardMode::hardCap(const KeySlot& k) const {
    KMBoardView::Cap c;
    c.main = printed(k);
    std::optional<MKKey> pending;
    if (const auto it = hChanges_.find(hLayer_); it != hChanges_.end()) {
        if (const auto e = it->second.find(int(k.slot)); e != it->second.end()) pending = e->second;
    }
    // A pending change wins over the stored entry, so the caption shows what a save would write.
    // With neither, nothing has been read for this slot and the key is shown as off.
    const std::optional<MKKey> v = pending ? pending : entryOf(hUser_, hLayer_, k.slot);
    if (!v) {
        c.state = KMBoardView::State::off;
        c.tip = "先点「读取键盘里的键位」";
        return c;
    }
    c.tag = hardName(*v);
    if (!v->editable()) {
        c.state = KMBoardView::State::off;
        c.tip = "键盘里是「" + hardName(*v) + "」,特殊键不让改";
        return c;
    }
    const auto def = entryOf(hDef_, hLayer_, k.slot);
    // Pending comes first: a key that is changed but not saved is marked as such even if its
    // stored value also differs from the default. Without a default to compare with, the key keeps
    // its ordinary look.
    if (pending) {
        c.state = KMBoardView::State::warn;
    } else if (def && !(*def == *v)) {
        c.state = KMBoardView::State::mapped;
    }
    // The tooltip names the stored value, not the pending one. With A stored, A as default and B
    // pending, the caption is B and the tooltip says A in the keyboard, A by default, not saved
    // yet.
    const auto on = entryOf(hUser_, hLayer_, k.slot);
    std::string tip = "键盘里:" + hardName(on ? *on : *v);
    if (def) tip += ",默认:" + hardName(*def);
    if (pending) tip += "(还没保存)";
    c.tip = tip;
    return c;
}

// Brings the board and the bar in line with hChanges_, hUser_ and busy_. It reads the target's
// keys without a test, so a target must be selected when it is called.
void KMHardMode::refreshHardCaps() {
    ui_.board()->setKeys(ui_.target()->keys);
    size_t n = 0;
    // Counts the changes of all layers, not just the shown one, because a save writes them all:
    // two keys in layer 0 and one in layer 2 give 3 on the button.
    for (const auto& [layer, keys] : hChanges_) n += keys.size();
    saveB_->setText(n >= 1 ? QStringLiteral("保存到键盘(%1 处)").arg(n)
                           : QStringLiteral("保存到键盘"));
    saveB_->updateGeometry();
    saveB_->setEnabled(n >= 1 && !busy_);
    // Filled only while there is something to save: a filled button that
    // cannot be pressed would hide its own title.
    saveB_->setFilled(saveB_->isEnabled());
    discardB_->setEnabled(n >= 1 && !busy_);
    for (QWidget* w : {static_cast<QWidget*>(readB_), static_cast<QWidget*>(restoreB_),
                       static_cast<QWidget*>(profPop_), static_cast<QWidget*>(hlayerPop_)}) {
        w->setEnabled(!busy_);
    }
    std::weak_ptr<bool> alive = alive_;
    // The board keeps this function and may call it after this object has gone, hence the weak
    // reference; the key is then simply drawn as off.
    ui_.board()->cap = [this, alive](const KeySlot& k) {
        if (alive.expired()) {
            KMBoardView::Cap off;
            off.state = KMBoardView::State::off;
            return off;
        }
        return hardCap(k);
    };
    // The hint must not overwrite a result. After a failed read hUser_ is still empty, but
    // hardReported_ is true, so the error text stays visible.
    if (!hUser_ && !busy_ && !hardReported_) {
        hardL_->setText(QStringLiteral("先点「读取键盘里的键位」(只读,不改任何东西)。"));
    }
}

// --- jobs --------------------------------------------------------------------

void KMHardMode::runHard(
    const std::string& title,
    std::function<std::string(const std::function<void(const std::string&)>&)> job,
    std::function<void()> done) {
    // Set before the refresh so that the bar is already disabled when the job is queued. That
    // keeps the user from changing the profile or starting a second job while the first one talks
    // to the keyboard.
    busy_ = true;
    hardL_->setText(qs(title + "…"));
    ui_.refresh();
    std::weak_ptr<bool> alive = alive_;
    // Runs away from the GUI thread, so it must not touch members or widgets. It carries this only
    // to pass it on to the main thread, where alive is tested before use.
    auto work = [this, alive, title, job = std::move(job), done = std::move(done)] {
        std::string text;
        const auto log = [](const std::string& line) { LightsLog::write(line); };
        try {
            text = job(log);
        } catch (const std::exception& e) {
            // An exception becomes the result text, so the main-thread part below runs in any case
            // and busy_ does not stay set after a failed job.
            text = "✗ " + title + "失败:" + e.what();
        }
        platform::dispatchMain([this, alive, text, done] {
            if (alive.expired()) return;
            busy_ = false;
            hardReported_ = true;
            hardL_->setText(qs(text));
            // Runs after a failed job too. The text is set before it because the save and restore
            // handlers read it back from the label, and busy_ is cleared before it because those
            // handlers start a further job, which sets it again.
            if (done) done();
            ui_.refresh();
            if (ui_.onJobDone) {
                const auto told = ui_.onJobDone;  // it may replace itself
                told();
            }
        });
    };
    // A runner set on the window takes the work instead of the queue. It then decides when and on
    // which thread the job runs.
    if (ui_.jobRunner) {
        ui_.jobRunner(std::move(work));
        return;
    }
    platform::sharedQueue("ovik.keymap.hw").async(std::move(work));
}

void KMHardMode::hardRead() {
    hardReadThen(std::nullopt);
}

// Reads all layers of the current profile and replaces what the window knows. A note, such as the
// report of a save that has just ended, is put on a line above the result, as it would otherwise
// be lost when the new job sets the label.
void KMHardMode::hardReadThen(const std::optional<std::string>& note) {
    // Copied on the GUI thread, since the job must not read hProfile_ from its own. It counts from
    // 0, while the texts show p + 1.
    const int p = hProfile_;
    std::weak_ptr<bool> alive = alive_;
    runHard("读取板载配置 " + std::to_string(p + 1),
            [this, alive, p, note](const std::function<void(const std::string&)>& log) {
                const MchoseKeymapFlow::ReadAll r = MchoseKeymapFlow::readAll(p, log);
                // Counts the keys that differ from the default, over all layers. Entries that
                // cannot be edited are left out, and the double bounds let the two sets differ in
                // size without reading past either.
                int differ = 0;
                for (size_t l = 0; l < r.user.size() && l < r.defaults.size(); ++l) {
                    for (size_t k = 0; k < r.user[l].size() && k < r.defaults[l].size(); ++k) {
                        if (r.user[l][k].editable() && !(r.user[l][k] == r.defaults[l][k]))
                            ++differ;
                    }
                }
                // The keymap reaches the window before the text that tells of it.
                platform::dispatchMain([this, alive, user = r.user, defs = r.defaults] {
                    if (alive.expired()) return;
                    hUser_ = user;
                    hDef_ = defs;
                    // Pending changes were made against the previous reading, so they go when a
                    // new one arrives. If the read throws, this is not reached and both the old
                    // reading and the changes stay.
                    hChanges_.clear();
                });
                return (note ? *note + "\n" : std::string()) + "✓ 已从「" + r.name +
                       "」读出板载配置 " + std::to_string(p + 1) +
                       " 的 4 层键位(和默认不一样的有 " + std::to_string(differ) +
                       " 个,蓝色)。点键修改,改完点「保存到键盘」。";
            },
            {});
}

void KMHardMode::hardProfileChanged() {
    const int chosen = profPop_->currentIndex();
    // Entries are valid for one profile only, so changing it empties both readings and the pending
    // changes. The new profile is not read by itself; the hint asks the user to do it.
    const auto apply = [this](int i) {
        hProfile_ = i;
        hardReported_ = false;
        hUser_.reset();
        hDef_.reset();
        hChanges_.clear();
        ui_.refresh();
    };
    if (hChanges_.empty()) return apply(chosen);
    std::weak_ptr<bool> alive = alive_;
    KMDialogs::confirm(ui_.window(), QStringLiteral("切换板载配置会丢掉没保存的改动"), QString(),
                       [this, alive, chosen, apply](bool yes) {
                           if (alive.expired()) return;
                           if (!yes) {
                               // The box already shows the new choice while the question is open.
                               // On a no it goes back to hProfile_, which has not been touched:
                               // from item 2 to item 3 and refused, it returns to index 1.
                               profPop_->setCurrentIndex(hProfile_);
                               return;
                           }
                           apply(chosen);
                       });
}

// No question is needed here, because pending changes are kept per layer and are still there when
// the user comes back.
void KMHardMode::hardLayerChanged() {
    hLayer_ = hlayerPop_->currentIndex();
    ui_.refresh();
}

// Opens the editor on the pending value if there is one, else on the stored one. Keys that have
// not been read or cannot be edited do not react.
void KMHardMode::hardClicked(const KeySlot& key, const QRectF& rect) {
    std::optional<MKKey> v;
    if (const auto it = hChanges_.find(hLayer_); it != hChanges_.end()) {
        if (const auto e = it->second.find(int(key.slot)); e != it->second.end()) v = e->second;
    }
    if (!v) v = entryOf(hUser_, hLayer_, key.slot);
    if (!v || !v->editable()) return;
    const std::string label = KeyboardView::label(key.name);
    // Layer and slot are fixed at the click, so the answer goes to the key that was clicked even
    // if another layer has been chosen since.
    const int layer = hLayer_;
    const int slot = int(key.slot);
    std::weak_ptr<bool> alive = alive_;
    auto done = [this, alive, layer, slot](const KMEditor::Result& r) {
        if (alive.expired()) return;
        // Looked up again when the editor answers. If the reading was dropped in the meantime, for
        // instance by a profile change, there is nothing to compare with and the edit is ignored.
        const auto cur = entryOf(hUser_, layer, slot);
        if (!cur) return;
        MKKey next;
        // A reset becomes an ordinary pending change to the default value and is written only on
        // save. A default that is absent or not editable cannot be used.
        if (r.reset) {
            const auto def = entryOf(hDef_, layer, slot);
            if (!def || !def->editable()) {
                KMDialogs::alert(ui_.window(), QStringLiteral("这个键没有可用的默认值"), QString());
                return;
            }
            next = *def;
        } else if (r.hard) {
            next = *r.hard;
        } else {
            return;
        }
        // Compared with the stored value, not with the earlier pending one. Changing A to B and
        // then back to A removes the entry, so the key is neither counted nor written.
        if (next == *cur) {
            if (auto it = hChanges_.find(layer); it != hChanges_.end()) it->second.erase(slot);
        } else {
            hChanges_[layer][slot] = next;
        }
        // An emptied layer is removed from the map, so that hChanges_.empty() means "nothing to
        // save". hardSave and hardProfileChanged rely on that.
        if (auto it = hChanges_.find(layer); it != hChanges_.end() && it->second.empty()) {
            hChanges_.erase(it);
        }
        ui_.refresh();
    };
    auto* editor = new KMEditor(KMEditor::Mode::hardMode(), label.empty() ? key.name : label,
                                std::nullopt, std::nullopt, v, std::move(done));
    ui_.show(editor, rect);
}

// Asks first, then writes the pending changes of all layers as one job. It needs a reading, since
// the save is also given the values last read.
void KMHardMode::hardSave() {
    if (!hUser_ || hChanges_.empty()) return;
    size_t n = 0;
    for (const auto& [l, keys] : hChanges_) n += keys.size();
    const int p = hProfile_;
    std::weak_ptr<bool> alive = alive_;
    KMDialogs::confirm(
        ui_.window(), QStringLiteral("把 %1 个键写进键盘的板载配置 %2?").arg(n).arg(p + 1),
        QStringLiteral("写之前会先把这套配置的 4 层键位完整备份到本机;只写改了的这 %1 个键,写完读回"
                       "核对,不对就自动写回原值。不会恢复出厂,不会改 Fn 键。")
            .arg(n),
        [this, alive, p](bool yes) {
            if (!yes || alive.expired() || !hUser_) return;
            // Both are copied on the GUI thread for the job, which may not touch the members. The
            // reading goes along as the state the changes were based on.
            const MchoseKeymapFlow::Changes changes = hChanges_;
            const MchoseKeymapFlow::Layers expected = *hUser_;
            runHard(
                "保存到键盘",
                [p, changes, expected](const std::function<void(const std::string&)>& log) {
                    const auto r = MchoseKeymapFlow::save(p, changes, expected, log);
                    std::string t = std::string(r.failures.empty() ? "✓ " : "⚠︎ ") + "写入 " +
                                    std::to_string(r.written) + " 个键,读回核对通过 " +
                                    std::to_string(r.verified) + " 个";
                    if (r.rolledBack >= 1) {
                        t += ",自动写回原值 " + std::to_string(r.rolledBack) + " 个";
                    }
                    if (!r.failures.empty()) t += "\n问题:" + joinFailures(r.failures);
                    // Only the file name is shown, without its folder; "-" stands for a result
                    // without a backup.
                    t += "\n备份:" + (r.backup ? r.backup->filename().string() : std::string("-"));
                    return t;
                },
                [this, alive] {
                    if (alive.expired()) return;
                    hChanges_.clear();
                    // The label still holds the save report at this point and is turned into the
                    // note before the read replaces it. Reading again makes the caps show what the
                    // keyboard really holds, including keys that failed or were written back.
                    hardReadThen(hardL_->text().toStdString());
                });
        });
}

// Works without the keyboard: the last reading is still in hUser_, so the keys go back to their
// stored values at once.
void KMHardMode::hardDiscard() {
    hChanges_.clear();
    ui_.refresh();
}

// Lets the user pick a backup file, with the latest one preselected if there is any. The dialog is
// opened without blocking and deletes itself; the chosen file goes on to restoreFile.
void KMHardMode::hardRestore() {
    const std::filesystem::path dir = MKBackup::dir();
    auto* dlg = new QFileDialog(ui_.window(), QStringLiteral("选一个备份(默认是最新的)"),
                                qs(dir.string()), QStringLiteral("备份 (*.json)"));
    dlg->setObjectName(QStringLiteral("kmRestoreDialog"));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setOption(QFileDialog::DontUseNativeDialog, true);
    dlg->setAcceptMode(QFileDialog::AcceptOpen);
    dlg->setFileMode(QFileDialog::ExistingFile);
    dlg->setLabelText(QFileDialog::LookIn, QStringLiteral("选一个备份(默认是最新的)"));
    if (const auto latest = MKBackup::latest(dir)) dlg->selectFile(qs(latest->string()));
    std::weak_ptr<bool> alive = alive_;
    QObject::connect(dlg, &QFileDialog::fileSelected, &ui_, [this, alive](const QString& file) {
        if (alive.expired() || file.isEmpty()) return;
        restoreFile(file.toStdString());
    });
    dlg->open();
}

// Goes in three steps: load the file in the background, ask on the GUI thread, then restore as a
// keyboard job. Nothing is written before the user says yes. The profile comes from the backup,
// not from the one shown.
void KMHardMode::restoreFile(const std::filesystem::path& file) {
    std::weak_ptr<bool> alive = alive_;
    // The file is read off the GUI thread, like every file the user picks.
    auto read = [this, alive, file] {
        // Either backup is filled or error holds the reason; the exception is caught here because
        // it could not reach the GUI thread.
        std::optional<MKBackup> backup;
        std::string error;
        try {
            backup = MKBackup::load(file);
        } catch (const std::exception& e) {
            error = e.what();
        }
        platform::dispatchMain([this, alive, backup, error] {
            if (alive.expired()) return;
            if (!backup) {
                KMDialogs::alert(ui_.window(), QStringLiteral("备份文件读不了"), qs(error));
                return;
            }
            const MKBackup b = *backup;
            KMDialogs::confirm(
                ui_.window(), QStringLiteral("把键盘的板载配置 %1 还原成这个备份?").arg(b.profile + 1),
                QStringLiteral("只把和备份不一样的普通键 / 多媒体键写回备份里的值;Fn 等特殊键不碰,"
                               "不会恢复出厂。"),
                [this, alive, b](bool yes) {
                    if (!yes || alive.expired()) return;
                    runHard(
                        "还原备份",
                        [b](const std::function<void(const std::string&)>& log) {
                            const auto r = MchoseKeymapFlow::restore(b, log);
                            std::string t = std::string(r.failures.empty() ? "✓ " : "⚠︎ ") +
                                            "还原:写回 " + std::to_string(r.written) +
                                            " 个键,核对通过 " + std::to_string(r.verified) + " 个";
                            if (!r.failures.empty()) t += "\n问题:" + joinFailures(r.failures);
                            return t;
                        },
                        [this, alive, p = b.profile] {
                            if (alive.expired()) return;
                            // A backup of a profile the keyboard does not have
                            // was refused; the shown profile stays.
                            if (p >= 0 && p < MchoseKeymap::maxProfile) {
                                hProfile_ = p;
                                profPop_->setCurrentIndex(p);
                            }
                            hardReadThen(hardL_->text().toStdString());
                        });
                });
        });
    };
    // Loading bypasses runHard, so busy_ is not set and the label is left alone until the restore
    // itself starts.
    if (ui_.jobRunner) return ui_.jobRunner(std::move(read));
    platform::sharedQueue("ovik.keymap.hw").async(std::move(read));
}

}  // namespace ovik
