/*
 * Builds the game section of the settings panel and keeps it in step with a GameLink. The
 * constructor makes three boxes once: the link switches, the demo match and one row per effect.
 * After that refresh() alone moves stored settings and link state into the widgets. User input
 * goes the other way: a handler writes the setting or drives the demo, makes the link reload where
 * it holds a copy, and ends in refresh(true). The small painted controls keep only their own
 * checked or selected state, so the settings stay the source of truth.
 */
#include "media/game_panel.h"

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "media/lol_poller.h"
#include "platform/files/settings.h"
#include "ui/buttons.h"
#include "ui/cards.h"
#include "ui/new_badge.h"
#include "ui/scroll_views.h"
#include "ui/theme.h"

namespace ovik {

namespace {

// A function-local static, so the colour is built at the first call and not while the program
// loads.
const Theme::Color& orange() {
    static const Theme::Color c = Theme::dyn(Theme::hex(0xFF9500), Theme::hex(0xFF9F0A));
    return c;
}

// Pixel sizes are whole numbers in QFont, so px is rounded: 12.5 gives 13.
QFont uiFont(double px, QFont::Weight w = QFont::Normal) {
    QFont f;
    f.setPixelSize(int(std::lround(px)));
    f.setWeight(w);
    return f;
}

// The label is made without a parent; the layout it is added to hands it to that layout's widget,
// which then deletes it.
ThemedLabel* label(const QString& text, double px, const Theme::Color& color, bool wrap,
                   QFont::Weight w = QFont::Normal) {
    auto* l = new ThemedLabel(text, color);
    l->setFont(uiFont(px, w));
    l->setWordWrap(wrap);
    return l;
}

// The rounded box of one section: its views stacked with 12 between them,
// 14 inside the border.
class SectionBox : public QWidget {
  public:
    explicit SectionBox(const std::vector<QWidget*>& views) {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(14, 14, 14, 14);
        col->setSpacing(12);
        // addWidget makes the box the parent of each view, so the views live and die with the box.
        for (QWidget* v : views) col->addWidget(v);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(Theme::line()), 1));
        p.setBrush(QColor(Theme::panel2()));
        // A 1 wide pen straddles its path, so the half-pixel inset keeps the whole border inside
        // the widget and on full pixels.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};

// A header row: symbol, title, extra views, a spacer.
QWidget* header(const QString& symbol, const QString& title, const std::vector<QWidget*>& extra) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    h->addWidget(new SymbolView(symbol, 12, Theme::secondaryLabel()), 0, Qt::AlignVCenter);
    h->addWidget(label(title, 13, Theme::label(), false, QFont::DemiBold), 0, Qt::AlignVCenter);
    for (QWidget* w : extra) h->addWidget(w, 0, Qt::AlignVCenter);
    // The stretch comes last, so a widget appended to the returned row's layout later lands at the
    // right edge; the main switch relies on this.
    h->addStretch(1);
    return row;
}

std::string lolEndpoint() {
    // "https://HOST:2999/..." -> "HOST:2999"
    std::string url = lolUrl();
    url = url.substr(url.find("://") + 3);
    return url.substr(0, url.find('/'));
}

}  // namespace

// ---------------------------------------------------------------- controls

PanelSwitch::PanelSwitch(QWidget* parent) : QAbstractButton(parent) {
    // A checkable button flips its state before it emits clicked, so the panel's handlers read the
    // new value from isChecked().
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void PanelSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.45);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = track.height() / 2;
    p.setPen(isChecked() ? Qt::NoPen : QPen(QColor(Theme::line2()), 1));
    p.setBrush(isChecked() ? QColor(Theme::accent()) : QColor(Theme::hover()));
    p.drawRoundedRect(track, r, r);
    // The knob leaves 1.5 free on each side. In a widget 20 high the track is 19 and the knob 16;
    // checked, it sits 1.5 from the right end, otherwise 1.5 from the left.
    const double d = track.height() - 3;
    const double x = isChecked() ? track.right() - 1.5 - d : track.left() + 1.5;
    p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 1.5, d, d));
}

