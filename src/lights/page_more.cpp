// The lights page's application setting cards and the multi-device sync
// row.
#include "lights/page_more.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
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
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <limits>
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
#include "platform/session/file_manager.h"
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
#include "ui/taskbar_icon.h"

namespace ovik {

using namespace page;
using page::Box;
using page::Label;
using rows::ValueSlider;

namespace page {

namespace {

// The small grey explanatory text used on the cards; it wraps, so a long sentence makes the card
// taller rather than wider.
Label* note(const QString& text) {
    auto* n = rows::lbl(text, secondaryLabel, 12);
    n->setWordWrap(true);
    return n;
}

// Whether Ovik's windows show in the task bar; only where the desktop lets a
// window stay out of it.
QWidget* taskbarCard() {
    // A null result means no card at all, so build() must test it before adding it to the list.
    if (!TaskbarIcon::offered()) return nullptr;
    auto* taskbarSw = new SwitchControl;
    taskbarSw->setOn(TaskbarIcon::enabled());
    return rows::section(
        {rows::head(QStringLiteral("dock.rectangle"), QStringLiteral("任务栏")),
         rows::switchRow(rows::lbl(QStringLiteral("在任务栏显示 Ovik 的窗口"), label, 13),
                         taskbarSw, [taskbarSw] { TaskbarIcon::setEnabled(taskbarSw->isOn()); }),
         note(QStringLiteral("关掉后，打开的 Ovik 窗口不出现在任务栏和窗口切换（Alt+Tab）里，"
                             "从托盘菜单打开。"))});
}

// Game load reduction.
QWidget* ecoCard() {
    auto& s = platform::settings();
    auto* ecoSw = new SwitchControl;
    // Counts as on until the user has stored a choice.
    ecoSw->setOn(s.boolean("lights.gameEco", true));
    return rows::section(
        {rows::head(QStringLiteral("gamecontroller"), QStringLiteral("游戏")),
         rows::switchRow(rows::lbl(QStringLiteral("游戏时降低灯效占用"), label, 13), ecoSw,
                         [ecoSw] { GameEco::setEnabled(ecoSw->isOn()); }),
         note(QStringLiteral("全屏游戏时灯效降到约 20 帧，少抢电脑和键盘。"))});
}

// The level read-out on the keys; single-colour boards have none.
QWidget* osdCard(Lights& owner, QObject& context) {
    // Builds the switch, colour well and reset button that share the two settings "lights.osdOn"
    // and "lights.osdColor". The connections are tied to context and end with it, while owner is
    // captured by address and has to live at least as long.
    auto& s = platform::settings();
    auto* osdSw = new SwitchControl;
    auto* osdWell = new ColorWell;
    auto* osdReset = new QPushButton(QStringLiteral("恢复默认"));
    const bool on = s.boolean("lights.osdOn", true);
    osdSw->setOn(on);
    // The colour controls follow the switch from the start, as they do in its handler further
    // down.
    osdWell->setEnabled(on);
    osdReset->setEnabled(on);
    const auto rgb = static_cast<uint32_t>(s.integer("lights.osdColor", 0x28FF5A));
    // The setting packs the colour as 0xRRGGBB: 0x28FF5A splits into 40, 255 and 90.
    osdWell->setColor(QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    auto store = [](const QColor& c) {
        // The well's colour may be in another colour model, so it is converted to RGB before its
        // parts are read. An invalid colour is stored as plain green, which packs to 0x00FF00.
        const QColor srgb = c.isValid() ? c.toRgb() : QColor(0, 255, 0);
        // Each part runs from 0 to 1 and is rounded, not cut off, to 0 to 255. Widening to 64 bits
        // comes before the shift, to match the type the setting takes.
        const int64_t packed = (int64_t(std::lround(srgb.redF() * 255)) << 16) |
                               (int64_t(std::lround(srgb.greenF() * 255)) << 8) |
                               int64_t(std::lround(srgb.blueF() * 255));
        platform::settings().set("lights.osdColor", packed);
    };
    // A change of the read-out shows it on the keys at once.
    auto showOsd = [lights = &owner] {
        // Asks the stored setting and not the switch, so a handler has to store its change before
        // calling this.
        if (platform::settings().boolean("lights.osdOn", true)) lights->player->showBrightOSD();
    };
    QObject::connect(osdWell, &ColorWell::changed, &context, [osdWell, store, showOsd] {
        store(osdWell->color());
        showOsd();
    });
    QObject::connect(osdReset, &QPushButton::clicked, &context, [osdWell, showOsd] {
        // The same default as the one read above, written out again as 0x28, 0xFF, 0x5A for the
        // well; the three must stay equal.
        platform::settings().set("lights.osdColor", int64_t{0x28FF5A});
        osdWell->setColor(QColor(0x28, 0xFF, 0x5A));
        showOsd();
    });
    return rows::section(
        {rows::head(QStringLiteral("sun.max"), QStringLiteral("调节刻度"),
                    Theme::isNewVersion("1.0.6") ? new BadgeView : nullptr),
         rows::switchRow(
             rows::lbl(QStringLiteral("改亮度 / 速度 / 饱和度时在键盘上显示刻度"), label, 13),
             osdSw,
             [osdSw, osdWell, osdReset, showOsd] {
                 // Stored first, because showOsd() reads it back: switching on shows the scale at
                 // once, switching off shows nothing.
                 platform::settings().set("lights.osdOn", osdSw->isOn());
                 osdWell->setEnabled(osdSw->isOn());
                 osdReset->setEnabled(osdSw->isOn());
                 showOsd();
             }),
         rows::hs(
             {rows::lbl(QStringLiteral("刻度颜色"), label, 13), rows::flex(), osdReset, osdWell},
             8),
         note(QStringLiteral(
             "拖亮度 / 速度 / 饱和度滑块、或用改键里的「亮度 / 速度 / 饱和度 +/−」时，"
             "键盘数字行 1～0 显示刻度，一格 10%。"))});
}

// Key-to-LED calibration.
QWidget* calibCard(Lights& owner, QObject& context) {
    auto* calibB = pill(QStringLiteral("开始校准"), QStringLiteral("scope"));
    QObject::connect(calibB, &QAbstractButton::clicked, &context,
                     [lights = &owner] { lights->opener.showCalibration(); });
    return rows::section(
        {rows::head(QStringLiteral("scope"), QStringLiteral("灯位校准")),
         note(QStringLiteral(
             "灯亮的位置和按下的键对不上？逐个点亮灯位，按下亮着的那个键，大约 2 分钟。"
             "校准后重启 Ovik 生效，结果文件发给作者，下个版本就能修进默认键位。")),
         calibB});
}

}  // namespace

// Keeps references and makes no widgets. build() has to run before sync(), syncMultiDevice() or
// setSyncEnabled(), which use the controls it creates without testing them.
MoreCards::MoreCards(PageContext& page, Lights& owner) : page_(page), owner_(owner) {}

// Creates the cards and sorts them into five lists. The first holds the transform card, the next
// three stay empty here, and the last takes everything else in the order it is added.
void MoreCards::build(const std::vector<QWidget*>& boardCards) {
    QWidget* fx = transformCard();
    QWidget* power = powerCard();
    themeSeg_ = new SegmentedRow(
        {QStringLiteral("跟随系统"), QStringLiteral("浅色"), QStringLiteral("深色")});
    // The page's guard is the context of this and the other connections, so no handler runs on
    // these cards once the page is gone.
    QObject::connect(themeSeg_, &SegmentedRow::picked, page_.guard,
                     [this](int) { themeChanged(); });
    auto* look = rows::section(
        {rows::head(QStringLiteral("circle.lefthalf.filled"), QStringLiteral("外观")), themeSeg_});
    QWidget* reset = resetCard();

    pages_ = {{fx}, {}, {}, {}, {look}};
    // A reference into pages_, so it must be taken after the assignment above and pages_ must not
    // be resized while it is in use. It already holds the appearance card, which therefore comes
    // first.
    std::vector<QWidget*>& more = pages_[4];
    QWidget* gif = gifCard();
    if (QWidget* taskbar = taskbarCard()) more.push_back(taskbar);
    more.push_back(ecoCard());
    // Single-colour boards get no such card, as there is no colour of the scale to choose.
    if (!owner_.board->mono) more.push_back(osdCard(owner_, *page_.guard));
    // Cards for the board's own hardware and the mouse, after the
    // application's.
    for (QWidget* c : boardCards) more.push_back(c);
    more.push_back(power);
    more.push_back(syncCard());
    more.push_back(calibCard(owner_, *page_.guard));
    more.push_back(gif);
    more.push_back(reset);
}

QWidget* MoreCards::transformCard() {
    flipH_ = new SwitchControl;
    flipV_ = new SwitchControl;
    rev_ = new SwitchControl;
    // One handler for all three switches: whichever is flipped, the complete state of the three is
    // passed on.
    const auto changed = [this] {
        owner_.looks.transformChanged(flipH_->isOn(), flipV_->isOn(), rev_->isOn());
    };
    return rows::section(
        {rows::head(QStringLiteral("wand.and.stars"), QStringLiteral("效果")),
         rows::switchRow(rows::lbl(QStringLiteral("水平翻转"), label, 13), flipH_, changed),
         rows::switchRow(rows::lbl(QStringLiteral("垂直翻转"), label, 13), flipV_, changed),
         rows::switchRow(rows::lbl(QStringLiteral("倒放"), label, 13), rev_, changed)});
}

QWidget* MoreCards::powerCard() {
    idlePop_ = new QComboBox;
    // The minutes are kept as item data, with 0 for "never". sync() finds its entry by that data,
    // so the visible text can change freely.
    for (int m : {1, 2, 3, 5, 10, 15, 30, 0}) {
        idlePop_->addItem(
            m == 0 ? QStringLiteral("从不") : QString::number(m) + QStringLiteral(" 分钟"), m);
    }
    const QString idleTip =
        QStringLiteral("键盘这么久没按键，就停止发送灯效，让键盘休眠省电；按下任意键立即恢复");
    idlePop_->setToolTip(idleTip);
    // activated is sent for a choice by the user and not for setCurrentIndex(), so sync() can set
    // the entry without writing the setting back.
    QObject::connect(idlePop_, &QComboBox::activated, page_.guard, [this] {
        const int minutes = idlePop_->currentData().toInt();
        // The key comes from the board, so the time is kept where that board's idle settings say,
        // and as a floating-point number.
        platform::settings().set(owner_.board->idle.minutesKey, static_cast<double>(minutes));
    });
    auto* idleNote =
        rows::lbl(idleTip + QStringLiteral("。放着歌时不算闲置。"), secondaryLabel, 12);
    idleNote->setWordWrap(true);
    return rows::section(
        {rows::head(QStringLiteral("moon.zzz"), QStringLiteral("省电")),
         rows::hs({rows::lbl(QStringLiteral("闲置休眠"), label, 13), rows::flex(), idlePop_}, 8),
         idleNote});
}

QWidget* MoreCards::resetCard() {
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
    // Leaves the reset itself to the page: this button merely passes the request to resetAsk().
    QObject::connect(resetB, &QAbstractButton::clicked, page_.guard, [this] { page_.resetAsk(); });
    return rows::section(
        {rows::head(QStringLiteral("arrow.counterclockwise"), QStringLiteral("全部还原")),
         resetNote, resetB});
}

void MoreCards::themeChanged() {
    static const char* values[] = {"system", "light", "dark"};
    // The array follows the order of the segments. The clamp keeps the index inside it, so a
    // selection of -1 (none) counts as "system".
    const std::string v = values[std::clamp(themeSeg_->selected(), 0, 2)];
    // Stored before applyTheme() is called, which gets no argument, and before the other pages
    // read the setting in their refresh.
    platform::settings().set("lights.theme", v);
    LightsProcess::applyTheme();
    for (const auto& l : Lights::all()) {
        // The look is common to the application, so the other open pages update their controls
        // too. This page is left out, as its row already shows the choice.
        if (l->page && l->page.get() != page_.guard) l->page->syncControls();
    }
}

// Loads the controls from the settings. The flips and the reverse switch are kept for each board
// under its prefix, while smoothing and theme are shared by all boards.
void MoreCards::sync() {
    auto& s = platform::settings();
    const std::string P = owner_.board->prefix;
    flipH_->setOn(s.boolean(P + "flipH", false));
    flipV_->setOn(s.boolean(P + "flipV", false));
    rev_->setOn(s.boolean(P + "reverse", false));
    const int minutes = static_cast<int>(KeyActivity::minutes(owner_.board->idle));
    const int idx = idlePop_->findData(minutes);
    // A stored time that is not in the list, say 7 minutes, gives -1 and is shown as entry 1, "2
    // minutes". The setting itself stays as it was.
    idlePop_->setCurrentIndex(idx >= 0 ? idx : 1);
    smoothSw_->setOn(s.boolean("lights.smooth", true));
    const std::string theme = s.text("lights.theme", "system");
    // An unknown word counts as "system". The numbers must match the order of the segments and of
    // the values in themeChanged().
    themeSeg_->setSelected(theme == "light" ? 1 : theme == "dark" ? 2 : 0);
}

// GIF import.
QWidget* MoreCards::gifCard() {
    // The folder's path, cut in its middle where the row is too narrow for
    // it; the whole path is its tooltip.
    hint_ = rows::giveWay(rows::lbl({}, secondaryLabel, 12), Qt::ElideMiddle);
    // Fills the label just made; updateHint() needs hint_ to exist.
    updateHint();
    auto* chooseB = new QPushButton(QStringLiteral("更换文件夹…"));
    chooseB->setFlat(true);
    chooseB->setFont(uiFont(12));
    QObject::connect(chooseB, &QPushButton::clicked, page_.guard, [this] { chooseFolder(); });
    auto* openB = pill(QStringLiteral("打开文件夹"), {});
    // Said on the card when nothing on this desktop opens the folder, with
    // its whole path so that the user can go there another way.
    openNote_ = rows::lbl({}, systemOrange, 12);
    openNote_->setWordWrap(true);
    // Hidden until openFolder() fails; a successful opening or a newly chosen folder leaves it
    // hidden.
    openNote_->hide();
    QObject::connect(openB, &QAbstractButton::clicked, page_.guard, [this] { openFolder(); });
    auto* rescanB = pill(QStringLiteral("重新扫描"), {});
    QObject::connect(rescanB, &QAbstractButton::clicked, page_.guard,
                     [this] { (void)owner_.clips.scan(); });
    smoothSw_ = new SwitchControl;
    // Counts the clips that really came with the program; set again after
    // every scan.
    gifNote_ = note(gifNoteText(owner_.clips.builtinCount));
    return rows::section(
        {rows::head(QStringLiteral("photo.on.rectangle"), QStringLiteral("GIF 导入")), gifNote_,
         rows::hs({hint_, rows::flex(), chooseB}, 6), rows::hs({openB, rescanB}, 10), openNote_,
         rows::switchRow(rows::lbl(QStringLiteral("GIF 帧间平滑"), label, 13), smoothSw_, [this] {
             platform::settings().set("lights.smooth", smoothSw_->isOn());
             // The setting alone serves the next start; this call hands the change to the player
             // now. It names no particular player, so it is not limited to this page's board.
             LightPlayer::setSmooth(smoothSw_->isOn());
         })});
}

// Copying the look to the other keyboards.
QWidget* MoreCards::syncCard() {
    auto& s = platform::settings();
    syncB_ = pill(QStringLiteral("同步到其他设备"), QStringLiteral("arrow.triangle.2.circlepath"));
    syncB_->setToolTip(
        QStringLiteral("把这块键盘现在的灯效和所有设置，一次性同步到其他已连接的键盘"));
    QObject::connect(syncB_, &QAbstractButton::clicked, page_.guard, [this] {
        // syncTapped() does the copying and returns the text to show in place of the title for a
        // while.
        syncB_->setText(qs(owner_.sync.syncTapped()));
        // The new text may differ in width, so the layout is asked to measure the button again.
        syncB_->updateGeometry();
        QPointer<PillButton> b(syncB_);
        // kSyncTitleBack is in seconds and the timer takes milliseconds. With the button as
        // context the timer's call is dropped if the button is destroyed first.
        QTimer::singleShot(static_cast<int>(LookSync::kSyncTitleBack * 1000), b, [b] {
            if (b) b->setText(QString::fromUtf8(LookSync::kSyncTitle));
        });
    });
    autoSyncSw_ = new SwitchControl;
    autoSyncSw_->setOn(s.boolean("lights.autoSync", false));
    autoSyncRow_ = rows::switchRow(
        rows::lbl(QStringLiteral("自动同步到其他设备"), label, 13), autoSyncSw_,
        [this] { syncB_->setVisible(owner_.sync.autoSyncChanged(autoSyncSw_->isOn())); });
    autoSyncRow_->setToolTip(
        QStringLiteral("开启后，在这里做的改动都会自动同步到其他已连接的键盘"));
    syncNote_ =
        note(QStringLiteral("打开后，在这块键盘上做的改动会实时同步到其他已连接、Ovik "
                            "支持的键盘：灯效和配色、速度和亮度、"
                            "音乐缓动、按键叠加和按键过渡、翻转和倒放、圆心位置，以及停止播放。关着"
                            "时每块键盘各管各的。"));
    // The counterpart of the note above: syncMultiDevice() shows one or the other, depending on
    // whether a second keyboard is there.
    syncNone_ =
        note(QStringLiteral("连上第二块 Ovik 支持的键盘后，可以把这里的灯效和设置同步过去。"));
    return rows::section(
        {rows::head(QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("多设备")),
         syncB_, autoSyncRow_, syncNote_, syncNone_});
}

// Used for the first text and for later updates alike, so that setGifCount() can compare whole
// strings to see whether the count changed.
QString MoreCards::gifNoteText(size_t builtin) {
    return QStringLiteral(
               "内置 %1 款 GIF 灯效已随软件提供。自己的 655×240 GIF / PNG 放进下面的"
               "文件夹，点「重新扫描」后出现在「GIF · 我的」。")
        .arg(builtin);
}

void MoreCards::syncMultiDevice() {
    // Another keyboard counts while the last presence scan found it: the
    // kept answers, which a device coming or going has scanned again on a
    // worker, so the refresh neither waits for devices nor has them asked
    // again and again. Controls are written only when they change.
    const bool others = !owner_.sync.otherBoards(std::numeric_limits<double>::infinity()).empty();
    const bool autoSync = LookSync::autoSync();
    const auto show = [](QWidget* w, bool on) {
        // isHidden() tells whether the widget itself was hidden, whatever its parents do.
        // isVisible() would be false for everything on a page not on screen and would cause
        // needless writes.
        if (w->isHidden() == on) w->setVisible(on);
    };
    // The manual button shows when another keyboard is present and automatic sync is off. With two
    // keyboards and automatic sync on, the row and its note remain and the button goes.
    show(syncB_, others && !autoSync);
    show(autoSyncRow_, others);
    show(syncNote_, others);
    show(syncNone_, !others);
    // The setting can be changed from elsewhere, so the switch is brought in line here; the write
    // goes through quietly() because it is not the user's doing.
    if (autoSyncSw_->isOn() != autoSync) page_.quietly([&] { autoSyncSw_->setOn(autoSync); });
    const bool playing = owner_.player->playing();
    // There is nothing to copy while no effect plays, so the button is greyed out then.
    if (syncB_->isEnabled() != playing) syncB_->setEnabled(playing);
}

// Applies the same rule as the end of syncMultiDevice(), for a caller that already knows the
// playing state and needs no look at the other boards.
void MoreCards::setSyncEnabled(bool playing) {
    if (syncB_->isEnabled() != playing) syncB_->setEnabled(playing);
}

// Text and tooltip both come from the clips' current folder, so this has to run after each change
// of it.
void MoreCards::updateHint() {
    hint_->setText(qs(owner_.clips.hintText()));
    hint_->setToolTip(qs(owner_.clips.hintTip()));
}

void MoreCards::openFolder() {
    // Clears the message of an earlier attempt, so that one still visible afterwards belongs to
    // this click.
    openNote_->hide();
    const std::filesystem::path folder = owner_.clips.folder();
    // The result comes through a callback, by which time the label may be gone; hence the guarded
    // pointer. The folder is captured by value, so the message names the one that was tried even
    // if another has been chosen since.
    platform::openFolder(folder, [note = QPointer<QLabel>(openNote_), folder](bool opened) {
        if (opened || !note) return;
        note->setText(QStringLiteral("打不开文件夹：这台电脑上没有能打开它的程序。文件夹在 ") +
                      QString::fromStdString(folder.string()));
        note->show();
    });
}

void MoreCards::chooseFolder() {
    // Opened beside the page rather than run in a loop of its own: the page
    // goes on drawing while the user looks for the folder.
    auto* d = new QFileDialog(page_.window, QStringLiteral("选择 GIF 文件夹"),
                              QString::fromStdString(owner_.clips.folder().string()));
    d->setFileMode(QFileDialog::Directory);
    d->setOption(QFileDialog::ShowDirsOnly, true);
    // Uses Qt's own dialog on every desktop, so the options set here apply the same way
    // everywhere.
    d->setOption(QFileDialog::DontUseNativeDialog, true);
    d->setAttribute(Qt::WA_DeleteOnClose);
    // Sent when a folder is accepted; cancelling changes nothing. The guard as context keeps a
    // late answer from reaching a destroyed page.
    QObject::connect(d, &QFileDialog::fileSelected, page_.guard, [this](const QString& dir) {
        if (dir.isEmpty()) return;
        (void)owner_.clips.setFolder(dir.toStdString());
        // After setFolder(), because the hint is read back from the clips and not from dir.
        updateHint();
        // A word about the folder before no longer holds.
        openNote_->hide();
    });
    d->open();
}

void MoreCards::setGifCount(size_t builtin) {
    // The count may arrive before the card is made; it is then dropped, and gifCard() reads the
    // current count itself.
    if (gifNote_ != nullptr) {
        const QString note = gifNoteText(builtin);
        // An unchanged text is not written again, which spares the wrapped label a new layout.
        if (gifNote_->text() != note) gifNote_->setText(note);
    }
}

}  // namespace page

}  // namespace ovik
