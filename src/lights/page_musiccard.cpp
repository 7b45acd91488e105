// The lights page's music card and its custom music-style pop-over.
#include "lights/page_musiccard.h"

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
#include "lights/page_look.h"
#include "lights/page_media.h"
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
#include "ui/band_strip.h"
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

// Only stores its references and hands the page to the style editor. The controls come with
// build(), and compose() lays them out, so build() has to run first: compose() uses card_ and the
// sliders made there.
MusicCard::MusicCard(PageContext& page, Lights& owner) : page_(page), owner_(owner), style_(page) {}

void MusicCard::build() {
    // The handlers below keep their own copy of this prefix, because they run long after build()
    // has returned.
    const std::string P = owner_.board->prefix;
    musBrightS_ = new ValueSlider(0, 2, 1, 5);
    musSatS_ = new ValueSlider(0, 1, 1, 5);
    abgLevelS_ = new ValueSlider(0.05, 1, 0.3);
    easeS_ = new ValueSlider(0, 1, 0);
    // The ease is kept in tenths.
    easeS_->step = 0.1;
    // Goes through the addresses of the label members, so that one loop can fill four separate
    // fields.
    for (Label** v : {&musBrightVal_, &musSatVal_, &abgLevelVal_, &easeVal_}) *v = valueLabel();
    abgSw_ = new SwitchControl;
    abgWell_ = new ColorWell;
    musicStateL_ = rows::lbl({}, secondaryLabel, 11.5, QFont::Medium);
    // With page_.guard as the context object, Qt drops the connection when the guard is deleted,
    // so the handler cannot run on a card whose page is gone.
    QObject::connect(abgSw_, &SwitchControl::toggled, page_.guard, [this] { abgChanged(); });

    // The feel of the music analysis: one style for all keyboards.
    QStringList styles;
    // The length is passed along with the pointer, so the title need not end in a zero byte.
    for (auto t : MusicStyles::kTitles) styles << QString::fromUtf8(t.data(), t.size());
    styleSeg_ = new SegmentedRow(styles);
    styleNote_ = rows::lbl({}, secondaryLabel, 12);
    styleNote_->setWordWrap(true);
    styleSumL_ = rows::giveWay(rows::lbl({}, secondaryLabel, 12));
    auto* styleAdjB = pill(QStringLiteral("调整…"), {});
    styleAdjRow_ = rows::hs({styleSumL_, rows::flex(), styleAdjB}, 6);
    QObject::connect(styleSeg_, &SegmentedRow::picked, page_.guard, [this](int i) {
        // The segment's position is the index into kAll, so the titles and kAll must stay in the
        // same order. Position 3 is taken as the custom style below.
        MusicStyles::set(MusicStyles::kAll[static_cast<size_t>(std::clamp(i, 0, 3))]);
        auto& s = platform::settings();
        // The "调整…" row shows once the custom style is chosen: the
        // editor opens at it.
        syncEveryStyle();
        // The key has no board prefix, so one keyboard's page is enough to mark it seen. It is
        // stored before the editor opens: the editor opens by itself once, and later only through
        // the button.
        if (i == 3 && !s.boolean("lights.musicStyleCustomSeen", false)) {
            s.set("lights.musicStyleCustomSeen", true);
            style_.open(styleAdjB_);
        }
    });
    QObject::connect(styleAdjB, &QAbstractButton::clicked, page_.guard,
                     [this] { style_.open(styleAdjB_); });
    // Set after both handlers are connected, which is early enough: they read the member when a
    // signal arrives, not when they are connected.
    styleAdjB_ = styleAdjB;

    // The automatic switch to a music effect while sound plays.
    autoSw_ = new SwitchControl;
    // The setting is written first, so that the calls after it already find the new value when
    // they look it up.
    QObject::connect(autoSw_, &SwitchControl::toggled, page_.guard, [this, P](bool on) {
        platform::settings().set(P + "autoMusic", on);
        owner_.autoMusic.autoTick();
        page_.regions.media->updateAutoState();
        owner_.sync.autoSyncMusic();
    });
    autoFxPop_ = new QComboBox;
    for (const auto& g : ambientGroups()) {
        if (g.title != "音乐律动") continue;
        for (const auto& name : g.names) {
            // A name in the group that the catalog of reactive effects doesn't list gets no item,
            // so it cannot be chosen here.
            const bool known = std::any_of(LightsCatalog::allReactives().begin(),
                                           LightsCatalog::allReactives().end(),
                                           [&](const ReactiveEffect& e) { return e.name == name; });
            if (!known) continue;
            const auto f = family(name);
            const QString title = qs(f ? f->title : name);
            // One item per family: a later member replaces the earlier one.
            const int at = autoFxPop_->findText(title);
            // If two members of one family share a title, the first adds the item and the second
            // only swaps the name stored in it. The item keeps the place the first one gave it.
            if (at >= 0) {
                autoFxPop_->setItemData(at, qs(name));
            } else {
                autoFxPop_->addItem(title, qs(name));
            }
        }
    }
    // QComboBox sends activated only for the user's own choice, so selecting an item from code
    // writes no setting.
    QObject::connect(autoFxPop_, &QComboBox::activated, page_.guard, [this, P] {
        const QString name = autoFxPop_->currentData().toString();
        // With no item selected the data is an empty string; the stored effect then stays as it
        // is.
        if (name.isEmpty()) return;
        // A family stands for the variant this page uses for it.
        std::string pick = name.toStdString();
        // The item holds just one member of the family. If the effect list has a chosen variant
        // for the family's prefix, that one is stored; if it answers with an empty name, the
        // item's own name is kept.
        if (const auto f = family(pick)) {
            if (auto v = page_.regions.column->list().chosenVariant(f->prefix); !v.empty())
                pick = std::move(v);
        }
        platform::settings().set(P + "autoMusicFx", pick);
        page_.regions.media->autoFxChanged();
        owner_.sync.autoSyncMusic();
    });
    autoBackPop_ = new QComboBox;
    for (int sec : {1, 2, 3, 5, 10, 30}) {
        autoBackPop_->addItem(QString::number(sec) + QStringLiteral(" 秒"), sec);
    }
    QObject::connect(autoBackPop_, &QComboBox::activated, page_.guard, [this, P](int i) {
        // Must match the list that fills the box above, entry by entry, since only the position
        // links them: the fourth item, index 3, reads "5 秒" and stores 5.0. A new delay needs an
        // entry in both lists and a higher clamp limit.
        static const double seconds[] = {1, 2, 3, 5, 10, 30};
        platform::settings().set(P + "autoMusicBack", seconds[std::clamp(i, 0, 5)]);
        owner_.sync.autoSyncMusic();
    });
    musFollowSw_ = new SwitchControl;
    musFollowL_ = rows::lbl({}, secondaryLabel, 12);

    // Which applications' sound counts.
    appsMode_ = new SegmentedRow({QStringLiteral("所有声音"), QStringLiteral("只跟随勾选的软件")});
    // Position 1 is the choice that follows only the ticked applications; onlyApps() relies on the
    // same order.
    QObject::connect(appsMode_, &SegmentedRow::picked, page_.guard,
                     [this](int i) { page_.regions.media->appsModeChanged(i == 1); });

    page_.regions.cardRow->park({musBrightS_, musSatS_, abgLevelS_, easeS_, musBrightVal_,
                                 musSatVal_, abgLevelVal_, easeVal_, abgSw_, abgWell_});
    // The last two views come from the media region; this card only gives them a place.
    page_.regions.cardRow->park({styleSeg_, styleNote_, styleAdjRow_, autoSw_, autoFxPop_,
                                 autoBackPop_, musFollowSw_, musFollowL_, appsMode_,
                                 page_.regions.media->autoStateL(),
                                 page_.regions.media->appsStack()});
    // Only the header is given here; the rows follow in compose().
    card_ = new SettingsCard(QStringLiteral("音乐"), QStringLiteral("music.note"), {}, 288,
                             {rows::flex(), musicStateL_});
    // Comes last because it writes to the style row, the note and the summary label, which must
    // exist by then.
    syncStyle();
}

