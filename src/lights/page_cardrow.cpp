/*
 * Lays setting cards side by side in a sideways scroll view and gives them their rows late, one
 * per turn of the event loop or as soon as one is needed. Waiting cards sit in pending_; the
 * queued turns, the covers, buildPending and reveal lead to buildCard, which takes a card off that
 * list before composing it. Layout runs apart from that: place sets the geometry, fitHeights the
 * card heights, and updateFade the widths, arrows and fades, again whenever the scroll bar moves.
 * build has to come before the calls that lay out or scroll.
 */
#include "lights/page_cardrow.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <utility>

#include "lights/page_cards.h"
#include "lights/page_impl.h"
#include "ui/buttons.h"
#include "ui/cards.h"
#include "ui/scroll_views.h"

namespace ovik::page {

namespace {

// Lies over a card that waits for its rows. The pointer coming over it has
// the card built; a press, or a wheel, that it takes builds the card and
// goes on to the view now under the pointer, and so do the moves and the
// release of the same press. Once its card is built it lets every event
// through and goes away.
class CardCover final : public QWidget {
  public:
    // The filter on the card lets the cover follow the card's size, which a child widget does not
    // do by itself.
    CardCover(QWidget* card, std::function<void()> build)
        : QWidget(card), build_(std::move(build)) {
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(card->rect());
        card->installEventFilter(this);
        raise();
    }

    // The card has its rows: events go to them from now on.
    void retire() {
        // childAt skips a widget with this attribute, which is how viewAt finds what lies beneath.
        // While a button is down the cover has to stay alive, because Qt sends the moves and the
        // release of that press here; the release then deletes it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        if (!pressed_) deleteLater();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == parent() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        return false;
    }

    bool event(QEvent* e) override {
        switch (e->type()) {
            case QEvent::Enter:
                build();
                return true;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick: {
                auto* m = static_cast<QMouseEvent*>(e);
                // Set before build, because that leads to retire, which would otherwise schedule
                // the cover's deletion in the middle of the press.
                pressed_ = true;
                build();
                // The target is fixed here for the whole press, so a drag that leaves the view
                // still reaches it, as with a press it had taken itself.
                target_ = viewAt(m->position());
                forward(*m);
                return true;
            }
            case QEvent::MouseMove:
            case QEvent::MouseButtonRelease: {
                auto* m = static_cast<QMouseEvent*>(e);
                forward(*m);
                if (e->type() == QEvent::MouseButtonRelease && m->buttons() == Qt::NoButton) {
                    pressed_ = false;
                    target_ = nullptr;
                    deleteLater();
                }
                return true;
            }
            case QEvent::Wheel: {
                auto* w = static_cast<QWheelEvent*>(e);
                build();
                if (QWidget* to = viewAt(w->position())) {
                    const QPointF at = to->mapFromGlobal(mapToGlobal(w->position()));
                    QWheelEvent copy(at, w->globalPosition(), w->pixelDelta(), w->angleDelta(),
                                     w->buttons(), w->modifiers(), w->phase(), w->inverted(),
                                     w->source(), w->pointingDevice());
                    QCoreApplication::sendEvent(to, &copy);
                }
                return true;
            }
            default:
                return QWidget::event(e);
        }
    }

  private:
    void build() {
        // Once: the card's build retires this cover.
        if (auto b = std::exchange(build_, nullptr)) b();
    }
    // The card's view under `at` (this cover's point), past this cover.
    QWidget* viewAt(QPointF at) const {
        QWidget* card = parentWidget();
        QWidget* w = card->childAt(mapTo(card, at.toPoint()));
        return w != nullptr ? w : card;
    }
    void forward(const QMouseEvent& m) {
        // target_ turns null if the view is destroyed during the press; the moves and the release
        // are then dropped.
        if (!target_) return;
        const QPointF at = target_->mapFromGlobal(mapToGlobal(m.position()));
        QMouseEvent copy(m.type(), at, m.scenePosition(), m.globalPosition(), m.button(),
                         m.buttons(), m.modifiers(), m.pointingDevice());
        QCoreApplication::sendEvent(target_, &copy);
    }

