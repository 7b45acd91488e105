// The lights page's base and overlay layer cards, and the small effect,
// power, appearance and reset cards.
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEasingCurve>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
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

namespace {

const QString kAmbientTip =
    QStringLiteral("氛围灯效：自己会动的背景灯效，比如波浪、彩虹、爱心，不用按键或音乐");

}  // namespace

void LightsPage::buildLayerCards() {
    speed_ = new ValueSlider(0.25, 3, 1, 12);
    bright_ = new ValueSlider(0, 2, 1, 5);
    satS_ = new ValueSlider(0, 1, 1, 5);
    bgLevelS_ = new ValueSlider(0.05, 1, 0.3);
    bgSatS_ = new ValueSlider(0, 1, 1);
    ovGain_ = new ValueSlider(0.2, 1.5, 1);
    ovSatS_ = new ValueSlider(0, 1, 1, 5);
    ovSpeed_ = new ValueSlider(0.3, 3, 1);
    riseS_ = new ValueSlider(0, 1, 0);
    fallS_ = new ValueSlider(0, 2, 0);
    musBrightS_ = new ValueSlider(0, 2, 1, 5);
    musSatS_ = new ValueSlider(0, 1, 1, 5);
    abgLevelS_ = new ValueSlider(0.05, 1, 0.3);
    easeS_ = new ValueSlider(0, 1, 0);
    for (Label** v : {&speedVal_, &brightVal_, &satVal_, &bgLevelVal_, &bgSatVal_, &ovGainVal_,
                      &ovSatVal_, &ovSpeedVal_, &riseVal_, &fallVal_, &musBrightVal_, &musSatVal_,
                      &abgLevelVal_, &easeVal_}) {
        *v = valueLabel();
    }
    for (SwitchControl** s :
         {&fxUnifiedSw_, &bgSw_, &abgSw_, &rampSw_, &ovColorSw_, &ovExclSw_, &ovFollowSw_}) {
        *s = new SwitchControl;
    }
    bgWell_ = new ColorWell;
    abgWell_ = new ColorWell;
    ovColorWell_ = new ColorWell;
    paletteNote_ = rows::lbl({}, tertiaryLabel, 12);
    paletteNote_->elide = true;
    ovStateL_ = rows::lbl({}, secondaryLabel, 11.5, QFont::Medium);
    musicStateL_ = rows::lbl({}, secondaryLabel, 11.5, QFont::Medium);
    ovFollowL_ = rows::lbl({}, secondaryLabel, 12);
    connect(fxUnifiedSw_, &SwitchControl::toggled, this, &LightsPage::fxUnifiedChanged);
    auto* swatch = new SwatchView;
    swatch->setFixedHeight(34);
    swatch_ = swatch;
    swatch->onClick = [this] { swatchClicked(); };
    palFixedL_ = new FixedPaletteView;
    palFixedL_->setFixedHeight(34);
    palFixedL_->hide();

    // The overlay card's controls.
    overlayPopup_ = new QComboBox;
    overlayPopup_->addItem(QStringLiteral("无"));
    std::set<std::string> listed;
    auto overlays = allOverlayNames();
    auto addGroup = [&](const std::string& title, const std::vector<std::string>& names) {
        std::vector<std::string> keep;
        for (const auto& n : names) {
            if (std::find(overlays.begin(), overlays.end(), n) != overlays.end()) keep.push_back(n);
        }
        if (keep.empty()) return;
        if (overlayPopup_->count() > 0) overlayPopup_->insertSeparator(overlayPopup_->count());
        overlayPopup_->addItem(qs(title));
        auto* model = qobject_cast<QStandardItemModel*>(overlayPopup_->model());
        if (model != nullptr) model->item(overlayPopup_->count() - 1)->setEnabled(false);
        for (const auto& n : keep) {
            overlayPopup_->addItem(QStringLiteral("   ") + qs(n), qs(n));
            listed.insert(n);
        }
    };
    for (const auto& g : ReactiveEffect::reactiveGroups()) addGroup(g.title, g.names);
    std::vector<std::string> others;
    for (const auto& n : overlays) {
        if (!listed.count(n)) others.push_back(n);
    }
    addGroup("其他", others);
    connect(overlayPopup_, &QComboBox::activated, this, [this] { overlayPopupChanged(); });
    // The overlay effect's own options, hidden while it has none.
    ovOptsView_ = new OptsView;
    ovOptsView_->setPrefix(owner_.board->prefix);
    ovOptsView_->setMono(owner_.board->mono);
    ovOptsView_->onChange = [this](const std::string& key, const std::string& value) {
        owner_.sync.optionChanged(key, value);
        if (optsView_ != nullptr) optsView_->refresh();
    };
    ovTip_ =
        rows::lbl(QStringLiteral("底层是氛围灯效、GIF 或音乐律动时才能叠加"), systemOrange, 12);
    ovTip_->setWordWrap(true);
    ovTip_->setToolTip(kAmbientTip);
    ovOnlyB_ = new PillButton(QStringLiteral("预览"));
    connect(ovOnlyB_, &QAbstractButton::clicked, this, &LightsPage::toggleOverlayOnly);
    connect(ovColorSw_, &SwitchControl::toggled, this, [this](bool on) {
        owner_.looks.ovColorChanged(on, ovColorWell_->color().name().toUpper().toStdString());
    });
    connect(ovColorWell_, &ColorWell::changed, this, [this] {
        ovColorSw_->setOn(true);
        owner_.looks.ovColorPicked(ovColorWell_->color().name().toUpper().toStdString());
    });
    connect(ovExclSw_, &SwitchControl::toggled, this, &LightsPage::ovExclusiveChanged);
    connect(rampSw_, &SwitchControl::toggled, this, &LightsPage::rampSwChanged);

    park({speed_,       bright_,       satS_,        bgLevelS_,   bgSatS_,     ovGain_,
          ovSatS_,      ovSpeed_,      riseS_,       fallS_,      musBrightS_, musSatS_,
          abgLevelS_,   easeS_,        speedVal_,    brightVal_,  satVal_,     bgLevelVal_,
          bgSatVal_,    ovGainVal_,    ovSatVal_,    ovSpeedVal_, riseVal_,    fallVal_,
          musBrightVal_, musSatVal_,   abgLevelVal_, easeVal_,    fxUnifiedSw_, bgSw_,
          abgSw_,       rampSw_,       ovColorSw_,   ovExclSw_,   ovFollowSw_, bgWell_,
          abgWell_,     ovColorWell_,  paletteNote_, ovFollowL_,  swatch_,     palFixedL_,
          overlayPopup_, ovOptsView_,  ovTip_,       ovOnlyB_});

    // The cards themselves, their rows still to come.
    baseCard_ = new SettingsCard(QStringLiteral("基础"), QStringLiteral("slider.horizontal.3"), {},
                                 288);
    ovCard_ = new SettingsCard(QStringLiteral("叠加"), QStringLiteral("square.stack.3d.up"), {},
                               288, {rows::flex(), ovStateL_});
}

