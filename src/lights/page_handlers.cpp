// The lights page's controls: setting them from the player and the settings,
// their value labels, and what each slider, switch and button does.
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEasingCurve>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <mutex>
#include <random>

#include "boards/centers.h"
#include "boards/game_eco.h"
#include "boards/key_activity.h"
#include "boards/key_map.h"
#include "effects/ambient_groups.h"
#include "effects/custom_colors.h"
#include "effects/effect_families.h"
#include "effects/music_style.h"
#include "effects/option_store.h"
#include "lights/auto_music.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_cards.h"
#include "lights/page_controls.h"
#include "lights/page_impl.h"
#include "lights/page_kbcards.h"
#include "lights/page_layers.h"
#include "lights/page_look.h"
#include "lights/page_media.h"
#include "lights/page_more.h"
#include "lights/page_musiccard.h"
#include "lights/page_rows.h"
#include "lights/page_tick.h"
#include "lights/preset_ui.h"
#include "media/game_panel.h"
#include "platform/threads/clock.h"
#include "platform/threads/main_queue.h"
#include "platform/session/ovik_run.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/settings.h"
#include "player/mono_filter.h"
#include "ui/buttons.h"
#include "ui/cards.h"
#include "ui/cat_tabs_view.h"
#include "ui/chips.h"
#include "ui/color_well.h"
#include "ui/keyboard_view.h"
#include "ui/new_badge.h"
#include "ui/opts_controls.h"
#include "ui/opts_model.h"
#include "ui/opts_view.h"
#include "ui/rail_button.h"
#include "ui/scroll_views.h"
#include "ui/status_chip.h"
#include "ui/swatches.h"
#include "ui/symbols.h"

