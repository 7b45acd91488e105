// The lights page's preview area: the keyboard preview with its notices,
// and the scrolling row of setting cards below it with its edge fades.
#include "lights/page_preview.h"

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
#include "lights/page_cardrow.h"
#include "lights/page_cards.h"
#include "lights/page_controls.h"
#include "lights/page_impl.h"
#include "lights/page_kbcards.h"
#include "lights/page_layers.h"
#include "lights/page_look.h"
#include "lights/page_media.h"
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

// Makes no widgets. buildPlate and buildChips make them, and placeOverlays needs both to have run.
// Siblings stack in the order they are made, so buildPlate goes first: the chip row and the banner
// then lie over the keyboard.
Preview::Preview(PageContext& page, Lights& owner) : page_(page), owner_(owner) {}

void Preview::buildPlate(QWidget* root) {
    kb_ = new KeyboardView(root);
    kb_->boardID = owner_.board->id;
    // The root's own colour: the picture then covers its part of the root,
    // which is not painted again under every frame.
    kb_->setBackdrop([] { return panel(); });
    // The guarded pointer empties when the root is destroyed, so a late callback from the keyboard
    // view stops here. Otherwise a moved centre takes the same two sync steps as the reset button
    // below.
    kb_->onCenterMoved = [this, alive = QPointer<QWidget>(root)] {
        if (!alive) return;
        page_.syncCenter();
        owner_.sync.autoSyncParams();
    };
    // Puts a moved centre back; shown only while the centre was moved.
    centerResetB_ = new QPushButton(root);
    centerResetB_->setFlat(true);
    centerResetB_->setText(QStringLiteral("↺ 还原圆心"));
    centerResetB_->setFont(uiFont(12.5, QFont::DemiBold));
    {
        QPalette pal = centerResetB_->palette();
        pal.setColor(QPalette::ButtonText, Qt::white);
        pal.setColor(QPalette::Button, QColor(255, 255, 255, 41));
        centerResetB_->setPalette(pal);
    }
    // A flat button is normally painted without a background until pressed; filling it from the
    // palette makes the translucent white set above show.
    centerResetB_->setAutoFillBackground(true);
    centerResetB_->setToolTip(QStringLiteral("圆心回到默认位置"));
    // placeOverlays repeats this size as bare numbers, 96 for the width and 12 for half the
    // height, so change them together.
    centerResetB_->setFixedSize(96, 24);
    centerResetB_->hide();
    // With the page's guard as context object, the connection ends when the guard does, and the
    // captured pointer is not used after that.
    QObject::connect(centerResetB_, &QPushButton::clicked, page_.guard, [this] {
        if (const auto key = kb_->centerKey()) {
            // Storing no value clears the moved centre for this key and board. The view is then
            // asked to repaint, since the change was made in Centers and not through the view.
            // Without a centre key nothing is cleared, but the two syncs still run.
            Centers::set(*key, std::nullopt, owner_.board->id);
            kb_->update();
        }
        page_.syncCenter();
        owner_.sync.autoSyncParams();
    });
    kb_->setKeys(owner_.board->keys);
    kb_->setMono(owner_.board->mono);
    kb_->setTopInset(0);
    divider_ = new HairlineView(root);
}

void Preview::buildChips(QWidget* root) {
    // Status chips over the preview; a narrow row drops the least wanted.
    chipRow_ = new QWidget(root);
    auto* cl = new QHBoxLayout(chipRow_);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(6);
    // One row per chip. `field` is the address of the member that receives the new chip, so one
    // loop can fill them all. `pop` is the index handed to openPop, or -1 for a chip that reveals
    // the base card instead.
    struct ChipDef {
        StatusChip** field;
        const char* symbol;
        const char* tip;
        int priority;
        int pop;
    };
    // The table's order is the order from left to right; the priority only decides who stays when
    // room is short, and higher stays longer. The rows without a tip get theirs from showChips,
    // because it depends on the current state.
    const ChipDef defs[] = {
        {&chipPal_, "", "配色", 1000, -1},
        {&chipSpeed_, "speedometer", "背光速度", 850, -1},
        {&chipBright_, "sun.max", "背光亮度", 800, -1},
        {&chipOv_, "square.stack.3d.up", "", 700, 1},
        {&chipMusic_, "music.note", "", 600, 2},
        {&chipIdle_, "moon.zzz", "", 500, 4},
    };
    for (const auto& d : defs) {
        auto* c = new StatusChip(
            *d.symbol == 0 ? std::nullopt : std::optional<std::string>(d.symbol), chipRow_);
        chipPriority_[c] = d.priority;
        if (*d.tip != 0) c->setToolTip(QString::fromUtf8(d.tip));
        const int pop = d.pop;
        // A chip's pop-over page opens under the chip.
        c->onClick = [this, pop, chip = QPointer<QWidget>(c)] {
            if (pop < 0) {
                page_.revealCard(page_.regions.base->card());
            } else {
                // LightsPage::openPop answers 1 and 2 by revealing the overlay and music cards, so
                // of these chips only the idle one, with 4, leads to a real pop-over.
                page_.openPop(pop, chip);
            }
        };
        cl->addWidget(c);
        *d.field = c;
        chips_.push_back(c);
    }
    chipRow_->hide();

    banner_ = new Box(Box::Kind::plain, root);
    static_cast<Box*>(banner_)->fill = [] { return QColor(15, 15, 15, 219); };
    static_cast<Box*>(banner_)->border = [] { return QColor(255, 255, 255, 46); };
    static_cast<Box*>(banner_)->radius = 16;
    banner_->hide();
}

