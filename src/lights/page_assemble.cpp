// Putting the lights page together: the regions made and built in their
// order, what the column and the controller are given of the page, and the
// outer layout of the sidebar, the header, the preview and the card row.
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
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <mutex>
#include <random>
#include <utility>

#include "boards/centers.h"
#include "boards/game_eco.h"
#include "boards/key_activity.h"
#include "boards/key_map.h"
#include "effects/ambient_groups.h"
#include "effects/custom_colors.h"
#include "effects/effect_families.h"
#include "effects/music_style.h"
#include "effects/option_store.h"
#include "keymapui/keymap_ui.h"
#include "light_show/light_show_store.h"
#include "lights/auto_music.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_cardrow.h"
#include "lights/page_cards.h"
#include "lights/page_controls.h"
#include "lights/page_header.h"
#include "lights/page_impl.h"
#include "lights/page_kbcards.h"
#include "lights/page_layers.h"
#include "lights/page_look.h"
#include "lights/page_media.h"
#include "lights/page_more.h"
#include "lights/page_musiccard.h"
#include "lights/page_palette.h"
#include "lights/page_pops.h"
#include "lights/page_preview.h"
#include "lights/page_rows.h"
#include "lights/page_tick.h"
#include "lights/preset_ui.h"
#include "media/game_panel.h"
#include "platform/files/settings.h"
#include "platform/session/ovik_run.h"
#include "platform/threads/clock.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "player/mono_filter.h"
#include "showui/show_panel.h"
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

// The page's root: lays out its children itself, the way the page's outer
// constraints place them. A click on its blank space ends the editing of the
// search field, so typed keys reach the keyboard preview again.
class Root : public BlankClickView {
  public:
    explicit Root(LightsPage& p) : page_(p) {
        setAutoFillBackground(false);
        onBlankClick = [this] {
            QLineEdit* search = page_.column().search();
            if (search != nullptr && search->hasFocus()) search->clearFocus();
        };
    }

  protected:
    void resizeEvent(QResizeEvent*) override { page_.layoutPage(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), panel());
    }

  private:
    LightsPage& page_;
};

namespace {

// Every page's sidebar folds, or unfolds, with the setting.
void toggleSidebar() {
    platform::settings().set("lights.sidebarCollapsed", !LightsPage::sidebarCollapsed());
    for (const auto& l : Lights::all()) {
        if (l->page) l->page->applySidebar();
    }
}

// What the column asks of the page.
ColumnHost columnHost(LightsPage& page, PageContext& ctx, Refresh& refresh, Lights& owner) {
    ColumnHost h;
    h.play = [&owner](const ReactiveEffect& e) { owner.activate(Lights::Item{e}); };
    h.guide = [&page, &ctx](const std::string& text) {
        ctx.regions.notices->showGuide(text, [&page](double s, std::function<void()> fn) {
            QTimer::singleShot(static_cast<int>(s * 1000), &page, std::move(fn));
        });
    };
    h.updateInfo = [&refresh] { refresh.updateInfo(); };
    h.rowsChanging = [&page, &ctx, &refresh] {
        page.forgetOwedRows();
        if (ctx.regions.header->hasFileNote()) refresh.refreshFileNote();
    };
    h.rowsChanged = [&ctx, &refresh, &owner] {
        refresh.forgetInfo();
        // A scan ends with a rebuild: the GIF card counts what it found.
        ctx.regions.more->setGifCount(owner.clips.builtinCount);
    };
    h.filterChanged = [&ctx] { ctx.updateRail(); };
    h.demoRow = [&ctx] { return ctx.demoRow; };
    h.effectMenu = [&page](const std::optional<std::string>& name) {
        return page.effectMenu(name);
    };
    h.expandSidebar = [] {
        platform::settings().set("lights.sidebarCollapsed", false);
        for (const auto& l : Lights::all()) {
            if (l->page) l->page->applySidebar();
        }
    };
    h.now = [&ctx] { return ctx.now(); };
    h.rowsWait = [&page] { return page.rowsHeld(); };
    h.snapping = &ctx.snapping;
    return h;
}

// The preview's plate, the card row and the chips over the plate, in that
// order on the root; the notices' banner and the keyboard cards.
void buildPreviewArea(Regions& r, Lights& owner, QWidget* root, QObject* parent) {
    r.preview->buildPlate(root);
    r.cardRow->build(root);
    r.preview->buildChips(root);
    r.notices->attachBanner(r.preview->banner());
    r.kbCards = new KeyboardCards(owner, r.preview->keyboard(), parent);
    r.kbCards->refreshSidePreview();
}

// Gives a card its rows; the overlay's controls then show what the page set
// while the card waited.
void composeCard(Regions& r, SettingsCard* card) {
    if (card == r.base->card()) {
        r.base->compose(r.palette->section());
    } else if (card == r.overlay->card()) {
        r.overlay->compose();
    } else if (card == r.music->card()) {
        r.music->compose();
    }
    r.overlay->updateControls();
}

// The sidebar's toggle and the category rail of the collapsed sidebar.
void buildCatRail(Regions& r, QWidget* win, QWidget* root, QObject* context) {
    r.column->rail().build(win, root, [] { toggleSidebar(); });

    // Ctrl+Alt+S folds the sidebar of every page.
    auto* fold = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), win);
    QObject::connect(fold, &QShortcut::activated, context, [] { toggleSidebar(); });
}

