#pragma once

// The row of setting cards under the lights page's preview. Main thread
// only; its views are children of the page's root, its cards owned by the
// row once added.

#include <QPointer>
#include <QRect>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

class QHBoxLayout;
class QObject;
class QScrollArea;
class QWidget;

namespace ovik {

class RoundIconButton;
class SettingsCard;

namespace page {

class FadeMask;

// Scrolls sideways; fits its cards to its width, with arrows and edge fades
// where more cards lie beyond. A card may wait for its rows: it shows its
// place and header, and gets its rows on its turn (one a turn of the event
// loop) or at once when something needs it (a pointer over it, a click, a
// wheel, a reveal).
class CardRow {
  public:
    // `context` runs the queued turns and the scroll motions and outlives
    // the row's views; `compose` gives a waiting card its rows.
    CardRow(QObject& context, std::function<void(SettingsCard*)> compose);
    // The parking view goes with the row; the row's views go with the root.
    ~CardRow();
    CardRow(const CardRow&) = delete;
    CardRow& operator=(const CardRow&) = delete;

    // Makes the row's views on `root`, stacked where the call comes.
    void build(QWidget* root);
    // Keeps controls whose card is not built yet out of sight (a control
    // without a parent would show as a window of its own).
    void park(std::initializer_list<QWidget*> views);
    void add(SettingsCard* card);
    const std::vector<SettingsCard*>& cards() const { return cards_; }

    // The cards wait for their rows, each under a cover that builds it when
    // the pointer comes and passes the click or wheel that came on to what
    // it built.
    void wait(std::vector<SettingsCard*> cards);
    // Gives a waiting card its rows now; nothing for any other card.
    void buildCard(SettingsCard* card);
    void buildPending();
    int pendingCount() const { return static_cast<int>(pending_.size()); }
    // The next waiting card's turn, queued for the event loop.
    void queueTurn();

    // Places the row in `r` (root coordinates) and gives the cards its height.
    void place(const QRect& r);
    void fitHeights();
    // Fits the cards to the row's width, shows the arrows and the edge fades.
    void updateFade();
    void hideFade();
    // Scrolls by one card.
    void scroll(int dir);
    // Scrolls a card into sight, at once or with a short motion; a waiting
    // card gets its rows first.
    void reveal(QWidget* card, bool atOnce);
    QScrollArea* scrollArea() const { return scroll_; }

  private:
    void turn();

    QObject& context_;
    std::function<void(SettingsCard*)> compose_;
    QScrollArea* scroll_ = nullptr;
    QWidget* doc_ = nullptr;
    QHBoxLayout* row_ = nullptr;
    int trail_ = 8;  // inset after the last card
    RoundIconButton *prevB_ = nullptr, *nextB_ = nullptr;
    FadeMask* fade_ = nullptr;
    std::string fadeKey_;  // what the fades and arrows were last set for
    std::vector<SettingsCard*> cards_;
    // Cards still waiting for their rows, in the row's order, and the
    // covers that take the pointer over them until they are built.
    std::vector<SettingsCard*> pending_;
    std::map<SettingsCard*, QPointer<QWidget>> covers_;
    bool turnQueued_ = false;
    // Never shown: the parent of controls whose card is not built yet.
    QWidget* park_ = nullptr;
};

}  // namespace page
}  // namespace ovik
