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
#include "lights/page_look.h"
#include "lights/page_media.h"
#include "lights/page_rows.h"
#include "lights/page_tick.h"
#include "lights/preset_ui.h"
#include "media/game_panel.h"
#include "platform/clock.h"
#include "platform/main_queue.h"
#include "platform/ovik_run.h"
#include "platform/serial_queue.h"
#include "platform/settings.h"
#include "player/k99_dither.h"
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

double snap05(double v, double lo) {
    return std::max(lo, std::round(v / 0.05) * 0.05);
}

}  // namespace
}  // namespace page

// ------------------------------------------------------------------ controls

void LightsPage::syncControls() {
    syncing_ = true;
    const auto& p = *owner_.player;
    auto& s = platform::settings();
    const std::string P = owner_.board->prefix;
    speed_->setValue(p.speed());
    bright_->setValue(p.brightness());
    satS_->setValue(p.satOverride().value_or(p.baseSat()));
    fxUnifiedSw_->setOn(s.boolean("lights.fxUnified", false));
    ovSpeed_->setValue(p.overlaySpeed());
    ovGain_->setValue(p.overlayGain());
    ovSatS_->setValue(p.ovSat());
    ovFollowSw_->setOn(p.ovFollow());
    ovExclSw_->setOn(p.ovExclusive());
    rampSw_->setOn(p.keyRampOn());
    riseS_->setValue(p.keyRise());
    fallS_->setValue(p.keyFall());
    musBrightS_->setValue(p.musBright());
    musSatS_->setValue(p.musSat());
    easeS_->setValue(s.number("lights.musicEase", 0));
    // The backgrounds as stored for the playing effect and the music layer.
    const auto base = owner_.looks.baseBgLook(p.currentName());
    bgSw_->setOn(base.on);
    bgWell_->setColor(QColor(qs(base.hex.empty() ? Looks::kBgDefaultHex : base.hex)));
    bgLevelS_->setValue(base.level);
    bgSatS_->setValue(base.sat);
    const auto music = owner_.looks.autoBgLook();
    abgSw_->setOn(music.on);
    abgWell_->setColor(QColor(qs(music.hex.empty() ? Looks::kBgDefaultHex : music.hex)));
    abgLevelS_->setValue(music.level);
    ovColorSw_->setOn(p.overlayColor().has_value());
    const auto t = p.currentTransform();
    flipH_->setOn(s.boolean(P + "flipH", false));
    flipV_->setOn(s.boolean(P + "flipV", false));
    rev_->setOn(s.boolean(P + "reverse", false));
    (void)t;
    const auto ov = p.currentOverlay();
    int ovIndex = 0;
    if (ov) {
        const int found = overlayPopup_->findData(qs(ov->name));
        if (found >= 0) ovIndex = found;
    }
    overlayPopup_->setCurrentIndex(ovIndex);
    const int minutes = static_cast<int>(KeyActivity::minutes(owner_.board->idle));
    const int idx = idlePop_->findData(minutes);
    idlePop_->setCurrentIndex(idx >= 0 ? idx : 1);
    autoSw_->setOn(s.boolean(P + "autoMusic", false));
    if (auto fx = s.text(P + "autoMusicFx")) {
        const int at = autoFxPop_->findData(qs(*fx));
        if (at >= 0) autoFxPop_->setCurrentIndex(at);
    } else {
        for (int k = 0; k < autoFxPop_->count(); ++k) {
            const auto f = family(autoFxPop_->itemData(k).toString().toStdString());
            if (f && f->prefix == "频谱柱") autoFxPop_->setCurrentIndex(k);
        }
    }
    const int back = autoBackPop_->findData(static_cast<int>(s.number(P + "autoMusicBack", 2)));
    const double backStored = s.number(P + "autoMusicBack", 2);
    autoBackPop_->setCurrentIndex(back >= 0 && backStored == std::floor(backStored) ? back : 1);
    appsMode_->setSelected(s.boolean("lights.audioOnlyApps", false) ? 1 : 0);
    musFollowSw_->setOn(p.musFollow());
    smoothSw_->setOn(s.boolean("lights.smooth", true));
    const std::string theme = s.text("lights.theme", "system");
    themeSeg_->setSelected(theme == "light" ? 1 : theme == "dark" ? 2 : 0);
    syncing_ = false;
    syncSliderLabels();
}

void LightsPage::syncSliderLabels() {
    speedVal_->setText(speed_->isEnabled() ? speedText(speed_->value()) : QStringLiteral("随音乐"));
    brightVal_->setText(percent(bright_->value()));
    satVal_->setText(percent(satS_->value()));
    bgLevelVal_->setText(percent(bgLevelS_->value()));
    bgSatVal_->setText(percent(bgSatS_->value()));
    ovGainVal_->setText(percent(ovGain_->value()));
    ovSatVal_->setText(percent(ovSatS_->value()));
    // The follow texts name the base values just written.
    updateLookBoxes();
    ovSpeedVal_->setText(speedText(ovSpeed_->value()));
    riseVal_->setText(qs(Looks::rampText(riseS_->value())));
    fallVal_->setText(qs(Looks::rampText(fallS_->value())));
    musBrightVal_->setText(percent(musBrightS_->value()));
    musSatVal_->setText(percent(musSatS_->value()));
    abgLevelVal_->setText(percent(abgLevelS_->value()));
    easeVal_->setText(qs(Looks::easeText(easeS_->value())));
}