// Compares the new state with what the chips already show and touches only what differs. The
// returned Tips has a field filled only when that tip changed in this call, so an empty field
// means "unchanged", not "no tip".
Preview::Tips Preview::showChips(bool settingsMoved, const SwatchView& swatch) {
    const auto& player = *owner_.player;
    Tips tips;
    // Chips and labels are touched only when their text changes, so an
    // unchanged header costs no repaint.
    auto chipText = [](StatusChip* c, const QString& t) {
        const std::string text = t.toStdString();
        if (c->text() != text) c->set(text, std::nullopt, std::nullopt, false, false);
    };
    chipText(chipSpeed_, speedText(player.speed()));
    chipText(chipBright_, percent(player.brightness()));
    const auto ov = player.currentOverlay();
    {
        // The overlay and music chips say what they stand for, "关" when off.
        const std::string ovText = ov ? ov->name : std::string("关");
        const bool ovVisible = ov.has_value() && owner_.looks.overlayControls().hasOverlay;
        // The live flag is compared as well as the name, because the same overlay can gain or lose
        // its visible state. An overlay that is set but has no visible effect shows its name,
        // neither live nor muted.
        if (chipOv_->text() != ovText || chipOv_->live() != ovVisible) {
            chipOv_->set(ovText, std::nullopt, std::nullopt, ovVisible, !ov.has_value());
        }
        const bool autoOn = owner_.autoMusic.autoMusicOn();
        const std::string musicText = autoOn ? "自动切换" : "关";
        // The text alone is enough to compare here: both it and the two flags follow from autoOn.
        if (chipMusic_->text() != musicText) {
            chipMusic_->set(musicText, std::nullopt, std::nullopt, autoOn, !autoOn);
        }
    }
    if (settingsMoved) {
        // The idle chip and the "more" button change only with the setting.
        const page::IdleChip idle = page::idleChip(KeyActivity::minutes(owner_.board->idle));
        // The tip stands for the whole idle state: text, flags and the "more" value are passed on
        // only when it differs. Idle states that should look different therefore need different
        // tips.
        if (chipIdle_->toolTip() != qs(idle.tip)) {
            chipIdle_->set(idle.text, std::nullopt, std::nullopt, idle.live, idle.muted);
            chipIdle_->setToolTip(qs(idle.tip));
            tips.more = std::pair(idle.moreValue, idle.moreTip);
        }
        // The effect is looked up only while automatic music is on. Its family's title is
        // preferred, and the plain effect name serves when it has no family.
        const auto fx = owner_.autoMusic.autoMusicOn() ? owner_.autoMusic.autoMusicFx() : std::nullopt;
        std::optional<std::string> music;
        if (fx) {
            const auto f = family(fx->name);
            music = f ? f->title : fx->name;
        }
        const QString musicTip = qs(page::musicChipTip(
            owner_.autoMusic.autoMusicOn(), music, automusic::backText(owner_.autoMusic.autoMusicBack())));
        if (chipMusic_->toolTip() != musicTip) {
            chipMusic_->setToolTip(musicTip);
            tips.music = musicTip;
        }
    }
    {
        // Checked on every call, unlike the idle and music tips, which wait for settingsMoved.
        const QString ovTip = qs(page::overlayChipTip(ov ? std::optional(ov->name) : std::nullopt));
        if (chipOv_->toolTip() != ovTip) {
            chipOv_->setToolTip(ovTip);
            tips.overlay = ovTip;
        }
    }
    {
        // The palette chip names what the base card's swatch shows.
        const SwatchView* sw = &swatch;
        page::PaletteChipState pc;
        pc.mono = owner_.board->mono;
        pc.playing = player.playing();
        // The order decides: reactive wins over bar, and gif is what remains, also when nothing is
        // current. `playing` is passed separately for that reason.
        pc.kind = player.currentReactive() ? page::PaletteChipState::Kind::reactive
                  : player.currentBar()    ? page::PaletteChipState::Kind::bar
                                           : page::PaletteChipState::Kind::gif;
        if (sw->label()) pc.swatchLabel = sw->label()->toStdString();
        pc.swatchHexes = sw->hexes();
        const page::PaletteChip c = page::paletteChip(pc);
        // Text and colours joined into one string serve as the key of the last state shown, so a
        // palette whose colours change under the same name still updates the chip.
        std::string key = c.text;
        for (const auto& h : c.hexes.value_or(std::vector<std::string>{})) key += h;
        if (key != palChipKey_) {
            palChipKey_ = key;
            chipPal_->set(
                c.text, c.hexes.value_or(std::vector<std::string>{}),
                c.symbol ? std::optional<std::optional<std::string>>(c.symbol) : std::nullopt,
                false, false);
        }
    }
    return tips;
}

