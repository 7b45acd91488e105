// The light show panel of a lights page and its cards: playing, editing and
// creating shows, exporting and sharing them, and importing show files and
// share codes.
#include "showui/show_panel.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "light_show/light_show_store.h"
#include "light_show/show_share.h"
#include "platform/files/bounded_file.h"
#include "platform/files/store_damage.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/thread_check.h"
#include "showui/show_ui_env.h"
#include "ui/buttons.h"
#include "ui/cards.h"
#include "ui/click_card.h"
#include "ui/new_badge.h"
#include "ui/opaque_bg_view.h"
#include "ui/row_window.h"
#include "ui/scroll_views.h"
#include "ui/theme.h"

namespace ovik {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The room between two cards, as between the rows of the list.
constexpr int kCardGap = 6;

ThemedLabel* label(const QString& text, Theme::Color color, double pt,
                   QFont::Weight weight = QFont::Normal) {
    auto* l = new ThemedLabel(text, std::move(color));
    l->setFont(Theme::systemFont(pt, weight));
    return l;
}

// A label that shrinks instead of widening its row; what no longer fits ends
// in an ellipsis. It keeps its whole text.
class TailCutLabel : public ThemedLabel {
  public:
    using ThemedLabel::ThemedLabel;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        const QRect r = contentsRect();
        p.drawText(r, int(alignment()) | Qt::TextSingleLine,
                   fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
    }
};

// A card's summary: its parts (what stands between " · ") fill the first
// line and go on on a second one rather than being cut, so that the end of
// the summary (where the show came from) is read on every card; only what
// passes two lines is cut. It takes the height its lines need.
class PartsLabel : public ThemedLabel {
  public:
    using ThemedLabel::ThemedLabel;

    // The lines the text is drawn in at `width`.
    QStringList lines(int width) const {
        return ShowCard::summaryLines(text(), fontMetrics(), width);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        return static_cast<int>(lines(std::max(1, width)).size()) * fontMetrics().height();
    }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text()), fontMetrics().height()};
    }
    QSize minimumSizeHint() const override { return {1, fontMetrics().height()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        const QRect r = contentsRect();
        const int lh = fontMetrics().height();
        int y = r.top();
        for (const QString& line : lines(r.width())) {
            p.drawText(QRect(r.left(), y, r.width(), lh), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += lh;
        }
    }
};

ThemedLabel* cutLabel(const QString& text, Theme::Color color, double pt, QFont::Weight weight) {
    auto* l = new TailCutLabel(text, std::move(color));
    l->setFont(Theme::systemFont(pt, weight));
    l->setMinimumWidth(1);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return l;
}

// The system orange of warnings, in the look of the appearance.
Theme::Color orange() {
    return Theme::dyn(QColor(0xFF, 0x95, 0x00), QColor(0xFF, 0x9F, 0x0A));
}

// A thumbnail drawn to fill its frame, rounded.
class ThumbView : public QWidget {
  public:
    explicit ThumbView(QImage img) : img_(std::move(img)) { setFixedSize(72, 26); }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (img_.isNull()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 5, 5);
        p.setClipPath(clip);
        p.drawImage(QRectF(rect()), img_);
    }

  private:
    QImage img_;
};

}  // namespace

// ------------------------------------------------------------------- ShowCard

QStringList ShowCard::summaryLines(const QString& text, const QFontMetrics& fm, int width) {
    const QString sep = QStringLiteral(" · ");
    const QStringList parts = text.split(sep);
    QString first = parts.value(0);
    int i = 1;
    for (; i < parts.size(); ++i) {
        const QString longer = first + sep + parts[i];
        if (fm.horizontalAdvance(longer) > width) break;
        first = longer;
    }
    QStringList out{fm.elidedText(first, Qt::ElideRight, width)};
    if (i < parts.size()) out << fm.elidedText(parts.mid(i).join(sep), Qt::ElideRight, width);
    return out;
}