PanelSegments::PanelSegments(std::vector<QString> titles, QWidget* parent)
    : QWidget(parent), titles_(std::move(titles)) {
    setMinimumHeight(24);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

// Moves the highlight without calling onChange, so refresh() can show the stored kind without
// running simKindChanged() again. An index out of range leaves the selection as it is.
void PanelSegments::setSelected(int i) {
    if (i == selected_ || i < 0 || i >= int(titles_.size())) return;
    selected_ = i;
    update();
}

void PanelSegments::mousePressEvent(QMouseEvent* e) {
    if (titles_.empty() || width() <= 0) return;
    // Maps the click to equal shares of the width: with 2 titles and a width of 200, x = 150 gives
    // 1.5, cut to segment 1. The clamp keeps x = 200, which gives 2, on the last segment.
    const int i = std::clamp(int(e->position().x() * double(titles_.size()) / width()), 0,
                             int(titles_.size()) - 1);
    if (i == selected_) return;
    selected_ = i;
    update();
    // Called after selected_ is stored, because the handler reads the new index through
    // selected().
    if (onChange) onChange();
}

void PanelSegments::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor(Theme::line2()), 1));
    p.setBrush(QColor(Theme::hover()));
    p.drawRoundedRect(all, 6, 6);
    // With no titles only the empty track is drawn; the segment width below divides by their
    // count.
    if (titles_.empty()) return;
    const double w = all.width() / double(titles_.size());
    p.setFont(uiFont(12, QFont::Medium));
    for (size_t i = 0; i < titles_.size(); ++i) {
        const QRectF seg(all.left() + w * double(i), all.top(), w, all.height());
        if (int(i) == selected_) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(Theme::panel()));
            p.drawRoundedRect(seg.adjusted(2, 2, -2, -2), 5, 5);
        }
        p.setPen(QColor(int(i) == selected_ ? Theme::label() : Theme::secondaryLabel()));
        p.drawText(seg, Qt::AlignCenter, titles_[i]);
    }
}

// ---------------------------------------------------------------- panel