void Preview::setChipsShown(bool shown) {
    if (chipRow_->isVisible() != shown) chipRow_->setVisible(shown);
}

// Without a key the reset button is hidden, as it is for a centre still in its default place.
void Preview::setCenterKey(const std::optional<std::string>& key) {
    kb_->setCenterKey(key);
    const bool moved = key && Centers::isMoved(*key, owner_.board->id);
    // isHidden tells the button's own state even while the window is not on screen. It equals
    // `moved` exactly when the button is in the wrong state: hidden though moved, or shown though
    // not.
    if (centerResetB_->isHidden() == moved) centerResetB_->setVisible(moved);
    if (moved) centerResetB_->raise();
}

// For a banner whose content, and so its size, changed between layouts. A hidden one is left
// alone, since placeOverlays positions it regardless.
void Preview::centreBanner() {
    if (!banner_->isHidden()) {
        const QSize bs = banner_->sizeHint();
        banner_->setGeometry(kb_->geometry().center().x() - bs.width() / 2,
                             kb_->geometry().center().y() - bs.height() / 2, bs.width(),
                             bs.height());
    }
}

void Preview::placeKeyHint(QWidget* h) {
    if (!h->isHidden()) {
        const int w = h->sizeHint().width();
        // bottom() is the last row inside the rectangle, hence the + 1. A keyboard from y 100 with
        // height 300 has bottom 399, so the hint starts at 358, ends at 388 and leaves 12 pixels
        // below.
        h->setGeometry(kb_->geometry().center().x() - w / 2, kb_->geometry().bottom() + 1 - 12 - 30,
                       w, 30);
    }
}

int Preview::chipHeight() const {
    return chipRow_->sizeHint().height();
}

void Preview::placeDivider(int x, int y, int w) {
    divider_->setGeometry(x, y, w, 1);
}

// Run this after the keyboard has its new geometry: widths and edges are read from the view, while
// kbX and kbY must be its top left corner.
void Preview::placeOverlays(int kbX, int kbY) {
    const QSize chipS = chipRow_->sizeHint();
    chipRow_->setGeometry(kbX + 14, kbY + 11, std::min(chipS.width(), kb_->width() - 28),
                          chipS.height());
    // A narrow row drops chips by rising priority, never the palette chip.
    int room = kb_->width() - 28;
    // Sorts a copy, so chips_ keeps the order in which the chips were made.
    std::vector<StatusChip*> order(chips_.begin(), chips_.end());
    std::sort(order.begin(), order.end(),
              [this](StatusChip* a, StatusChip* b) { return chipPriority_[a] > chipPriority_[b]; });
    int used = 0;
    for (StatusChip* c : order) {
        if (c->text().empty() && c != chipPal_) continue;
        // The 6 is the row layout's spacing, counted for every chip but the first.
        const int w = c->sizeHint().width() + (used > 0 ? 6 : 0);
        // A chip that does not fit is skipped and the search goes on, so a narrower, less wanted
        // one can still get in. In a shown row with room 300, widths 120 and 80 use 206; a 100
        // wide chip would need 312 and is dropped, but a following 80 wide one reaches 292 and
        // stays.
        c->setVisible(c == chipPal_ || used + w <= room);
        if (c->isVisible()) used += w;
    }
    // Right edge 14 pixels inside the keyboard, centred on the chip row's height. With kbY 50 and
    // chips 26 high the button's top is 50 + 11 + 13 - 12 = 62, and both centres are at 74.
    centerResetB_->move(kb_->geometry().right() + 1 - 14 - 96,
                        kbY + 11 + chipRow_->sizeHint().height() / 2 - 12);
    const QSize bs = banner_->sizeHint();
    // Done even while the banner is hidden, so that it is already in place when it is shown.
    banner_->setGeometry(kb_->geometry().center().x() - bs.width() / 2,
                         kb_->geometry().center().y() - bs.height() / 2, bs.width(), bs.height());
}
}  // namespace page

}  // namespace ovik