QFont ShowCard::summaryFont() {
    return Theme::systemFont(11.5, QFont::Normal);
}

ShowCard::ShowCard(const ShowPanelItem& item, QWidget* parent) : ClickCard(item.playing, parent) {
    thumbV_ = new ThumbView(item.thumb);
    titleL_ = cutLabel(qs(item.name), Theme::label(), 13, QFont::DemiBold);
    titleRow_ = new QHBoxLayout;
    titleRow_->setSpacing(6);
    titleRow_->addWidget(titleL_, 1, Qt::AlignVCenter);
    subL_ = new PartsLabel(qs(item.sub), Theme::secondaryLabel());
    subL_->setFont(summaryFont());
    subL_->setMinimumWidth(1);
    {
        // Never wider than the card gives it; as high as its lines.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        subL_->setSizePolicy(policy);
    }
    subL_->setToolTip(qs(item.sub));
    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    text->addLayout(titleRow_);
    text->addWidget(subL_);

    editB_ = new PillButton(QStringLiteral("编辑"));
    editB_->setFont(Theme::systemFont(12, QFont::Medium));
    editB_->setFixedHeight(26);
    editB_->setToolTip(qs(std::string("打开") + (item.music ? "音乐灯光秀" : "灯光秀") +
                          "编辑器：改段落、时长和转场"));
    editB_->onClick = [this] {
        if (onEdit) onEdit();
    };
    moreB_ = new RoundIconButton(QStringLiteral("ellipsis"), 26);
    moreB_->setToolTip(QStringLiteral("播放 / 编辑 / 导出 / 复制分享码"));
    moreB_->onClick = [this] {
        if (onMenu) onMenu(moreB_);
    };

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 9, 10, 9);
    row->setSpacing(10);
    row->addWidget(thumbV_, 0, Qt::AlignVCenter);
    row->addLayout(text, 1);
    // The two buttons sit closer to each other than to the rest.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addWidget(editB_, 0, Qt::AlignVCenter);
    buttons->addWidget(moreB_, 0, Qt::AlignVCenter);
    row->addLayout(buttons);
    setToolTip(qs("播放「" + item.name + "」"));
    setCursor(Qt::PointingHandCursor);
    if (playing()) setPlaying(true);
}

void ShowCard::setPlaying(bool on) {
    setMarked(on);
    if (on && playingL_ == nullptr) {
        playingL_ = label(QStringLiteral("播放中"), Theme::accent(), 10.5, QFont::DemiBold);
        playingL_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        titleRow_->addWidget(playingL_, 0, Qt::AlignVCenter);
    } else if (!on && playingL_ != nullptr) {
        titleRow_->removeWidget(playingL_);
        delete playingL_;
        playingL_ = nullptr;
    }
}

void ShowCard::clicked() {
    if (onPlay) onPlay();
}

// ---------------------------------------------------------------- ShowPanelUI

ShowPanelUI::ShowPanelUI(Host host) : host_(std::move(host)) {
    build();
}

ShowPanelUI::~ShowPanelUI() {
    delete pop_.data();
}

bool ShowPanelUI::hostAlive() const {
    return host_.alive && host_.alive();
}

