/*
 * Builds the lights page's hardware-dependent setting cards, and words and shows the notices
 * around its keyboard preview. build() picks cards from what the board declares; their controls
 * start from stored values, and a user's change runs a handler that writes the setting and, where
 * needed, refreshes the preview or the mouse row. Handlers return early while their control is
 * null, so they do nothing before build(). The hooks from kbHooks() are shared by all cards and
 * stand in for the mouse, the firmware check and the on-board sender. bannerText(), keyHintText()
 * and guideText() turn plain state into text without touching widgets; PreviewNotices displays
 * such text, and its banner stays inert until attachBanner() has run.
 */
#include "lights/page_kbcards.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "boards/side_bar.h"
#include "boards/side_sampler.h"
#include "boards/strip_bright.h"
#include "strips/hive_strip.h"
#include "lights/lights.h"
#include "lights/page_controls.h"
#include "lights/page_look.h"
#include "lights/page_rows.h"
#include "platform/files/settings.h"
#include "ui/hive_strip_card.h"
#include "ui/keyboard_view.h"
#include "ui/new_badge.h"
#include "ui/opts_controls.h"
#include "ui/symbols.h"

namespace ovik::page {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

Label* note(const QString& text) {
    auto* n = rows::lbl(text, secondaryLabel, 12);
    n->setWordWrap(true);
    return n;
}

// A title in 13 pt, followed by the NEW badge when asked.
QWidget* badgeTitle(const QString& text, bool badge) {
    auto* t = rows::lbl(text, label, 13);
    t->setWordWrap(true);
    // Without a badge the bare label is returned, so the caller gets either a label or a row
    // widget and should treat it as a plain QWidget.
    if (!badge) return t;
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    l->addWidget(t);
    l->addWidget(new BadgeView, 0, Qt::AlignVCenter);
    l->addStretch(1);
    return w;
}

// [title, spring, switch]; the switch's flips run `action`.
QWidget* switchLine(QWidget* title, SwitchControl* sw, const std::function<void()>& action) {
    // The switch is both sender and context, so the connection ends with it. The action is copied
    // into the lambda and may outlive the caller's reference.
    QObject::connect(sw, &SwitchControl::toggled, sw, [action] { action(); });
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    l->addWidget(title, 1);
    l->addWidget(sw, 0, Qt::AlignVCenter);
    return w;
}

// Reads off both when no follower switch was put in and when the follower is switched off.
bool mouseFollows() {
    const auto& follow = kbHooks().mouseFollow;
    return follow && follow->on();
}

// Only the exact value "1" counts; an unset variable or any other text gives false.
bool snapMouseEnv() {
    const char* v = std::getenv("SNAP_MOUSE");
    return v != nullptr && std::string(v) == "1";
}

}  // namespace

// The one set of hooks, made on first use and handed out by mutable reference. Code that looks a
// hook up at call time sees a later replacement, so hooks may be filled in after this first call;
// only the SNAP_MOUSE default is taken once.
KbHooks& kbHooks() {
    static KbHooks hooks = [] {
        KbHooks h;
        h.snapMouse = snapMouseEnv();
        return h;
    }();
    return hooks;
}

// --- Keyboard cards -------------------------------------------------------------

KeyboardCards::KeyboardCards(Lights& owner, KeyboardView* kb, QObject* parent)
    : QObject(parent), owner_(owner), kb_(kb) {}

KeyboardCards::~KeyboardCards() = default;

// Searches titles_ and returns the widget at the same index, which holds because build() appends
// to both vectors together. Should a title occur twice, the first one wins.
QWidget* KeyboardCards::card(const std::string& title) const {
    for (size_t i = 0; i < titles_.size(); ++i) {
        if (titles_[i] == title) return cards_[i];
    }
    return nullptr;
}