void MusicCard::compose() {
    auto* musLookRow = musLookRow_ = rows::lookRow(
        rows::slider(QStringLiteral("亮度"), musBrightVal_, musBrightS_,
                     slid(musBrightS_, [this](double v) { return owner_.looks.musBrightChanged(v); })),
        rows::slider(QStringLiteral("饱和度"), musSatVal_, musSatS_,
                     slid(musSatS_, [this](double v) { return owner_.looks.musSatChanged(v); })));
    auto* abgBox =
        rows::bgBox(QStringLiteral("本层底色"),
                    {abgSw_, abgWell_, abgLevelS_, abgLevelVal_, [this] { abgChanged(); },
                     [this] {
                         // Using this control also turns the background on. While page_.syncing is
                         // set the switch is left alone, so that showing a stored value doesn't
                         // turn on a background the user has off.
                         if (!page_.syncing) abgSw_->setOn(true);
                         abgChanged();
                     },
                     [this] { abgChanged(); },
                     QStringLiteral("放歌自动切换过来的音乐律动用，和底层的底色分开设置")});
    auto* easeNote =
        rows::lbl(QStringLiteral("往右拉，灯光跟着音乐变化得更柔和；往左拉，更跳、更跟拍"),
                  secondaryLabel, 12);
    easeNote->setWordWrap(true);
    easeNote->setObjectName(QStringLiteral("缓动说明"));
    // Filled in by rows::slider() through its last argument, because the badge has to go on the
    // title label that is made inside that call.
    Label* easeL = nullptr;
    auto* easeSlider =
        rows::slider(QStringLiteral("缓动"), easeVal_, easeS_,
                     slid(easeS_, [this](double v) { return owner_.looks.easeChanged(v); }), &easeL);
    easeL->setNewBadge(Theme::isNewVersion("1.0.4"));
    auto* easeRow = rows::vs({easeSlider, easeNote}, {}, 4);
    auto* softNote = rows::lbl(
        QStringLiteral("柔光频谱另有自己的「柔光起伏」档位（在它的参数里），叠加在这里的风格上"),
        tertiaryLabel, 11.5);
    softNote->setWordWrap(true);
    auto* styleBlock =
        rows::vs({rows::lbl(QStringLiteral("律动风格"), label, 13), styleSeg_, styleNote_,
                  styleAdjRow_, softNote},
                 {}, 6);
    // The half second is fixed wording, not read from a setting, so it doesn't follow a change of
    // the real delay.
    auto* autoNote =
        rows::lbl(QStringLiteral("电脑连续出声 0.5 秒，就从底层（左边选的灯效）自动切到"
                                 "上面的音乐灯效；停歌后切回底层。"),
                  secondaryLabel, 12);
    autoNote->setWordWrap(true);
    auto* appsNote =
        rows::lbl(QStringLiteral("勾选的软件出声时灯光才跟着动，游戏、会议、提示音这些其他"
                                 "声音不算。没勾选任何软件时跟随所有声音。"
                                 "列表里是用过声音的软件，绿点表示正在出声。"),
                  secondaryLabel, 12);
    appsNote->setWordWrap(true);

    // Places the controls made in build() together with the notes made above. Where isNewVersion()
    // says no, the heading gets a null badge.
    card_->setRows(
        {rows::note(QStringLiteral("音乐律动层"),
                    QStringLiteral("开了放歌自动切换后，一放歌就临时换成的音乐律动，停歌切回底层。"
                                   "手动选的音乐律动算底层")),
         rows::head(QStringLiteral("waveform"), QStringLiteral("律动手感")), styleBlock, easeRow,
         new HairlineView,
         rows::hs({rows::head(QStringLiteral("music.note.list"), QStringLiteral("放音乐自动切换"),
                              Theme::isNewVersion("1.0.6") ? new BadgeView : nullptr),
                   autoSw_},
                  8),
         rows::hs({rows::lbl(QStringLiteral("放音乐时切到"), label, 13), rows::flex(), autoFxPop_},
                  8),
         rows::hs(
             {rows::lbl(QStringLiteral("停歌多久切回"), label, 13), rows::flex(), autoBackPop_}, 8),
         autoNote, page_.regions.media->autoStateL(),
         rows::lookBox(
             QStringLiteral("本层亮度 · 饱和度"), musFollowSw_, [this] { musFollowChanged(); },
             musFollowL_, musLookRow),
         abgBox, new HairlineView,
         rows::head(QStringLiteral("app.badge"), QStringLiteral("跟随哪些软件的声音"),
                    Theme::isNewVersion("1.0.6") ? new BadgeView : nullptr),
         appsMode_, page_.regions.media->appsStack(), appsNote});
}