// The saved frame, or the first-launch size, centred.
void restoreFrame(QWidget* win, const std::string& boardId) {
    const auto saved = platform::settings().text("OvikLights." + boardId);
    bool restored = false;
    if (saved) {
        const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(*saved));
        restored = !bytes.isEmpty() && win->restoreGeometry(bytes);
    }
    if (!restored) {
        win->resize(1315, 760);
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            const QRect avail = s->availableGeometry();
            win->move(avail.center() - QPoint(1315 / 2, 760 / 2));
        }
    }
    if (win->height() < 700) win->resize(win->width(), 700);
}

// The controller refreshes the page through its hooks; they do nothing once
// the page's window is gone.
void hookOwner(Lights& owner, LightsPage& page, QWidget* win) {
    QPointer<QWidget> alive(win);
    Regions& r = page.regions();
    owner.hooks.rebuildRows = [&r, alive](bool keep) {
        if (alive) r.column->rebuildRows(keep);
    };
    owner.hooks.syncLookSliders = [&page, alive] {
        if (alive) page.syncControls();
    };
    owner.hooks.refreshOptViews = [&r, alive] {
        if (!alive) return;
        r.options->refresh();
        r.overlay->refreshOptions();
    };
    owner.hooks.syncBgControls = [&page, alive](const std::optional<std::string>&) {
        if (alive) page.syncControls();
    };
    owner.hooks.selectOverlayItem = [&r, alive](const std::optional<std::string>& name) {
        if (!alive) return;
        r.overlay->selectItem(name);
    };
    owner.hooks.pageVisible = [alive] { return alive && alive->isVisible(); };
    // The palette section for what plays (or is previewed).
    owner.hooks.showPalette = [&r, alive](const PaletteBinding::PaletteView& v) {
        if (!alive) return;
        r.palette->show(v);
        r.base->setBgBoxShown(v.bgBoxVisible);
        r.base->setSpeedEnabled(v.speedEnabled);
    };
}

}  // namespace
}  // namespace page

// ------------------------------------------------------------------ set-up

page::Regions::Regions() = default;
page::Regions::~Regions() = default;

LightsPage::LightsPage(Lights& owner, Cards cards) : owner_(owner) {
    fillContext();
    refresh_ = std::make_unique<page::Refresh>(ctx_, owner);
    page::Regions& r = regions_;
    r.media = std::make_unique<PageMedia>(owner);
    // A waiting card gets its rows when its turn comes; its look boxes and
    // style row then show what the page set meanwhile.
    r.cardRow = std::make_unique<CardRow>(*this, [this](SettingsCard* c) {
        composeCard(regions_, c);
        updateLookBoxes();
        regions_.music->syncStyle();
        // The list waits for the last card: each takes a turn of its own.
        if (regions_.cardRow->pendingCount() == 0) queueRows();
    });
    r.header = std::make_unique<Header>(ctx_, owner);
    r.preview = std::make_unique<Preview>(ctx_, owner);
    r.palette = std::make_unique<PaletteSection>(ctx_, owner);
    r.base = std::make_unique<BaseCard>(ctx_, owner);
    r.overlay = std::make_unique<OverlayCard>(ctx_, owner);
    r.music = std::make_unique<MusicCard>(ctx_, owner);
    r.more = std::make_unique<MoreCards>(ctx_, owner);
    r.rail = std::make_unique<Rail>(ctx_, owner);
    r.pops = std::make_unique<PopOvers>(ctx_);
    r.options = std::make_unique<OptionsPop>(ctx_, owner);
    buildWindow(cards);
}