// Appends to titles_ and cards_ without clearing them, so it is meant to run once per object; a
// second call would add a second set and repoint the control members at the new widgets.
std::vector<QWidget*> KeyboardCards::build() {
    const Board& b = *owner_.board;
    const KbHooks& h = kbHooks();
    auto add = [this](const char* title, QWidget* c) {
        titles_.emplace_back(title);
        cards_.push_back(c);
    };
    if (b.onboardLights) add("板载灯效", onboardCard());
    // The side card already contains the brightness row from stripRow(), and the strip card would
    // make another one and overwrite stripS and stripVal. Hence the strip card is considered only
    // when no side card was built, including when a firmware side bar exists but its firmware has
    // not been seen.
    bool sideBuilt = false;
    if (b.side) {
        // The && keeps the firmware question from being asked for boards whose side bar uses
        // another command. When it is asked, the hook takes precedence over SideBar's own answer.
        const bool fwSeen =
            b.side->cmd == SideBar::fwCmd && (h.k99FwSeen ? h.k99FwSeen() : SideBar::k99FwKept());
        if (b.side->cmd != SideBar::fwCmd || fwSeen) {
            add("侧灯条", sideCard());
            sideBuilt = true;
        }
    }
    if (!sideBuilt) {
        // Handed over as a callable, so the firmware is queried only if StripBright::shown() calls
        // it.
        const auto k99 = [&h] { return h.k99FwSeen ? h.k99FwSeen() : SideBar::k99FwKept(); };
        if (StripBright::shown(b, k99)) add("灯条", stripCard());
    }
    if (b.dither) add("渐变防跳级", ditherCard());
    if (!b.strips.empty()) add("分区灯光", zonesCard());
    add("鼠标 Logo 灯", mouseCard());
    if (b.blend) add("灯珠过渡", blendCard());
    return cards_;
}

// On-board lighting: what the keyboard shows by itself once playback stops.
QWidget* KeyboardCards::onboardCard() {
    // Dereferences onboardLights, so this may run only for a board that has it; build() checks
    // that first.
    const OnboardLights& ob = *owner_.board->onboardLights;
    const OnboardLights::Setting rec = ob.saved();
    auto pop = [this](const std::vector<QString>& items, int selected) {
        auto* c = new QComboBox;
        for (const QString& t : items) c->addItem(t);
        c->setCurrentIndex(std::clamp(selected, 0, static_cast<int>(items.size()) - 1));
        // activated fires only for a choice made by the user, not for setCurrentIndex(), so
        // selecting the saved entry above cannot save or send anything. The index is also clamped,
        // so a saved value beyond the list selects the nearest end.
        connect(c, &QComboBox::activated, this, [this] { onboardChanged(); });
        return c;
    };
    // The colour list starts with the 多彩 entry, which shifts the table's rows by one: table row 0
    // is item 1. colorIndex() and onboardChanged() both count on that shift.
    std::vector<QString> modes, colors{QStringLiteral("多彩")}, levels;
    for (const auto& m : ob.modes) modes.push_back(qs(m));
    for (const auto& c : ob.colors) colors.push_back(qs(c.name));
    for (int i = ob.levelMin; i <= ob.levelMax; ++i) levels.push_back(QString::number(i));
    // Modes are stored from 1 while list indexes start at 0: saved mode 3 selects index 2, and
    // onboardChanged() adds the 1 back.
    obMode = pop(modes, rec.mode - 1);
    obColor = pop(colors, colorIndex(ob, rec));
    obBright = pop(levels, rec.bright - 1);
    obSpeed = pop(levels, rec.speed - 1);
    obDir = new QCheckBox(QStringLiteral("反向"));
    obDir->setFont(uiFont(13));
    obDir->setChecked(rec.dir != 0);
    // clicked, unlike toggled, is not emitted by setChecked(), so only the user's click reaches
    // the handler.
    connect(obDir, &QCheckBox::clicked, this, [this] { onboardChanged(); });

    auto* grid = new QWidget;
    auto* g = new QGridLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    g->setVerticalSpacing(8);
    g->setHorizontalSpacing(10);
    const std::pair<const char*, QWidget*> lines[] = {
        {"效果", obMode}, {"颜色", obColor}, {"亮度", obBright}, {"速度", obSpeed}, {"", obDir}};
    int r = 0;
    for (const auto& [title, control] : lines) {
        g->addWidget(rows::lbl(QString::fromUtf8(title), secondaryLabel, 13), r, 0);
        g->addWidget(control, r, 1);
        ++r;
    }
    g->setColumnStretch(1, 1);
    return rows::section({rows::head(QStringLiteral("cpu"), QStringLiteral("板载灯效")),
                          note(QStringLiteral("停止播放后由键盘自己显示")), grid});
}

int KeyboardCards::colorIndex(const OnboardLights& lights, const OnboardLights::Setting& rec) {
    // The colourful flag is tested before the table because a colourful setting may still carry an
    // earlier single colour, which must not be shown as the choice.
    if (rec.colorful) return 0;
    const auto& table = lights.colors;
    for (size_t i = 0; i < table.size(); ++i) {
        // All three channels must match exactly. A match in table row 2 gives 3, since item 0 is
        // 多彩; of two equal rows the first is selected.
        if (table[i].r == rec.r && table[i].g == rec.g && table[i].b == rec.b)
            return static_cast<int>(i) + 1;
    }
    return 0;
}