namespace {

// The custom style's seven dials, in the order of the editor and the summary.
struct Dial {
    const char* title;
    const char* shortName;  // in the summary
    // A pointer to member lets the editor, the saving and the summary run over one table with
    // c.*(field), with no code for single dials.
    double MusicCustom::*field;
    // The slider's limits as factors, where 1 is 100 %. The three frequency dials go down to 0,
    // the others stop at 0.5.
    double lo, hi;
    const char* note;
};
// The position here is also the position in sliders_ and values_. A new row therefore needs a
// higher StylePop::kDials as well; the static_assert in customChanged() stops the build if the two
// differ.
constexpr Dial kDials[] = {
    {"低频灵敏度", "低频", &MusicCustom::lo, 0, 2,
     "底鼓、贝斯（约 280 Hz 以下）：调高这一段跳得更猛，0% 就不动"},
    {"中频灵敏度", "中频", &MusicCustom::mid, 0, 2, "人声、吉他、钢琴（约 280 Hz ~ 3.8 kHz）"},
    {"高频灵敏度", "高频", &MusicCustom::hi, 0, 2, "镲片、齿音（约 3.8 kHz 以上）"},
    {"起伏幅度", "起伏", &MusicCustom::amp, 0.5, 2,
     "越大，音量一点点变化灯光就起落很多；越小越平稳"},
    {"上升速度", "上升", &MusicCustom::rise, 0.5, 2, "越大，声音一来灯光冲上去越快"},
    {"回落速度", "回落", &MusicCustom::fall, 0.5, 2, "越大，声音停了灯光落得越快；越小拖得越久"},
    {"鼓点灵敏度", "鼓点", &MusicCustom::beat, 0.5, 2,
     "越大越容易认出鼓点（节拍闪光、冲击波这类跟拍的效果）"},
};

// The reverse of kAll[i]. A style that isn't in the list gives 0, so the result can be used as an
// index without a check.
int styleIndex(MusicStyle m) {
    for (size_t k = 0; k < MusicStyles::kAll.size(); ++k) {
        if (MusicStyles::kAll[k] == m) return static_cast<int>(k);
    }
    return 0;
}

}  // namespace

}  // namespace page

