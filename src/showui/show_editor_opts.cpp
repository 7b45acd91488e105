// The show editor's right column: the transitions a show may use, one fixed
// transition instead, the transition length, the uniform interval, looping
// and shuffling.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "light_show/light_show_store.h"
#include "showui/show_editor.h"
#include "showui/show_editor_parts.h"
#include "showui/show_views.h"
#include "ui/buttons.h"
#include "ui/cards.h"
#include "ui/opts_controls.h"
#include "ui/scroll_views.h"

namespace ovik {

using namespace showeditor;

// Copies def_ into the controls and changes nothing in def_ itself. The handlers below change
// def_, call edited() and then come here, so a control ends up showing the value that was stored
// after clamping.
void LightShowEditor::refreshOpts() {
    const ShowDef& d = *def_;
    for (size_t k = 0; k < transBoxes_.size(); ++k) {
        const std::string id = ShowCore::transInfo[k].id;
        transBoxes_[k]->setChecked(std::ranges::find(d.trans, id) != d.trans.end());
        transBoxes_[k]->setEnabled(!d.fixed);
    }
    trModeSeg_->setSelected(d.fixed ? 1 : 0);
    // transIndex is negative for an id it does not know, and row 0 then stands in. rebuildRows
    // falls back the same way, so the menu, the hint and the rows name the same transition.
    const int fixedRow = std::max(0, ShowCore::transIndex(d.trFixed));
    trFixedPop_->setCurrentIndex(fixedRow);
    trFixedPop_->setEnabled(d.fixed);
    trHint_->setText(
        d.fixed ? qs(std::string("每次都用「") + ShowCore::transInfo[size_t(fixedRow)].name +
                     "」换到下一段。")
                : QStringLiteral("每次从勾选的里随机抽一种，不会连着两次一样；至少留一种。"));
    everySw_->setOn(d.every.has_value());
    everyStepper_->setEnabled(d.every.has_value());
    // While the uniform interval is off, the disabled stepper is set to the default, and
    // everyToggled starts from there.
    const double every = d.every.value_or(ShowCore::defEvery);
    everyStepper_->setValue(every);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f 秒", every);
    everyL_->setText(QString::fromUtf8(buf));
    everyL_->setColor(d.every ? Theme::secondaryLabel() : Theme::tertiaryLabel());
    trStepper_->setValue(d.trSec);
    std::snprintf(buf, sizeof buf, "%.1f 秒", d.trSec);
    trL_->setText(QString::fromUtf8(buf));
    loopSw_->setOn(d.loop);
    shuffleSw_->setOn(d.shuffle);
    totalL_->setText(qs(std::to_string(d.segs.size()) + " 段 · 共 " + secText(d.total()) + " 秒"));
    if (restoreB_ != nullptr) {
        restoreB_->setEnabled(dirty_ || (original_ && LightShowStore::modified(*original_)));
    }
    if (addB_ != nullptr) addB_->setEnabled(d.segs.size() < size_t(ShowCore::maxSegs));
}

// Reads the box after it has flipped and works on a copy of the list, so a refused change leaves
// def_ as it was. Ids that transIndex does not know are dropped on the way.
void LightShowEditor::transToggled(int k) {
    if (k < 0 || size_t(k) >= ShowCore::transInfo.size()) return;
    const std::string id = ShowCore::transInfo[size_t(k)].id;
    std::vector<std::string> list;
    for (const auto& t : def_->trans) {
        if (ShowCore::transIndex(t) >= 0) list.push_back(t);
    }
    if (transBoxes_[size_t(k)]->isChecked()) {
        if (std::ranges::find(list, id) == list.end()) list.push_back(id);
    } else {
        std::erase(list, id);
    }
    if (list.empty()) {
        // The last transition stays: without one no segment could change.
        transBoxes_[size_t(k)]->setChecked(true);
        flash("至少留一种过渡");
        return;
    }
    // Stored in the order of transInfo, not of clicking, and without duplicates: if the table runs
    // A, B, C, then C, A plus a newly ticked B is stored as A, B, C.
    std::vector<std::string> ordered;
    for (const auto& row : ShowCore::transInfo) {
        if (std::ranges::find(list, std::string(row.id)) != list.end())
            ordered.emplace_back(row.id);
    }
    def_->trans = std::move(ordered);
    edited();
    refreshOpts();
    preview();
}

// With bounds that admit it, 2.34 becomes 23.4, rounds to 23 and is stored as 2.3. The rows need
// no rebuild, as their transition lines show no length.
void LightShowEditor::trChanged(double t) {
    // One decimal, halves away from 0, inside the bounds.
    def_->trSec =
        t < ShowCore::minTr ? ShowCore::minTr : std::round(std::min(t, ShowCore::maxTr) * 10) / 10;
    edited();
    refreshOpts();
    preview();
}

// The rows are rebuilt because the lines between them name either the fixed transition or the
// random choice.
void LightShowEditor::trModeChanged(int segment) {
    def_->fixed = segment == 1;
    edited();
    rebuildRows();
    refreshOpts();
    preview();
}

void LightShowEditor::trFixedPicked(int k) {
    if (k < 0 || size_t(k) >= ShowCore::transInfo.size()) return;
    def_->trFixed = ShowCore::transInfo[size_t(k)].id;
    edited();
    rebuildRows();
    refreshOpts();
    preview();
}

void LightShowEditor::everyToggled(bool on) {
    if (on) {
        def_->every = ShowCore::clampEvery(everyStepper_->value());
    } else {
        // The lengths in segs were not touched while the interval was on, so the rebuilt rows show
        // them again.
        def_->every.reset();
    }
    edited();
    rebuildRows();
    refreshOpts();
    preview();
}

// A value other than the current one only gives the direction, and nudge decides how far to go. An
// equal value is clamped and stored as it is.
void LightShowEditor::everyChanged(double s) {
    const double c = def_->every.value_or(ShowCore::defEvery);
    if (s != c) {
        def_->every = ShowCore::clampEvery(
            ShowCore::nudge(c, s > c, 1, ShowCore::minEvery, ShowCore::maxEvery));
    } else {
        def_->every = ShowCore::clampEvery(s);
    }
    edited();
    rebuildRows();
    refreshOpts();
    preview();
}

void LightShowEditor::loopChanged(bool on) {
    def_->loop = on;
    edited();
    // Looping adds or removes the line under the last row that leads back to segment 1.
    rebuildRows();
    refreshOpts();
    preview();
}

void LightShowEditor::shuffleChanged(bool on) {
    def_->shuffle = on;
    edited();
    refreshOpts();
    preview();
}

}  // namespace ovik