QString KeyboardCards::stripText(double v) {
    // Rounds to the nearest whole percent instead of cutting off, so a product such as 114.99999
    // from 1.15 still reads "115%".
    return QString::number(std::lround(v * 100)) + QStringLiteral("%");
}

// Shared by sideCard() and stripCard(), and sets stripS and stripVal for whichever of them is
// built. The brightness is a factor from 0 to 2, where 1 reads 100%, and is stored under the
// board's prefix.
QWidget* KeyboardCards::stripRow() {
    const double v = StripBright::get(owner_.board->prefix);
    stripS = new rows::ValueSlider(0, 2, 1, 5);
    stripS->setValue(v);
    stripVal = rows::lbl(stripText(v), tertiaryLabel, 12);
    return rows::slider(QStringLiteral("灯条亮度"), stripVal, stripS,
                        [this] { stripBrightChanged(); });
}

QWidget* KeyboardCards::sideCard() {
    const Board& b = *owner_.board;
    // The command decides which of two separate stored settings the switch shows: fwKept() for the
    // firmware bar, follow() for the others. sideChanged() and refreshSidePreview() make the same
    // split, so all three have to change together.
    const bool fw = b.side->cmd == SideBar::fwCmd;
    sideSw = new SwitchControl;
    QWidget* title = nullptr;
    QString text;
    if (fw) {
        title = badgeTitle(QStringLiteral("侧灯条跟随灯效（已刷 Ovik 侧灯固件）"), true);
        // The state is set before switchLine() connects the handler, so showing the stored value
        // cannot write it back. The other switch cards keep the same order.
        sideSw->setOn(SideBar::fwKept(b.prefix));
        text = QStringLiteral(
            "已认出这把 K99 V3 刷了 Ovik 的「侧灯实时」固件（原厂固件不会显示这个开关）。"
            "打开后侧灯条和外壳一圈的灯跟着灯效变色，关掉后显示键盘自己的灯效。"
            "（测试版，灯位 11-01 已实机核对）");
    } else {
        title = badgeTitle(QStringLiteral("侧灯条跟随灯效"), Theme::isNewVersion("1.0.9"));
        sideSw->setOn(SideBar::follow(b.prefix));
        text = QStringLiteral(
            "打开后，侧灯条跟着当前灯效一起变色，波浪会顺着流进灯条。"
            "关掉后侧灯条显示键盘自己的灯效。（实验功能，还没在实机上确认）");
    }
    return rows::section({rows::head(QStringLiteral("light.strip.2"), QStringLiteral("侧灯条")),
                          switchLine(title, sideSw, [this] { sideChanged(); }), stripRow(),
                          note(text)});
}

QWidget* KeyboardCards::stripCard() {
    QWidget* badge = Theme::isNewVersion("1.1.7") ? new BadgeView : nullptr;
    const QString text =
        owner_.board->stripCableOnly
            ? QStringLiteral(
                  "只调灯条（按键灯不变），100% = 和按键一样亮。只在插线时生效（2.4G "
                  "不写灯条）。")
            : QStringLiteral("只调灯条（按键灯不变），100% = 和按键一样亮。");
    return rows::section(
        {rows::head(QStringLiteral("light.strip.2"), QStringLiteral("灯条"), badge), stripRow(),
         note(text)});
}

QWidget* KeyboardCards::ditherCard() {
    ditherSw = new SwitchControl;
    // The dither switch is dereferenced unchecked; build() makes this card only when the board has
    // one.
    ditherSw->setOn(owner_.board->dither->on());
    return rows::section(
        {rows::head(QStringLiteral("wand.and.stars"), QStringLiteral("渐变防跳级"), new BadgeView),
         switchLine(badgeTitle(QStringLiteral("渐变防跳级（原厂固件建议打开）"), false), ditherSw,
                    [this] { ditherChanged(); }),
         note(QStringLiteral("K99 V3 原厂固件的颜色是一级一级的，呼吸、慢变色会一跳一跳。"
                             "打开后 Ovik 让相邻两级快速交替，看着更平滑。亮度 40% 以上效果最好；"
                             "亮度很低时可能有轻微闪烁，觉得闪就关掉。"))});
}

