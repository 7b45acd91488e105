#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "media/game_link.h"

namespace ovik {

class PillButton;
class ThemedLabel;

// A small on/off switch, drawn: a capsule track with a round knob.
class PanelSwitch : public QAbstractButton {
    Q_OBJECT
  public:
    explicit PanelSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {32, 18}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;
};

// A row of segments of equal width of which one is selected, drawn.
class PanelSegments : public QWidget {
    Q_OBJECT
  public:
    PanelSegments(std::vector<QString> titles, QWidget* parent = nullptr);
    int selected() const { return selected_; }
    // Selects without calling onChange.
    void setSelected(int i);
    // Called when the user picks another segment.
    std::function<void()> onChange;
    QSize sizeHint() const override { return {200, 24}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;

  private:
    std::vector<QString> titles_;
    int selected_ = 0;
};

// The content of the game layer's pop-over: the master switch and the game
// client's switch with its connection state, a demo match, and one switch
// per game effect. It keeps no game state of its own: every switch writes
// its setting and has the game link reload; refresh() redraws from the
// settings and the link. Main thread only.
class GamePanel {
  public:
    explicit GamePanel(GameLink& link = GameLink::shared());
    ~GamePanel();
    GamePanel(const GamePanel&) = delete;
    GamePanel& operator=(const GamePanel&) = delete;

    // The three section boxes in display order: game link, demo, effects.
    // The pop-over that shows them owns them.
    const std::vector<QWidget*>& sections() const { return sections_; }
    // Redraws from the settings and the link; without force, only when
    // something shown has changed since the last refresh.
    void refresh(bool force);
    bool needPlay = false;

    // The controls' actions.
    void mainChanged();
    void lolChanged();
    void fxChanged(PanelSwitch* sender);
    void simKindChanged();
    void simTapped();

    // For tests and the pop-over.
    PanelSwitch* mainSw() const { return mainSw_; }
    PanelSwitch* lolSw() const { return lolSw_; }
    QLabel* lolState() const;
    PanelSwitch* fxSw(GameFx fx) const { return fxSw_.at(fx); }
    PanelSegments* simSeg() const { return simSeg_; }
    PillButton* simB() const { return simB_; }
    QLabel* simNote() const { return simNote_; }
    QLabel* playTip() const { return playTip_; }

  private:
    GameLink& link_;
    std::vector<QWidget*> sections_;
    PanelSwitch* mainSw_ = nullptr;
    PanelSwitch* lolSw_ = nullptr;
    ThemedLabel* lolState_ = nullptr;
    std::map<GameFx, PanelSwitch*> fxSw_;
    PanelSegments* simSeg_ = nullptr;
    PillButton* simB_ = nullptr;
    QLabel* simNote_ = nullptr;
    QLabel* playTip_ = nullptr;
    std::string key_;
};

}  // namespace ovik