// The style is shared by all keyboards, so a change made on one page has to reach the others.
// Lights without a page are skipped. An editor that is open follows too, since syncStyle() ends in
// style_.sync().
void page::MusicCard::syncEveryStyle() {
    for (const auto& l : Lights::all()) {
        if (l->page) l->page->regions().music->syncStyle();
    }
}

std::string Looks::styleSummary(const MusicCustom& c) {
    // The base style is turned into its position first, because the titles are stored by position
    // and not by style.
    const auto base = MusicStyles::kTitles[static_cast<size_t>(styleIndex(c.base))];
    std::string out = "起点 " + std::string(base);
    bool any = false;
    for (const Dial& d : kDials) {
        const double v = c.*(d.field);
        // The exact comparison works for values from the editor: they are saved as whole
        // twentieths, and 20 / 20 is exactly 1.0. With the low dial at 1.2 and the rest at 1, only
        // the "低频" part is added.
        if (v == 1.0) continue;
        out += std::string(" · ") + d.shortName + " " + percentText(v);
        any = true;
    }
    if (!any) out += " · 其余都是 100%";
    return out;
}

namespace page {

// Reads the stored style and puts it into the controls without storing anything, so it can be
// called after any change, whichever page made it.
void MusicCard::syncStyle() {
    const MusicStyle current = MusicStyles::current();
    const int i = styleIndex(current);
    styleSeg_->setSelected(i);
    const auto hint = MusicStyles::kHints[static_cast<size_t>(i)];
    styleNote_->setText(QString::fromUtf8(hint.data(), hint.size()));
    const MusicCustom c = MusicStyles::customSet();
    // Touches the row only when its state has to change: with custom just chosen, isHidden() is
    // true and the right side false, so it is shown. isHidden() tells the row's own state, while
    // isVisible() would also be false whenever a parent is hidden.
    if (styleAdjRow_->isHidden() != (current != MusicStyle::custom)) {
        styleAdjRow_->setVisible(current == MusicStyle::custom);
    }
    const QString summary = qs(Looks::styleSummary(c));
    styleSumL_->setText(summary);
    styleSumL_->setToolTip(summary);
    style_.sync();
}

bool MusicCard::onlyApps() const {
    return appsMode_->selected() == 1;
}

// QColor::name() gives "#rrggbb" without alpha, so red 255, green 128, blue 0 becomes "#FF8000".
std::string MusicCard::bgHex() const {
    return abgWell_->color().name().toUpper().toStdString();
}

void MusicCard::showState(bool autoOn) {
    musicStateL_->setCardState(
        autoOn ? QStringLiteral("自动切换 · 开") : QStringLiteral("自动切换 · 关"), autoOn,
        !autoOn);
}

void MusicCard::setStateTip(const QString& tip) {
    musicStateL_->setToolTip(tip);
}

// ------------------------------------------------------------------ style pop-over

StylePop::StylePop(PageContext& page) : page_(page) {}

// makeView() gives the view no parent, so it is deleted here. If snapView() was never called the
// pointer is null and delete does nothing.
StylePop::~StylePop() {
    delete snapView_;
}

// Makes the editor once without showing it and returns the same view on later calls. pop_ is set
// before syncStyle(), because sync() fills nothing while pop_ is null.
QWidget* StylePop::snapView() {
    if (snapView_ == nullptr) {
        snapView_ = makeView();
        pop_ = snapView_;
        page_.regions.music->syncStyle();
    }
    return snapView_;
}

void StylePop::sync() {
    if (pop_ == nullptr) return;
    // The open editor shows the same values.
    const MusicCustom c = MusicStyles::customSet();
    // customChanged() returns while page_.syncing is set. The controls are filled inside quietly()
    // so that stored values are not taken for the user's changes and saved again halfway through
    // the loop.
    page_.quietly([&] {
        // The editor offers three bases, so an index of 3, the custom style itself, is shown as
        // the third.
        baseSeg_->setSelected(std::clamp(styleIndex(c.base), 0, 2));
        // Inside StylePop the bare kDials is the class's own count; the table has to be written as
        // page::kDials.
        for (size_t k = 0; k < kDials; ++k) {
            sliders_[k]->setValue(c.*(page::kDials[k].field));
            values_[k]->setText(percent(c.*(page::kDials[k].field)));
        }
    });
}

void StylePop::customChanged() {
    static_assert(std::size(page::kDials) == kDials);
    if (page_.syncing || pop_ == nullptr) return;
    // Starts from the stored set, so whatever the editor has no control for keeps its value. Base
    // and dials are then all read again, which is why the handlers need not say which one moved.
    MusicCustom c = MusicStyles::customSet();
    c.base = MusicStyles::kAll[static_cast<size_t>(std::clamp(baseSeg_->selected(), 0, 2))];
    for (size_t k = 0; k < kDials; ++k) {
        // Steps of 5 %, and 100 % is easy to hit again.
        double v = std::round(sliders_[k]->value() * 20) / 20;
        if (std::abs(v - 1) < 0.026) v = 1;
        c.*(page::kDials[k].field) = v;
    }
    MusicStyles::setCustom(c);
    // Also writes the rounded values back into this editor: a slider left at 1.13 is saved as 23 /
    // 20 and then stands at 1.15.
    MusicCard::syncEveryStyle();
}

namespace {

// Runs `place` whenever the watched window changes its size.
class PlaceKeeper final : public QObject {
  public:
    // As a child of the given parent, the keeper is deleted together with it.
    PlaceKeeper(QObject* parent, std::function<void()> place)
        : QObject(parent), place_(std::move(place)) {}
    bool eventFilter(QObject*, QEvent* e) override {
        // `place` may move the window but must not resize it, or it would call itself again.
        // Returning false lets the event go on to the window.
        if (e->type() == QEvent::Resize) place_();
        return false;
    }