QWidget* KeyboardCards::zonesCard() {
    QWidget* badge = Theme::isNewVersion(HiveStrip::newSince) ? new BadgeView : nullptr;
    // The zone controls belong to HiveStripCard, which gets the board's prefix and strip list;
    // this class keeps no pointer to them and has no handler for them.
    return rows::section(
        {rows::head(QStringLiteral("light.strip.2"), QStringLiteral("分区灯光"), badge),
         new HiveStripCard(owner_.board->prefix, owner_.board->strips)});
}

QWidget* KeyboardCards::mouseCard() {
    const auto& since = Theme::featureSince();
    const auto it = since.find("鼠标 Logo 灯");
    // A title missing from the table is looked up as an empty version string, so the lookup never
    // dereferences end().
    QWidget* badge = Theme::isNewVersion(it != since.end() ? it->second : std::string())
                         ? new BadgeView
                         : nullptr;
    mouseSw = new SwitchControl;
    mouseSw->setOn(mouseFollows());
    auto* title = new QWidget;
    {
        auto* l = new QHBoxLayout(title);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        l->addWidget(rows::lbl(QStringLiteral("鼠标 Logo 灯跟随键盘"), label, 13));
        l->addWidget(rows::lbl(QStringLiteral("  测试版"), secondaryLabel, 11, QFont::Medium), 0,
                     Qt::AlignBottom);
        l->addStretch(1);
    }
    mouseStateL = rows::lbl({}, secondaryLabel, 12, QFont::Medium);
    mouseStateL->setWordWrap(true);
    // -1 equals neither 0 nor 1, so the updateMouseRow() call below is certain to write the
    // ovikHidden property on the new section.
    mouseHiddenMark = -1;
    mouseSec = rows::section(
        {rows::head(QStringLiteral("computermouse"), QStringLiteral("鼠标 Logo 灯"), badge),
         switchLine(title, mouseSw, [this] { mouseFollowChanged(); }), mouseStateL,
         note(QStringLiteral(
             "打开后，鼠标 Logo 灯跟着键盘灯效变色（取整块键盘的平均色）。有线和无线都最高 60 "
             "帧/秒，颜色不变时不发，省电。键盘停止播放、电脑睡眠或退出 Ovik 后不再控制，Logo "
             "停在最后的颜色，拔插或重新开关鼠标就回到它自己的灯效。用之前先退出鼠标的官方驱动软件"
             "。"))});
    // Has to come after mouseSw, mouseStateL and mouseSec are set: the function returns at once
    // without a section and otherwise uses the other two.
    updateMouseRow();
    return mouseSec;
}

QWidget* KeyboardCards::blendCard() {
    ledBlendSw = new SwitchControl;
    ledBlendSw->setOn(owner_.board->blend->on());
    return rows::section(
        {rows::head(QStringLiteral("circle.grid.2x2"), QStringLiteral("灯珠过渡")),
         switchLine(badgeTitle(QStringLiteral("灯珠过渡"), Theme::isNewVersion("1.0.9")),
                    ledBlendSw, [this] { ledBlendChanged(); }),
         note(QStringLiteral(
             "打开：平滑（只在亮着的键之间），相邻两个亮着的键交界处的灯珠颜色会稍微过渡，"
             "灭着的键不会被旁边染亮。关掉：一个键一个颜色。"))});
}

// --- Refresh ----------------------------------------------------------------------

void KeyboardCards::refreshSidePreview() {
    // kb_ is a QPointer, so it turns null when the view is destroyed and a late settings change is
    // ignored.
    if (!kb_) return;
    const Board& b = *owner_.board;
    std::shared_ptr<const SideSampler> side;
    if (b.side) {
        // Reads the stored settings and builds a new sampler on each call, so a handler must store
        // its value before calling this. With no side bar, or with following off, the pointer
        // stays null and setSide() receives that.
        const bool on =
            b.side->cmd == SideBar::fwCmd ? SideBar::fwKept(b.prefix) : SideBar::follow(b.prefix);
        if (on) side = std::make_shared<const SideSampler>(b.side->tuned(), b.keys, b.prefix);
    }
    kb_->setSide(std::move(side));
    kb_->update();
}

