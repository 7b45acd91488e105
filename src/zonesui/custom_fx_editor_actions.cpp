// The zoned-effect editor's actions: keys, quick zones, zones, tint, speed,
// rest colour and typing; then saving, closing, switching to another stored
// definition and exporting the one in the editor.
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <set>

#include "zones/custom_fx_store.h"
#include "zones/preset_transfer.h"
#include "zones/zone_core.h"
#include "zones/zone_shows.h"
#include "zonesui/cfx_label.h"
#include "zonesui/custom_fx_editor.h"
#include "zonesui/zone_views.h"
#include "effects/color_routines.h"
#include "platform/files/home_dir.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "presets/ovik_preset.h"
#include "presets/preset_codec.h"
#include "presets/preset_rules.h"
#include "presets/preset_store.h"
#include "platform/files/store_file.h"
#include "ui/buttons.h"
#include "ui/color_well.h"
#include "ui/opts_controls.h"

namespace ovik {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The id is built from slot, code and name together, so a key taken from the host's board compares
// equal to a zone's stored key only when the ids match as a whole.
CustomDef::KeyId keyId(const KeySlot& k) {
    return ZoneCore::id(ZKey{k.slot, k.code, k.name});
}

// "#RRGGBB" of a colour in sRGB, each channel rounded half away from zero.
std::string hexOf(const QColor& c) {
    const QColor rgb = c.toRgb();
    return hexText(Rgb{rgb.redF(), rgb.greenF(), rgb.blueF()});
}

}  // namespace

// ---------------------------------------------------------------- zones

void CustomFxEditor::newZone() {
    // Changes only def_ and cur_: the caller takes the undo snapshot before and redraws after. The
    // zone limit is not checked here; addZone() does that, and ensureZone() calls this only when
    // there are no zones.
    std::string effect;
    for (const std::string& e : newZoneEffects()) {
        const bool used = std::any_of(def_.zones.begin(), def_.zones.end(),
                                      [&e](const auto& z) { return z.effect == e; });
        if (CustomFxStore::zoneKnown(e) && !used) {
            effect = e;
            break;
        }
    }
    // Every candidate is unknown or already in use: the last zone's effect is repeated, or with no
    // zones the first offered effect is taken. If nothing is offered either, the effect stays
    // empty.
    if (effect.empty()) {
        if (!def_.zones.empty()) {
            effect = def_.zones.back().effect;
        } else if (!CustomFxStore::zoneEffects().empty()) {
            effect = CustomFxStore::zoneEffects().front().name;
        }
    }
    // Counting starts after the number of zones and skips names in use. With "第 1 块" and "第 3 块"
    // left after a deletion, n starts at 3, is taken, and becomes 4.
    int n = int(def_.zones.size()) + 1;
    const auto taken = [this](const std::string& name) {
        return std::any_of(def_.zones.begin(), def_.zones.end(),
                           [&name](const auto& z) { return z.name == name; });
    };
    while (taken("第 " + std::to_string(n) + " 块")) ++n;
    CustomDef::Zone z;
    z.name = "第 " + std::to_string(n) + " 块";
    z.effect = effect;
    def_.zones.push_back(z);
    cur_ = int(def_.zones.size()) - 1;
}

// Makes cur_ point at a real zone before keys are assigned. True means a zone was created, which
// tells the caller to refresh the zone box too; falling back to the last existing zone returns
// false.
bool CustomFxEditor::ensureZone() {
    if (zoneValid()) return false;
    if (!def_.zones.empty()) {
        cur_ = int(def_.zones.size()) - 1;
        return false;
    }
    newZone();
    return true;
}

void CustomFxEditor::addZone() {
    // Checked before snap(), so a refused add leaves no undo step behind.
    if (int(def_.zones.size()) >= CustomDef::maxZones) {
        showMsg("最多 " + std::to_string(CustomDef::maxZones) + " 块", true);
        return;
    }
    snap(std::nullopt);
    newZone();
    redrawAndMark();
    refreshZoneBox();
    scrollFxToSelected();
    showMsg("点键盘上的键加进" + def_.zones[size_t(cur_)].name);
}