void LightsPage::updateLookBoxes() {
    // A layer that follows the base hides its own sliders and says which
    // base values it takes.
    const QString text =
        qs(Looks::followText(brightVal_->text().toStdString(), satVal_->text().toStdString()));
    const auto& p = *owner_.player;
    const std::pair<bool, std::pair<QWidget*, page::Label*>> layers[] = {
        {p.ovFollow(), {ovLookRow_, ovFollowL_}}, {p.musFollow(), {musLookRow_, musFollowL_}}};
    for (const auto& [follows, parts] : layers) {
        auto [row, label] = parts;
        if (row != nullptr && row->isHidden() != follows) row->setVisible(!follows);
        if (label == nullptr) continue;
        if (label->isHidden() == follows) label->setVisible(follows);
        if (label->text() != text) label->setText(text);
    }
}

void LightsPage::speedSlid() {
    if (syncing_) return;
    cmdSpeed(speed_->value());
    syncSliderLabels();
}
void LightsPage::brightSlid() {
    if (syncing_) return;
    cmdBrightness(bright_->value());
    syncSliderLabels();
}
void LightsPage::satSlid() {
    if (syncing_) return;
    cmdSaturation(satS_->value());
    syncSliderLabels();
}
void LightsPage::ovSpeedChanged() {
    if (syncing_) return;
    owner_.looks.ovSpeedChanged(ovSpeed_->value());
    syncSliderLabels();
}
void LightsPage::ovGainChanged() {
    if (syncing_) return;
    owner_.looks.ovGainChanged(ovGain_->value());
    syncSliderLabels();
}
void LightsPage::ovSatChanged() {
    if (syncing_) return;
    const double sat = owner_.looks.ovSatChanged(ovSatS_->value());
    quietly([&] { ovSatS_->setValue(sat); });
    syncSliderLabels();
}
void LightsPage::rampChanged() {
    if (syncing_) return;
    owner_.looks.rampChanged(riseS_->value(), fallS_->value());
    syncSliderLabels();
}
void LightsPage::rampSwChanged() {
    owner_.looks.rampSwChanged(rampSw_->isOn());
}
void LightsPage::musBrightChanged() {
    if (syncing_) return;
    const double v = owner_.looks.musBrightChanged(musBrightS_->value());
    quietly([&] { musBrightS_->setValue(v); });
    syncSliderLabels();
}
void LightsPage::musSatChanged() {
    if (syncing_) return;
    const double v = owner_.looks.musSatChanged(musSatS_->value());
    quietly([&] { musSatS_->setValue(v); });
    syncSliderLabels();
}
void LightsPage::bgChanged() {
    if (syncing_) return;
    const double level = snap05(bgLevelS_->value(), 0.05);
    const double sat = snap05(bgSatS_->value(), 0);
    cmdBaseBackground(bgSw_->isOn(), bgWell_->color().name().toStdString(), level, sat);
    syncSliderLabels();
}
void LightsPage::abgChanged() {
    if (syncing_) return;
    const double level = snap05(abgLevelS_->value(), 0.05);
    cmdMusicBackground(abgSw_->isOn(), abgWell_->color().name().toStdString(), level);
    syncSliderLabels();
}
void LightsPage::overlayPopupChanged() {
    const QString name = overlayPopup_->currentData().toString();
    cmdOverlay(name.isEmpty() ? std::nullopt : std::optional(name.toStdString()));
    tick();
}
void LightsPage::ovExclusiveChanged() {
    owner_.looks.ovExclusiveChanged(ovExclSw_->isOn());
}
void LightsPage::ovFollowChanged() {
    if (auto look =
            owner_.looks.ovFollowChanged(ovFollowSw_->isOn(), bright_->value(), satS_->value())) {
        syncing_ = true;
        ovGain_->setValue(look->first);
        ovSatS_->setValue(look->second);
        syncing_ = false;
    }
    updateOverlayControls();
    syncSliderLabels();
}
void LightsPage::toggleOverlayOnly() {
    (void)owner_.looks.toggleOverlayOnly();
}
void LightsPage::transformChanged() {
    cmdTransform(flipH_->isOn(), flipV_->isOn(), rev_->isOn());
}
void LightsPage::idleChanged() {
    const int minutes = idlePop_->currentData().toInt();
    platform::settings().set(owner_.board->idle.minutesKey, static_cast<double>(minutes));
}
void LightsPage::themeChanged() {
    static const char* values[] = {"system", "light", "dark"};
    const std::string v = values[std::clamp(themeSeg_->selected(), 0, 2)];
    platform::settings().set("lights.theme", v);
    applyTheme();
    for (const auto& l : Lights::all()) {
        if (l->page && l->page.get() != this) l->page->syncControls();
    }
}
void LightsPage::fxUnifiedChanged() {
    owner_.looks.fxUnifiedChanged(fxUnifiedSw_->isOn());
    syncControls();
}
void LightsPage::stopTapped() {
    cmdStop();
    rebuildRows(true);
    tick();
}

}  // namespace ovik