void KeyboardCards::updateMouseRow() {
    if (mouseSec == nullptr) return;
    const KbHooks& h = kbHooks();
    // Without a mouse hook a default Mouse is used: not present, no connection, empty status. The
    // card is then hidden unless snapshots ask for it.
    const KbHooks::Mouse m = h.mouse ? h.mouse() : KbHooks::Mouse{};
    // Marked for the pop-over page, which shows its views each time it opens.
    const bool shown = m.present || h.snapMouse;
    // The property is written only when the mark changes; shown gives 0 and hidden gives 1.
    if (mouseHiddenMark != int(!shown)) {
        mouseHiddenMark = int(!shown);
        mouseSec->setProperty("ovikHidden", !shown);
    }
    // A card of a closed pop-over page has no parent: shown, it would become
    // a window of its own.
    if (mouseSec->parentWidget() != nullptr && mouseSec->isHidden() == shown)
        mouseSec->setVisible(shown);
    // A hidden card keeps its old text and switch state; they are brought up to date by the next
    // call that finds the card shown.
    if (!shown) return;
    // With a connection the line reads 已连接（…）· followed by the status; without one, the status
    // stands alone.
    const QString text =
        (m.conn ? QStringLiteral("已连接（") + qs(*m.conn) + QStringLiteral("）· ") : QString()) +
        qs(m.status);
    if (mouseStateL->text() != text) mouseStateL->setText(text);
    // Reads the follower back, so a change made elsewhere reaches the switch. Setting it only on a
    // difference leaves the control alone during repeated refreshes.
    if (const bool on = mouseFollows(); mouseSw->isOn() != on) mouseSw->setOn(on);
}

// --- Handlers ---------------------------------------------------------------------

void KeyboardCards::onboardChanged() {
    if (obMode == nullptr) return;
    const OnboardLights& ob = *owner_.board->onboardLights;
    // Starts from the saved setting rather than an empty one, so fields this card does not edit
    // survive, among them the single colour while 多彩 is chosen.
    OnboardLights::Setting rec = ob.saved();
    rec.mode = obMode->currentIndex() + 1;
    rec.bright = obBright->currentIndex() + 1;
    rec.speed = obSpeed->currentIndex() + 1;
    rec.dir = obDir->isChecked() ? 1 : 0;
    const int c = obColor->currentIndex();
    // Also covers -1, the index of a list with no selection, which keeps the subtraction below
    // from going under zero. Item 3 reads colors[2].
    if (c <= 0) {
        rec.colorful = true;  // the saved colour stays for a later pick
    } else {
        const auto& entry = ob.colors[static_cast<size_t>(c - 1)];
        rec.r = entry.r;
        rec.g = entry.g;
        rec.b = entry.b;
        rec.colorful = false;
    }
    // Saved before the playing check, because that branch returns without sending: the stop is
    // what brings the new choice to the keyboard, so it must already be stored.
    ob.save(rec);
    if (owner_.player->state().playing()) {
        // Stopping hands the keyboard back to its own lighting, the new one.
        owner_.stop();
        return;
    }
    const KbHooks& h = kbHooks();
    if (h.sendOnboard) {
        h.sendOnboard(rec);
        return;
    }
    ob.send(rec);
}

void KeyboardCards::sideChanged() {
    if (sideSw == nullptr) return;
    const Board& b = *owner_.board;
    if (b.side && b.side->cmd == SideBar::fwCmd) {
        SideBar::setFw(b.prefix, sideSw->isOn());
    } else {
        SideBar::setFollow(b.prefix, sideSw->isOn());
    }
    // Runs after the setting is stored, because the preview is rebuilt from the stored value and
    // not from the switch.
    refreshSidePreview();
}

void KeyboardCards::stripBrightChanged() {
    if (stripS == nullptr) return;
    // Snaps to steps of 5 percent: 1.234 / 0.05 is 24.68, which rounds to 25 and gives 1.25.
    const double v = std::round(stripS->value() / 0.05) * 0.05;
    StripBright::set(owner_.board->prefix, v);
    // The label shows the value read back from StripBright, so it agrees with what was stored even
    // if that differs from the slider's position.
    stripVal->setText(stripText(StripBright::get(owner_.board->prefix)));
    refreshSidePreview();
}

void KeyboardCards::ditherChanged() {
    if (ditherSw == nullptr || !owner_.board->dither) return;
    owner_.board->dither->set(ditherSw->isOn());
}

void KeyboardCards::mouseFollowChanged() {
    if (mouseSw == nullptr) return;
    const bool on = mouseSw->isOn();
    // The switch is set before the probe runs, so a follower started by the probe already finds
    // the new state. Turning it off needs no probe.
    if (kbHooks().mouseFollow) kbHooks().mouseFollow->set(on);
    if (on && kbHooks().mouseProbe) kbHooks().mouseProbe();
    // Re-reads the follower: with no mouseFollow hook put in, a visible card's switch falls back
    // to off at once.
    updateMouseRow();
}