  private:
    std::function<void()> place_;
};

}  // namespace

void StylePop::open(QWidget* anchor) {
    if (pop_ != nullptr && pop_->isVisible()) return;
    // Only at a button the user can see: the row is laid out first, so a
    // row shown just now stands where it will be drawn.
    if (anchor == nullptr) return;
    // Delivers the waiting layout requests now, for all widgets; otherwise the anchor could still
    // have its old position when it is measured below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (!anchor->isVisible()) return;
    QWidget* box = makeView();
    // Must come before syncStyle(), which reaches the new editor through pop_ and fills its
    // controls with the stored values.
    pop_ = box;
    page_.regions.music->syncStyle();
    // A Qt::Popup window closes at a click outside it, and the next line makes closing delete it.
    // The flags are set before show(), since changing them hides a widget.
    box->setWindowFlags(Qt::Popup);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->ensurePolished();
    box->adjustSize();
    // Measured once in screen coordinates. The editor keeps to this spot even if the button moves
    // later.
    const QRect at(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    // Without a screen the rectangle is invalid, and popAt() then leaves out the limits.
    const QRect screen =
        anchor->screen() != nullptr ? anchor->screen()->availableGeometry() : QRect();
    // Copies what it needs, because the keeper still calls it after open() has returned.
    auto place = [box, at, screen] {
        const QPoint p = popAt(at, box->frameSize(), screen);
        if (box->pos() != p) box->move(p);
    };
    place();
    box->show();
    // Its wrapping notes settle its height once shown: it keeps its place
    // at the button whatever height it ends with.
    place();
    box->installEventFilter(new PlaceKeeper(box, place));
}

// Example: a button at (100, 500), 80 wide, a 340 x 400 editor and a 1920 x 1080 screen at (0, 0).
// x is 100 + 40 - 170 = -30 and becomes 0; y is 500 - 4 - 400 = 96 and fits.
QPoint StylePop::popAt(const QRect& anchor, const QSize& size, const QRect& screen) {
    // Above the button, centred on it; below it where the screen has no room
    // above; kept on the screen either way.
    constexpr int gap = 4;
    QPoint at(anchor.left() + anchor.width() / 2 - size.width() / 2,
             anchor.top() - gap - size.height());
    if (!screen.isValid()) return at;
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. A button at y 300, 24
    // high, would put a 400 high editor at -104, so it goes to 328 instead.
    if (at.y() < screen.top()) at.setY(anchor.bottom() + 1 + gap);
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp does
    // not allow. An editor wider than the screen starts at its left edge.
    at.setX(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height())));
    return at;
}

