// The lights page's base and overlay layer cards, and the small effect,
// power, appearance and reset cards.
#include "lights/page_layers.h"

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
#include "lights/lights_catalog.h"
#include "lights/page.h"
#include "lights/page_cardrow.h"
#include "lights/page_cards.h"
#include "lights/page_controls.h"
#include "lights/page_overlay_items.h"
#include "lights/page_impl.h"
#include "lights/page_kbcards.h"
#include "lights/page_look.h"
#include "lights/page_media.h"
#include "lights/page_pops.h"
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

namespace {

// One wording for three places: the base card's note, the overlay card's note and the orange hint
// under the overlay list.
const QString kAmbientTip =
    QStringLiteral("氛围灯效：自己会动的背景灯效，比如波浪、彩虹、爱心，不用按键或音乐");

}  // namespace

namespace page {

// ------------------------------------------------------------------ base card

namespace {

// The key-press effects usable as overlay, in catalogue order.
std::vector<std::string> overlayNames() {
    // Copies the names in the order allOverlays() gives them. OverlayCard::build() uses the result
    // twice: to drop group names that cannot be an overlay, and to find the overlays that no group
    // mentions.
    std::vector<std::string> out;
    for (const ReactiveEffect& e : LightsCatalog::allOverlays()) out.push_back(e.name);
    return out;
}

}  // namespace

// Keeps both references and makes no widget, so page and owner must outlive the card, and every
// control pointer stays null until build() has run.
BaseCard::BaseCard(PageContext& page, Lights& owner) : page_(page), owner_(owner) {}

// Has to run once before compose(), which places the controls made here into rows. sync() and the
// getters also read these pointers, so they have nothing to work on earlier.
void BaseCard::build() {
    speed_ = new ValueSlider(0.25, 3, 1, 12);
    bright_ = new ValueSlider(0, 2, 1, 5);
    satS_ = new ValueSlider(0, 1, 1, 5);
    bgLevelS_ = new ValueSlider(0.05, 1, 0.3);
    bgSatS_ = new ValueSlider(0, 1, 1);
    // The list holds the addresses of the members, so each new label lands in the member itself. A
    // list of the plain pointers would fill copies and leave the members null.
    for (Label** v : {&speedVal_, &brightVal_, &satVal_, &bgLevelVal_, &bgSatVal_}) {
        *v = valueLabel();
    }
    for (SwitchControl** s : {&fxUnifiedSw_, &bgSw_}) *s = new SwitchControl;
    // The guard object is the connection's context: once it is destroyed Qt drops the connection,
    // so the lambda cannot run with a dangling `this`. The background switch is not connected
    // here, because rows::bgBox() receives its callbacks in compose().
    bgWell_ = new ColorWell;
    QObject::connect(fxUnifiedSw_, &SwitchControl::toggled, page_.guard,
                     [this] { fxUnifiedChanged(); });
    // Without a parent these widgets would be owned by nobody until compose() puts them into rows.
    // A control added to build() belongs in this list too.
    page_.regions.cardRow->park({speed_, bright_, satS_, bgLevelS_, bgSatS_, speedVal_, brightVal_,
                                 satVal_, bgLevelVal_, bgSatVal_, fxUnifiedSw_, bgSw_, bgWell_});
    // The card starts with an empty list of rows; compose() fills it through setRows().
    card_ =
        new SettingsCard(QStringLiteral("基础"), QStringLiteral("slider.horizontal.3"), {}, 288);
}

// Wraps the parked controls from build() in labelled rows and hands them to the card in one
// setRows() call. The palette section is made by the caller and becomes one of those rows, between
// the one-look switch and the speed.
void BaseCard::compose(QWidget* paletteSection) {
    auto* unifiedL = rows::lbl(QStringLiteral("所有灯效用同一套设置"), label, 13);
    auto* unifiedRow = rows::hs({unifiedL, rows::flex(), fxUnifiedSw_}, 8);
    const QString unifiedTip = QStringLiteral(
        "打开：换灯效时速度、亮度、饱和度保持不变；关掉：每个灯效记住自己的速度、亮度、饱和度");
    // The casts give the braced list a single element type; a row, a label and a switch would
    // otherwise not deduce to one.
    for (QWidget* w : {static_cast<QWidget*>(unifiedRow), static_cast<QWidget*>(unifiedL),
                       static_cast<QWidget*>(fxUnifiedSw_)}) {
        w->setToolTip(unifiedTip);
    }
    // The note starts empty and no member points at it. Its object name is the handle by which it
    // can be found among the card's children, so renaming it breaks such a lookup.
    auto* speedNote = rows::lbl({}, secondaryLabel, 12);
    speedNote->setObjectName(QStringLiteral("速度说明"));
    auto* speedSection =
        rows::vs({rows::slider(QStringLiteral("速度"), speedVal_, speed_, [this] { speedSlid(); }),
                  speedNote},
                 {}, 4);
    // rows::slider() hands its title label back through the last argument, so the badge can be set
    // only after that call.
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
             // While the page fills the controls from stored values, the switch keeps its own
             // stored state. Without the check, loading a colour for a background that is off
             // would turn it on.
             if (!page_.syncing) bgSw_->setOn(true);
             bgChanged();
         },
         [this] { bgChanged(); },
         QStringLiteral(
             "效果暗的地方露出这层纯色，亮的地方照常显示效果（音乐律动和有暗键的灯效可用）"),
         bgSatS_, bgSatVal_});
    // What the palette last said of the background box holds from the start.
    if (!bgBoxShown_) bgBox->hide();
    // From here on setBgBoxShown() acts on the box itself. Calls made earlier left only the flag,
    // which the lines above have just applied.
    bgBoxV_ = bgBox;
    card_->setRows(
        {rows::note(
             QStringLiteral("底层"),
             QStringLiteral("左边列表里选的灯效，一直在放（氛围灯效、GIF，或手动选的音乐律动）"),
             kAmbientTip),
         unifiedRow, paletteSection, speedSection, lookRow, bgBoxV_});
}

