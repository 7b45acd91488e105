#pragma once

// The right-hand side of the lights page: the rail of buttons, the pop-over
// pages its first buttons open, and the playing effect's options pop-over.
// Main thread only.

#include <QPointer>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <string>
#include <vector>

class QString;
class QWidget;

namespace ovik {

class Lights;
class OptsView;
class RailButton;

namespace page {

struct PageContext;

// The rail: the pop-over pages' buttons (transform, overlay, music, game,
// more), then the tools (light shows, presets, zones, key map).
class Rail {
  public:
    Rail(PageContext& page, Lights& owner);
    // Makes the rail on `root`, stacked where the call comes.
    void build(QWidget* root);
    bool built() const { return box_ != nullptr; }
    QSize sizeHint() const;
    void place(const QRect& r);
    // The button of pop-over page `index`; null before the rail is built.
    QWidget* button(int index) const;
    RailButton* presetsButton() const { return presetB_; }
    RailButton* showsButton() const { return showB_; }

    // Marks the page that is open (-1: none) and the game page until it was
    // first opened.
    void update(int openIndex);
    // The game button's value line tells the game link's state, the
    // transform button's names the flips and the reverse that are set.
    void tick();
    // The "more" button's value line: the idle sleep.
    void setMoreValue(const std::string& value, const QString& tip);

  private:
    PageContext& page_;
    Lights& owner_;
    QWidget* box_ = nullptr;
    std::vector<RailButton*> btns_;
    RailButton* presetB_ = nullptr;  // "组合": the presets pop-over
    RailButton* showB_ = nullptr;    // "灯光秀": the light show panel
    uint64_t gen_ = ~uint64_t(0);    // the settings generation the game mark was read at
};

// The pop-over pages: their views belong to no window while closed and go
// with this object.
class PopOvers {
  public:
    // A page's pop-over: this wide, at most this high, and this far inside
    // the screen's free area.
    static constexpr int kPopW = 360;
    static constexpr int kPopMaxH = 400;
    static constexpr int kScreenMargin = 4;
    // Between a chip and the page that opens under it.
    static constexpr int kAnchorGap = 6;

    explicit PopOvers(PageContext& page);
    ~PopOvers();
    PopOvers(const PopOvers&) = delete;
    PopOvers& operator=(const PopOvers&) = delete;

    void setPages(std::vector<std::vector<QWidget*>> pages);
    // Opens page `index` under `from` (a chip) or, without one, beside its
    // rail button; closes it when it is open from that control, and moves
    // it when it is open from another. The game page gets its views the
    // first time.
    void open(int index, QWidget* from = nullptr);
    void close();
    bool isOpen() const { return box_ != nullptr; }
    // The page shown now, or -1.
    int index() const { return index_; }
    // The page shown and visible now, or -1.
    int shownIndex() const;
    // A pop-over drawn inside the page (snapshots) keeps beside the rail.
    void place(int railL, int H);

  private:
    PageContext& page_;
    std::vector<std::vector<QWidget*>> pages_;
    QWidget* box_ = nullptr;
    int index_ = -1;
    QPointer<QWidget> anchor_;  // the control the open page was opened from
    int want_ = 0;              // the open page's full height
};

// The playing effect's options in their pop-over under the options button.
class OptionsPop {
  public:
    OptionsPop(PageContext& page, Lights& owner);
    // Lets the view go with its box, then deletes it.
    void drop();
    // Opens the options, or closes them when open.
    void open();
    // The options of effect `name`, when the view exists.
    void show(const std::string& name);
    void refresh();
    // The options button's dot and tip say when the playing effect's own
    // options differ from their defaults.
    void updateDot();
    // The open options' view and their pop-over, or null.
    OptsView* view() const { return view_; }
    QWidget* box() const { return box_; }

  private:
    PageContext& page_;
    Lights& owner_;
    OptsView* view_ = nullptr;
    QPointer<QWidget> box_;
};

}  // namespace page
}  // namespace ovik