// Sets baseSeg_, sliders_ and values_ anew, so they belong to the view made last. The dials start
// at 100 %; callers set pop_ and call syncStyle() to bring in the stored values.
QWidget* StylePop::makeView() {
    // The custom style's editor: from which style, then the seven dials.
    auto* box = new Box(Box::Kind::section, nullptr);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(18, 16, 18, 16);
    l->setSpacing(10);
    l->addWidget(
        rows::head(QStringLiteral("slider.horizontal.3"), QStringLiteral("自定义律动风格")));
    l->addWidget(rows::hs({rows::lbl(QStringLiteral("从哪档开始调"), label, 12), rows::flex()}, 8));
    baseSeg_ =
        new SegmentedRow({QStringLiteral("柔和"), QStringLiteral("标准"), QStringLiteral("强烈")});
    // The view is the context object, so its connections end with it and not with the page.
    QObject::connect(baseSeg_, &SegmentedRow::picked, box, [this](int) { customChanged(); });
    l->addWidget(baseSeg_);
    // Which frequencies the three sensitivity dials below act on.
    l->addWidget(new BandStrip);
    for (size_t k = 0; k < kDials; ++k) {
        const Dial& d = page::kDials[k];
        sliders_[k] = new ValueSlider(d.lo, d.hi, 1);
        values_[k] = valueLabel();
        auto* row = rows::slider(QString::fromUtf8(d.title), values_[k], sliders_[k],
                                 [this] { customChanged(); });
        auto* note = rows::lbl(QString::fromUtf8(d.note), tertiaryLabel, 11.5);
        note->setWordWrap(true);
        l->addWidget(rows::vs({row, note}, {}, 2));
    }
    auto* reset = pill(QStringLiteral("恢复成起点"), QStringLiteral("arrow.counterclockwise"));
    QObject::connect(reset, &QAbstractButton::clicked, box, [] {
        // Every dial back to 100 %, from the same starting style.
        MusicCustom fresh;
        // Saved directly, without customChanged(), which would read the sliders' old values.
        // syncEveryStyle() then moves the sliders.
        fresh.base = MusicStyles::customSet().base;
        MusicStyles::setCustom(fresh);
        MusicCard::syncEveryStyle();
    });
    auto* done = pill(QStringLiteral("完成"), {});
    // Closing deletes an editor made by open(); the view kept by snapView() lacks that attribute
    // and is only hidden.
    QObject::connect(done, &QAbstractButton::clicked, box, &QWidget::close);
    l->addWidget(rows::hs({reset, rows::flex(), done}, 8));
    // With the width fixed, the wrapping notes decide the height, which is why open() places the
    // editor again when its size changes.
    box->setFixedWidth(340);
    return box;
}

void MusicCard::setBackground(const QColor& color, double level) {
    abgWell_->setColor(color);
    abgSw_->setOn(true);
    abgLevelS_->setValue(level);
    // Called once more at the end, when colour, switch and level all hold their new values.
    abgChanged();
}

// Gives for example "开 #FF8000". The colour is included when the switch is off too; the level is
// not part of the text.
std::string MusicCard::backgroundText() const {
    return std::string(abgSw_->isOn() ? "开" : "关") + " " +
           abgWell_->color().name().toUpper().toStdString();
}

}  // namespace page
}  // namespace ovik