// May be called before compose(): the flag is stored in either case and the widget is touched only
// once it exists.
void BaseCard::setBgBoxShown(bool shown) {
    // The background shows through dark keys only; effects without any
    // have no use for it.
    bgBoxShown_ = shown;
    // Only the visibility changes. The switch, colour and level inside the box keep their values,
    // so they are back when a palette with dark keys is chosen.
    if (bgBoxV_ != nullptr) bgBoxV_->setVisible(shown);
}

// Does nothing when the slider already has the wanted state, so repeated calls from a refresh do
// not relabel the page's sliders each time.
void BaseCard::setSpeedEnabled(bool on) {
    if (speed_->isEnabled() != on) {
        speed_->setEnabled(on);
        page_.syncSliderLabels();
    }
}

// Read from the slider itself, so this is the value on screen, also when the controller has
// settled on another one than was asked for and the slider was set back to it.
double BaseCard::brightness() const {
    return bright_->value();
}

double BaseCard::saturation() const {
    return satS_->value();
}

// QColor::name() gives "#rrggbb" in lower case and without alpha, so orange (255, 136, 0) becomes
// "#FF8800". The other colour texts in these cards are made the same way and can be compared as
// strings.
std::string BaseCard::bgHex() const {
    return bgWell_->color().name().toUpper().toStdString();
}

// ------------------------------------------------------------------ overlay card

OverlayCard::OverlayCard(PageContext& page, Lights& owner) : page_(page), owner_(owner) {}