void LightsPage::composeBaseCard() {
    auto* unifiedL = rows::lbl(QStringLiteral("所有灯效用同一套设置"), label, 13);
    auto* unifiedRow = rows::hs({unifiedL, rows::flex(), fxUnifiedSw_}, 8);
    const QString unifiedTip = QStringLiteral(
        "打开：换灯效时速度、亮度、饱和度保持不变；关掉：每个灯效记住自己的速度、亮度、饱和度");
    for (QWidget* w : {static_cast<QWidget*>(unifiedRow), static_cast<QWidget*>(unifiedL),
                       static_cast<QWidget*>(fxUnifiedSw_)}) {
        w->setToolTip(unifiedTip);
    }
    // The swatch and the note box share one 34-point strip.
    auto* strip = new QWidget;
    strip->setFixedHeight(34);
    auto* stripL = new QGridLayout(strip);
    stripL->setContentsMargins(0, 0, 0, 0);
    stripL->addWidget(swatch_, 0, 0);
    stripL->addWidget(palFixedL_, 0, 0);
    auto* paletteSection = rows::vs(
        {rows::hs({rows::lbl(QStringLiteral("配色"), label, 13), rows::flex(), paletteNote_}, 8),
         strip},
        {}, 4);
    // Names the layout probe finds these views by.
    paletteSection->setObjectName(QStringLiteral("配色区"));
    auto* speedNote = rows::lbl({}, secondaryLabel, 12);
    speedNote->setObjectName(QStringLiteral("速度说明"));
    auto* speedSection =
        rows::vs({rows::slider(QStringLiteral("速度"), speedVal_, speed_, [this] { speedSlid(); }),
                  speedNote},
                 {}, 4);
    Label* satTitle = nullptr;
    auto* satRow = rows::slider(
        QStringLiteral("饱和度"), satVal_, satS_, [this] { satSlid(); }, &satTitle);
    satTitle->setNewBadge(featureIsNew("饱和度"));
    satRow->setToolTip(QStringLiteral("所有键盘通用：0% 灰白，100% 原色"));
    auto* lookRow = rows::lookRow(
        rows::slider(QStringLiteral("亮度"), brightVal_, bright_, [this] { brightSlid(); }),
        satRow);
    auto* bgBox = rows::bgBox(
        QStringLiteral("底色"),
        {bgSw_, bgWell_, bgLevelS_, bgLevelVal_, [this] { bgChanged(); },
         [this] {
             if (!syncing_) bgSw_->setOn(true);
             bgChanged();
         },
         [this] { bgChanged(); },
         QStringLiteral(
             "效果暗的地方露出这层纯色，亮的地方照常显示效果（音乐律动和有暗键的灯效可用）"),
         bgSatS_, bgSatVal_});
    // What the palette last said of the background box holds from the start.
    if (!bgBoxShown_) bgBox->hide();
    bgBoxV_ = bgBox;
    baseCard_->setRows(
        {rows::note(
             QStringLiteral("底层"),
             QStringLiteral("左边列表里选的灯效，一直在放（氛围灯效、GIF，或手动选的音乐律动）"),
             kAmbientTip),
         unifiedRow, paletteSection, speedSection, lookRow, bgBoxV_});
}