GamePanel::GamePanel(GameLink& link) : link_(link) {
    // Game link.
    std::vector<QWidget*> extra;
    if (Theme::isNewVersion("1.0.9")) {
        auto* badge = new QLabel;
        badge->setPixmap(Theme::newBadge());
        extra.push_back(badge);
    }
    mainSw_ = new PanelSwitch;
    // Connected to clicked, not toggled: setChecked() in refresh() emits toggled but not clicked,
    // so showing a stored value never writes it back.
    QObject::connect(mainSw_, &QAbstractButton::clicked, [this] { mainChanged(); });
    QWidget* head = header(QStringLiteral("gamecontroller"), QStringLiteral("游戏联动"), extra);
    head->layout()->addWidget(mainSw_);
    auto* gameRow = new QWidget;
    auto* gr = new QHBoxLayout(gameRow);
    gr->setContentsMargins(0, 0, 0, 0);
    gr->setSpacing(8);
    gr->addWidget(label(QStringLiteral("英雄联盟"), 13, Theme::label(), false));
    gr->addStretch(1);
    lolState_ = label(QString(), 12, Theme::tertiaryLabel(), false, QFont::Medium);
    gr->addWidget(lolState_);
    lolSw_ = new PanelSwitch;
    QObject::connect(lolSw_, &QAbstractButton::clicked, [this] { lolChanged(); });
    gr->addWidget(lolSw_);
    // Shown or hidden by refresh() according to needPlay.
    playTip_ = label(QStringLiteral("灯效没在播放，游戏层不会显示。先在左侧播一个灯效。"), 12,
                     orange(), true);
    sections_.push_back(new SectionBox(
        {head,
         label(QStringLiteral("只用游戏官方接口读血量、击杀这些数据，不读内存、不注入、不截屏。"
                              "进了对局自动叠在当前灯效最上层，退出后 1 秒淡出回原灯效。"),
               12, Theme::secondaryLabel(), true),
         label(QStringLiteral("测试功能：只用模拟数据验证过，真实对局里数据不一定准，效果也不一定"
                              "好，遇到问题欢迎反馈。"),
               12, orange(), true),
         gameRow,
         label(QStringLiteral("进入对局后自动连接（Riot 官方 Live Client 接口，本机 ") +
                   QString::fromStdString(lolEndpoint()) +
                   QStringLiteral("），不用登录、不用设置。"),
               12, Theme::secondaryLabel(), true),
         playTip_}));

    // Demo.
    simSeg_ = new PanelSegments({QStringLiteral("英雄联盟"), QStringLiteral("CS2")});
    simSeg_->onChange = [this] { simKindChanged(); };
    simB_ = new PillButton(QStringLiteral("模拟一局"));
    simB_->setSymbol(QStringLiteral("play.fill"));
    simB_->onClick = [this] { simTapped(); };
    simNote_ = label(QString(), 12, Theme::secondaryLabel(), true);
    sections_.push_back(
        new SectionBox({header(QStringLiteral("play.rectangle"), QStringLiteral("模拟一局"), {}),
                        label(QStringLiteral("不开游戏也能看完整效果，约 25 秒。"), 12,
                              Theme::secondaryLabel(), true),
                        simSeg_, simB_, simNote_}));

    // Effects.
    std::vector<QWidget*> rows{header(QStringLiteral("sparkles"), QStringLiteral("效果"), {})};
    for (GameFx fx : kGameFxLol) {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto* col = new QVBoxLayout;
        col->setSpacing(1);
        col->addWidget(label(QString::fromUtf8(gameFxTitle(fx)), 13, Theme::label(), false));
        QLabel* detail =
            label(QString::fromUtf8(gameFxDetail(fx)), 11, Theme::tertiaryLabel(), false);
        // An ignored width hint keeps a long, unwrapped detail line from forcing the panel wider;
        // the line gets whatever width is left beside the switch.
        detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        col->addWidget(detail);
        h->addLayout(col, 1);
        auto* sw = new PanelSwitch;
        // The object name carries the effect's raw name, which fxChanged() turns back into the
        // effect, so one handler serves all the rows.
        sw->setObjectName(QString::fromUtf8(gameFxRaw(fx)));
        QObject::connect(sw, &QAbstractButton::clicked, [this, sw] { fxChanged(sw); });
        h->addWidget(sw);
        fxSw_[fx] = sw;
        rows.push_back(row);
    }
    sections_.push_back(new SectionBox(rows));
    // Forced, so the first fill doesn't depend on key_. It must come after every widget is made,
    // since refresh() uses them without checking.
    refresh(true);
}

GamePanel::~GamePanel() = default;

QLabel* GamePanel::lolState() const {
    return lolState_;
}