    std::function<void()> build_;
    QPointer<QWidget> target_;  // the view the press went on to
    bool pressed_ = false;      // a press is under way
};

}  // namespace

CardRow::CardRow(QObject& context, std::function<void(SettingsCard*)> compose)
    : context_(context), compose_(std::move(compose)), park_(new QWidget) {}

CardRow::~CardRow() {
    // The controls of cards that never got their rows.
    delete park_;
}

void CardRow::build(QWidget* root) {
    // A plain mouse wheel scrolls the row sideways; a card takes only the
    // vertical movements it can scroll itself (its PassScrollView).
    scroll_ = new HScrollView(root);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(false);
    scroll_->viewport()->setAutoFillBackground(false);
    doc_ = new FlippedView;
    doc_->setAutoFillBackground(false);
    row_ = new QHBoxLayout(doc_);
    // The left inset of 32 appears again in updateFade and reveal; all of them have to change
    // together.
    row_->setContentsMargins(32, 0, trail_, 0);
    row_->setSpacing(14);
    row_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll_->setWidget(doc_);
    // setWidget turns the fill on for the widget it is given, so it has to be switched off again
    // afterwards.
    doc_->setAutoFillBackground(false);
    QObject::connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, &context_,
                     [this] { updateFade(); });
    fade_ = new FadeMask(root);

    prevB_ = new RoundIconButton(QStringLiteral("chevron.left"), 32, root);
    prevB_->setToolTip(QStringLiteral("上一张"));
    prevB_->hide();
    QObject::connect(prevB_, &QAbstractButton::clicked, &context_, [this] { scroll(-1); });
    nextB_ = new RoundIconButton(QStringLiteral("chevron.right"), 32, root);
    nextB_->setToolTip(QStringLiteral("下一张"));
    nextB_->hide();
    QObject::connect(nextB_, &QAbstractButton::clicked, &context_, [this] { scroll(+1); });
}

void CardRow::park(std::initializer_list<QWidget*> views) {
    for (QWidget* v : views) v->setParent(park_);
}

void CardRow::add(SettingsCard* card) {
    row_->addWidget(card, 0, Qt::AlignTop);
    cards_.push_back(card);
}

void CardRow::wait(std::vector<SettingsCard*> cards) {
    pending_ = std::move(cards);
    for (SettingsCard* c : pending_) {
        covers_[c] = new CardCover(c, [this, c] { buildCard(c); });
    }
}

void CardRow::buildCard(SettingsCard* card) {
    const auto it = std::ranges::find(pending_, card);
    if (it == pending_.end()) return;
    // Off the list before compose_ runs, so a call that comes back here for the same card during
    // composing ends at the check above.
    pending_.erase(it);
    if (const auto cover = covers_.find(card); cover != covers_.end()) {
        // The cover is retired, not deleted, because this call may come from inside its own event
        // handler. The QPointer is null if the cover has gone already.
        if (auto* c = static_cast<CardCover*>(cover->second.data())) c->retire();
        covers_.erase(cover);
    }
    compose_(card);
    card->scrollToTop();
}

void CardRow::buildPending() {
    while (!pending_.empty()) buildCard(pending_.front());
}