void LightsPage::composeOverlayCard() {
    auto* ovOnlyL = rows::lbl(QStringLiteral("只看叠加效果"), label, 13);
    ovOnlyL->setWordWrap(true);
    auto* ovColorL = rows::lbl(QStringLiteral("自定义颜色"), label, 13);
    ovColorL->setNewBadge(Theme::isNewVersion("1.0.6"));
    ovColorL->setToolTip(QStringLiteral(
        "打开后，所有按键叠加效果都用这个颜色（保留效果原来的亮暗和形状）；关掉是效果原色"));
    ovColorRow_ = rows::hs({ovColorL, rows::flex(), ovColorWell_, ovColorSw_}, 8);
    auto* ovExclL = rows::lbl(QStringLiteral("仅显示叠加层"), label, 13);
    ovExclL->setNewBadge(featureIsNew("仅显示叠加层"));
    auto* rampL = rows::lbl(QStringLiteral("按键过渡"), label, 13);
    rampL->setNewBadge(Theme::isNewVersion("1.0.4"));
    ovCard_->setRows(
        {rows::note(
             QStringLiteral("叠加层"),
             QStringLiteral(
                 "盖在最上面的按键反应，按到哪亮到哪。底层是氛围灯效、GIF 或音乐律动时都能叠加"),
             QStringLiteral("叠加层：盖在最上面的按键反应，按到哪亮到哪，松开慢慢暗下去；"
                            "放歌自动切换到音乐律动时也照样叠在上面。\n") +
                 kAmbientTip),
         rows::subhead(QStringLiteral("叠加效果")), overlayPopup_, ovTip_, ovOptsView_,
         rows::slider(QStringLiteral("速度"), ovSpeedVal_, ovSpeed_, [this] { ovSpeedChanged(); }),
         rows::lookBox(
             QStringLiteral("本层亮度 · 饱和度"), ovFollowSw_, [this] { ovFollowChanged(); },
             ovFollowL_,
             ovLookRow_ = rows::lookRow(rows::slider(QStringLiteral("亮度"), ovGainVal_, ovGain_,
                                                     [this] { ovGainChanged(); }),
                                        rows::slider(QStringLiteral("饱和度"), ovSatVal_, ovSatS_,
                                                     [this] { ovSatChanged(); }))),
         ovColorRow_, new HairlineView, rows::subhead(QStringLiteral("按键时")),
         rows::toggleRow(ovExclL, QStringLiteral("按键时只亮叠加，停手回到底层"), ovExclSw_,
                         QStringLiteral("打开后，敲键盘时底层整块暗下去、只显示叠加层的按键效果；"
                                        "按键效果全灭约 0.3 秒后再慢慢回到底层")),
         rows::toggleRow(ovOnlyL, QStringLiteral("临时关掉底层，单独看叠加"), ovOnlyB_,
                         QStringLiteral("预览用：底层先不显示，只看叠加效果；再点一次退出")),
         new HairlineView,
         rows::toggleRow(
             rampL, QStringLiteral("按下渐亮、松开渐暗"), rampSw_,
             QStringLiteral("打开后，按下的键会慢慢亮起、松开后慢慢暗下去，不再一下亮一下灭。"
                            "下面两个时间越长越柔和。对按键反应灯效和按键叠加都有效。")),
         rows::slider(QStringLiteral("亮起"), riseVal_, riseS_, [this] { rampChanged(); }),
         rows::slider(QStringLiteral("熄灭"), fallVal_, fallS_, [this] { rampChanged(); })});
}