void CustomFxEditor::clearZone() {
    // An already empty zone returns before the snapshot, so undo never gets a step that changes
    // nothing here.
    if (!zoneValid() || def_.zones[size_t(cur_)].keys.empty()) return;
    snap(std::nullopt);
    def_.zones[size_t(cur_)].keys.clear();
    redrawAndMark();
}

void CustomFxEditor::deleteZone() {
    if (!zoneValid()) return;
    snap(std::nullopt);
    def_.zones.erase(def_.zones.begin() + cur_);
    // The index stays on the zone that moved into the gap, or on the new last one: deleting index
    // 2 of three gives min(2, 1) = 1. Deleting the only zone gives max(0, -1) = 0, which
    // zoneValid() rejects because the list is empty.
    cur_ = std::max(0, std::min(cur_, int(def_.zones.size()) - 1));
    redrawAndMark();
    refreshZoneBox();
}

// ---------------------------------------------------------------- keys

void CustomFxEditor::picked(const std::vector<int64_t>& keySlots, std::optional<int64_t> anchor) {
    std::vector<CustomDef::KeyId> ids;
    for (const int64_t s : keySlots) {
        // Slots that match no key of the host's board are dropped. If none is left, the method
        // returns before it takes a snapshot or creates a zone.
        const auto k = std::find_if(host_.keys.begin(), host_.keys.end(),
                                    [s](const KeySlot& key) { return key.slot == s; });
        if (k != host_.keys.end()) ids.push_back(keyId(*k));
    }
    if (ids.empty()) return;
    snap(std::nullopt);
    const bool created = ensureZone();
    // This reference must be taken after ensureZone(), which can change cur_ and append to the
    // zones, moving their storage.
    const auto& held = def_.zones[size_t(cur_)].keys;
    const auto holds = [&held](const CustomDef::KeyId& id) {
        return std::find(held.begin(), held.end(), id) != held.end();
    };
    bool remove = false;
    // A single key toggles: in the current zone it is removed, otherwise added. For several keys
    // the anchor's membership before the change decides for all of them, so an anchor already in
    // the zone removes the whole selection. Without an anchor, or with one not on the board,
    // several keys are added.
    if (keySlots.size() == 1) {
        remove = holds(ids.front());
    } else if (anchor) {
        const auto a = std::find_if(host_.keys.begin(), host_.keys.end(),
                                    [&](const KeySlot& key) { return key.slot == *anchor; });
        remove = a != host_.keys.end() && holds(keyId(*a));
    }
    int moved = 0;
    std::set<int> from;
    if (remove) {
        ZoneCore::assign(def_, cur_, ids, false);
    } else {
        // The count has to be taken before assign(), while the definition still shows where each
        // key was. Duplicates count once: slots 4, 4 and 7, all in zone 1 while cur_ is 0, give
        // moved = 2 and from = {1}, so the message can name that one zone.
        std::set<CustomDef::KeyId> seen;
        for (const auto& id : ids) {
            if (!seen.insert(id).second) continue;
            const auto z = ZoneCore::zoneOf(def_, id);
            if (z && *z != cur_) {
                ++moved;
                from.insert(*z);
            }
        }
        ZoneCore::assign(def_, cur_, ids, true);
    }
    redrawAndMark();
    if (created) refreshZoneBox();
    if (moved > 0) {
        showMsg(from.size() == 1 ? "从" + def_.zones[size_t(*from.begin())].name + "移来 " +
                                       std::to_string(moved) + " 个键"
                                 : "从其他块移来 " + std::to_string(moved) + " 个键");
    }
}