// Makes the controls, fills the overlay list and connects the handlers. It needs owner_.board to
// be set, since the thumbnails and the options view read it, and it must come before compose().
void OverlayCard::build() {
    ovGain_ = new ValueSlider(0.2, 1.5, 1);
    ovSatS_ = new ValueSlider(0, 1, 1, 5);
    ovSpeed_ = new ValueSlider(0.3, 3, 1);
    riseS_ = new ValueSlider(0, 1, 0);
    fallS_ = new ValueSlider(0, 2, 0);
    for (Label** v : {&ovGainVal_, &ovSatVal_, &ovSpeedVal_, &riseVal_, &fallVal_}) {
        *v = valueLabel();
    }
    for (SwitchControl** s : {&rampSw_, &ovColorSw_, &ovExclSw_, &ovFollowSw_}) {
        *s = new SwitchControl;
    }
    ovColorWell_ = new ColorWell;
    ovStateL_ = rows::lbl({}, secondaryLabel, 11.5, QFont::Medium);
    ovFollowL_ = rows::lbl({}, secondaryLabel, 12);

    // The first item stands for no overlay and carries no data. selectItem() relies on it being
    // index 0.
    overlayPopup_ = new OverlayPopup;
    overlayPopup_->addItem(QStringLiteral("无"));
    std::set<std::string> listed;
    auto overlays = overlayNames();
    // Adds one titled block to the list. Names that are not usable as overlays are dropped first,
    // and a group left with none adds neither separator nor title.
    auto addGroup = [&](const std::string& title, const std::vector<std::string>& names) {
        std::vector<std::string> keep;
        for (const auto& n : names) {
            if (std::find(overlays.begin(), overlays.end(), n) != overlays.end()) keep.push_back(n);
        }
        if (keep.empty()) return;
        if (overlayPopup_->count() > 0) overlayPopup_->insertSeparator(overlayPopup_->count());
        overlayPopup_->addItem(qs(title));
        auto* model = qobject_cast<QStandardItemModel*>(overlayPopup_->model());
        // The title was appended last, so it sits at count() - 1. Disabling it in the model keeps
        // it readable but not selectable.
        if (model != nullptr) model->item(overlayPopup_->count() - 1)->setEnabled(false);
        for (const auto& n : keep) {
            // The name is stored as item data too, because selectItem() searches by data. A title
            // has no data, so a title spelled like an effect cannot be found by mistake.
            overlayPopup_->addItem(qs(n), qs(n));
            listed.insert(n);
        }
    };
    for (const auto& g : ReactiveEffect::reactiveGroups()) addGroup(g.title, g.names);
    // Overlays that no group names are gathered here in catalogue order. Without this step an
    // effect missing from the groups could not be chosen at all.
    std::vector<std::string> others;
    for (const auto& n : overlays) {
        if (!listed.count(n)) others.push_back(n);
    }
    addGroup("其他", others);
    // Each effect's picture and its NEW badge.
    dressOverlayItems(overlayPopup_, LightsCatalog::allOverlays(),
                      overlayThumbs(LightsCatalog::allOverlays(), *owner_.board));
    // activated fires when the user picks an item and not when code sets the index, so filling the
    // list or calling selectItem() does not start an overlay.
    QObject::connect(overlayPopup_, &QComboBox::activated, page_.guard,
                     [this] { overlayPopupChanged(); });
    // The overlay effect's own options, hidden while it has none.
    ovOptsView_ = new OptsView;
    ovOptsView_->setPrefix(owner_.board->prefix);
    ovOptsView_->setMono(owner_.board->mono);
    // The controller takes the new value first; the page's options region is refreshed after it,
    // so it reads the changed value and not the old one.
    ovOptsView_->onChange = [this](const std::string& key, const std::string& value) {
        owner_.sync.optionChanged(key, value);
        page_.regions.options->refresh();
    };
    ovTip_ =
        rows::lbl(QStringLiteral("底层是氛围灯效、GIF 或音乐律动时才能叠加"), systemOrange, 12);
    ovTip_->setWordWrap(true);
    ovTip_->setToolTip(kAmbientTip);
    ovOnlyB_ = new PillButton(QStringLiteral("预览"));
    QObject::connect(ovOnlyB_, &QAbstractButton::clicked, page_.guard,
                     [this] { (void)owner_.looks.toggleOverlayOnly(); });
    // The colour goes along with the switch state, so turning the switch on applies what the well
    // shows without a new pick.
    QObject::connect(ovColorSw_, &SwitchControl::toggled, page_.guard, [this](bool on) {
        owner_.looks.ovColorChanged(on, ovColorWell_->color().name().toUpper().toStdString());
    });
    // Picking a colour counts as wanting it: the switch goes on before the colour is passed to the
    // controller.
    QObject::connect(ovColorWell_, &ColorWell::changed, page_.guard, [this] {
        ovColorSw_->setOn(true);
        owner_.looks.ovColorPicked(ovColorWell_->color().name().toUpper().toStdString());
    });
    QObject::connect(ovExclSw_, &SwitchControl::toggled, page_.guard,
                     [this] { owner_.looks.ovExclusiveChanged(ovExclSw_->isOn()); });
    QObject::connect(rampSw_, &SwitchControl::toggled, page_.guard,
                     [this] { owner_.looks.rampSwChanged(rampSw_->isOn()); });

    // The state label is missing from this list on purpose of ownership: it goes straight into the
    // card's header below and has its parent from there.
    page_.regions.cardRow->park({ovGain_,    ovSatS_,       ovSpeed_,    riseS_,      fallS_,
                                 ovGainVal_, ovSatVal_,     ovSpeedVal_, riseVal_,    fallVal_,
                                 rampSw_,    ovColorSw_,    ovExclSw_,   ovFollowSw_, ovColorWell_,
                                 ovFollowL_, overlayPopup_, ovOptsView_, ovTip_,      ovOnlyB_});
    card_ = new SettingsCard(QStringLiteral("叠加"), QStringLiteral("square.stack.3d.up"), {}, 288,
                             {rows::flex(), ovStateL_});
}