void ShowPanelUI::build() {
    auto* pop = new AnchoredPopup;
    pop_ = pop;
    auto* outer = new QVBoxLayout(pop);
    outer->setContentsMargins(0, 0, 0, 0);
    // The content is opaque whatever lies behind the pop-over.
    content_ = new OpaqueBgView(pop);
    outer->addWidget(content_);
    constexpr int inner = w - 32;
    content_->setFixedWidth(w);
    auto* main = new QVBoxLayout(content_);
    main->setContentsMargins(16, 14, 16, 16);
    main->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(label(QStringLiteral("灯光秀"), Theme::label(), 14, QFont::Bold));
    const auto& since = Theme::newSince();
    const auto it = since.find(LightShowStore::newKey);
    if (Theme::isNewVersion(it == since.end() ? std::string() : it->second)) {
        auto* badge = Theme::newBadgeLabel();
        header->addWidget(badge, 0, Qt::AlignVCenter);
    }
    header->addStretch(1);
    main->addLayout(header);

    auto* desc =
        label(QStringLiteral(
                  "把几个灯效串成一场，按顺序自动切换、带转场；音乐灯光秀的每一段都跟着音乐跳。"
                  "点卡片播放，点「编辑」调整段落和时长。"),
              Theme::secondaryLabel(), 12);
    desc->setWordWrap(true);
    desc->setFixedWidth(328);
    main->addWidget(desc);

    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    scroll_->setFixedSize(inner, 300);
    listDoc_ = new FlippedView;
    listDoc_->setAutoFillBackground(false);
    list_ = new QVBoxLayout(listDoc_);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(6);
    list_->setAlignment(Qt::AlignTop);
    scroll_->setWidget(listDoc_);
    // Scrolling brings the cards now in sight into being.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeAll(); });
    main->addWidget(scroll_);

    auto* sep = new HairlineView;
    sep->setFixedWidth(inner);
    main->addWidget(sep);

    auto* row1 = new QWidget;
    row1->setFixedWidth(inner);
    auto* r1 = new QHBoxLayout(row1);
    r1->setContentsMargins(0, 0, 0, 0);
    r1->setSpacing(8);
    newB_ = new PillButton(QStringLiteral("新建灯光秀"));
    newB_->setSymbol(QStringLiteral("plus"));
    newB_->onClick = [this] { newTapped(); };
    r1->addWidget(newB_);
    r1->addStretch(1);
    newMusicB_ = new PillButton(QStringLiteral("新建音乐灯光秀"));
    newMusicB_->setSymbol(QStringLiteral("plus"));
    newMusicB_->onClick = [this] { newMusicTapped(); };
    r1->addWidget(newMusicB_);
    // The two button rows sit closer to each other than to the rest.
    auto* rowsBox = new QVBoxLayout;
    rowsBox->setSpacing(8);
    rowsBox->addWidget(row1);

    auto* row2 = new QWidget;
    row2->setFixedWidth(inner);
    auto* r2 = new QHBoxLayout(row2);
    r2->setContentsMargins(0, 0, 0, 0);
    r2->setSpacing(6);
    auto small = [](PillButton* b) {
        b->setFont(Theme::systemFont(12, QFont::Medium));
        b->setFixedHeight(30);
    };
    importB_ = new PillButton(QStringLiteral("导入…"));
    importB_->setSymbol(QStringLiteral("square.and.arrow.down"));
    importB_->onClick = [this] { importTapped(); };
    small(importB_);
    r2->addWidget(importB_);
    pasteB_ = new PillButton(QStringLiteral("粘贴分享码"));
    pasteB_->setSymbol(QStringLiteral("doc.on.clipboard"));
    pasteB_->setToolTip(QStringLiteral("从剪贴板导入别人发来的分享码（ROZIZEDO1. 开头）"));
    pasteB_->onClick = [this] { pasteTapped(); };
    small(pasteB_);
    r2->addWidget(pasteB_);
    r2->addStretch(1);
    exportAllB_ = new PillButton(QStringLiteral("全部导出…"));
    exportAllB_->setSymbol(QStringLiteral("square.and.arrow.up"));
    exportAllB_->setToolTip(
        QStringLiteral("把自建的和改过的默认灯光秀存成一个 .ovikshow 文件（各系统通用）"));
    exportAllB_->onClick = [this] { exportAllTapped(); };
    small(exportAllB_);
    r2->addWidget(exportAllB_);
    rowsBox->addWidget(row2);
    main->addLayout(rowsBox);

    msgL_ = label({}, Theme::secondaryLabel(), 12);
    msgL_->setWordWrap(true);
    msgL_->setFixedWidth(328);
    msgL_->hide();
    main->addWidget(msgL_);
}

