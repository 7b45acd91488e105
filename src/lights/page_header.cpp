// The lights page's header above the preview: the board's title, status line
// and chips, and the playback buttons.
#include "lights/page_header.h"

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

#include "boards/calibration.h"
#include "boards/centers.h"
#include "boards/game_eco.h"
#include "boards/key_activity.h"
#include "boards/key_map.h"
#include "zones/custom_fx_store.h"
#include "effects/ambient_groups.h"
#include "effects/custom_colors.h"
#include "effects/effect_families.h"
#include "effects/music_style.h"
#include "effects/option_store.h"
#include "light_show/light_show_store.h"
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
#include "platform/threads/clock.h"
#include "platform/threads/main_queue.h"
#include "platform/session/ovik_run.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/settings.h"
#include "platform/files/store_damage.h"
#include "platform/session/version.h"
#include "player/mono_filter.h"
#include "presets/preset_store.h"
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

Header::Header(PageContext& page, Lights& owner) : page_(page), owner_(owner) {}

void Header::build(QWidget* root, QWidget* guide, QWidget* regionButton) {
    titleL_ = rows::lbl(QStringLiteral("Ovik 灯效"), label, 13, QFont::DemiBold);
    titleL_->setParent(root);
    devTag_ = new DeviceTagView(root);
    devTag_->setText(qs(owner_.board->title));
    if (auto hint = owner_.status.unplugHint()) devTag_->setToolTip(qs(*hint));
    devTag_->setMenuProvider([this] { return page_.keyboardMenu(); });
    verL_ = rows::lbl(QStringLiteral("Ovik ") + QString::fromStdString(ovik::version()),
                      tertiaryLabel, 11, QFont::Medium);
    verL_->setParent(root);
    topLine_ = new HairlineView(root);

    nameL_ = rows::lbl(QStringLiteral("—"), label, 24, QFont::Black);
    nameL_->elide = true;
    nameStar_ = new StarButton(false, 13, true);
    nameStar_->setToolTip(QStringLiteral("收藏这个灯效：收藏的灯效会放在左边列表最上面"));
    nameStar_->onToggle = [this] {
        if (const auto row =
                page_.demoRow ? page_.demoRow : page_.regions.column->list().currentRow()) {
            page_.regions.column->toggleFavorite(*row);
        }
    };
    chip_ = new ChipView;
    descL_ = rows::lbl({}, secondaryLabel, 14);
    descL_->elide = true;
    descL_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    centerL_ = rows::lbl(QStringLiteral("⊕ 可移动圆心：在键盘上按住拖动"), tertiaryLabel, 11.5);
    centerL_->hide();
    algoL_ = rows::lbl({}, tertiaryLabel, 11.5, QFont::Medium);
    algoL_->setWordWrap(true);
    status_ = rows::lbl({}, tertiaryLabel, 11.5);
    status_->elide = true;
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    idxL_ = rows::lbl({}, secondaryLabel, 12, QFont::Medium);
    idxL_->setAlignment(Qt::AlignCenter);
    idxL_->setMinimumWidth(54);

    auto* prev = new RoundIconButton(QStringLiteral("chevron.left"), 30);
    prev->setBare(true);
    prev->setToolTip(QStringLiteral("上一个"));
    QObject::connect(prev, &QAbstractButton::clicked, page_.guard,
                     [this] { page_.regions.column->step(-1); });
    auto* next = new RoundIconButton(QStringLiteral("chevron.right"), 30);
    next->setBare(true);
    next->setToolTip(QStringLiteral("下一个"));
    QObject::connect(next, &QAbstractButton::clicked, page_.guard,
                     [this] { page_.regions.column->step(+1); });
    auto* transport = new Box(Box::Kind::plain);
    transport->radius = 17;
    transport->border = line2;
    auto* trl = new QHBoxLayout(transport);
    trl->setContentsMargins(2, 2, 2, 2);
    trl->setSpacing(2);
    trl->addWidget(prev);
    trl->addWidget(idxL_);
    trl->addWidget(next);
    transport->setFixedHeight(34);

    auto* random = pill(QStringLiteral("随机"), QStringLiteral("shuffle"));
    QObject::connect(random, &QAbstractButton::clicked, page_.guard, [this] {
        // Any item of the current list, the playing one included.
        const std::vector<Row> playable = page_.regions.column->list().allItems();
        if (playable.empty()) return;
        static std::mt19937 rng{std::random_device{}()};
        page_.regions.column->activate(
            playable[std::uniform_int_distribution<size_t>(0, playable.size() - 1)(rng)]);
    });
    stopB_ = pill(QStringLiteral("停止"), QStringLiteral("stop.fill"));
    QObject::connect(stopB_, &QAbstractButton::clicked, page_.guard, [this] { page_.stop(); });
    optsB_ = pill(QStringLiteral("参数"), QStringLiteral("slider.horizontal.3"));
    optsB_->setToolTip(QStringLiteral("这个灯效自己的参数（颜色、样式等）"));
    optsB_->hide();
    QObject::connect(optsB_, &QAbstractButton::clicked, page_.guard, [this] { page_.openOpts(); });

    auto* nameRow = rows::hs({nameL_, nameStar_, chip_}, 8);
    nameL_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* info = new QWidget;
    auto* il = new QVBoxLayout(info);
    il->setContentsMargins(0, 0, 0, 0);
    il->setSpacing(5);
    il->addWidget(nameRow, 0, Qt::AlignLeft);
    il->addWidget(descL_);
    il->addWidget(centerL_);
    il->addWidget(algoL_);
    // As wide as the column: its lines wrap at the width the row was measured at.
    il->addWidget(guide);
    il->addWidget(status_);
    // Files of this program it could not read: named here, with where they went.
    fileNote_ = rows::lbl({}, systemOrange, 11.5, QFont::Medium);
    fileNote_->setWordWrap(true);
    fileNote_->hide();
    il->addWidget(fileNote_);
    info->setMinimumHeight(lineH(nameL_->font()) + 5 + lineH(descL_->font()) + 5 +
                           lineH(algoL_->font()) + 4);
    info->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* buttons = rows::hs({regionButton, optsB_, random, stopB_, transport}, 8);
    row_ = new QWidget(root);
    auto* hl = new QHBoxLayout(row_);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(16);
    hl->addWidget(info, 1, Qt::AlignVCenter);
    hl->addWidget(buttons, 0, Qt::AlignVCenter);
    row_->installEventFilter(page_.guard);
}