void KeyboardCards::ledBlendChanged() {
    if (ledBlendSw == nullptr || !owner_.board->blend) return;
    owner_.board->blend->set(ledBlendSw->isOn());
}

// --- Preview notices --------------------------------------------------------------

std::optional<std::pair<std::string, std::string>> bannerText(const BannerState& s) {
    // The order of the tests is the priority. Overlay-only comes before the stopped text, so it
    // shows even when playing is false, and a driver's notice appears only when nothing above it
    // applies.
    if (s.overlayOnly) {
        return std::pair<std::string, std::string>{
            "正在「只看叠加效果」",
            "背光灯效暂时关掉了，敲击键盘看叠加效果 · 点下方「叠加」卡片里的「退出」恢复"};
    }
    if (!s.playing) {
        // The stop button reads 「恢复」 only while an effect is remembered.
        return std::pair<std::string, std::string>{
            "已停止播放", s.canResume
                              ? "键盘现在显示自带灯效 · 点下方「恢复」或在左侧选一个灯效继续"
                              : "键盘现在显示自带灯效 · 在左侧选一个灯效开始播放"};
    }
    // The automatic music switch tells for a moment what it just did.
    if (!s.switched && s.backAt > 0 && s.now - s.backAt < 3) {
        return std::pair<std::string, std::string>{"音乐停了 · 已切回「" + s.dailyTitle + "」",
                                                   "下次放歌会再自动切过去"};
    }
    // The same kind of window, 5 seconds long, measured from the switch to music. Once it is over,
    // a valid notice can take the banner even though the music effect still plays.
    if (s.switched && s.now - s.switchedAt < 5) {
        return std::pair<std::string, std::string>{
            "♪ 检测到音乐 · 已切到「" + s.musicTitle + "」",
            "停歌 " + s.backText + "后切回「" + s.dailyTitle + "」"};
    }
    // A note a driver published for this keyboard, while it is valid.
    if (s.notice && s.notice->until > s.now) {
        return std::pair<std::string, std::string>{s.notice->title, s.notice->detail};
    }
    return std::nullopt;
}

std::string keyHintText(const KeyHintState& s) {
    // Key presses show an overlay when it runs alone, or when it is visible while something plays.
    // A visible overlay on a stopped keyboard does not count.
    const bool previewable = s.overlayOnly || (s.playing && s.overlayVisible);
    // Tested first because keys go into the search field while typing. A key-reactive effect alone
    // is enough for this hint, yet gives no hint once typing ends.
    if (s.typing && (s.keyReactive || previewable))
        return "正在输入搜索 · 按 Esc 或点击空白处后，敲击键盘即可预览";
    if (s.overlayOnly) return "只看叠加 · 敲击键盘即可预览";
    if (previewable) return "叠加已开启 · 敲击键盘即可预览";
    return {};
}

std::string guideText(const GuideRow& row) {
    std::vector<std::string> tips;
    if (row.gif) {
        // GIF rows ignore the other flags: with the brightness tip added below they have exactly
        // four tips.
        tips = {"调速度", "叠加按键效果", "翻转、倒放"};
    } else {
        if (row.colors) tips.emplace_back("换配色");
        if (row.music) tips.emplace_back("调缓动");
        if (row.ambient) {
            if (!row.music) tips.emplace_back("调速度");
            if (row.centre) tips.emplace_back("在键盘上拖动圆心");
            tips.emplace_back("叠加按键效果");
        } else {
            tips.emplace_back("打开按键过渡");
        }
    }
    tips.emplace_back("调亮度");
    std::string text = "👉 试试自定义：下面可以直接";
    // At most four tips are joined. Five arise only with colors, ambient and centre all set, for
    // example 换配色, 调速度, 在键盘上拖动圆心, 叠加按键效果 and 调亮度; the last one, brightness, is then left out.
    for (size_t i = 0; i < tips.size() && i < 4; ++i) {
        if (i > 0) text += "、";
        text += tips[i];
    }
    // The leading 👉 and its space are what showGuide() recognises and replaces with the drawn
    // hand, so the prefix has to stay in step with that function.
    return text + " →";
}