void CardRow::queueTurn() {
    if (pending_.empty() || turnQueued_) return;
    turnQueued_ = true;
    // The window's first picture goes first: the cards start a turn later.
    QMetaObject::invokeMethod(
        &context_,
        [this] {
            QMetaObject::invokeMethod(
                &context_, [this] { turn(); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void CardRow::turn() {
    turnQueued_ = false;
    if (pending_.empty()) return;
    // With three cards waiting, the first turn builds one and queues the second, and the third
    // builds the last and queues nothing; input is handled in between.
    buildCard(pending_.front());
    if (pending_.empty()) return;
    turnQueued_ = true;
    QMetaObject::invokeMethod(
        &context_, [this] { turn(); }, Qt::QueuedConnection);
}

void CardRow::place(const QRect& r) {
    scroll_->setGeometry(r);
    fade_->setGeometry(scroll_->geometry());
    // The arrows are taken as 32 square, so 16 centres them, with 6 left to the edge.
    // QRect::right() is one less than x + width, hence the + 1 below: a row at 0, 900 wide, gives
    // 899 + 1 - 6 - 32 = 862, and the button ends at 894.
    prevB_->move(scroll_->x() + 6, scroll_->geometry().center().y() - 16);
    nextB_->move(scroll_->geometry().right() + 1 - 6 - 32, scroll_->geometry().center().y() - 16);
}

void CardRow::fitHeights() {
    // Card heights follow the row.
    const int cardH = scroll_->height() - (scroll_->horizontalScrollBar()->isVisible() ? 0 : 0);
    // In a row lower than 200 a card keeps that height and is cut off; updateFade uses the same
    // floor for doc_.
    for (SettingsCard* c : cards_) c->setFixedHeight(std::max(200, cardH));
}

void CardRow::hideFade() {
    fade_->hide();
}

void CardRow::updateFade() {
    if (scroll_ == nullptr) return;
    std::vector<SettingsCard*> visible;
    for (SettingsCard* c : cards_) {
        if (!c->isHidden()) visible.push_back(c);
    }
    // A viewport without width gives 0, for which fitCards returns nothing, so the card widths
    // stay as they are until there is a real width.
    const double W = scroll_->viewport()->width() > 0 ? scroll_->width() : 0;
    const double s = row_->spacing();
    if (auto fit = fitCards(W, s, static_cast<int>(visible.size()))) {
        const bool same = std::all_of(visible.begin(), visible.end(),
                                      [&](SettingsCard* c) {
                                          return std::abs(c->cardWidth() - fit->width) <= 0.5;
                                      }) &&
                          trail_ == static_cast<int>(fit->trail);
        if (!same) {
            trail_ = static_cast<int>(fit->trail);
            row_->setContentsMargins(32, 0, trail_, 0);
            for (SettingsCard* c : visible) c->setCardWidth(fit->width);
        }
    }
    // Three cards 277 wide with gaps of 14 and a trail of 8 make 32 + 8 + 831 + 28 = 899, which a
    // row of 900 shows whole. The max with 1 matters when no card is visible, since 0 - 1 would
    // wrap round in size_t.
    const int docW =
        32 + trail_ +
        static_cast<int>(visible.size()) * (visible.empty() ? 0 : visible.front()->cardWidth()) +
        static_cast<int>(std::max<size_t>(visible.size(), 1) - 1) * static_cast<int>(s);
    const int docH = std::max(200, scroll_->height());
    if (doc_->size() != QSize(docW, docH)) doc_->resize(docW, docH);
    // Read after the resize: a shorter doc_ can pull the bar's value back, which also runs this
    // method again through valueChanged.
    const double x = scroll_->horizontalScrollBar()->value();
    const auto edges = rowEdges(x, docW, W);
    const std::string key =
        std::to_string(static_cast<int>(W)) + "|" + std::to_string(scroll_->height()) + "|" +
        (edges.canPrev ? "true" : "false") + "|" + (edges.canNext ? "true" : "false");
    if (prevB_->isHidden() == edges.canPrev) prevB_->setVisible(edges.canPrev);
    if (nextB_->isHidden() == edges.canNext) nextB_->setVisible(edges.canNext);
    if (key != fadeKey_) {
        fadeKey_ = key;
        fade_->left = edges.canPrev;
        fade_->right = edges.canNext;
        fade_->update();
        fade_->raise();
        prevB_->raise();
        nextB_->raise();
    }
}

void CardRow::scroll(int dir) {
    if (cards_.empty()) return;
    double cardW = 288;
    for (SettingsCard* c : cards_) {
        if (!c->isHidden()) {
            cardW = c->cardWidth();
            break;
        }
    }
    auto* bar = scroll_->horizontalScrollBar();
    // Cards 265 wide with gaps of 14 give steps of 279: from 100, dir +1 goes to 279; the step
    // after that, 558, stops at the bar's maximum if that is 557.
    const double to = cardStep(bar->value(), row_->spacing() + cardW, bar->maximum(), dir);
    // No start value is set, so the motion begins where the bar stands; the values it writes reach
    // updateFade through valueChanged.
    auto* anim = new QPropertyAnimation(bar, "value", &context_);
    anim->setDuration(250);
    anim->setEndValue(static_cast<int>(std::lround(to)));
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void CardRow::reveal(QWidget* card, bool atOnce) {
    if (card == nullptr) return;
    // A card shown is a card with its rows.
    if (auto* c = qobject_cast<SettingsCard*>(card)) buildCard(c);
    auto* bar = scroll_->horizontalScrollBar();
    const int to = std::clamp(card->x() - 32, 0, bar->maximum());
    // A snapshot shows the card at once.
    if (atOnce) return bar->setValue(to);
    auto* anim = new QPropertyAnimation(bar, "value", &context_);
    anim->setDuration(250);
    anim->setEndValue(to);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace ovik::page