void LightsPage::buildSmallCards() {
    flipH_ = new SwitchControl;
    flipV_ = new SwitchControl;
    rev_ = new SwitchControl;
    auto* fx = rows::section({rows::head(QStringLiteral("wand.and.stars"), QStringLiteral("效果")),
                              rows::switchRow(rows::lbl(QStringLiteral("水平翻转"), label, 13),
                                              flipH_, [this] { transformChanged(); }),
                              rows::switchRow(rows::lbl(QStringLiteral("垂直翻转"), label, 13),
                                              flipV_, [this] { transformChanged(); }),
                              rows::switchRow(rows::lbl(QStringLiteral("倒放"), label, 13), rev_,
                                              [this] { transformChanged(); })});

    idlePop_ = new QComboBox;
    for (int m : {1, 2, 3, 5, 10, 15, 30, 0}) {
        idlePop_->addItem(
            m == 0 ? QStringLiteral("从不") : QString::number(m) + QStringLiteral(" 分钟"), m);
    }
    const QString idleTip =
        QStringLiteral("键盘这么久没按键，就停止发送灯效，让键盘休眠省电；按下任意键立即恢复");
    idlePop_->setToolTip(idleTip);
    connect(idlePop_, &QComboBox::activated, this, &LightsPage::idleChanged);
    auto* idleNote =
        rows::lbl(idleTip + QStringLiteral("。放着歌时不算闲置。"), secondaryLabel, 12);
    idleNote->setWordWrap(true);
    auto* power = rows::section(
        {rows::head(QStringLiteral("moon.zzz"), QStringLiteral("省电")),
         rows::hs({rows::lbl(QStringLiteral("闲置休眠"), label, 13), rows::flex(), idlePop_}, 8),
         idleNote});

    themeSeg_ = new SegmentedRow(
        {QStringLiteral("跟随系统"), QStringLiteral("浅色"), QStringLiteral("深色")});
    connect(themeSeg_, &SegmentedRow::picked, this, [this](int) { themeChanged(); });
    auto* look = rows::section(
        {rows::head(QStringLiteral("circle.lefthalf.filled"), QStringLiteral("外观")), themeSeg_});

    auto* resetNote = rows::lbl(
        QStringLiteral(
            "速度、亮度、饱和度、按键叠加（含它的亮度和饱和度）、按键过渡、音乐缓动、"
            "放歌自动切换的亮度和饱和度、音乐律动底色、翻转和倒放、移动过的圆心都回到默认。"
            "正在播放的灯效和配色不变。"),
        secondaryLabel, 12);
    resetNote->setWordWrap(true);
    auto* resetB = pill(QStringLiteral("全部还原"), QStringLiteral("arrow.counterclockwise"));
    resetB->setToolTip(
        QStringLiteral("速度、亮度、饱和度、叠加、过渡、缓动、翻转倒放、圆心都回到默认"));
    connect(resetB, &QAbstractButton::clicked, this, &LightsPage::resetTapped);
    auto* reset = rows::section(
        {rows::head(QStringLiteral("arrow.counterclockwise"), QStringLiteral("全部还原")),
         resetNote, resetB});

    popGroups_ = {{fx}, {}, {}, {}, {look}};
    buildAppCards();
    popGroups_[4].push_back(power);
    for (QWidget* w : {syncCard_, calibCard_, gifCard_}) popGroups_[4].push_back(w);
    popGroups_[4].push_back(reset);
}

}  // namespace ovik