namespace {

// A rounded plate in fixed colours, for the overlays on the preview.
class Plate final : public QWidget {
  public:
    Plate(QColor fill, QColor border, double radius, QWidget* parent)
        : QWidget(parent), fill_(fill), border_(border), radius_(radius) {}
    // May be empty, in which case the plate is only a background; the key hint uses it that way.
    std::function<void()> onClick;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(border_, 1));
        p.setBrush(fill_);
        // The half-pixel inset centres the 1-pixel pen inside the widget; on the bare rectangle
        // half of the border would fall outside and be clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Acts on release, for whichever mouse button, and only inside the plate, so dragging off
        // before letting go cancels the click.
        if (onClick && rect().contains(e->position().toPoint())) onClick();
    }

  private:
    QColor fill_, border_;
    double radius_;
};

QLabel* plainLabel(const QString& text, const QFont& f, const QColor& c, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(f);
    QPalette pal = l->palette();
    // QLabel draws its text in the WindowText role, so this fixes the colour whatever the theme's
    // palette says.
    pal.setColor(QPalette::WindowText, c);
    l->setPalette(pal);
    return l;
}

}  // namespace

void PreviewNotices::attachBanner(QWidget* banner) {
    banner_ = banner;
    // The hint lies over the preview, made before it; pop-over pages come later
    // and lie over both.
    keyHint_->raise();
    // Both labels start empty; setBanner() fills them and decides whether the box is visible.
    bannerT_ = plainLabel({}, uiFont(17, QFont::Bold), Qt::white, banner_);
    bannerS_ = plainLabel({}, uiFont(12.5, QFont::Medium), QColor(255, 255, 255, 184), banner_);
    for (QLabel* l : {bannerT_, bannerS_}) l->setAlignment(Qt::AlignCenter);
    auto* bl = new QVBoxLayout(banner_);
    bl->setContentsMargins(26, 16, 26, 16);
    bl->setSpacing(6);
    bl->addWidget(bannerT_);
    bl->addWidget(bannerS_);
}

PreviewNotices::PreviewNotices(QWidget* root, QObject* parent) : QObject(parent) {
    auto* hint = new Plate(QColor(13, 14, 20, 230), QColor(255, 255, 255, 36), 15, root);
    keyHint_ = hint;
    keyHintL_ = plainLabel({}, uiFont(12.5, QFont::Medium), Qt::white, keyHint_);
    auto* hl = new QHBoxLayout(keyHint_);
    hl->setContentsMargins(14, 0, 14, 0);
    hl->addWidget(keyHintL_, 0, Qt::AlignVCenter);
    // A height of 30 with the plate's radius of 15 gives fully round ends; changing one calls for
    // changing the other.
    keyHint_->setFixedHeight(30);
    keyHint_->hide();

    QColor blue = systemBlue(), fill = blue, edge = blue;
    fill.setAlphaF(0.1);
    edge.setAlphaF(0.35);
    // Created without a parent, since the page places it later. Until then it has to stay hidden,
    // or it would open as a window of its own.
    auto* guide = new Plate(fill, edge, 9, nullptr);
    guide->setCursor(Qt::PointingHandCursor);
    guide->setToolTip(QStringLiteral("点一下打开设置"));
    guide->onClick = [this] {
        // onGuide is looked up at the moment of the click, so the page may set it after
        // construction.
        if (onGuide) onGuide();
    };
    guide_ = guide;
    guideL_ = plainLabel({}, uiFont(12.5, QFont::DemiBold), blue, guide_);
    // A narrow column wraps the guide rather than cutting it off.
    guideL_->setWordWrap(true);
    // The pointing hand the guide starts with is drawn, so it shows on a
    // machine without a colour emoji font.
    guideHand_ = new QLabel(guide_);
    // The picture is requested at twice the 16-pixel box and scaled down into it, which leaves
    // detail to spare on dense screens.
    guideHand_->setPixmap(Symbols::pixmap(QStringLiteral("hand.point.right.fill"), 16 * 2, blue));
    guideHand_->setFixedSize(16, 16);
    guideHand_->setScaledContents(true);
    guideHand_->hide();
    auto* gl = new QHBoxLayout(guide_);
    gl->setContentsMargins(12, 6, 12, 6);
    gl->setSpacing(5);
    gl->addWidget(guideHand_, 0, Qt::AlignTop);
    gl->addWidget(guideL_);
    guide_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    guide_->hide();

    fade = [](QWidget* view, double from, double to, double seconds, std::function<void()> done) {
        auto* effect = new QGraphicsOpacityEffect(view);
        effect->setOpacity(from);
        // The view takes ownership of the effect and deletes the one it had. As the animation is a
        // child of its effect, replacing or clearing the effect also ends a running fade, and that
        // fade's done is never called.
        view->setGraphicsEffect(effect);
        auto* anim = new QPropertyAnimation(effect, "opacity", effect);
        anim->setDuration(static_cast<int>(seconds * 1000));
        anim->setStartValue(from);
        anim->setEndValue(to);
        QPointer<QWidget> alive(view);
        QObject::connect(anim, &QPropertyAnimation::finished, view,
                         [alive, effect, to, done = std::move(done)] {
                             // A view faded in whole draws without the effect.
                             if (alive && to >= 1 && alive->graphicsEffect() == effect) {
                                 alive->setGraphicsEffect(nullptr);
                             }
                             if (done) done();
                         });
        anim->start();
    };
}