bool ShowPanelUI::isShown() const {
    return pop_ != nullptr && pop_->isVisible();
}

void ShowPanelUI::toggle(QWidget* anchor) {
    if (pop_ == nullptr) return;
    if (pop_->isVisible()) {
        pop_->close();
        return;
    }
    reload();
    msg(std::nullopt, false);
    // A damaged store file is named whenever the panel opens; the user has
    // now met it, so the page stops naming it at the next start.
    if (const auto d = damageText()) {
        msg(*d, true);
        StoreFile::damageSeen(LightShowStore::damageKey);
    }
    static_cast<AnchoredPopup*>(pop_.data())->openLeftOf(anchor);
}

void ShowPanelUI::close() {
    if (isShown()) pop_->close();
}

void ShowPanelUI::reloadIfShown() {
    if (isShown()) reload();
}

void ShowPanelUI::payOwedReload() {
    if (std::exchange(reloadOwed_, false)) reloadIfShown();
}

void ShowPanelUI::reloadSoon() {
    oweReload();
    if (reloadTurnPosted_) return;
    reloadTurnPosted_ = true;
    // A timer: its turn comes after the one that asked, with input and the
    // other timers between the two.
    QTimer::singleShot(1, this, [this] {
        reloadTurnPosted_ = false;
        payOwedReload();
    });
}

void ShowPanelUI::msg(const std::optional<std::string>& text, bool warn) {
    warn_ = warn;
    msgL_->setText(qs(text.value_or("")));
    msgL_->setColor(warn ? orange() : Theme::secondaryLabel());
    msgL_->setVisible(text.has_value());
    if (pop_ != nullptr && pop_->isVisible()) {
        // Taller by the message below the buttons, and still on the screen.
        static_cast<AnchoredPopup*>(pop_.data())->fitContent();
    }
}

QWidget* ShowPanelUI::snapView() {
    reload();
    // The picture shows what opening the panel would say, unless something
    // already stands in the message line.
    if (msgL_->isHidden()) {
        if (const auto d = damageText()) msg(*d, true);
    }
    return content_;
}

std::optional<std::string> ShowPanelUI::damageText() {
    // Kept for this run once read: the note goes when the panel first shows it.
    if (const auto d = LightShowStore::damage()) {
        const StoreFile::Damage& f = d->damage;
        std::string line = "⚠︎ 灯光秀文件 " + f.file.string() + " 读不出来（" + f.why + "）";
        if (f.copy) {
            line += "，原文件已另存为 " + f.copy->string();
        } else {
            line += "，也没能另存；为了不覆盖它，现在什么都存不进去";
        }
        damage_ = line;
    }
    return damage_;
}

std::vector<ShowCard*> ShowPanelUI::cards() const {
    std::vector<ShowCard*> out;
    for (const Section& s : sections_) {
        for (const auto& [i, card] : s.live) {
            if (card != nullptr) out.push_back(card);
        }
    }
    return out;
}
std::vector<ThemedLabel*> ShowPanelUI::sectionHeaders() const {
    return headers_;
}
std::vector<ThemedLabel*> ShowPanelUI::placeholders() const {
    return placeholders_;
}