void CustomFxEditor::quickTapped(QuickChip* chip) {
    // The group is found through the chip's "kind" property, not its text, which serves only for
    // the message. A null chip or one without a kind changes nothing and leaves no undo step.
    const QString kind = chip != nullptr ? chip->property("kind").toString() : QString();
    if (kind.isEmpty()) return;
    snap(std::nullopt);
    const bool created = ensureZone();
    const auto Q = ZoneCore::quick(kind.toStdString(), CustomFxStore::zkeys(host_.keys));
    const auto& held = def_.zones[size_t(cur_)].keys;
    // The test for an empty group is needed because all_of is true on an empty range; a group with
    // no keys on this board would otherwise count as full and be reported as removed.
    const bool full = !Q.empty() && std::all_of(Q.begin(), Q.end(), [&held](const auto& id) {
        return std::find(held.begin(), held.end(), id) != held.end();
    });
    const std::string title = chip->text().toStdString();
    std::string msg;
    if (full) {
        ZoneCore::assign(def_, cur_, Q, false);
        msg = "已移出" + title;
    } else {
        // Counted before assign() for the same reason as in picked(). Of ten keys with two in the
        // current zone and three in another, only those three are reported as moved.
        int elsewhere = 0;
        for (const auto& id : Q) {
            const auto z = ZoneCore::zoneOf(def_, id);
            if (z && *z != cur_) ++elsewhere;
        }
        ZoneCore::assign(def_, cur_, Q, true);
        msg = "已加入" + title;
        if (elsewhere > 0) msg += "，移来 " + std::to_string(elsewhere) + " 个键";
    }
    redrawAndMark();
    if (created) refreshZoneBox();
    showMsg(msg);
}

// ---------------------------------------------------------------- look

void CustomFxEditor::applyTint(bool drag) {
    if (!zoneValid()) return;
    CustomDef::Zone& z = def_.zones[size_t(cur_)];
    std::optional<std::string> tint;
    // The solid effect takes the well's colour even with the switch off. For other effects a
    // switched-off tint is stored as none, not as the last colour.
    if (ui_.tintSw->isOn() || z.effect == ZoneCore::solidEffect) {
        tint = hexOf(ui_.tintWell->color());
    }
    // An unchanged tint ends here, without an undo step or a redraw.
    if (tint == z.tint) return;
    if (drag) {
        // The key carries the zone's index, so tints of zones 0 and 1 use "tint0" and "tint1" and
        // are not taken for the same edit.
        snap("tint" + std::to_string(cur_));
    } else {
        snap(std::nullopt);
    }
    def_.zones[size_t(cur_)].tint = tint;
    redrawAndMark();
}

void CustomFxEditor::tintPicked() {
    // The switch has to be on before applyTint() reads it, or the picked colour would be dropped
    // for effects other than the solid one.
    ui_.tintSw->setOn(true);
    applyTint(true);
}

void CustomFxEditor::tintChanged() {
    applyTint(false);
}

void CustomFxEditor::speedChanged() {
    if (!zoneValid()) return;
    snap("speed" + std::to_string(cur_));
    const double v = sliderSpeed(ui_.speedS->value());
    // Speeds are kept in steps of 0.05: 1.13 gives 22.6, rounds to 23 and is stored as 1.15. The
    // label is set from this rounded value, not from the slider's.
    const double speed = std::round(v * 20) / 20;
    def_.zones[size_t(cur_)].speed = speed;
    ui_.speedL->setText(speedText(speed));
    redrawAndMark();
}

void CustomFxEditor::restChanged() {
    snap("rest");
    const auto& rests = CustomDef::rests();
    const int i = ui_.restPop->currentIndex();
    // A combo box without a selection reports -1; that and an index past the end fall back to the
    // first entry, so rests() must not be empty.
    def_.rest = rests[size_t(i >= 0 && i < int(rests.size()) ? i : 0)];
    def_.restColor = hexOf(ui_.restWell->color());
    refreshRest();
    redrawAndMark();
}

void CustomFxEditor::searchEdited() {
    fillFx(true);
}

void CustomFxEditor::nameEdited() {
    // Typing does not touch def_.name or the undo stack. The field itself is read when saving or
    // exporting, and def_.name follows once a save is written.
    dirty_ = true;
    refreshTop();
}