void PreviewNotices::setBanner(const std::optional<std::pair<std::string, std::string>>& text) {
    // Calls made before attachBanner() are dropped, not remembered for later.
    if (banner_ == nullptr) return;
    const QString title = text ? qs(text->first) : QString();
    if (bannerT_->text() != title) {
        bannerT_->setText(title);
        bannerS_->setText(text ? qs(text->second) : QString());
        banner_->adjustSize();
    }
    const bool shown = !title.isEmpty();
    // isHidden() equals shown exactly when the visibility has to change. Repeated calls with the
    // banner already up therefore do not restart the fade; hiding is immediate, showing takes a
    // quarter of a second.
    if (banner_->isHidden() == shown) {
        banner_->setVisible(shown);
        if (shown) runFade(banner_, 0, 1, 0.25, {});
    }
}

void PreviewNotices::setKeyHint(const std::string& text) {
    const QString t = qs(text);
    if (keyHintL_->text() != t) {
        keyHintL_->setText(t);
        keyHint_->adjustSize();
    }
    const bool shown = !t.isEmpty();
    // The same rule as for the banner: an empty text hides at once, and the fade runs only on the
    // change from hidden to shown.
    if (keyHint_->isHidden() == shown) {
        keyHint_->setVisible(shown);
        if (shown) runFade(keyHint_, 0, 1, 0.25, {});
    }
}

void PreviewNotices::runFade(QWidget* view, double from, double to, double seconds,
                             std::function<void()> done) {
    // The instant path ignores both opacity values: it leaves the view fully drawn and runs done
    // before returning, so a fade-out relies on done to hide the view.
    if (!fade) {
        view->setGraphicsEffect(nullptr);
        if (done) done();
        return;
    }
    fade(view, from, to, seconds, std::move(done));
}

void PreviewNotices::showGuide(const std::string& text,
                               const std::function<void(double, std::function<void()>)>& later) {
    static const std::string hand = "👉";
    const bool pointing = text.starts_with(hand);
    // Sizes are in bytes, and the hand takes four in UTF-8. "👉 试试" loses the hand and then one
    // space; text without the hand is shown unchanged and the drawn hand is hidden.
    std::string rest = pointing ? text.substr(hand.size()) : text;
    if (pointing && rest.starts_with(' ')) rest.erase(0, 1);
    guideHand_->setVisible(pointing);
    guideL_->setText(qs(rest));
    // Taken before show(), so onGuideShown runs only when the guide really appears, not when its
    // text is replaced while it is up.
    const bool appeared = guide_->isHidden();
    // A guide that was fading out comes back whole.
    guide_->setGraphicsEffect(nullptr);
    guide_->show();
    if (appeared && onGuideShown) onGuideShown();
    // Counted up even without a timer, so any earlier pending hide becomes stale. A guide shown at
    // 0 s gets 1 and another at 5 s gets 2: the timer at 8 s finds 2 and leaves, and the second
    // guide fades at 13 s.
    const int g = ++guideGen_;
    // Without a scheduler the guide stays up until something else hides it.
    if (!later) return;
    QPointer<QWidget> alive(guide_);
    later(8.0, [this, alive, g] {
        if (!alive || guideGen_ != g) return;
        runFade(guide_, 1, 0, 0.5, [this, alive, g] {
            // Checked again because a newer guide may arrive during the half-second fade; a stale
            // finish must not hide it.
            if (!alive || guideGen_ != g) return;
            guide_->hide();
            guide_->setGraphicsEffect(nullptr);
            if (onGuideShown) onGuideShown();
        });
    });
}

}  // namespace ovik::page