// Places the controls made by build() into the card's rows. ovColorRow_ and ovLookRow_ are first
// set here, so code that shows or hides those rows has to run later.
void OverlayCard::compose() {
    // Both ramp sliders share this action. It sends rise and fall together, so moving one cannot
    // leave the controller with an outdated value of the other.
    const auto ramp = slid([this] { owner_.looks.rampChanged(riseS_->value(), fallS_->value()); });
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
    card_->setRows(
        {rows::note(
             QStringLiteral("叠加层"),
             QStringLiteral(
                 "盖在最上面的按键反应，按到哪亮到哪。底层是氛围灯效、GIF 或音乐律动时都能叠加"),
             QStringLiteral("叠加层：盖在最上面的按键反应，按到哪亮到哪，松开慢慢暗下去；"
                            "放歌自动切换到音乐律动时也照样叠在上面。\n") +
                 kAmbientTip),
         rows::subhead(QStringLiteral("叠加效果")), overlayPopup_, ovTip_, ovOptsView_,
         rows::slider(QStringLiteral("速度"), ovSpeedVal_, ovSpeed_,
                      slid([this] { owner_.looks.ovSpeedChanged(ovSpeed_->value()); })),
         rows::lookBox(
             QStringLiteral("本层亮度 · 饱和度"), ovFollowSw_, [this] { ovFollowChanged(); },
             ovFollowL_,
             ovLookRow_ = rows::lookRow(
                 rows::slider(QStringLiteral("亮度"), ovGainVal_, ovGain_,
                              slid([this] { owner_.looks.ovGainChanged(ovGain_->value()); })),
                 rows::slider(QStringLiteral("饱和度"), ovSatVal_, ovSatS_, slid([this] {
                                  // The controller may settle on another saturation than the one
                                  // asked for. The slider is set to the returned value inside
                                  // quietly(), since a plain setValue() would run this handler
                                  // again.
                                  const double sat = owner_.looks.ovSatChanged(ovSatS_->value());
                                  page_.quietly([&] { ovSatS_->setValue(sat); });
                              })))),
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
         rows::slider(QStringLiteral("亮起"), riseVal_, riseS_, ramp),
         rows::slider(QStringLiteral("熄灭"), fallVal_, fallS_, ramp)});
}

std::string OverlayCard::colorHex() const {
    return ovColorWell_->color().name().toUpper().toStdString();
}

// Without an overlay the label reads "关" and the last argument tells it that nothing is set, which
// differs from an overlay that is set but not visible now.
void OverlayCard::showState(const std::optional<std::string>& overlay, bool visible) {
    ovStateL_->setCardState(overlay ? qs(*overlay) : QStringLiteral("关"), visible,
                            !overlay.has_value());
}

void OverlayCard::setStateTip(const QString& tip) {
    ovStateL_->setToolTip(tip);
}

// The options have to be loaded before the visibility is decided, because isEmpty() speaks of the
// options last shown. No overlay gives opts() an empty optional.
void OverlayCard::showOptions(const std::optional<std::string>& overlay) {
    ovOptsView_->show(opts(overlay ? std::optional<std::string_view>(*overlay) : std::nullopt));
    ovOptsView_->setVisible(!ovOptsView_->isEmpty());
}

// The null check lets a page refresh arrive before build() has made the view.
void OverlayCard::refreshOptions() {
    if (ovOptsView_ != nullptr) ovOptsView_->refresh();
}

// findData() returns -1 for a name that is not in the list, and max() turns that into 0. An
// unknown overlay therefore shows as "无" instead of leaving the box blank.
void OverlayCard::selectItem(const std::optional<std::string>& name) {
    const int i = name ? overlayPopup_->findData(qs(*name)) : 0;
    page_.quietly([&] { overlayPopup_->setCurrentIndex(std::max(i, 0)); });
}

// The three controls are set first and bgChanged() runs last, so it finds the colour, the switch
// and the level all at their new values.
void BaseCard::setBackground(const QColor& color, double level) {
    bgWell_->setColor(color);
    bgSw_->setOn(true);
    bgLevelS_->setValue(level);
    bgChanged();
}

// Three parts joined by single spaces, such as "开 #FF8800 " followed by the level. The level is
// the label's text, so it is as current as the last label update.
std::string BaseCard::backgroundText() const {
    return std::string(bgSw_->isOn() ? "开" : "关") + " " +
           bgWell_->color().name().toUpper().toStdString() + " " +
           bgLevelVal_->text().toStdString();
}

// isHidden() tells whether the box itself was hidden. isVisible() would also be false while the
// card or its window is off screen.
bool BaseCard::backgroundShown() const {
    return bgBoxV_ != nullptr && !bgBoxV_->isHidden();
}

}  // namespace page

}  // namespace ovik