// ---------------------------------------------------------------- saving

std::string CustomFxEditor::exportName() const {
    // A name that is empty after cleaning falls back to the definition's present name, whereas
    // saveNow() falls back to a fixed default.
    const std::string typed = PresetCodec::cleanName(ui_.nameF->text().toStdString());
    return typed.empty() ? def_.name : typed;
}

void CustomFxEditor::saveNow(std::function<void(const std::string& name)> then) {
    std::string n = PresetCodec::cleanName(ui_.nameF->text().toStdString());
    if (n.empty()) n = "我的分区灯效";
    // The typed name goes into a copy; def_ keeps its old name until the write succeeds.
    CustomDef d = def_;
    d.name = n;
    const std::optional<std::string> before = original_;
    const QString field = ui_.nameF->text();
    QPointer<CustomFxEditor> weak(this);
    // Filled in once the store named it, before the outcome can come.
    auto name = std::make_shared<std::string>();
    const CustomFxStore::Stored r = store().store(
        d, original_,
        [weak, flight = inFlight_, d, field, before, name, then](const StoreFile::WriteResult& w) {
            // The count drops first because settled() reads it to learn whether this was the last
            // pending save. The shared record is used instead of the editor, which may be deleted
            // by now.
            --flight->count;
            if (flight->closed) return flight->settled(w, *name, before);
            if (weak) weak->saveWritten(w, *name, d, field, before, then);
        });
    // Only an accepted save is counted, and its outcome must come after this line, or the count
    // would not balance.
    if (r.ok()) ++inFlight_->count;
    if (!r.ok()) {
        // The work stays in the editor, unsaved, and the window stays open.
        showMsg("没能保存：" + r.write.error, true);
        return;
    }
    *name = r.name;
    // The store holds it under this name from now on: a second save before
    // the file is written replaces it in place.
    original_ = r.name;
    showMsg("正在保存…");
    refreshTop();
}

void CustomFxEditor::saveWritten(const StoreFile::WriteResult& w, const std::string& name,
                                 const CustomDef& saved, const QString& field,
                                 const std::optional<std::string>& before,
                                 const std::function<void(const std::string& name)>& then) {
    if (!open_) return;
    // The old name is restored only if original_ is still the one this save set. If a later save
    // has already moved it from "A" to "B", a failure of "A" leaves "B" in place.
    if (!w.ok()) {
        // The store took the definition back out: the work stays here,
        // unsaved, and the window stays open.
        if (original_ == name) original_ = before;
        dirty_ = true;
        showMsg("没能保存：" + w.error, true);
        refreshTop();
        return;
    }
    original_ = name;
    // What was typed or changed while the file was written stays a change.
    const bool untouched = def_.zones == saved.zones && def_.rest == saved.rest &&
                           def_.restColor == saved.restColor && ui_.nameF->text() == field;
    def_.name = name;
    // Text typed during the write is not overwritten. Blocking the signals keeps this setText()
    // from being taken for typing.
    if (untouched) {
        const QSignalBlocker block(ui_.nameF);
        ui_.nameF->setText(qs(name));
    }
    // A rest colour changed while the file was being written differs from the saved copy, so the
    // editor stays dirty although the save succeeded.
    dirty_ = !untouched;
    committed_ = true;
    if (host_.saved) host_.saved(name);
    refreshTop();
    // This runs last because the callback may call switchTo(), which replaces the definition, the
    // name field and original_ that were just updated.
    if (then) {
        then(name);
    } else {
        showMsg("已保存，在「我的灯效」里");
    }
}

void CustomFxEditor::saveTapped() {
    saveNow({});
}

void CustomFxEditor::saveAsPresetTapped() {
    QPointer<CustomFxEditor> weak(this);
    const auto told = [weak](const std::optional<std::string>& p) {
        if (!weak) return;
        if (p) {
            weak->showMsg("已存为组合「" + *p + "」");
        } else {
            weak->showMsg("已保存，但没存成组合", true);
        }
    };
    // The line keeps saying 正在保存… until the preset's file holds it too.
    saveNow([weak, told](const std::string& stored) {
        if (!weak) return;
        // Without a host handler the definition is still saved, and the user is told that no
        // preset was made.
        if (!weak->host_.asPreset) return told(std::nullopt);
        weak->host_.asPreset(stored, told);
    });
}