// Gathers everything the panel shows into one signature string and returns early when it equals
// the last one, so repeated calls don't touch the widgets. Anything new that the panel displays
// has to join the signature, or its changes won't appear until something else changes.
void GamePanel::refresh(bool force) {
    const bool on = GameLink::on();
    const bool lolOn = GameLink::lolOn();
    const std::optional<double> progress = link_.simProgress();
    const GameState::Kind kind = GameLink::simKind();
    // The connection counts only while both switches are on; with either off the text is "关", even
    // if the link still reports a connection.
    const std::string state = on && lolOn ? (link_.lolConnected() ? "● 已连接" : "等待对局") : "关";
    std::string sig = std::string(needPlay ? "1" : "0") + "|" + (on ? "1" : "0") + "|" +
                      (lolOn ? "1" : "0") + "|" + state;
    std::map<GameFx, bool> flags;
    for (GameFx fx : kGameFxLol) {
        flags[fx] = GameLink::fxOn(fx);
        sig += flags[fx] ? "|1" : "|0";
    }
    // Whole seconds keep a running demo to one redraw a second: progress 0.5 of 25 is 12.5, so 12.
    // No demo gives -1, which differs from second 0 of a fresh one.
    const int seconds = progress ? int(std::floor(*progress * GameLink::simDur)) : -1;
    sig += std::string("|") + (kind == GameState::Kind::cs2 ? "cs2" : "lol") + "|" +
           std::to_string(seconds);
    // force skips the comparison, so a control that has already changed itself on a click is set
    // back to the stored value even when the signature is the same.
    if (!force && sig == key_) return;
    key_ = sig;

    mainSw_->setChecked(on);
    lolSw_->setChecked(lolOn);
    // With the main switch off, this switch and the effect switches are greyed out but still show
    // their own stored values.
    lolSw_->setEnabled(on);
    lolState_->setText(QString::fromStdString(state));
    // rfind with position 0 tests only the start of the text, so green goes with the dot of the
    // connected state.
    lolState_->setColor(state.rfind("●", 0) == 0 ? Theme::systemGreen() : Theme::tertiaryLabel());
    for (GameFx fx : kGameFxLol) {
        fxSw_[fx]->setEnabled(on);
        fxSw_[fx]->setChecked(flags[fx]);
    }
    playTip_->setVisible(needPlay);
    simSeg_->setSelected(kind == GameState::Kind::cs2 ? 1 : 0);
    if (!progress) {
        simB_->setText(QStringLiteral("模拟一局"));
        simB_->setSymbol(QStringLiteral("play.fill"));
        simNote_->setText(kind == GameState::Kind::cs2
                              ? QStringLiteral("掉血 → 被闪 → 弹夹打空 → 击杀 / 爆头 → 着火 → "
                                               "下包倒计时 → 死亡 → 复活")
                              : QStringLiteral("掉血 → 击杀 / 双杀 → 残血闪烁 → 小龙 → 男爵 → "
                                               "五杀 → 死亡倒计时 → 复活"));
    } else {
        simB_->setText(QStringLiteral("停止模拟"));
        simB_->setSymbol(QStringLiteral("stop.fill"));
        // Capped at the full length, so progress 1.04 shows 25 and not 26. The "25 秒" in the texts
        // is typed out and must follow simDur if that changes.
        const int shown = int(std::floor(std::min(*progress, 1.0) * GameLink::simDur));
        QString note =
            QStringLiteral("模拟中 · ") + QString::number(shown) + QStringLiteral(" / 25 秒");
        if (kind == GameState::Kind::cs2) {
            note += QStringLiteral("（CS2 只在模拟里可看）");
        }
        simNote_->setText(note);
    }
}

// Writes the setting first, because the reload reads it. It reloads link_, the link this panel was
// given, whereas GameLink::setOn() reloads the shared one.
void GamePanel::mainChanged() {
    platform::settings().set("game.on", mainSw_->isChecked());
    link_.reloadSettings();
    refresh(true);
}

void GamePanel::lolChanged() {
    platform::settings().set("game.lol", lolSw_->isChecked());
    link_.reloadSettings();
    refresh(true);
}

void GamePanel::fxChanged(PanelSwitch* sender) {
    const std::optional<GameFx> fx = gameFxFromRaw(sender->objectName().toStdString());
    // A switch whose name matches no effect changes nothing.
    if (!fx) return;
    platform::settings().set(std::string("game.fx.") + gameFxRaw(*fx), sender->isChecked());
    link_.reloadSettings();
    refresh(true);
}

// No reload here: simTapped() reads the kind from the settings when it starts a demo, and one
// already running is not restarted.
void GamePanel::simKindChanged() {
    GameLink::setSimKind(simSeg_->selected() == 1 ? GameState::Kind::cs2 : GameState::Kind::lol);
    refresh(true);
}

void GamePanel::simTapped() {
    // Asks the link and not the button's text, so a tap after a demo has run out by itself starts
    // a new one.
    if (link_.simulating()) {
        link_.stopSim();
    } else {
        link_.startSim(GameLink::simKind());
    }
    refresh(true);
}

}  // namespace ovik