void LightsPage::fillContext() {
    page::PageContext& c = ctx_;
    c.guard = this;
    c.layout = [this] { layoutPage(); };
    c.tick = [this] { tick(); };
    c.syncControls = [this] { syncControls(); };
    c.syncSliderLabels = [this] { syncSliderLabels(); };
    c.syncCenter = [this] { refresh_->syncCenter(); };
    c.updateRail = [this] { updateRail(); };
    c.stop = [this] { stopTapped(); };
    c.openOpts = [this] { openOpts(); };
    c.resetAsk = [this] { resetTapped(); };
    c.openPop = [this](int index, QWidget* from) { openPop(index, from); };
    c.revealCard = [this](QWidget* card) { revealCard(card); };
    c.keyboardMenu = [this] { return keyboardMenu(); };
    c.now = [this] { return clockNow(); };
}

void LightsPage::buildWindow(Cards cards) {
    win_ = new QuietKeyWindow(nullptr, Qt::Window);
    win_->setWindowTitle(QStringLiteral("Ovik 灯效 · ") + qs(owner_.board->title));
    win_->setMinimumSize(1060, 700);
    win_->resize(1320, 720);
    win_->setAttribute(Qt::WA_DeleteOnClose, false);
    root_ = new Root(*this);
    ctx_.window = win_;
    ctx_.root = root_;
    auto* wl = new QVBoxLayout(win_);
    wl->setContentsMargins(0, 0, 0, 0);
    wl->addWidget(root_);

    timer_ = new QTimer(this);
    timer_->setInterval(kTickMs);
    connect(timer_, &QTimer::timeout, this, &LightsPage::tick);
    // Stored on every move and resize, read back on the next build.
    win_->installEventFilter(this);

    regions_.column =
        std::make_unique<EffectColumn>(owner_, columnHost(*this, ctx_, *refresh_, owner_));
    regions_.column->build(win_, root_);
    regions_.notices = new PreviewNotices(root_, this);
    regions_.notices->onGuide = [this] { revealCard(regions_.base->card()); };
    regions_.notices->onGuideShown = [this] { layoutPage(); };
    regions_.header->build(root_, regions_.notices->guide(), regions_.media->regionButton());
    buildPreviewArea(regions_, owner_, root_, this);
    regions_.base->build();
    regions_.palette->build();
    regions_.overlay->build();
    regions_.more->build(regions_.kbCards->build());
    regions_.pops->setPages(regions_.more->pages());
    regions_.music->build();
    if (cards == Cards::withPage) {
        regions_.base->compose(regions_.palette->section());
        regions_.overlay->compose();
        regions_.music->compose();
    } else {
        regions_.cardRow->wait(
            {regions_.base->card(), regions_.overlay->card(), regions_.music->card()});
    }
    assemble(cards);
}

void LightsPage::assemble(Cards cards) {
    for (SettingsCard* c :
         {regions_.base->card(), regions_.overlay->card(), regions_.music->card()})
        regions_.cardRow->add(c);
    regions_.rail->build(root_);
    buildCatRail(regions_, win_, root_, this);
    restoreFrame(win_, owner_.board->id);
    hookOwner(owner_, *this, win_);
    // The palette section starts as what plays (or what the board is).
    (void)owner_.palette.updatePalette(std::nullopt);

    syncControls();
    if (cards == Cards::afterShow) {
        // The list is the page's longest part to build and to draw first:
        // its rows come in a turn of their own, after the window's first
        // picture and the cards' turns.
        rows_ = Rows::waiting;
    } else {
        regions_.column->rebuildRows(false);
        // The window comes up in the same turn as it is built, from the
        // same stores: the rows just built stand for it.
        rows_ = Rows::fromBuild;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (rows_ == Rows::fromBuild) rows_ = Rows::asShown;
            },
            Qt::QueuedConnection);
    }
    applySidebar();
    updateRail();
    refresh_->updateFileNotes();
    for (SettingsCard* c : regions_.cardRow->cards()) c->scrollToTop();
}