void CustomFxEditor::cancelTapped() {
    if (!open_) return;
    // Cleared first, so a second call returns at the top and the host is told only once.
    open_ = false;
    if (timer_ != nullptr) timer_->stop();
    if (alert_ != nullptr) alert_->close();
    ColorWell::deactivateAll();
    if (ui_.panel != nullptr) ui_.panel->hide();
    if (inFlight_->count > 0) {
        // The store writes those saves all the same: the host hears what
        // they made of it once they are written or failed.
        inFlight_->closed = closing();
    } else {
        closing().tell();
    }
    // Deletion waits for the event loop, since this can run inside a signal from one of the
    // editor's own controls.
    deleteLater();
}

CustomFxEditor::Closing CustomFxEditor::closing() {
    // The callbacks are copied so that tell() can run after the editor is gone. The store is held
    // by plain pointer and must outlive the pending saves.
    return {host_.saved, host_.cancelled, &store(), committed_, original_};
}

void CustomFxEditor::Closing::tell() const {
    // All three conditions are needed: a definition saved here but since removed from the store
    // counts as cancelled.
    if (committed && original && store->def(*original)) {
        if (saved) saved(*original);
    } else if (cancelled) {
        cancelled();
    }
}

void CustomFxEditor::InFlight::settled(const StoreFile::WriteResult& w, const std::string& name,
                                       const std::optional<std::string>& before) {
    // As the open editor takes each outcome: a save that failed gives back
    // the name it replaced.
    if (w.ok()) {
        // If a first save as "A" is pending at closing, the record holds original "A" and
        // committed false. Success sets committed, so the host hears saved("A"); failure puts back
        // none, so it hears cancelled().
        closed->original = name;
        closed->committed = true;
    } else if (closed->original == name) {
        closed->original = before;
    }
    if (count > 0) return;
    // The record is copied and cleared before the host is called, so no closing is left pending
    // while its callback runs.
    const Closing last = *closed;
    closed.reset();
    last.tell();
}

// ---------------------------------------------------------------- switching

void CustomFxEditor::listPicked(const std::optional<std::string>& name) {
    // Picking the open definition again does nothing when it is unchanged; with unsaved changes it
    // still asks, and discarding them reloads the stored version.
    if (name == original_ && !dirty_) return;
    if (!dirty_) {
        switchTo(name);
        return;
    }
    auto* box = new QMessageBox(ui_.panel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("分区灯效"));
    box->setIcon(QMessageBox::Warning);
    box->setText("「" + qs(exportName()) + "」还有没保存的改动");
    box->setInformativeText(QStringLiteral("切换之前要先保存吗？"));
    QPushButton* save = box->addButton(QStringLiteral("保存"), QMessageBox::AcceptRole);
    QPushButton* discard = box->addButton(QStringLiteral("不保存"), QMessageBox::DestructiveRole);
    // No branch below matches this button, so cancelling leaves the editor as it was.
    box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box->setDefaultButton(save);
    box->setWindowModality(Qt::WindowModal);
    alert_ = box;
    QPointer<CustomFxEditor> weak(this);
    connect(box, &QMessageBox::buttonClicked, this,
            [weak, save, discard, name](QAbstractButton* b) {
                if (!weak) return;
                if (b == save) {
                    // A save that could not be written keeps this definition
                    // open: nothing is lost by switching away from it.
                    weak->saveNow([weak, name](const std::string&) {
                        if (weak) weak->switchTo(name);
                    });
                } else if (b == discard) {
                    weak->switchTo(name);
                }
            });
    // open() returns at once and the answer arrives through buttonClicked, which is why the
    // handler holds its own copy of the name.
    box->open();
}