namespace ovik {

using namespace page;
using page::Box;
using page::Label;
using rows::ValueSlider;

namespace page {

namespace {

// Rounds to the nearest step of 0.05, then lifts the result to at least lo; there is no upper
// limit. 0.33 becomes 0.35, and 0.02 becomes 0, or 0.05 when lo is 0.05.
double snap05(double v, double lo) {
    return std::max(lo, std::round(v / 0.05) * 0.05);
}

}  // namespace
}  // namespace page

// ------------------------------------------------------------------ controls

void LightsPage::syncControls() {
    // Setting a control can fire its change handler; while the flag is up, handlers such as
    // speedSlid() return at once, so loading values does not store them again.
    ctx_.syncing = true;
    regions_.base->sync();
    regions_.overlay->sync();
    regions_.music->sync();
    regions_.more->sync();
    ctx_.syncing = false;
    // The label texts are made from the controls, so they follow once the cards have their new
    // values.
    syncSliderLabels();
}

void LightsPage::syncSliderLabels() {
    regions_.base->syncLabels();
    regions_.overlay->syncLabels();
    regions_.music->syncLabels();
    // The follow texts name the base values just written.
    updateLookBoxes();
}

void LightsPage::updateLookBoxes() {
    // followText() reads the base card's label texts, not its sliders, so this is right only after
    // BaseCard::syncLabels() has run.
    const QString text = regions_.base->followText();
    regions_.overlay->updateLookBox(text);
    regions_.music->updateLookBox(text);
}

namespace page {

namespace {

// A layer that follows the base hides its own sliders and says which base
// values it takes.
void showLookBox(bool follows, QWidget* row, Label* label, const QString& text) {
    // Row and label are opposites: the row should be hidden exactly when the layer follows, the
    // label exactly when it does not. Each is touched only when its state differs, and either may
    // be null.
    if (row != nullptr && row->isHidden() != follows) row->setVisible(!follows);
    if (label == nullptr) return;
    if (label->isHidden() == follows) label->setVisible(follows);
    if (label->text() != text) label->setText(text);
}

}  // namespace

// ------------------------------------------------------------------ base card

void BaseCard::sync() {
    const auto& p = *owner_.player;
    speed_->setValue(p.state().speed());
    bright_->setValue(p.look().brightness());
    satS_->setValue(p.look().satOverride().value_or(p.look().baseSat()));
    fxUnifiedSw_->setOn(platform::settings().boolean("lights.fxUnified", false));
    // The background as stored for the playing effect.
    const auto base = owner_.looks.baseBgLook(p.state().currentName());
    bgSw_->setOn(base.on);
    bgWell_->setColor(QColor(qs(base.hex.empty() ? Looks::kBgDefaultHex : base.hex)));
    bgLevelS_->setValue(base.level);
    bgSatS_->setValue(base.sat);
}

void BaseCard::syncLabels() {
    // A disabled slider means the music sets the speed, so words replace the number.
    speedVal_->setText(speed_->isEnabled() ? speedText(speed_->value()) : QStringLiteral("随音乐"));
    brightVal_->setText(percent(bright_->value()));
    satVal_->setText(percent(satS_->value()));
    bgLevelVal_->setText(percent(bgLevelS_->value()));
    bgSatVal_->setText(percent(bgSatS_->value()));
}

QString BaseCard::followText() const {
    return qs(Looks::followText(brightVal_->text().toStdString(), satVal_->text().toStdString()));
}

// The value makes a round trip: slider to controller, the controller's answer back into the
// slider, then the labels from the slider. The brightness and saturation handlers work the same
// way.
void BaseCard::speedSlid() {
    if (page_.syncing) return;
    cmdSpeed(speed_->value());
    page_.syncSliderLabels();
}
void BaseCard::brightSlid() {
    if (page_.syncing) return;
    cmdBrightness(bright_->value());
    page_.syncSliderLabels();
}
void BaseCard::satSlid() {
    if (page_.syncing) return;
    cmdSaturation(satS_->value());
    page_.syncSliderLabels();
}
void BaseCard::bgChanged() {
    if (page_.syncing) return;
    // The switch, the colour and both sliders are sent together, whichever one changed. Level
    // cannot fall below 0.05, while saturation may reach 0: with both sliders at 0.02, the values
    // sent are 0.05 and 0.
    const double level = snap05(bgLevelS_->value(), 0.05);
    const double sat = snap05(bgSatS_->value(), 0);
    cmdBackground(bgSw_->isOn(), bgWell_->color().name().toStdString(), level, sat);
    page_.syncSliderLabels();
}
void BaseCard::fxUnifiedChanged() {
    owner_.looks.fxUnifiedChanged(fxUnifiedSw_->isOn());
    // A full reload, not just the labels as in the other handlers, so that the sliders too show
    // what the player and the settings hold after the switch.
    page_.syncControls();
}

// The controls hand their values to the controller's handlers, which store
// them, push them into the player and copy them to the other boards.

void BaseCard::cmdSpeed(double v) {
    const double shown = owner_.looks.speedSlid(v, speed_->isEnabled());
    // The controller's answer, which need not be the dragged value, is what the slider ends on;
    // quietly() is there so that this is not taken for another drag.
    page_.quietly([&] { speed_->setValue(shown); });
}

void BaseCard::cmdBrightness(double v) {
    const double shown = owner_.looks.brightSlid(v);
    page_.quietly([&] { bright_->setValue(shown); });
}

void BaseCard::cmdSaturation(double v) {
    const double shown = owner_.looks.satSlid(v);
    page_.quietly([&] { satS_->setValue(shown); });
}

void BaseCard::cmdBackground(bool on, const std::string& hex, double level, double sat) {
    const auto look = owner_.looks.bgChanged(on, hex, level, sat);
    page_.quietly([&] {
        bgLevelS_->setValue(look.level);
        bgSatS_->setValue(look.sat);
    });
}

// ------------------------------------------------------------------ overlay card

void OverlayCard::sync() {
    const auto& p = *owner_.player;
    ovSpeed_->setValue(p.look().overlaySpeed());
    ovGain_->setValue(p.look().overlayGain());
    ovSatS_->setValue(p.look().ovSat());
    ovFollowSw_->setOn(p.look().ovFollow());
    ovExclSw_->setOn(p.look().ovExclusive());
    rampSw_->setOn(p.look().keyRampOn());
    riseS_->setValue(p.look().keyRise());
    fallS_->setValue(p.look().keyFall());
    ovColorSw_->setOn(p.look().overlayColor().has_value());
    const auto ov = p.state().currentOverlay();
    // Entry 0 is shown when no overlay runs and also when the running one is not in the popup,
    // where findData() returns -1.
    int ovIndex = 0;
    if (ov) {
        const int found = overlayPopup_->findData(qs(ov->name));
        if (found >= 0) ovIndex = found;
    }
    overlayPopup_->setCurrentIndex(ovIndex);
}

void OverlayCard::syncLabels() {
    ovGainVal_->setText(percent(ovGain_->value()));
    ovSatVal_->setText(percent(ovSatS_->value()));
    ovSpeedVal_->setText(speedText(ovSpeed_->value()));
    riseVal_->setText(qs(Looks::rampText(riseS_->value())));
    fallVal_->setText(qs(Looks::rampText(fallS_->value())));
}

void OverlayCard::updateLookBox(const QString& followText) {
    showLookBox(owner_.player->look().ovFollow(), ovLookRow_, ovFollowL_, followText);
}

std::function<void()> OverlayCard::slid(std::function<void()> set) {
    // The wrapped setter moves into the returned handler, and syncing is tested at each call, not
    // when the handler is made. No value comes back to the slider here, unlike in
    // MusicCard::slid().
    return [this, set = std::move(set)] {
        if (page_.syncing) return;
        set();
        page_.syncSliderLabels();
    };
}
void OverlayCard::overlayPopupChanged() {
    const QString name = overlayPopup_->currentData().toString();
    owner_.looks.overlayPopupChanged(name.isEmpty() ? std::nullopt : std::optional(name.toStdString()));
    page_.tick();
}
void OverlayCard::ovFollowChanged() {
    // The controller gets the base card's brightness and saturation and may answer with a pair,
    // gain first and saturation second, for the sliders. Without an answer they keep their values.
    if (auto look =
            owner_.looks.ovFollowChanged(ovFollowSw_->isOn(), page_.regions.base->brightness(),
                                         page_.regions.base->saturation())) {
        page_.syncing = true;
        ovGain_->setValue(look->first);
        ovSatS_->setValue(look->second);
        page_.syncing = false;
    }
    updateControls();
    page_.syncSliderLabels();
}

void OverlayCard::updateControls() {
    // Which overlay controls apply to what plays now.
    const auto oc = owner_.looks.overlayControls();
    // Changes a widget only when its state differs, so this can run again and again without
    // disturbing the controls; the visibility and text tests below do the same.
    auto enable = [](QWidget* w, bool on) {
        if (w->isEnabled() != on) w->setEnabled(on);
    };
    // The popup does not depend on a running overlay, so that one can be picked while none runs;
    // the speed and the two switches need one.
    enable(overlayPopup_, oc.baseAccepts);
    for (QWidget* w : {static_cast<QWidget*>(ovSpeed_), static_cast<QWidget*>(ovFollowSw_),
                       static_cast<QWidget*>(ovExclSw_)}) {
        enable(w, oc.hasOverlay);
    }
    enable(ovGain_, oc.ownLook);
    enable(ovSatS_, oc.ownLook);
    enable(ovColorSw_, oc.colorEnabled);
    enable(ovColorWell_, oc.colorEnabled);
    const bool tip = oc.tipAlpha > 0;
    if (ovTip_->isHidden() == tip) ovTip_->setVisible(tip);
    const QString only = qs(oc.onlyTitle.empty() ? "预览" : oc.onlyTitle);
    if (ovOnlyB_->text() != only) {
        ovOnlyB_->setText(only);
        // A new title can be wider or narrower, so the layout has to measure the button again.
        ovOnlyB_->updateGeometry();
    }
    // An overlay that brings its own colours has no use for the custom one.
    const auto ov = owner_.player->state().currentOverlay();
    const bool own = ov && ReactiveEffect::ownsColor(ov->name);
    if (ovColorRow_ != nullptr && ovColorRow_->isHidden() != own) ovColorRow_->setVisible(!own);
}

// ------------------------------------------------------------------ music card

void MusicCard::sync() {
    const auto& p = *owner_.player;
    auto& s = platform::settings();
    // Keys with this prefix belong to one board; lights.musicEase and lights.audioOnlyApps are
    // read without it and so apply whichever board this is.
    const std::string P = owner_.board->prefix;
    musBrightS_->setValue(p.look().musBright());
    musSatS_->setValue(p.look().musSat());
    easeS_->setValue(s.number("lights.musicEase", 0));
    // The background as stored for the music layer.
    const auto music = owner_.looks.autoBgLook();
    abgSw_->setOn(music.on);
    abgWell_->setColor(QColor(qs(music.hex.empty() ? Looks::kBgDefaultHex : music.hex)));
    abgLevelS_->setValue(music.level);
    autoSw_->setOn(s.boolean(P + "autoMusic", false));
    if (auto fx = s.text(P + "autoMusicFx")) {
        const int at = autoFxPop_->findData(qs(*fx));
        if (at >= 0) autoFxPop_->setCurrentIndex(at);
    } else {
        // Nothing is stored yet, so the entry whose family prefix matches is selected. The loop
        // does not stop at a hit, so the last of several wins.
        for (int k = 0; k < autoFxPop_->count(); ++k) {
            const auto f = family(autoFxPop_->itemData(k).toString().toStdString());
            if (f && f->prefix == "频谱柱") autoFxPop_->setCurrentIndex(k);
        }
    }
    const int back = autoBackPop_->findData(static_cast<int>(s.number(P + "autoMusicBack", 2)));
    const double backStored = s.number(P + "autoMusicBack", 2);
    // The cast above cuts 2.5 down to 2, which might be found in the popup, so the stored number
    // must also be whole. Anything unknown or fractional falls back to index 1.
    autoBackPop_->setCurrentIndex(back >= 0 && backStored == std::floor(backStored) ? back : 1);
    appsMode_->setSelected(s.boolean("lights.audioOnlyApps", false) ? 1 : 0);
    musFollowSw_->setOn(p.look().musFollow());
}

void MusicCard::syncLabels() {
    musBrightVal_->setText(percent(musBrightS_->value()));
    musSatVal_->setText(percent(musSatS_->value()));
    abgLevelVal_->setText(percent(abgLevelS_->value()));
    easeVal_->setText(qs(Looks::easeText(easeS_->value())));
}

void MusicCard::updateLookBox(const QString& followText) {
    showLookBox(owner_.player->look().musFollow(), musLookRow_, musFollowL_, followText);
}

std::function<void()> MusicCard::slid(rows::ValueSlider* s, std::function<double(double)> set) {
    return [this, s, set = std::move(set)] {
        if (page_.syncing) return;
        // The setter returns the value to show, which goes back into the slider before the labels
        // are read from it. The handler keeps the bare pointer s, so the slider must live as long
        // as the handler is used.
        const double v = set(s->value());
        page_.quietly([&] { s->setValue(v); });
        page_.syncSliderLabels();
    };
}

void MusicCard::abgChanged() {
    if (page_.syncing) return;
    // Same floor as the base background: 0.02 goes out as 0.05. There is no saturation here, and
    // only the level is put back.
    const double level = snap05(abgLevelS_->value(), 0.05);
    const auto look =
        owner_.looks.abgChanged(abgSw_->isOn(), abgWell_->color().name().toStdString(), level);
    page_.quietly([&] { abgLevelS_->setValue(look.level); });
    page_.syncSliderLabels();
}
void MusicCard::musFollowChanged() {
    // A returned pair holds brightness, then saturation; with none the sliders keep their values.
    if (auto look =
            owner_.looks.musFollowChanged(musFollowSw_->isOn(), page_.regions.base->brightness(),
                                          page_.regions.base->saturation())) {
        page_.quietly([&] {
            musBrightS_->setValue(look->first);
            musSatS_->setValue(look->second);
        });
    }
    // This also swaps the sliders for the follow text, or back, through updateLookBoxes() and
    // showLookBox().
    page_.syncSliderLabels();
}

}  // namespace page

void LightsPage::stopTapped() {
    (void)owner_.stopTapped();
    // Rebuilt after the stop, so that the rows are made from the state the stop leaves.
    regions_.column->rebuildRows(true);
    tick();
}

}  // namespace ovik