void Header::readFileNotes(bool snapping) {
    // The calibration file is read here, when the page is shown; the stores'
    // notes come from what they keep in memory, on every rebuild of the rows.
    calibNote_.clear();
    // A file the calibration's save copied aside is named by its note, with
    // the copy, among the stores' notes.
    if (StoreFile::unseenDamage(Calibration::damageKey(owner_.board->id))) {
        refreshFileNote(snapping);
        return;
    }
    if (const auto why = Calibration::problem(owner_.board->id, owner_.board->calibration)) {
        page::FileDamage f{"灯位校准", Calibration::url(owner_.board->id).string(), *why,
                           std::nullopt, true};
        calibNote_ = page::damageLine(f);
    }
    refreshFileNote(snapping);
}

Header::NoteSources Header::noteSources() {
    NoteSources n;
    n.presets = PresetStore::shared().writeProblem();
    n.zoned = CustomFxStore::shared().writeProblem();
    n.shows = LightShowStore::writeProblem();
    n.settings = platform::settings().writeProblem();
    n.generation = platform::settingsGeneration();
    return n;
}

void Header::refreshFileNote(bool snapping) {
    // Taken before anything is read: what lands meanwhile moves them again,
    // and the next look draws the note once more.
    noted_ = noteSources();
    std::vector<std::string> lines;
    // Every store's damage the user has not met yet, from this start or an
    // earlier one, until its window shows it or a save replaces it. The
    // stores read their files on first use: what they find is noted first.
    (void)PresetStore::shared();
    (void)CustomFxStore::shared();
    (void)LightShowStore::damage();
    // The settings have no window of their own: this line is where the user
    // meets a settings file that was set aside, so once a page showed it the
    // note is seen, and the line stays on this page for the rest of the run.
    // Only the note read here is seen: one the settings' writer put in its
    // place meanwhile (naming the copy it made) moved the generation, and
    // the next look draws it.
    std::optional<StoreFile::UnseenDamage> settingsNote;
    for (auto& u : StoreFile::unseenDamage()) {
        const std::string line = page::damageLine(page::fileDamage(u.what, u.damage));
        if (u.store == StoreFile::kSettingsDamageKey) {
            if (!snapping) settingsDamageLine_ = line;
            settingsNote = std::move(u);
        }
        lines.push_back(line);
    }
    if (!settingsNote && !settingsDamageLine_.empty()) lines.push_back(settingsDamageLine_);
    if (settingsNote && !settingsDamageLine_.empty()) StoreFile::damageSeen(*settingsNote);
    const auto unwritten = [&](const std::string& what, const std::filesystem::path& file,
                               const std::optional<std::string>& why) {
        if (why) lines.push_back(page::unwrittenLine(what, file.string(), *why));
    };
    unwritten("灯效组合", PresetStore::shared().file(), noted_.presets);
    unwritten("分区灯效", CustomFxStore::shared().file(), noted_.zoned);
    unwritten("灯光秀", LightShowStore::file(), noted_.shows);
    unwritten("设置", platform::settings().file(), noted_.settings);
    if (!calibNote_.empty()) lines.push_back(calibNote_);
    QString text;
    for (const auto& l : lines) text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + qs(l);
    if (fileNote_->text() != text) fileNote_->setText(text);
    if (fileNote_->isHidden() != text.isEmpty()) fileNote_->setVisible(!text.isEmpty());
}

QWidget* Header::versionLine() const {
    return verL_;
}