void CustomFxEditor::switchTo(const std::optional<std::string>& name) {
    std::optional<CustomDef> d;
    if (name) d = store().def(*name);
    if (d) {
        original_ = d->name;
        def_ = *d;
    } else {
        // No name, or one the store no longer has, starts a new definition. Without an original
        // the next save does not replace a stored one.
        original_.reset();
        def_ = newDef(host_.keys, store());
    }
    cur_ = 0;
    dirty_ = false;
    // The undo steps belong to the previous definition; kept, they would bring its zones back
    // under the new original_.
    undoStack_.clear();
    lastUndoKey_.reset();
    {
        const QSignalBlocker block(ui_.nameF);
        ui_.nameF->setText(qs(def_.name));
    }
    ui_.fxSearch->clear();
    catSel_.reset();
    rebuildEffect();
    refreshZones();
    refreshZoneBox();
    refreshRest();
    refreshTop();
    fillFx(true);
    scrollFxToSelected();
    showMsg(d ? "" : "新建的，记得点保存");
}

// ---------------------------------------------------------------- export

void CustomFxEditor::exportTapped() {
    const std::string N = exportName();
    // The export takes the definition as edited, saved or not. Name, content and creation time are
    // fixed at the tap, so a dialog answered later does not change them.
    CustomDef copy = def_;
    copy.name = N;
    const std::string created = PresetCodec::nowISO();
    const std::string proposed = PresetTransfer::proposedName(N);
    if (env_.chooseExport) {
        exportTo(env_.chooseExport(proposed), copy, created);
        return;
    }
    auto* d = new QFileDialog(ui_.panel);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setAcceptMode(QFileDialog::AcceptSave);
    d->setFileMode(QFileDialog::AnyFile);
    d->setNameFilter(QStringLiteral("Ovik 灯效组合 (*.%1)").arg(qs(PresetCodec::ext)));
    d->setDefaultSuffix(qs(PresetCodec::ext));
    d->setDirectory(qs(platform::homeDir().string()));
    d->selectFile(qs(proposed));
    d->setWindowModality(Qt::WindowModal);
    QPointer<CustomFxEditor> weak(this);
    connect(d, &QFileDialog::fileSelected, this, [weak, copy, created](const QString& file) {
        if (weak && !file.isEmpty()) {
            weak->exportTo(std::filesystem::path(file.toStdString()), copy, created);
        }
    });
    d->open();
}

void CustomFxEditor::exportTo(const std::optional<std::filesystem::path>& path,
                              const CustomDef& copy, const std::string& created) {
    if (!path) return;
    // Encoded and written on the transfer queue (the shows it carries may be
    // megabytes); the message follows once the file is in place or failed.
    platform::SerialQueue& q = env_.exportQueue ? *env_.exportQueue : PresetTransfer::queue();
    QPointer<CustomFxEditor> weak(this);
    // The task works on copies alone. The weak pointer is only carried along here and is tested
    // and used back on the main thread, as the editor may close meanwhile.
    q.async([weak, path = *path, copy, created] {
        OvikPreset p;
        p.name = copy.name;
        p.created = created;
        p.base.kind = "custom";
        // The base refers to the custom definition by name, so this must equal the name inside
        // p.custom; both come from the copy.
        p.base.effect = copy.name;
        p.custom = copy;
        QByteArray data = PresetCodec::encode({p}, PresetStore::appVersion(), true);
        // The shows are embedded into data that is already encoded, so this has to follow encode()
        // and precede the write.
        data = ZoneShows::embed(data, {copy});
        const StoreFile::WriteResult w = PresetTransfer::writeShareFile(path, data);
        platform::dispatchMain([weak, w] {
            if (!weak) return;
            if (w.ok()) {
                weak->showMsg("已导出，在「组合」里导入");
            } else {
                weak->showMsg("导出失败", true);
                // The message line stays short; the cause of the failure is given in its tooltip.
                weak->ui_.msgL->setToolTip(qs(w.error));
            }
        });
    });
}

}  // namespace ovik