void ShowPanelUI::reload() {
    reloadOwed_ = false;
    while (QLayoutItem* item = list_->takeAt(0)) {
        if (QWidget* v = item->widget()) {
            v->hide();
            // Later: a card may be the one whose click runs this.
            v->deleteLater();
        }
        delete item;
    }
    for (Section& s : sections_) s = Section{};
    headers_.clear();
    placeholders_.clear();
    if (!hostAlive()) return;
    for (const bool music : {false, true}) {
        Section& sec = sections_[music ? 1 : 0];
        sec.items = host_.items ? host_.items(music) : std::vector<ShowPanelItem>{};
        std::string head = LightShowStore::kindName(music);
        if (!sec.items.empty()) head += " · " + std::to_string(sec.items.size()) + " 场";
        auto* box = new QWidget;
        auto* bl = new QHBoxLayout(box);
        bl->setContentsMargins(2, 6, 0, 0);
        auto* h = cutLabel(qs(head), Theme::tertiaryLabel(), 11.5, QFont::DemiBold);
        bl->addWidget(h);
        list_->addWidget(box);
        box->show();
        headers_.push_back(h);
        if (!sec.items.empty()) {
            // The cards of the kind, in the store's order: a view as tall as
            // all of them, of which only those in sight are made.
            sec.view = new QWidget;
            sec.view->installEventFilter(this);
            measure(sec, scroll_->viewport()->width());
            list_->addWidget(sec.view);
            // Shown now: a view added to an open panel would count for
            // nothing in the list's height until its own turn came.
            sec.view->show();
            continue;
        }
        auto* holder = new QWidget;
        auto* hl = new QHBoxLayout(holder);
        hl->setContentsMargins(4, 4, 4, 4);
        auto* none = label(
            music
                ? QStringLiteral("还没有音乐灯光秀，点下面「新建音乐灯光秀」挑几个音乐律动串起来。")
                : QStringLiteral("还没有灯光秀，点下面「新建灯光秀」。"),
            Theme::tertiaryLabel(), 12);
        none->setWordWrap(true);
        none->setFixedWidth(320);
        hl->addWidget(none);
        list_->addWidget(holder);
        holder->show();
        placeholders_.push_back(none);
    }
    fitList();
    placeAll();
}

void ShowPanelUI::fitList() {
    list_->invalidate();
    list_->activate();
    // The list is as high as its rows, the card views' heights being set
    // by their cards.
    const int want = listDoc_->sizeHint().height();
    listDoc_->setMinimumHeight(want);
    scroll_->setFixedHeight(std::clamp(want, 120, maxListH));
}

bool ShowPanelUI::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        for (Section& s : sections_) {
            if (watched == s.view) place(s);
        }
    }
    return QObject::eventFilter(watched, event);
}

const ShowPanelUI::CardHeights& ShowPanelUI::heightsAt(int width) {
    if (heights_.width == width) return heights_;
    // Cards are alike but for their summary's lines and the playing mark:
    // one sample of each says how high they all are at this width.
    heights_.width = width;
    lineCounts_.clear();
    for (int lines = 0; lines < 2; ++lines) {
        for (int playing = 0; playing < 2; ++playing) {
            ShowPanelItem item;
            item.name = "名";
            // A first part wider than any card sends the rest to a second line.
            item.sub = lines == 0 ? "x" : std::string(200, 'W') + " · x";
            item.playing = playing != 0;
            ShowCard sample(item);
            QLayout* l = sample.layout();
            const int h = l->hasHeightForWidth() ? l->totalHeightForWidth(width)
                                                 : l->totalSizeHint().height();
            heights_.h[lines][playing] = std::max(1, h);
            if (lines == 0 && playing == 0) {
                sample.resize(width, h);
                l->activate();
                heights_.subW = std::max(1, sample.summaryLabel()->width());
            }
        }
    }
    return heights_;
}

int ShowPanelUI::summaryLineCount(const QString& sub) {
    // Shows of a store share few summaries: each is measured once.
    const auto it = lineCounts_.constFind(sub);
    if (it != lineCounts_.constEnd()) return *it;
    const QFontMetrics fm(ShowCard::summaryFont());
    const int n = int(ShowCard::summaryLines(sub, fm, heights_.subW).size());
    lineCounts_.insert(sub, n);
    return n;
}

void ShowPanelUI::measure(Section& s, int width) {
    width = std::max(1, width);
    const CardHeights& hs = heightsAt(width);
    s.tops.assign(1, 0);
    s.tops.reserve(s.items.size() + 1);
    for (const ShowPanelItem& item : s.items) {
        const int lines = summaryLineCount(qs(item.sub)) > 1 ? 1 : 0;
        s.tops.push_back(s.tops.back() + hs.h[lines][item.playing ? 1 : 0] + kCardGap);
    }
    s.tunedW = width;
    if (s.view != nullptr) s.view->setFixedHeight(std::max(0, s.tops.back() - kCardGap));
}