// ------------------------------------------------------------------ layout

void LightsPage::layoutPage() {
    if (root_ == nullptr || !regions_.rail->built()) return;
    const int W = root_->width(), H = root_->height();
    const bool collapsed = sidebarCollapsed();
    const int side = collapsed ? 70 : 264;
    const int guideR = 264;

    const int edgeR = side + 1;

    QWidget* verL = regions_.header->versionLine();
    const QSize verS = verL->sizeHint();
    verL->setGeometry(16, H - 9 - verS.height(), guideR - 32, verS.height());
    regions_.column->place(H, side, guideR, verL->y() - 4);

    regions_.header->placeTop(W, side, collapsed, edgeR);
    regions_.column->rail().place(collapsed, side, H);

    // Rail box, then the preview between the column and the rail.
    KeyboardView* kb = regions_.preview->keyboard();
    const QSize railS = regions_.rail->sizeHint();
    const int railW = 68;
    const int railL = W - 14 - railW;
    const int guideL = edgeR, guideRight = railL - 4;
    const int guideW = guideRight - guideL;
    double kbW = std::min<double>(guideW - 64, 1400);
    // The status chips float over the preview's top edge: the keys start
    // below them, so that no chip covers the top row.
    const int chipH = regions_.preview->chipHeight();
    const auto insetFor = [chipH](double w) {
        return std::max(0.0, std::ceil(11 + chipH + 4 - 1 - 0.03 * w));
    };
    const double fullW = kbW;
    double inset = 0, kbH = 0;
    // The header row under the preview is as tall as its wrapped lines need
    // at the width the preview leaves it; a taller one takes its room from
    // the preview.
    int hrH = regions_.header->row()->sizeHint().height();
    for (int pass = 0; pass < 2; ++pass) {
        kbW = fullW;
        inset = insetFor(kbW);
        kbH = kbW * 0.4 + inset;
        // The preview gives way before the card row drops below its 224 points.
        const double maxH = std::min<double>(H - 451, H - 12 - 224 - 12 - 1 - 12 - hrH - 24 - 77);
        if (kbH > maxH) {
            kbH = std::max(0.0, maxH);
            // A narrower plate needs a little more room above its keys.
            inset = insetFor((kbH - inset) / 0.4);
            kbW = std::max(0.0, (kbH - inset) / 0.4);
        }
        if (!regions_.header->row()->hasHeightForWidth()) break;
        const int rowW = std::max(560, static_cast<int>(kbW) - 8);
        const int need = regions_.header->row()->heightForWidth(rowW);
        if (need <= hrH) break;
        hrH = need;
    }
    if (kb->topInset() != inset) kb->setTopInset(inset);
    int kbX = static_cast<int>(guideL + (guideW - kbW) / 2);
    kbX = std::max(kbX, edgeR + 32);
    const int kbY = 47 + 30;
    kb->setGeometry(kbX, kbY, static_cast<int>(kbW), static_cast<int>(kbH));
    const int railY = std::max(47 + 14, kb->geometry().center().y() - railS.height() / 2);
    regions_.rail->place(QRect(railL, railY, railW, railS.height()));

    const int hrTop = kb->geometry().bottom() + 1 + 24;
    const int hrW = std::max(560, kb->width() - 8);
    regions_.header->row()->setGeometry(kbX + 4, hrTop, hrW, hrH);
    const int divTop = hrTop + hrH + 12;
    regions_.preview->placeDivider(edgeR, divTop, railL - 12 - edgeR);
    const int scrollTop = divTop + 1 + 12;
    regions_.cardRow->place(
        QRect(edgeR, scrollTop, railL - 12 - edgeR, std::max(224, H - 12 - scrollTop)));

    regions_.preview->placeOverlays(kbX, kbY);

    regions_.cardRow->fitHeights();
    regions_.pops->place(railL, H);
    regions_.cardRow->updateFade();
}

}  // namespace ovik