void Header::placeTop(int W, int side, bool collapsed, int edgeR) {
    const QSize titleS = titleL_->sizeHint();
    titleL_->setGeometry(W / 2 + side / 2 - titleS.width() / 2, 23 - titleS.height() / 2,
                         titleS.width(), titleS.height());
    const QSize tagS = devTag_->sizeHint();
    devTag_->setGeometry(W - 16 - tagS.width(), 23 - tagS.height() / 2, tagS.width(),
                         tagS.height());
    topLine_->setGeometry(collapsed ? 0 : edgeR, 46, W - (collapsed ? 0 : edgeR), 1);
}

void Header::setOnline(bool online) {
    devTag_->setOnline(online);
}

bool Header::fileNoteStale() const {
    return noteSources() != noted_;
}

void Header::showStatus(const StatusState& st) {
    // The status line says only what keeps the keyboard from showing the
    // chosen effect; a board that plays normally shows nothing here.
    const QString text = qs(page::statusText(st));
    if (status_->text() != text) {
        status_->setText(text);
        status_->setToolTip(text);
    }
    if (status_->isHidden() != text.isEmpty()) status_->setVisible(!text.isEmpty());
}

void Header::showHintLine() {
    if (algoL_->isHidden() != algoL_->text().isEmpty())
        algoL_->setVisible(!algoL_->text().isEmpty());
}

void Header::showStop(bool playing, const std::optional<std::string>& lastName) {
    // The stop button resumes the remembered effect once stopped.
    const bool canResume = !playing && lastName.has_value();
    const QString stopTitle =
        playing || !canResume ? QStringLiteral("停止") : QStringLiteral("恢复");
    if (stopB_->text() != stopTitle) {
        stopB_->setText(stopTitle);
        stopB_->setSymbol(playing || !canResume ? QStringLiteral("stop.fill")
                                                : QStringLiteral("play.fill"));
        stopB_->updateGeometry();
    }
    if (stopB_->isEnabled() != (playing || canResume)) stopB_->setEnabled(playing || canResume);
    {
        const QString tip = qs(page::stopTip(playing, lastName));
        if (stopB_->toolTip() != tip) stopB_->setToolTip(tip);
    }
}

bool Header::showMusicHint(const std::optional<MusicHint>& hint) {
    if (hint) {
        // Written only when it changed: an idle page redraws nothing.
        const QString text = qs(hint->text);
        if (!musicHintOn_ || musicHintWarn_ != hint->warn) {
            algoL_->color = hint->warn ? systemOrange : tertiaryLabel;
            algoL_->update();
        }
        musicHintOn_ = true;
        musicHintWarn_ = hint->warn;
        if (algoL_->text() != text) algoL_->setText(text);
        if (algoL_->isHidden()) algoL_->show();
    } else if (musicHintOn_) {
        musicHintOn_ = false;
        quietSince_.reset();
        algoL_->color = tertiaryLabel;
        return false;
    }
    return true;
}

void Header::showInfo(const EffectList& l, const std::optional<Row>& row) {
    const ReactiveEffect* e = row ? l.effect(*row) : nullptr;
    if (e == nullptr && (!row || (l.clip(*row) == nullptr && l.bar(*row) == nullptr))) {
        nameL_->setText(QStringLiteral("键盘自带灯效"));
        chip_->setText(QStringLiteral("未播放"));
        descL_->setText(QStringLiteral("在左侧选择一个灯效开始播放。"));
        idxL_->setText({});
        nameStar_->setVisible(false);
        centerL_->setVisible(false);
        return;
    }
    const Description d = l.describe(*row);
    nameL_->setText(qs(d.name));
    nameStar_->setVisible(true);
    nameStar_->setOn(l.isFavorite(*row));
    // The chip names the row's group, key-press groups spelled out.
    std::string group = l.groupOf(*row).value_or("");
    for (size_t at = group.find("按键 · "); at != std::string::npos;
         at = group.find("按键 · ", at + std::string("按键反应 · ").size())) {
        group.replace(at, std::string("按键 · ").size(), "按键反应 · ");
    }
    chip_->setText(qs(group));
    if (chip_->isHidden() != group.empty()) chip_->setVisible(!group.empty());
    descL_->setText(qs(d.text));
    // The music or screen hint keeps the line while it shows.
    if (!musicHintOn_) {
        algoL_->setText({});
        algoL_->setVisible(false);
    }
    // Ambient looks with a centre let it be dragged on the preview.
    const bool centre = e != nullptr && e->ambient && Centers::key(e->name).has_value();
    if (centerL_->isHidden() == centre) centerL_->setVisible(centre);
    const auto items = l.allItems();
    const auto it = std::ranges::find(items, *row);
    idxL_->setText(it == items.end() ? QString()
                                     : QString::number(it - items.begin() + 1) +
                                           QStringLiteral(" / ") + QString::number(items.size()));
}

}  // namespace page

}  // namespace ovik
