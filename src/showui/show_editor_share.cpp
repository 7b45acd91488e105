// The show editor's endings and sharing: save, cancel, restore and delete
// close it; export and the share code leave it open. Also its snapshot.
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "light_show/light_show_store.h"
#include "light_show/show_share.h"
#include "platform/threads/main_queue.h"
#include "showui/show_editor.h"
#include "showui/show_editor_parts.h"
#include "showui/show_fx_picker.h"
#include "showui/show_png.h"
#include "showui/show_ui_env.h"
#include "ui/cards.h"
#include "ui/scroll_views.h"

namespace ovik {

using namespace showeditor;

// Stores the show and closes only if that worked. The typed name goes into def_ first, as that is
// what the store receives.
void LightShowEditor::saveTapped() {
    // A built-in show keeps its name (its field is locked).
    if (!builtin()) def_->name = nameF_->text().toStdString();
    const auto stored = LightShowStore::put(*def_, original_);
    if (!stored) {
        // Nothing changed: the editor stays open with the user's work.
        flash("没存上：" + LightShowStore::fullText());
        return;
    }
    // The callbacks are copied before close() so that the call after it does not depend on the
    // editor's state. The other endings below keep the same order: copy, close, then report.
    Host host = host_;
    close();
    if (host.saved) host.saved(*stored);
}

// Leaves without touching the store, so the edits in def_ are simply dropped.
void LightShowEditor::cancelTapped() {
    Host host = host_;
    close();
    if (host.cancelled) host.cancelled();
}

void LightShowEditor::escapePressed() {
    // Escape ends the smallest thing first: a field's editing, then an open
    // pop-up; only then the editor, and an edited show only once the user
    // said to drop the changes.
    if (panel_ == nullptr) return;
    if (QWidget* f = panel_->focusWidget(); f != nullptr && qobject_cast<QLineEdit*>(f)) {
        f->clearFocus();
        panel_->setFocus();
        return;
    }
    // close() runs the picker's onClose, which resets the button and empties picker_.
    if (picker_) {
        picker_->close();
        return;
    }
    // A question is already on the screen; another Escape must not put a second one on top.
    if (confirm_ || discardAsk_) return;
    if (!dirty_) return cancelTapped();
    auto* box =
        new QMessageBox(QMessageBox::Warning, qs(kindWord(def_->music)),
                        qs(def_->name.empty() ? "放弃这场新的" + kindWord(def_->music) + "？"
                                              : "放弃对「" + def_->name + "」的修改？"),
                        QMessageBox::NoButton, panel_);
    box->setInformativeText(QStringLiteral("改动还没有保存，放弃后回到打开编辑器前的灯效。"));
    QPushButton* drop = box->addButton(QStringLiteral("放弃修改"), QMessageBox::DestructiveRole);
    QPushButton* keep = box->addButton(QStringLiteral("继续编辑"), QMessageBox::RejectRole);
    // Enter keeps the edits, and as the only button with the reject role this is also the one
    // Escape picks in the box.
    box->setDefaultButton(keep);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    discardAsk_ = box;
    QPointer<LightShowEditor> self(this);
    // open() below does not wait, so the answer arrives here. Only the drop button leaves the
    // editor; closing the box in another way goes on with the editing.
    connect(box, &QMessageBox::finished, this, [self, box, drop] {
        if (!self || box->clickedButton() != drop) return;
        self->cancelTapped();
    });
    box->open();
}

// Acts on the stored show, not on def_, so unsaved edits go as well. A new show has no original_
// and nothing to restore. The host hears of it through the same callback as for a save.
void LightShowEditor::restoreTapped() {
    if (!original_) return;
    const std::string name = *original_;
    LightShowStore::restore(name);
    Host host = host_;
    close();
    if (host.saved) host.saved(name);
}

// Only a stored show can be deleted, and confirm_ keeps a second question from opening.
void LightShowEditor::deleteTapped() {
    if (!original_ || confirm_) return;
    const std::string name = *original_;
    auto* box = new QMessageBox(QMessageBox::Warning, qs(kindWord(def_->music)),
                                qs("删除" + kindWord(def_->music) + "「" + name + "」？"),
                                QMessageBox::NoButton, panel_);
    box->setInformativeText(QStringLiteral("删除后不能恢复。"));
    QPushButton* yes = box->addButton(QStringLiteral("删除"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box->setDefaultButton(qobject_cast<QPushButton*>(box->buttons().back()));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    confirm_ = box;
    QPointer<LightShowEditor> self(this);
    // The name is captured by value, as the answer comes after this method has returned.
    connect(box, &QMessageBox::finished, this, [self, box, yes, name] {
        // Only the first button deletes; a late answer to a closed editor
        // does nothing.
        if (!self || box->clickedButton() != yes) return;
        LightShowStore::remove(name);
        Host host = self->host_;
        self->close();
        if (host.deleted) host.deleted(name);
    });
    box->open();
}

// A copy of the show as it stands in the editor, unsaved edits included. The typed name goes only
// into the copy, and a name that is empty after cleaning leaves the one from def_.
std::shared_ptr<ShowDef> LightShowEditor::exportDef() const {
    auto d = def_->clone();
    if (!builtin()) {
        const std::string typed = ShowCore::clean(nameF_->text().toStdString());
        if (!typed.empty()) d->name = typed;
    }
    return d;
}

void LightShowEditor::exportTapped() {
    const auto d = exportDef();
    const auto path = ShowUI::chooseExport(ShowShare::proposedName(d->name), panel_.data());
    // A cancelled save panel says nothing.
    if (!path) return;
    // Written on the store's queue; only a written file is reported as
    // exported.
    QPointer<LightShowEditor> self(this);
    // The task holds its own copy from exportDef, so editing can go on while the file is written.
    LightShowStore::post([self, d, path = *path] {
        const auto r = ShowShare::writeFile({d}, path);
        // The message is shown from the main queue, where widgets may be used, and the editor is
        // checked there because it may have closed in the meantime.
        platform::dispatchMain([self, r, name = d->name] {
            if (!self) return;
            // An error is shown in its own words and a written file by the show's name; any other
            // outcome passes without a message.
            if (r.error) {
                self->flash(*r.error);
            } else if (r.outcome == StoreFile::WriteOutcome::written) {
                self->flash("已导出「" + name + "」");
            }
        });
    });
}

void LightShowEditor::copyCodeTapped() {
    QClipboard* board = QGuiApplication::clipboard();
    if (board == nullptr) {
        flash("没能用剪贴板");
        return;
    }
    board->clear();
    // Carries the same copy as an export, so the code holds unsaved edits and the typed name too.
    board->setText(qs(ShowShare::code({exportDef()})));
    flash("分享码已复制");
}

// ---------------------------------------------------------------- snapshot

namespace {

// Tells an unset variable from an empty one; both parsers below refuse the empty text.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

// An optional sign and digits, nothing else.
std::optional<long long> integer(const std::optional<std::string>& v) {
    if (!v || v->empty()) return std::nullopt;
    // Skips one sign: "+5" and "-3" pass, while "-" alone and "4a" are refused.
    size_t i = (*v)[0] == '+' || (*v)[0] == '-' ? 1 : 0;
    if (i == v->size()) return std::nullopt;
    for (size_t j = i; j < v->size(); ++j) {
        if ((*v)[j] < '0' || (*v)[j] > '9') return std::nullopt;
    }
    char* end = nullptr;
    // Too many digits give the largest or smallest value instead of failing, so callers compare
    // the result with their own range.
    const long long n = std::strtoll(v->c_str(), &end, 10);
    return n;
}

// The number must reach the end of the text: "2.5" passes and "2.5x" does not. Infinities and NaN
// do pass, so a caller that needs a finite value has to check.
std::optional<double> decimal(const std::string& v) {
    if (v.empty()) return std::nullopt;
    char* end = nullptr;
    const double x = std::strtod(v.c_str(), &end);
    if (end == v.c_str() || *end != '\0') return std::nullopt;
    return x;
}

}  // namespace

// Builds an editor, applies the settings from the environment and writes its panel as a PNG. The
// solo segment and the interval are set before build() so that the rows are made with them; a
// length is set after it, because setSec writes into the rows' controls.
bool LightShowEditor::snapshot(Host host, const std::optional<std::string>& editing, bool music,
                               const std::string& path) {
    std::unique_ptr<LightShowEditor> e(new LightShowEditor(std::move(host), editing, music));
    // Nothing reaches the board from here.
    e->host_.preview = nullptr;
    const auto solo = integer(env("SNAP_SHOW_SOLO"));
    // The sign is tested before the cast, which would turn a negative number into a huge index.
    if (solo && *solo >= 0 && size_t(*solo) < e->def_->segs.size()) e->solo_ = int(*solo);
    if (const auto every = env("SNAP_SHOW_EVERY")) {
        if (const auto x = decimal(*every)) e->def_->every = ShowCore::clampEvery(*x);
    }
    e->build();
    // Index and length, split at the colon: "1:15" gives the second segment 15 seconds, subject to
    // clamping. Empty parts are skipped, and unless exactly two numbers remain nothing is set.
    if (const auto setsec = env("SNAP_SHOW_SETSEC")) {
        std::vector<double> nums;
        std::stringstream parts(*setsec);
        std::string part;
        while (std::getline(parts, part, ':')) {
            if (part.empty()) continue;
            if (const auto x = decimal(part)) nums.push_back(*x);
        }
        // Converting a double beyond the range of int is undefined, so the index must be finite
        // and small enough first. setSec then refuses one that is not in the list.
        if (nums.size() == 2 && std::isfinite(nums[0]) && std::fabs(nums[0]) < 2147483647.0) {
            e->setSec(int(nums[0]), nums[1]);
            std::string line = "SETSEC every=" +
                               (e->def_->every ? ShowCore::withDecimal(*e->def_->every) : "nil") +
                               " segs=[";
            for (size_t i = 0; i < e->def_->segs.size(); ++i) {
                if (i) line += ", ";
                line += ShowCore::withDecimal(e->def_->segs[i].sec);
            }
            line += "] msg=" + e->msgL_->text().toStdString();
            std::cout << line << std::endl;
        }
    }
    if (solo) e->tick();
    layOutOffscreen(e->panel_);
    const bool written = writeViewPng(e->panel_, path);
    const auto pick = integer(env("SNAP_SHOW_PICK"));
    if (pick && *pick >= 0 && size_t(*pick) < e->def_->segs.size()) {
        std::string pickPath = path;
        // Takes out each ".png" in the path, so "out.png" becomes "out-pick.png".
        for (size_t at = pickPath.find(".png"); at != std::string::npos;
             at = pickPath.find(".png")) {
            pickPath.erase(at, 4);
        }
        pickPath += "-pick.png";
        // The index was checked above, as makePicker does not do so itself.
        ShowFxPicker* p = e->makePicker(int(*pick));
        (void)p->snapshot(pickPath, env("SNAP_SHOW_HOVER"), env("SNAP_SHOW_QUERY"),
                          env("SNAP_SHOW_CAT"), env("SNAP_SHOW_PAL"), 2.4);
        delete p;
    }
    e->panel_->hide();
    // Reports on the panel's image alone; the result of the picker's image is ignored.
    return written;
}

}  // namespace ovik