void ShowPanelUI::placeAll() {
    for (Section& s : sections_) place(s);
}

void ShowPanelUI::place(Section& s) {
    if (s.view == nullptr) return;
    const int width = s.view->width();
    if (width <= 0) return;
    if (s.tunedW != width) {
        // Another width may break other summaries onto a second line.
        const int before = s.tops.back();
        measure(s, width);
        if (s.tops.back() != before) {
            // The rows after these cards move and the list's height follows
            // them, once the layout that resized the view is done: laid out
            // from within its own pass, the rows below would keep the places
            // it had worked out before.
            QMetaObject::invokeMethod(this, &ShowPanelUI::fitList, Qt::QueuedConnection);
        }
    }
    QScrollBar* bar = scroll_->verticalScrollBar();
    const auto [first, last] =
        RowWindow::span(s.tops, bar->value() - s.view->y(), scroll_->viewport()->height());
    RowWindow::trim(s.live, first, last, std::nullopt, [](ShowCard* card) {
        card->hide();
        // Later: the card may be the one whose click runs this.
        card->deleteLater();
    });
    for (int i = first; i <= last; ++i) {
        if (s.live[i] == nullptr) s.live[i] = makeCard(s, size_t(i));
    }
    for (const auto& [i, card] : s.live) {
        card->setGeometry(0, s.tops[size_t(i)], width,
                          s.tops[size_t(i) + 1] - s.tops[size_t(i)] - kCardGap);
        card->show();
    }
}

ShowCard* ShowPanelUI::makeCard(Section& s, size_t i) {
    ShowPanelItem& item = s.items[i];
    if (item.thumb.isNull() && host_.thumb && hostAlive()) item.thumb = host_.thumb(item);
    auto* card = new ShowCard(item, s.view);
    QPointer<ShowPanelUI> self(this);
    const std::string effect = item.effect, name = item.name;
    card->onPlay = [self, effect] {
        if (!self) return;
        if (self->hostAlive() && self->host_.play) self->host_.play(effect);
        self->markPlaying();
    };
    card->onEdit = [self, name] {
        if (!self) return;
        self->close();
        // An existing show is edited whatever its kind.
        if (self->hostAlive() && self->host_.openEditor) self->host_.openEditor(name, false);
    };
    card->onMenu = [self, name](QWidget* anchor) {
        if (self) self->popMenu(name, anchor);
    };
    return card;
}

void ShowPanelUI::markPlaying() {
    if (!host_.playing) return reload();
    const std::string now = hostAlive() ? host_.playing() : std::string();
    for (Section& s : sections_) {
        bool moved = false;
        for (ShowPanelItem& item : s.items) {
            const bool on = !now.empty() && item.effect == now;
            moved = moved || item.playing != on;
            item.playing = on;
        }
        if (!moved) continue;
        for (const auto& [i, card] : s.live) {
            if (card != nullptr) card->setPlaying(s.items[size_t(i)].playing);
        }
        // A playing card may stand higher or lower than the others.
        s.tunedW = -1;
        place(s);
    }
}

QWidget* ShowPanelUI::dialogParent() const {
    return hostAlive() && host_.window ? host_.window() : nullptr;
}

QMenu* ShowPanelUI::cardMenu(const std::string& name) {
    auto* menu = new QMenu(content_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<ShowPanelUI> self(this);
    const struct {
        const char* title;
        void (ShowPanelUI::*act)(const std::string&);
    } items[] = {{"播放", &ShowPanelUI::menuPlay},
                 {"编辑…", &ShowPanelUI::menuEdit},
                 {"导出…", &ShowPanelUI::menuExport},
                 {"复制分享码", &ShowPanelUI::menuCode}};
    for (const auto& it : items) {
        QAction* a = menu->addAction(QString::fromUtf8(it.title));
        a->setData(qs(name));
        const auto act = it.act;
        connect(a, &QAction::triggered, this, [self, act, name] {
            if (self) (self.data()->*act)(name);
        });
    }
    return menu;
}

void ShowPanelUI::popMenu(const std::string& name, QWidget* anchor) {
    QMenu* menu = cardMenu(name);
    menu->adjustSize();
    // Under the "⋯" button, right-aligned with it.
    const QPoint at(anchor->width() - menu->sizeHint().width(), anchor->height() + 4);
    menu->popup(anchor->mapToGlobal(at));
}

namespace {

ShowPtr showNamed(const std::string& name) {
    for (const auto& d : LightShowStore::shows()) {
        if (d->name == name) return d;
    }
    return nullptr;
}

}  // namespace

void ShowPanelUI::menuPlay(const std::string& name) {
    const auto d = showNamed(name);
    if (!d) return;
    if (hostAlive() && host_.play) host_.play(LightShowStore::effectName(*d));
    markPlaying();
}

void ShowPanelUI::menuEdit(const std::string& name) {
    close();
    if (hostAlive() && host_.openEditor) host_.openEditor(name, false);
}

void ShowPanelUI::newTapped() {
    close();
    if (hostAlive() && host_.openEditor) host_.openEditor(std::nullopt, false);
}

void ShowPanelUI::newMusicTapped() {
    close();
    if (hostAlive() && host_.openEditor) host_.openEditor(std::nullopt, true);
}

// ------------------------------------------------------------ import, export

namespace {

// The pop-over steps aside while a file dialog runs and comes back with the
// outcome.
class StepAside {
  public:
    explicit StepAside(QWidget* pop) : pop_(pop), was_(pop != nullptr && pop->isVisible()) {
        if (was_) pop_->hide();
    }
    ~StepAside() {
        if (was_ && pop_ != nullptr) pop_->show();
    }
    StepAside(const StepAside&) = delete;
    StepAside& operator=(const StepAside&) = delete;

  private:
    QPointer<QWidget> pop_;
    bool was_;
};

}  // namespace

void ShowPanelUI::menuExport(const std::string& name) {
    const auto d = showNamed(name);
    if (!d) return;
    exportTo({d}, d->name, "已导出「" + d->name + "」");
}

void ShowPanelUI::exportTo(std::vector<ShowPtr> shows, const std::string& file,
                           const std::string& done) {
    std::optional<std::filesystem::path> path;
    {
        StepAside aside(pop_);
        path = ShowUI::chooseExport(ShowShare::proposedName(file), dialogParent());
    }
    if (!path) return;
    // The file is written on the store's queue; the line says how it went.
    QPointer<ShowPanelUI> self(this);
    LightShowStore::post([self, shows = std::move(shows), path = *path, done] {
        const auto r = ShowShare::writeFile(shows, path);
        platform::dispatchMain([self, r, done] {
            if (!self) return;
            if (r.error) {
                self->msg(*r.error, true);
            } else if (r.outcome == StoreFile::WriteOutcome::written) {
                self->msg(done, false);
            }
        });
    });
}

void ShowPanelUI::menuCode(const std::string& name) {
    const auto d = showNamed(name);
    if (!d) return;
    QClipboard* board = QGuiApplication::clipboard();
    if (board == nullptr) {
        msg("没能用剪贴板", true);
        return;
    }
    board->clear();
    board->setText(qs(ShowShare::code({d})));
    msg("「" + d->name + "」的分享码已复制，发给别人在这里点「粘贴分享码」就能导入（各系统通用）",
        false);
}

void ShowPanelUI::exportAllTapped() {
    std::vector<ShowPtr> shows;
    for (auto& d : LightShowStore::savedShows()) shows.push_back(d);
    if (shows.empty()) {
        msg("还没有自建或改过的灯光秀可导出；单场可以在卡片的「⋯」里导出", true);
        return;
    }
    const std::string done = "已导出 " + std::to_string(shows.size()) + " 场灯光秀";
    exportTo(std::move(shows), "Ovik 灯光秀", done);
}

void ShowPanelUI::importTapped() {
    std::optional<std::vector<std::filesystem::path>> files;
    {
        StepAside aside(pop_);
        files = ShowUI::chooseImport(dialogParent());
    }
    if (!files) return;
    runImport([files = *files](std::vector<std::string>& notes) {
        std::vector<std::pair<std::string, QByteArray>> read;
        for (const auto& f : files) {
            const std::string name = f.filename().string();
            // Outside input: a regular file of at most a show file's size,
            // only ever parsed.
            const auto r = platform::readBoundedFile(f, size_t(ShowShare::maxBytes));
            if (!r) {
                notes.push_back("「" + name + "」" +
                                (r.problem == platform::FileProblem::tooLarge ? "太大" : "读不出来"));
                continue;
            }
            read.emplace_back(name, QByteArray::fromStdString(r.bytes));
        }
        return read;
    });
}

void ShowPanelUI::pasteTapped() {
    QClipboard* board = QGuiApplication::clipboard();
    const QString text = board != nullptr ? board->text() : QString();
    if (text.isEmpty()) {
        msg("剪贴板里没有分享码", true);
        return;
    }
    // Whatever the clipboard holds is outside input: far more text than any
    // code (blanks around it included) is not looked at.
    const auto data = text.size() <= 4 * ShowShare::maxCodeChars
                          ? ShowShare::dataFromCode(text.toStdString())
                          : std::nullopt;
    if (!data) {
        msg("剪贴板里的不是灯光秀分享码（应以 ROZIZEDO1. 开头）", true);
        return;
    }
    runImport([data = *data](std::vector<std::string>&) {
        return std::vector<std::pair<std::string, QByteArray>>{{"分享码", data}};
    });
}

void ShowPanelUI::runImport(ImportSource source) {
    platform::assertMainThread();
    msg("正在导入…", false);
    // Reading, decoding and the one save of the import run on the store's
    // queue; the page hears the outcome on the main thread.
    QPointer<ShowPanelUI> self(this);
    LightShowStore::post([self, source = std::move(source)] {
        std::vector<std::string> notes;
        const auto files = source(notes);
        std::optional<ShowShare::ImportOutcome> out;
        std::optional<std::string> unwritten;
        if (!files.empty()) {
            out = ShowShare::importData(files);
            unwritten = LightShowStore::flush();
        }
        platform::dispatchMain([self, out, notes = std::move(notes), unwritten] {
            if (self) self->finishImport(out, notes, unwritten);
        });
    });
}

void ShowPanelUI::finishImport(const std::optional<ShowShare::ImportOutcome>& out,
                               const std::vector<std::string>& notes,
                               const std::optional<std::string>& unwritten) {
    platform::assertMainThread();
    if (!out) {
        msg(notes.empty() ? std::string("没有导入任何灯光秀") : notes.front(), true);
        return;
    }
    if (hostAlive() && host_.changed) host_.changed();
    // One reload, the one the host's change owes when it owes one.
    if (!reloadWaiting()) reloadSoon();
    std::string text = out->text;
    // The first few files that did not come in are named, the rest counted:
    // the line stays short enough to read and to fit the screen.
    constexpr size_t kNamed = 3;
    for (size_t i = 0; i < notes.size() && i < kNamed; ++i) text += "\n" + notes[i];
    if (notes.size() > kNamed) {
        text += "\n另有 " + std::to_string(notes.size() - kNamed) + " 个文件没能导入";
    }
    if (unwritten) {
        text += "\n没能存进灯光秀文件（" + *unwritten + "），这些只在这次运行里有效";
    }
    msg(text, out->warning || !notes.empty() || unwritten.has_value());
}

}  // namespace ovik
